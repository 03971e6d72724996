// The main window: follows the League client every 2 seconds and reacts to
// each game-flow phase (ready check, champion select, the game and its end),
// keeps the settings and the visible log, and shows or hides the overlay.
// One module in sections: constants and page state first, then one section
// per area in the order the page builds on them, the start-up order last.
import {
  DEFAULTS,
  SECTIONS,
  beep,
  images,
  loadSettings,
  saveSettings,
  withPlatform,
  profileHash,
  HOTKEY_ACTIONS,
  comboOf,
  hotkeyList,
  platformOf,
} from './settings.js';

const shell = window.__SHELL__;

// ---- Page constants ----

const PAGE_PREFIX = 'Tarvo';
const LEGACY_PAGE_PREFIXES = ['rinvel'];
const POSITIONS = { top: 'TOP', jungle: 'JUNGLE', middle: 'MIDDLE', bottom: 'BOTTOM', utility: 'UTILITY' };
const ROLE_NAMES = { TOP: 'Top', JUNGLE: 'Jungla', MIDDLE: 'Mid', BOTTOM: 'ADC', UTILITY: 'Soporte' };
const ARAM_MAP = 12;

const TICK_MS = 2000;
const UPDATE_EVERY_MS = 6 * 60 * 60 * 1000;
const LOG_LIMIT = 60;
// The phases of one game: it starts at GameStart or InProgress, and a
// reconnect in the middle of it is the same game.
const GAME_PHASES = ['GameStart', 'InProgress', 'Reconnect'];

// ---- Page state ----

let settings = loadSettings();
let setup = { client: false, region: null, platform: null, windowMode: null };
let staticData = null;
let me = null;
let apiPuuid = null;
let myPosition = '';
let phase = null;
let current = null;
let lastImportKey = null;
let overlayShown = false;
let firstTick = true;
// Whether the client is in a game, and whether that game's start was
// already handled (a reconnect back into it is not a new start).
let inGame = false;
let gameStartHandled = false;

// ---- Page functions and the controller ----

const $ = (id) => document.getElementById(id);

// Host errors arrive as plain texts; the page's own errors read "Error: ...".
const errorText = (error) => String(error);

function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

function icon(src, name, cls) {
  if (!src) return null;
  return el('img', { src, title: name, alt: name, class: cls, loading: 'lazy' });
}

function log(message, cls = '') {
  const list = $('log');
  const time = new Date().toLocaleTimeString('es-MX');
  list.prepend(el('li', { class: cls || null }, `${time} · ${message}`));
  while (list.children.length > LOG_LIMIT) list.lastElementChild.remove();
}

function status(text, cls = 'muted') {
  const pill = $('status');
  pill.textContent = text;
  pill.className = `pill ${cls}`;
}

function commit() {
  saveSettings(settings);
  try {
    shell.event.emitTo('overlay', 'settings').catch(() => {});
  } catch {
    // The record is saved; the overlay reads it at its next start.
  }
}

function lcu(method, path, body) {
  return shell.core.invoke('lcu', { method, path, body: body === undefined ? null : body });
}

function panel(path) {
  return shell.core.invoke('panel', { base: settings.base, path: withPlatform(path, setup.platform) });
}

function fillChampionList(record) {
  const names = Object.values(record.champions || {})
    .map((champion) => champion && champion.name)
    .filter((name) => typeof name === 'string')
    .sort((a, b) => a.localeCompare(b, 'es-MX'));
  $('champions').replaceChildren(...names.map((name) => el('option', { value: name })));
}

function staticRecord(answer, base) {
  const byKey = new Map();
  for (const [id, champion] of Object.entries(answer.champions || {})) {
    if (champion && champion.key !== undefined) byKey.set(String(champion.key), { id, name: champion.name });
  }
  return {
    ...answer,
    champ: (key) => {
      const found = byKey.get(String(key));
      return found ? { ...found } : { id: null, name: `#${key}` };
    },
    img: images(base, answer.version),
  };
}

