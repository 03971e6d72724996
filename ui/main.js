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

function renderHotkeys() {}

async function registerHotkeys() {}

function bindHotkeys() {}

// ---- Profile tab, first-run steps and tier list ----

async function showTab(tab, hash) {}

async function checkSetup() {}

function renderSetup() {}

function bindTabs() {}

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
