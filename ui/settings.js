// Settings store shared by both pages: the settings record in web storage
// (defaults, one-time migrations, merge), the hotkey and overlay-section
// tables, game platforms, accelerator texts, image URLs and the alert beep.
// Apart from web storage and audio output everything here is pure.

const STORAGE_KEY = 'settings';

// The hosted panel server; the same origin stands in the page policy, the
// placeholder of the base input and the host's panel allowlist.
const HOSTED_PANEL_URL = 'https://tarvo.oskvarin.com';

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

export const HOTKEY_ACTIONS = deepFreeze([
  { id: 'camp:ownBlue', label: 'Tu azul', key: 'Ctrl+Shift+F1' },
  { id: 'camp:ownRed', label: 'Tu rojo', key: 'Ctrl+Shift+F2' },
  { id: 'overlay:interactive', label: 'Overlay clicable (calibrar, marcar)', key: 'Ctrl+Shift+0' },
  { id: 'loading', label: 'Mostrar u ocultar los 10 jugadores', key: 'Ctrl+Shift+L' },
  { id: 'overlay:compact', label: 'Overlay compacto o expandido', key: 'Ctrl+Shift+9' },
]);

export const SECTIONS = deepFreeze({
  pins: 'Objetivos sobre el minimapa',
  deaths: 'Muertes y reapariciones',
  buffs: 'Buffs de Barón y Ancestral y dragones',
  camps: 'Tus campamentos de jungla y cangrejos',
  benchmarks: 'Referencias: tu farm y el oro en objetos contra la media',
});

function defaultShow() {
  const show = {};
  for (const key of Object.keys(SECTIONS)) show[key] = true;
  return show;
}

function defaultHotkeys() {
  const hotkeys = {};
  for (const action of HOTKEY_ACTIONS) hotkeys[action.id] = action.key;
  return hotkeys;
}

function freshDefaults() {
  return {
    base: HOSTED_PANEL_URL,
    onboarded: false,
    calibrated: false,
    autoImport: false,
    autoAccept: false,
    openLive: true,
    overlay: true,
    itemSet: true,
    loading: true,
    autostart: null,
    opacity: 0.85,
    scale: 1,
    overlayCompact: false,
    alertSeconds: 30,
    alertSound: true,
    show: defaultShow(),
    hotkeys: defaultHotkeys(),
  };
}

// Frozen so that a caller that takes a default object by reference fails
// loudly instead of changing the defaults of every later load.
export const DEFAULTS = deepFreeze(freshDefaults());

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The page's `localStorage` (or the one named); null where there is none.
export function webStorage(name = 'localStorage') {
  // Reading the storage itself throws where storage is denied.
  try {
    return globalThis[name] ?? null;
  } catch {
    return null;
  }
}