async function getStatic() {
  if (staticData) return staticData;
  const base = settings.base;
  const answer = await panel('/api/static');
  // The base changed while the answer was on its way: its image addresses
  // would point at the old server, so ask the new one instead.
  if (settings.base !== base) return getStatic();
  if (!answer || typeof answer !== 'object') throw new Error('Datos estáticos vacíos');
  staticData = staticRecord(answer, base);
  fillChampionList(staticData);
  return staticData;
}

async function puuid() {
  if (!me) throw new Error('Sin invocador del cliente');
  const riotId = me.riotId;
  if (!apiPuuid || apiPuuid.riotId !== riotId) {
    const answer = await panel(`/api/profile?riotId=${encodeURIComponent(riotId)}`);
    const value = answer && answer.puuid;
    if (typeof value !== 'string' || value === '') throw new Error(`El panel no conoce a ${riotId}`);
    apiPuuid = { riotId, value };
    return value;
  }
  return apiPuuid.value;
}

async function setOverlay(show) {
  const win = await shell.webviewWindow.WebviewWindow.getByLabel('overlay');
  if (!win) return;
  if (show) await win.show();
  else await win.hide();
  $('overlay-toggle').textContent = show ? 'Ocultar overlay' : 'Mostrar overlay';
  overlayShown = show;
}

async function onPhase(next, prev) {
  log(`Fase: ${prev ?? '—'} → ${next}`);
  if (next === 'ReadyCheck') {
    beep();
    if (settings.autoAccept) {
      await lcu('POST', '/lol-matchmaking/v1/ready-check/accept');
      log('Partida aceptada', 'ok');
    }
  }
  if (next !== 'ChampSelect' && prev === 'ChampSelect' && current && current.inChampSelect) {
    current = null;
    renderRec();
  }
  if (next === 'GameStart' || next === 'InProgress') inGame = true;
  if (next === 'InProgress' && !gameStartHandled) {
    if (settings.overlay) await setOverlay(true);
    if (settings.loading) loadLoading(0);
    if (settings.openLive && me && prev !== null) {
      await showTab('profile', profileHash(me.riotId, setup.platform));
    }
    // Only a start that went through counts: a failed one is tried again
    // on the next tick.
    gameStartHandled = true;
  }
  if (next === 'EndOfGame') loadPostgame(0);
  if (inGame && !GAME_PHASES.includes(next)) {
    inGame = false;
    gameStartHandled = false;
    if (settings.overlay) await setOverlay(false);
    renderLoading(null);
  }
  renderUpdate();
  if (!busy()) maybeApply();
}

async function tick() {
  try {
    const next = await lcu('GET', '/lol-gameflow/v1/gameflow-phase');
    if (!me) {
      const summoner = (await lcu('GET', '/lol-summoner/v1/current-summoner')) || {};
      me = {
        riotId: `${summoner.gameName}#${summoner.tagLine}`,
        summonerId: summoner.summonerId,
        accountId: summoner.accountId,
      };
      log(`Conectado como ${me.riotId}`, 'ok');
      checkSetup().catch((error) => log(`Primer arranque: ${errorText(error)}`, 'bad'));
    }
    loadRecent();
    status(`${me.riotId} · ${next}`, 'ok');
    if (next !== phase) {
      const prev = phase;
      phase = next;
      await onPhase(next, prev);
    }
    if (next === 'ChampSelect') await champSelect();
  } catch (error) {
    // Logged once per loss of the connection, not on every tick after it.
    if (phase !== null || me !== null) log(`Cliente: ${errorText(error)}`, 'bad');
    phase = null;
    me = null;
    status('Cliente de LoL cerrado', 'muted');
  }
}

// One tick at a time: the next one starts 2 seconds after the last ended.
async function loop() {
  await tick();
  if (firstTick) {
    firstTick = false;
    checkUpdate();
  }
  setTimeout(loop, TICK_MS);
}

function onHotkey(event) {
  switch (event.payload) {
    case 'tray:overlay':
      setOverlay(!overlayShown).catch(() => {});
      break;
    case 'overlay:compact':
      settings.overlayCompact = !settings.overlayCompact;
      $('opt-compact').checked = settings.overlayCompact;
      commit();
      break;
    case 'tray:update':
      checkUpdate(true);
      break;
    case 'tray:quit':
      quit();
      break;
    default:
      break;
  }
}

async function quit() {
  if (pendingUpdate && !busy() && (await applyUpdate('quit'))) return;
  await shell.core.invoke('quit_app').catch(() => {});
}

function bindCheck(id, key) {
  const box = $(id);
  box.checked = Boolean(settings[key]);
  box.addEventListener('change', () => {
    settings[key] = box.checked;
    commit();
  });
}

function bindNumber(id, key) {
  const input = $(id);
  input.value = String(settings[key]);
  input.addEventListener('input', () => {
    const value = Number(input.value);
    if (!Number.isFinite(value)) return;
    settings[key] = value;
    commit();
  });
}

function bindSections() {
  const rows = Object.entries(SECTIONS).map(([key, label]) => {
    const box = el('input', { type: 'checkbox' });
    box.checked = settings.show[key] === true;
    box.addEventListener('change', () => {
      settings.show[key] = box.checked;
      commit();
    });
    return el('label', { class: 'check small' }, box, ` ${label}`);
  });
  $('sections').replaceChildren(...rows);
}

function bindBase() {
  const input = $('base');
  input.value = settings.base;
  input.addEventListener('change', () => {
    settings.base = input.value.trim() || DEFAULTS.base;
    commit();
    staticData = null;
    getStatic().then(
      () => log('Panel conectado', 'ok'),
      (error) => log(errorText(error), 'bad'),
    );
  });
}

function bindControls() {
  for (const [id, key] of [
    ['opt-import', 'autoImport'],
    ['opt-accept', 'autoAccept'],
    ['opt-live', 'openLive'],
    ['opt-overlay', 'overlay'],
    ['opt-sound', 'alertSound'],
    ['opt-compact', 'overlayCompact'],
  ]) {
    bindCheck(id, key);
  }
  bindSections();
  bindNumber('opacity', 'opacity');
  bindNumber('scale', 'scale');
  bindNumber('alert', 'alertSeconds');
  bindBase();
  $('overlay-toggle').addEventListener('click', () => setOverlay(!overlayShown).catch(() => {}));
  $('overlay-demo').addEventListener('click', async () => {
    try {
      await setOverlay(true);
      await shell.event.emitTo('overlay', 'overlay:demo');
    } catch {
      // The overlay window is gone or refused; nothing to show.
    }
  });
}

// ---- Champion select and recommendations ----

async function champSelect() {}

function bindChampSelect() {}

// ---- Imports into the League client ----

// ---- Loading screen ----

function loadLoading(attempt) {}

function renderLoading(record) {}

// ---- Post-game summary and recent games ----

function loadPostgame(attempt) {}

function loadRecent() {}

function bindPostgame() {}

// ---- Silent updates and start at login ----

let pendingUpdate = null;

function checkUpdate(manual = false) {}

function maybeApply() {}

async function applyUpdate(mode) {
  return false;
}

function renderUpdate() {}

function busy() {
  return false;
}

function initAutostart() {}

function bindUpdates() {}

function bindAutostart() {}

// ---- Hotkey capture ----

// The action whose new combination is awaited; null while no capture runs.
let capturing = null;

// A failed registration after a change leaves the keyboard as the host
// had it; the user is told, as at start-up.
const logHotkeyFailure = (error) => log(`Atajos: ${errorText(error)}`, 'bad');