function readStored(storage) {
  try {
    const text = storage ? storage.getItem(STORAGE_KEY) : null;
    if (text == null) return {};
    const parsed = JSON.parse(text);
    // A record that is not an object (a number, a list, a text) would
    // otherwise break both pages at start; it counts as no record.
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

// The default base of earlier versions: a panel server on this machine.
const LEGACY_LOCAL_BASE = /^http:\/\/(?:localhost|127\.0\.0\.1):3078\/?$/;

function overlay(defaults, stored, allowed) {
  const result = { ...defaults };
  // A stored value that is not an object (null included) counts as empty.
  if (!isPlainObject(stored)) return result;
  for (const key of Object.keys(defaults)) {
    if (allowed.has(key) && Object.hasOwn(stored, key)) result[key] = stored[key];
  }
  return result;
}

const SECTION_KEYS = new Set(Object.keys(SECTIONS));
const ACTION_IDS = new Set(HOTKEY_ACTIONS.map((a) => a.id));

/**
 * Reads the settings record: migrated and merged over the defaults, a new
 * object on every call. `storage` defaults to the page's localStorage.
 */
export function loadSettings(storage = webStorage()) {
  const stored = readStored(storage);

  if (stored.importMode !== 2) {
    stored.autoImport = false;
    stored.importMode = 2;
  }

  if (stored.baseMode !== 2) {
    const base = stored.base;
    if (base === undefined || base === null || base === '' || (typeof base === 'string' && LEGACY_LOCAL_BASE.test(base))) {
      stored.base = HOSTED_PANEL_URL;
    }
    stored.baseMode = 2;
  }

  // Spread keeps the defaults' key order and appends keys they lack; it
  // defines own properties, so a stored "__proto__" key stays plain data.
  const record = { ...freshDefaults(), ...stored };
  record.show = overlay(defaultShow(), stored.show, SECTION_KEYS);
  record.hotkeys = overlay(defaultHotkeys(), stored.hotkeys, ACTION_IDS);
  return record;
}

/** Writes the whole record; a full or unavailable storage is ignored. */
export function saveSettings(record, storage = webStorage()) {
  try {
    if (storage) storage.setItem(STORAGE_KEY, JSON.stringify(record));
  } catch {
    // The in-memory record stays in force; the next save tries again.
  }
}

export const PLATFORM_IDS = Object.freeze([
  'na1', 'br1', 'la1', 'la2', 'euw1', 'eun1', 'tr1', 'ru', 'me1', 'kr', 'jp1', 'oc1', 'sg2', 'tw2', 'vn2',
]);

const DEFAULT_PLATFORM = 'la1';

const REGION_ALIASES = new Map([
  ['na', 'na1'],
  ['br', 'br1'],
  ['lan', 'la1'],
  ['las', 'la2'],
  ['euw', 'euw1'],
  ['eune', 'eun1'],
  ['eun', 'eun1'],
  ['tr', 'tr1'],
  ['jp', 'jp1'],
  ['oce', 'oc1'],
  ['oc', 'oc1'],
  ['me', 'me1'],
  ['sg', 'sg2'],
  ['tw', 'tw2'],
  ['vn', 'vn2'],
]);

/** Platform id of the League client's region text, or null. */
export function platformOf(value) {
  const text = String(value ?? '').trim().toLowerCase();
  if (PLATFORM_IDS.includes(text)) return text;
  return REGION_ALIASES.get(text) ?? null;
}

// Global and static panel data belong to the default platform and never
// carry one.
const PLATFORMLESS_PATH = /^\/api\/(?:global|static)(?:[/?]|$)/;

/** Adds the platform query to a panel path when the path takes one. */
export function withPlatform(path, platform) {
  if (!platform || platform === DEFAULT_PLATFORM || PLATFORMLESS_PATH.test(path)) return path;
  return path + (path.includes('?') ? '&' : '?') + 'platform=' + platform;
}

/** Location hash of a player's page on the panel server. */
export function profileHash(riotId, platform) {
  const prefix = platform && platform !== DEFAULT_PLATFORM ? platform + '/' : '';
  return '#' + prefix + encodeURIComponent(String(riotId ?? ''));
}

/** The [accelerator, action id] pairs handed to the host, in record order. */
export function hotkeyList(record) {
  const hotkeys = isPlainObject(record?.hotkeys) ? record.hotkeys : {};
  const list = [];
  for (const [action, accel] of Object.entries(hotkeys)) {
    // The host takes pairs of texts only; anything but a text is no shortcut.
    if (typeof accel === 'string' && accel !== '') list.push([accel, action]);
  }
  return list;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

/** Accelerator text of a key press, or null for a modifier alone. */
export function comboOf(event) {
  if (MODIFIER_KEYS.has(event.key)) return null;
  const code = String(event.code ?? '');
  let name = code;
  if (/^Digit[0-9]$/.test(code)) name = code.slice(5);
  else if (/^Key[A-Z]$/.test(code)) name = code.slice(3);
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(name);
  return parts.join('+');
}

/** URL builders of the panel server's image cache. */
export function images(base, version) {
  const root = String(base ?? '').replace(/\/$/, '');
  return {
    champion: (id, size = 32) => `${root}/dd/${version}/img/champion/${id === 'FiddleSticks' ? 'Fiddlesticks' : id}.png?s=${size}`,
    spell: (file, size = 24) => `${root}/dd/${version}/img/spell/${file}?s=${size}`,
    perk: (icon, size = 24) => `${root}/dd/img/${icon}?s=${size}`,
    item: (id, size = 24) => `${root}/dd/${version}/img/item/${id}.png?s=${size}`,
  };
}

const TONE_SPACING = 0.18;
const TONE_FALL = 0.16;
const TONE_LENGTH = 0.17;
// How long a context whose clock never gets past its tones (no output
// device, a context that never starts) is kept before it is released.
const CONTEXT_GIVE_UP_MS = 10000;

/**
 * Plays the alert tones. Each call has its own audio context, closed once
 * its tones have played: engines cap the number of open contexts, and
 * leaked ones would silence every later beep.
 */
export function beep(frequencies = [880, 1320]) {
  let ctx = null;
  let closed = false;
  const close = () => {
    if (closed || !ctx) return;
    closed = true;
    try {
      Promise.resolve(ctx.close()).catch(() => {});
    } catch {
      // Nothing to release.
    }
  };
  try {
    const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
    if (!Context) return;
    ctx = new Context();
    const tones = Array.from(frequencies ?? []);
    const now = ctx.currentTime;
    let last = null;
    tones.forEach((frequency, i) => {
      const start = now + TONE_SPACING * i;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = frequency;
      gain.gain.setValueAtTime(0.2, start);
      gain.gain.exponentialRampToValueAtTime(0.001, start + TONE_FALL);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(start);
      osc.stop(start + TONE_LENGTH);
      last = osc;
    });
    if (!last) {
      close();
      return;
    }
    last.onended = close;
    // Should the end of the last tone never be reported, release the context
    // once its own clock has passed the tones. The clock may start well after
    // the context is made (an output device that opens slowly), so wall time
    // alone would cut the tones short; a clock that never moves is given up.
    const end = now + TONE_SPACING * (tones.length - 1) + TONE_LENGTH;
    const madeAt = Date.now();
    const watch = (delayMs) =>
      setTimeout(() => {
        if (closed) return;
        const left = end - ctx.currentTime;
        if (left <= 0 || Date.now() - madeAt >= CONTEXT_GIVE_UP_MS) close();
        else watch(Math.ceil(left * 1000) + 250);
      }, delayMs);
    watch(Math.ceil((end - now) * 1000) + 500);
  } catch {
    // No audio device or no audio support: the beep is silent.
    close();
  }
}