async function registerHotkeys() {
  const refused = await shell.core.invoke('set_hotkeys', { list: hotkeyList(settings) });
  for (const text of Array.isArray(refused) ? refused : []) log(`Atajo no registrado: ${text}`, 'bad');
}

function renderHotkeys() {
  const rows = HOTKEY_ACTIONS.map((action) => {
    const active = capturing === action.id;
    const combo = settings.hotkeys[action.id];
    const shown = typeof combo === 'string' && combo !== '' ? combo : '—';
    return el(
      'div',
      { class: 'hotkey' },
      el('span', { class: 'small' }, action.label),
      el(
        'button',
        { type: 'button', class: active ? 'key capturing' : 'key', onclick: () => startCapture(action.id) },
        active ? 'Pulsa la combinación…' : shown,
      ),
    );
  });
  $('hotkeys').replaceChildren(...rows);
}

async function startCapture(id) {
  capturing = id;
  renderHotkeys();
  // No global shortcut may catch the combination being pressed.
  await shell.core.invoke('set_hotkeys', { list: [] }).catch(logHotkeyFailure);
}

// Ends the capture: the record is stored and the list registered again,
// which also brings back the shortcuts the capture released.
function endCapture() {
  capturing = null;
  commit();
  renderHotkeys();
  registerHotkeys().catch(logHotkeyFailure);
}

function onCaptureKey(event) {
  if (capturing === null) return;
  event.preventDefault();
  const id = capturing;
  if (event.key === 'Escape') {
    endCapture();
    return;
  }
  if (event.key === 'Delete' || event.key === 'Backspace') {
    settings.hotkeys[id] = '';
    endCapture();
    return;
  }
  // A key without a code (a character composed by an input method) names
  // no key the system can register; the capture waits for another.
  const combo = event.code ? comboOf(event) : null;
  if (combo === null) return;
  for (const action of HOTKEY_ACTIONS) {
    if (action.id !== id && settings.hotkeys[action.id] === combo) settings.hotkeys[action.id] = '';
  }
  settings.hotkeys[id] = combo;
  endCapture();
}

// A capture that loses the keyboard (alt-tab, a close to the tray) ends
// as Escape does, so the shortcuts never stay released behind the user.
function abandonCapture() {
  if (capturing !== null) endCapture();
}

function resetHotkeys() {
  // A copy: the defaults are frozen and shared.
  settings.hotkeys = { ...DEFAULTS.hotkeys };
  commit();
  renderHotkeys();
  registerHotkeys().catch(logHotkeyFailure);
}

function bindHotkeys() {
  document.addEventListener('keydown', onCaptureKey, true);
  window.addEventListener('blur', abandonCapture);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) abandonCapture();
  });
  $('hotkeys-reset').addEventListener('click', resetHotkeys);
}

// ---- Profile tab, first-run steps and tier list ----

const PROFILE_WIDTH = 1120;
const PROFILE_MIN_HEIGHT = 820;
const WINDOW_MODES = { 0: 'pantalla completa', 1: 'ventana', 2: 'sin bordes' };
const TIER_LETTERS = ['S', 'A', 'B', 'C', 'D'];
// The panel servers the host's panel allowlist admits besides the hosted
// one: a server on this machine, on any port, with nothing after it.
const LOCAL_PANEL = /^https?:\/\/(?:localhost|127\.0\.0\.1)(?::\d{1,5})?$/;
// What the panel's pages may do inside the frame: everything a page of
// their own origin needs, but never navigate the window around them.
const FRAME_SANDBOX = 'allow-scripts allow-same-origin allow-forms allow-popups';

// The window's logical inner size before the profile tab widened it.
let gameSize = null;
// The tab last asked for; a resize that finds another tab shown stops.
let shownTab = 'game';
// The last tier-list answer that arrived, and whether it was ARAM's.
let tierData = null;
let tierAram = false;
// Counters of the loads in flight: only the newest one draws.
let tierRequest = 0;
let setupCheck = 0;
// The Riot ID of the last first-run check, shown while the client is away.
let setupRiotId = '';

const tierNumber = (value) => new Intl.NumberFormat('es-MX').format(value);

// The panel base for the frame, without its trailing "/", or null when it
// is no server the host would talk to: the frame's address is built only
// from an origin that stands alone, so nothing after it can move the
// frame elsewhere.
function frameBase() {
  const base = String(settings.base ?? '').replace(/\/+$/, '');
  if (base !== DEFAULTS.base && !LOCAL_PANEL.test(base)) return null;
  try {
    // The pattern lets through ports no address can have.
    new URL(base);
    return base;
  } catch {
    return null;
  }
}

function loadFrame(hash) {
  const frame = $('profile-frame');
  const base = frameBase();
  if (!base) {
    // An address the frame could not load from: show nothing rather than
    // the page of the server used before.
    if (frame.getAttribute('src')) frame.src = 'about:blank';
    return;
  }
  const page = hash || (me ? profileHash(me.riotId, setup.platform) : null);
  if (!page) return;
  // Compared with the base and its "/", so that a base of port 3000 does
  // not take the page of port 30001 for its own.
  if (hash || !frame.src.startsWith(`${base}/`)) frame.src = `${base}/${page}`;
}

async function fitWindow(tab) {
  const win = shell.window.getCurrentWindow();
  if (tab === 'profile') {
    const factor = await win.scaleFactor();
    const size = (await win.innerSize()).toLogical(factor);
    if (shownTab !== 'profile' || size.width >= PROFILE_WIDTH) return;
    const before = gameSize;
    if (!gameSize) gameSize = { width: size.width, height: size.height };
    try {
      await win.setSize(new shell.dpi.LogicalSize(PROFILE_WIDTH, Math.max(size.height, PROFILE_MIN_HEIGHT)));
    } catch (error) {
      gameSize = before;
      throw error;
    }
  } else if (gameSize) {
    const size = gameSize;
    gameSize = null;
    await win.setSize(new shell.dpi.LogicalSize(size.width, size.height));
  }
}

async function showTab(tab, hash) {
  const profile = tab === 'profile';
  shownTab = profile ? 'profile' : 'game';
  $('tab-game').hidden = profile;
  $('tab-profile').hidden = !profile;
  $('tab-profile-btn').classList.toggle('on', profile);
  $('tab-game-btn').classList.toggle('on', !profile);
  if (profile) loadFrame(hash);
  try {
    await fitWindow(shownTab);
  } catch {
    // The tab is switched all the same; the window keeps its size.
  }
}

async function checkSetup() {
  const check = ++setupCheck;
  setup.client = me !== null;
  if (me) setupRiotId = me.riotId;
  const locale = await lcu('GET', '/riotclient/region-locale').catch(() => null);
  if (check !== setupCheck) return;
  const region = locale && typeof locale.region === 'string' && locale.region !== '' ? locale.region : null;
  setup.region = region;
  setup.platform = platformOf(region);
  if (region && setup.platform !== 'la1') {
    if (setup.platform) log(`Tu cliente es de ${region}: perfil y partidas de tu región; builds y tier list, de LAN Esmeralda+`, 'bad');
    else log(`Región del cliente desconocida (${region}): se usa LAN`, 'bad');
  }
  const game = await lcu('GET', '/lol-game-settings/v1/game-settings').catch(() => null);
  if (check !== setupCheck) return;
  const mode = game && game.General ? game.General.WindowMode : null;
  setup.windowMode = typeof mode === 'number' && Number.isFinite(mode) ? mode : null;
  renderSetup();
}

function setupStep(done, ...content) {
  return el('li', { class: done ? 'ok' : null }, el('span', { class: 'check-mark' }, done ? '✓' : '•'), ' ', ...content);
}

function renderSetup() {
  const section = $('setup');
  const mode = setup.windowMode;
  if (settings.onboarded === true && mode !== 0 && mode !== 1) {
    section.hidden = true;
    return;
  }
  section.hidden = false;
  const riotId = me ? me.riotId : setupRiotId;
  const client = setup.client
    ? setupStep(true, `Cliente conectado como ${riotId}${setup.region ? ` (${setup.region})` : ''}`)
    : setupStep(false, 'Abre el cliente de LoL');
  let windowStep;
  if (mode === null) windowStep = setupStep(false, 'Modo de ventana del juego: se revisa con el cliente abierto');
  else if (mode === 2) windowStep = setupStep(true, 'El juego está en modo sin bordes');
  else {
    const name = Object.hasOwn(WINDOW_MODES, mode) ? WINDOW_MODES[mode] : mode;
    windowStep = setupStep(
      false,
      `El juego está en ${name}: el overlay solo se ve en modo sin bordes`,
      el('button', { type: 'button', class: 'inline', onclick: () => setBorderless() }, 'Poner sin bordes'),
    );
  }
  const calibration = setupStep(
    settings.calibrated === true,
    'Calibra el minimapa una vez: ',
    el('button', { type: 'button', class: 'inline', onclick: () => calibrate().catch(() => {}) }, 'Abrir la calibración'),
  );
  $('setup-steps').replaceChildren(client, windowStep, calibration);
}

async function setBorderless() {
  try {
    await lcu('PATCH', '/lol-game-settings/v1/game-settings', { General: { WindowMode: 2 } });
    await lcu('POST', '/lol-game-settings/v1/save').catch(() => {});
    log('Modo sin bordes guardado: aplica en la siguiente partida', 'ok');
  } catch (error) {
    log(`No se pudo cambiar el modo de ventana (cámbialo en Opciones › Vídeo): ${errorText(error)}`, 'bad');
  }
  await checkSetup();
}

// The calibration needs the overlay's demo and its clickable mode at once.
// A step that fails stops the rest: nothing is marked done.
async function calibrate() {
  await setOverlay(true);
  await shell.event.emitTo('overlay', 'overlay:demo');
  await shell.event.emitTo('overlay', 'hotkey', 'overlay:interactive');
  settings.calibrated = true;
  commit();
  const combo = settings.hotkeys['overlay:interactive'];
  const finish = typeof combo === 'string' && combo !== '' ? combo : 'el atajo «Overlay clicable»';
  log(`Arrastra el cuadro sobre tu minimapa y pulsa ${finish} al terminar`, 'ok');
  renderSetup();
}

async function loadTierlist() {
  const request = ++tierRequest;
  const base = settings.base;
  const role = $('tier-role').value;
  const aram = role === 'ARAM';
  const query = aram ? 'mode=aram' : `position=${encodeURIComponent(role)}&mode=rift`;
  try {
    const [record, totals] = await Promise.all([getStatic(), panel('/api/global/status')]);
    const answer = await panel(`/api/global/tierlist?${query}`);
    // An older request, or one for the server used before, draws nothing.
    if (request !== tierRequest || base !== settings.base) return;
    tierData = answer && typeof answer === 'object' ? answer : {};
    tierAram = aram;
    const matches = totals && typeof totals.matches === 'number' ? totals.matches : 0;
    const champions = Array.isArray(tierData.champions) ? tierData.champions.length : 0;
    const patch = tierData.patch === undefined || tierData.patch === null || tierData.patch === '' ? '—' : tierData.patch;
    $('tier-status').textContent = `Parche ${patch} · ${tierNumber(matches)} partidas en total · ${champions} campeones con muestra`;
    renderTierlist(record);
  } catch (error) {
    if (request !== tierRequest) return;
    $('tier-status').textContent = `Sin datos globales: ${errorText(error)}`;
  }
}

function tierRow(entry, champion, record, aram) {
  const letter = TIER_LETTERS.includes(entry.tier) ? entry.tier : null;
  const picture = record && champion.id ? icon(record.img.champion(champion.id, 26), champion.name) : null;
  const winrate = Number(entry.winrate);
  return el(
    'div',
    { class: 'tier-row', title: `${tierNumber(Number(entry.games) || 0)} partidas` },
    el('span', { class: letter ? `tier tier-${letter}` : 'tier' }, entry.tier ?? ''),
    // An empty cell stands in for a missing picture, so the columns hold.
    picture || el('span'),
    el('span', {}, champion.name),
    el('span', { class: winrate >= 50 ? 'ok' : 'bad' }, `${entry.winrate} %`),
    el('span', {}, `${entry.pickrate} %`),
    el('span', { class: 'muted' }, aram ? tierNumber(Number(entry.games) || 0) : `${entry.banrate} %`),
  );
}

function renderTierlist(record = staticData) {
  if (!tierData) return;
  const filter = $('tier-filter').value.trim().toLowerCase();
  const aram = tierAram;
  const head = el(
    'div',
    { class: 'tier-row head' },
    el('span'),
    el('span'),
    el('span', {}, 'Campeón'),
    el('span', {}, 'Victoria'),
    el('span', {}, 'Elección'),
    el('span', {}, aram ? 'Partidas' : 'Veto'),
  );
  const rows = [];
  for (const entry of Array.isArray(tierData.champions) ? tierData.champions : []) {
    if (!entry || typeof entry !== 'object') continue;
    // Without static data (being reloaded for a new server) a champion
    // goes by its key, as the record names unknown ones.
    const champion = record ? record.champ(entry.championId) : { id: null, name: `#${entry.championId}` };
    const name = String(champion.name ?? '');
    if (filter && !name.toLowerCase().includes(filter)) continue;
    rows.push(tierRow(entry, { id: champion.id, name }, record, aram));
  }
  $('tier-table').replaceChildren(head, ...rows);
}

function bindTabs() {
  const frame = $('profile-frame');
  // Set before the first page loads: a sandbox takes effect on navigation.
  frame.setAttribute('sandbox', FRAME_SANDBOX);
  $('tab-game-btn').addEventListener('click', () => showTab('game'));
  $('tab-profile-btn').addEventListener('click', () => showTab('profile'));
  $('legal-link').addEventListener('click', (event) => {
    event.preventDefault();
    showTab('profile', 'legal.html');
  });
  $('setup-done').addEventListener('click', () => {
    settings.onboarded = true;
    commit();
    renderSetup();
  });
  $('tierlist').addEventListener('toggle', () => {
    if ($('tierlist').open) loadTierlist();
  });
  $('tier-role').addEventListener('change', () => loadTierlist());
  $('tier-filter').addEventListener('input', () => renderTierlist());
}

// ---- Recommendation view ----

function renderRec() {}

// ---- Start-up ----

async function start() {
  bindControls();
  bindChampSelect();
  bindPostgame();
  bindUpdates();
  bindHotkeys();
  bindTabs();
  await shell.event.listen('hotkey', onHotkey);
  bindAutostart();
  bindCheck('opt-itemset', 'itemSet');
  bindCheck('opt-loading', 'loading');
  shell.app
    .getVersion()
    .then((version) => {
      $('version').textContent = `v${version}`;
    })
    .catch(() => {});
  initAutostart();
  setInterval(() => checkUpdate(), UPDATE_EVERY_MS);
  renderSetup();
  renderHotkeys();
  registerHotkeys().catch((error) => log(`Atajos: ${errorText(error)}`, 'bad'));
  getStatic().then(
    () => log('Panel conectado', 'ok'),
    (error) => log(`Panel: ${errorText(error)}`, 'bad'),
  );
  loop();
}

start().catch((error) => log(errorText(error), 'bad'));
