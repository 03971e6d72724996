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
import {
  buildOptions,
  chosenOption,
  itemSetFor,
  mergeItemSets,
  ownBetter,
  rateTenths,
  runeOptions,
  skillSteps,
  spellOptions,
} from './build.js';
import { NBSP, countText, figureText, rateText } from './insights.js';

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
const UNKNOWN_CHAMPION = 'Campeón desconocido';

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

// The entry of a known table for a key from outside (the client, the panel),
// own members only, else the fallback: class names and labels built from
// data come from such tables.
const fromTable = (table, key, fallback) => (typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : fallback);

const roleLabel = (role) => fromTable(ROLE_NAMES, role, '');

// A winrate's class: `ok` from 50 % up.
const rateTone = (rate) => (Number(rate) >= 50 ? 'ok' : 'bad');

// A figure from an answer that can be shown; anything else (missing, null,
// not a number) reads as a dash or leaves its line out.
const isFigure = (value) =>
  value !== null && value !== undefined && value !== '' && typeof value !== 'boolean' && Number.isFinite(Number(value));
const percentText = (value) => (isFigure(value) ? rateText(value) : '—');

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
  return guardPicture(el('img', { src, title: name, alt: name, class: cls, loading: 'lazy' }));
}

function log(message, cls = '') {
  const list = $('log');
  const time = new Date().toLocaleTimeString('es-MX');
  list.prepend(el('li', { class: cls || null }, `${time} · ${message}`));
  while (list.children.length > LOG_LIMIT) list.lastElementChild.remove();
}

// Every 2 s the tick tells the same status again; only a change touches
// the pill, so an unchanged window paints nothing.
function status(text, cls = 'muted') {
  const pill = $('status');
  if (pill.textContent !== text) pill.textContent = text;
  if (pill.className !== `pill ${cls}`) pill.className = `pill ${cls}`;
}

// What each box was last drawn from, and the first node that draw put in it.
const drawnFrom = new WeakMap();

// Runs `draw` for `box` unless the box still holds what the same inputs drew
// last time, so a tick whose data did not change redraws nothing.
function drawUnlessSame(box, inputs, draw) {
  const last = drawnFrom.get(box);
  if (last && last.first === box.firstChild && last.inputs.length === inputs.length && last.inputs.every((v, i) => Object.is(v, inputs[i]))) return;
  draw();
  drawnFrom.set(box, { first: box.firstChild, inputs });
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
    if (champion && champion.key !== undefined) {
      const name = typeof champion.name === 'string' ? champion.name : UNKNOWN_CHAMPION;
      byKey.set(String(champion.key), { id, name });
    }
  }
  return {
    ...answer,
    champ: (key) => {
      const found = byKey.get(String(key));
      return found ? { ...found } : { id: null, name: UNKNOWN_CHAMPION };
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

// Views drawn without the static data (the panel was down when it was
// asked for) show ids for names. They ask for it again, one request at a
// time and every 10 s while it fails, and the last drawing of each is done
// again once it comes. A view drawn with names, or with nothing that needs
// them, passes no redraw.
const NAMES_RETRY_MS = 10000;
const unnamedViews = new Map();
let namesAsked = false;

function needNames(view, redraw = null) {
  if (staticData || !redraw) {
    unnamedViews.delete(view);
    return;
  }
  unnamedViews.set(view, redraw);
  askNames();
}

function askNames() {
  if (namesAsked || unnamedViews.size === 0) return;
  namesAsked = true;
  getStatic().then(
    () => {
      namesAsked = false;
      const redraws = [...unnamedViews.values()];
      unnamedViews.clear();
      for (const again of redraws) again();
    },
    () => {
      namesAsked = false;
      setTimeout(askNames, NAMES_RETRY_MS);
    },
  );
}

// The champion of a key as {id, name}. One the static data lacks, or any
// before it came (the views that show one are drawn again once it comes),
// goes by a neutral name rather than by its key, and has no text id.
function championOf(key) {
  return staticData ? staticData.champ(key) : { id: null, name: UNKNOWN_CHAMPION };
}

// A static-data entry by id, own members only; null without static data.
function staticEntryOf(table, id) {
  const list = staticData?.[table];
  return list && typeof list === 'object' && Object.hasOwn(list, String(id)) ? list[id] : null;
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

// ---- The desktop ----

// What the desktop offers, as the host tells it: X11 windows (the overlay
// covers the game only as one), global shortcuts, and a tray host (without
// one, closing the window minimises it and «Salir» shows in Ajustes), and
// whether the overlay is kept from sight while no compositing manager runs.
let desktop = { x11: true, hotkeys: true, tray: null, backend: null, overlayCutAway: false };
let noTrayLogged = false;

const NO_X11_TEXT =
  'Overlay desactivado: el overlay sobre el juego y los atajos globales necesitan X11, y esta sesión de Wayland no tiene Xwayland.';
// The user's GDK_BACKEND took Wayland where an X server may well be at hand.
const WAYLAND_CHOSEN_TEXT =
  'Overlay desactivado: el overlay sobre el juego necesita X11, y GDK_BACKEND abrió Tarvo en Wayland.';
// The overlay comes back by itself with a compositing manager: its buttons
// stay as they are.
const CUT_AWAY_TEXT =
  'Overlay oculto: sin un gestor de composición, el overlay cubriría el juego de negro; vuelve cuando se inicie uno.';
const NO_TRAY_TEXT =
  'Este escritorio no tiene bandeja del sistema: al cerrar la ventana, Tarvo se minimiza. Para salir, usa «Salir» en Ajustes.';

function applyDesktop(state) {
  if (!state || typeof state !== 'object') return;
  const hadX11 = desktop.x11;
  const wasCutAway = desktop.overlayCutAway === true;
  desktop = { ...desktop, ...state };
  if (hadX11 && desktop.x11 === false) {
    const why = typeof desktop.backend === 'string' && desktop.backend !== '' ? WAYLAND_CHOSEN_TEXT : NO_X11_TEXT;
    $('overlay-off').textContent = why;
    $('overlay-off').hidden = false;
    $('overlay-toggle').disabled = true;
    $('overlay-demo').disabled = true;
    log(why, 'bad');
  }
  const cutAway = desktop.overlayCutAway === true;
  if (desktop.x11 !== false && cutAway !== wasCutAway) {
    $('overlay-off').textContent = cutAway ? CUT_AWAY_TEXT : '';
    $('overlay-off').hidden = !cutAway;
    if (cutAway) log(CUT_AWAY_TEXT, 'bad');
  }
  $('quit').hidden = desktop.tray !== false;
  if (desktop.tray === false && !noTrayLogged) {
    noTrayLogged = true;
    log(NO_TRAY_TEXT, 'bad');
  }
}

async function watchDesktop() {
  $('quit').addEventListener('click', () => quit());
  await shell.event.listen('desktop', (event) => applyDesktop(event.payload));
  applyDesktop(await shell.core.invoke('desktop_state').catch(() => null));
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
  // Back from a lost connection (no previous phase) the box is drawn again
  // too: it said the client was closed.
  if (next !== 'ChampSelect' && (prev === 'ChampSelect' || prev === null || current?.inChampSelect)) leaveChampSelect();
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
  } else if (next === 'InProgress' && settings.loading && !loadingDrawn) {
    // Back in the same game after the client was away: the loading
    // screen's tries stop while the phase is not InProgress, so one that
    // drew nothing yet starts again, without the start's other reactions.
    loadLoading(0);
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
        riotId: `${summoner.gameName ?? ''}#${summoner.tagLine ?? ''}`,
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

// Options asked of each recommendation endpoint, and the most shown per block.
const OPTIONS_WANTED = 3;

// Tier chips and skill cells take their class from these known values only;
// anything else the panel sends gets a neutral class.
const TIER_CHIP_CLASSES = { S: 'tier-S', A: 'tier-A', B: 'tier-B', C: 'tier-C', D: 'tier-D' };
const SKILL_CLASSES = { Q: 'skill-Q', W: 'skill-W', E: 'skill-E', R: 'skill-R' };

// The last suggestion request: its situation key and its answer (null while
// none arrived or after a failure).
let suggestion = null;

// A panel query in the given key order: each value encoded as a URI
// component, a list as its encoded entries joined by ",".
function recommendQuery(pairs) {
  const value = (v) => (Array.isArray(v) ? v.map((x) => encodeURIComponent(String(x))).join(',') : encodeURIComponent(String(v ?? '')));
  return pairs.map(([key, v]) => `${key}=${value(v)}`).join('&');
}

const pickedIds = (entries) =>
  (Array.isArray(entries) ? entries : []).filter((e) => e && Number(e.championId) > 0).map((e) => e.championId);

async function champSelect() {
  const session = (await lcu('GET', '/lol-champ-select/v1/session')) || {};
  const cell = session.localPlayerCellId;
  const myTeam = Array.isArray(session.myTeam) ? session.myTeam : [];
  const mine = myTeam.find((entry) => entry && entry.cellId === cell);
  const championId = Number(mine?.championId) > 0 ? mine.championId : 0;
  const actions = (Array.isArray(session.actions) ? session.actions : []).flat().filter((a) => a && typeof a === 'object');
  const picks = actions.filter((a) => a.actorCellId === cell && a.type === 'pick');
  const enemyIds = pickedIds(session.theirTeam);

  if (current && current.inChampSelect && current.enemyIds.join(',') !== enemyIds.join(',')) {
    current.enemyIds = enemyIds;
    renderRec();
  }

  // In ARAM the champion comes assigned, without pick actions.
  const locked = championId > 0 && (picks.length === 0 || picks.some((a) => a.completed === true));
  const role = fromTable(POSITIONS, mine?.assignedPosition, '');
  if (!locked) {
    if (current && current.inChampSelect) {
      current = null;
      renderRec();
    }
    const bans = actions.filter((a) => a.type === 'ban' && a.completed === true && Number(a.championId) > 0).map((a) => a.championId);
    const allies = pickedIds(myTeam.filter((entry) => entry && entry.cellId !== cell));
    await suggest({ position: role, enemies: enemyIds, allies, bans, hovering: championId });
    return;
  }

  const key = `${session.gameId}:${championId}`;
  if (current && current.key === key) return;
  let mode = 'rift';
  try {
    const flow = await lcu('GET', '/lol-gameflow/v1/session');
    if (Number(flow?.map?.id) === ARAM_MAP) mode = 'aram';
  } catch {
    // Without the game-flow session the game counts as one on the Rift.
  }
  myPosition = role;
  const target = { key, championId, position: role, mode, rec: null, counters: null, tab: 'all', enemyIds, inChampSelect: true };
  await startRec(target);
  // Once per lock: a trade or an ARAM reroll makes a new key.
  if (settings.autoImport && key !== lastImportKey && current === target) {
    lastImportKey = key;
    importAll(target, true).catch((error) => log(`Importar: ${errorText(error)}`, 'bad'));
  }
}

// Champion select is over, or the client went away in it: a target made
// there goes with it, and the box stops showing the draft. A preview stays.
function leaveChampSelect() {
  if (current && current.inChampSelect) current = null;
  renderRec();
}

async function suggest({ position, enemies, allies, bans, hovering }) {
  if (!position) {
    const text = Number(hovering) > 0 ? 'Esperando a que fijes el campeón…' : 'Elige campeón…';
    const box = $('champ');
    drawUnlessSame(box, [text], () => {
      box.className = 'empty';
      box.replaceChildren(text);
    });
    needNames('box');
    return;
  }
  const key = [position, enemies.join(','), allies.join(','), bans.join(',')].join('|');
  if (!suggestion || suggestion.key !== key) {
    // Remembered before asking: a situation is asked for once, also when
    // the request fails.
    const asked = { key, data: null };
    suggestion = asked;
    // The player's panel id is a panel request too: its failure is the
    // panel's, not the client's.
    try {
      const id = await puuid();
      asked.data = await panel(
        `/api/global/suggest?${recommendQuery([
          ['puuid', id],
          ['position', position],
          ['enemies', enemies],
          ['allies', allies],
          ['bans', bans],
          ['mode', 'rift'],
        ])}`,
      );
    } catch (error) {
      log(`Sugerencias: ${errorText(error)}`, 'bad');
    }
  }
  renderSuggestions(position, suggestion.data, hovering);
}

function recChampion(key) {
  return championOf(key);
}

function renderSuggestions(role, answer, hovered) {
  const box = $('champ');
  drawUnlessSame(box, [role, answer, String(hovered), staticData], () => drawSuggestions(box, role, answer, hovered));
}

function drawSuggestions(box, role, answer, hovered) {
  box.removeAttribute('class');
  const hovering = Number(hovered) > 0;
  const patch = answer && answer.patch != null && answer.patch !== '' ? ` · parche ${answer.patch}` : null;
  const head = el(
    'div',
    { class: 'small muted' },
    `Sugerencias para ${roleLabel(role) || role}`,
    patch,
    hovering ? ' · fija tu campeón para ver su build' : null,
  );
  const entries = (answer && Array.isArray(answer.suggestions) ? answer.suggestions : []).filter((e) => e && typeof e === 'object');
  const rows = entries.map((entry) => {
    const champ = championOf(entry.championId);
    const tier = entry.global?.tier;
    const reasons = Array.isArray(entry.reasons) ? entry.reasons.filter((r) => r != null).slice(0, 2).map(String) : [];
    const own = entry.own || {};
    const global = entry.global || {};
    return el(
      'div',
      { class: String(entry.championId) === String(hovered) ? 'suggestion hovered' : 'suggestion' },
      champ.id ? icon(staticData.img.champion(champ.id, 36), champ.name, 'suggestion-icon') : null,
      el(
        'div',
        { class: 'suggestion-main' },
        el(
          'div',
          {},
          el('b', {}, champ.name),
          tier != null ? el('span', { class: `tier ${fromTable(TIER_CHIP_CLASSES, tier, 'tier-none')} tier-mini` }, String(tier)) : null,
        ),
        el('div', { class: 'small muted' }, reasons.join(' · ')),
      ),
      el(
        'div',
        { class: 'small suggestion-wr' },
        Number(own.games) > 0 && isFigure(own.winrate) ? el('div', { class: rateTone(own.winrate) }, `Tú ${rateText(own.winrate)}`) : null,
        Number(global.games) > 0 && isFigure(global.winrate) ? el('div', { class: 'muted' }, `Global ${rateText(global.winrate)}`) : null,
      ),
    );
  });
  if (rows.length === 0) rows.push(el('div', { class: 'muted small' }, answer ? 'Sin datos para sugerir en ese rol.' : 'Buscando sugerencias…'));
  box.replaceChildren(head, ...rows);
  needNames('box', () => renderSuggestions(role, answer, hovered));
}

async function startRec(target) {
  current = target;
  renderRec();
  const global = loadGlobal(target);
  target.building = loadBuild(target);
  const own = recommend(target.championId, target.position, target.mode).then(
    (answer) => {
      target.rec = answer;
      if (current === target) renderRec();
    },
    (error) => {
      target.recFailed = true;
      log(`Recomendación: ${errorText(error)}`, 'bad');
    },
  );
  // The own build is not waited for: the first time the panel may have to
  // fetch the player's match timelines, which can take long.
  await Promise.all([global, own]);
  if (current === target) renderRec();
}

async function recommend(championId, position, mode) {
  const id = await puuid();
  return panel(
    `/api/recommend?${recommendQuery([
      ['puuid', id],
      ['champion', championId],
      ['position', position],
      ['mode', mode],
      ['options', OPTIONS_WANTED],
    ])}`,
  );
}

async function loadBuild(target) {
  try {
    const id = await puuid();
    target.build = await panel(
      `/api/build?${recommendQuery([
        ['puuid', id],
        ['champion', target.championId],
        ['position', target.position],
        ['mode', target.mode],
        ['options', OPTIONS_WANTED],
      ])}`,
    );
  } catch (error) {
    target.build = null;
    log(`Build: ${errorText(error)}`, 'bad');
  }
  if (current === target) renderRec();
  return target.build;
}

async function loadGlobal(target) {
  try {
    target.global = await panel(
      `/api/global/build?${recommendQuery([
        ['champion', target.championId],
        ['position', target.position],
        ['mode', target.mode],
        ['options', OPTIONS_WANTED],
      ])}`,
    );
  } catch (error) {
    target.global = null;
    log(`Global: ${errorText(error)}`, 'bad');
  }
  const role = target.position || (typeof target.global?.position === 'string' ? target.global.position : '');
  if (target.mode !== 'aram' && role) {
    try {
      target.counters = await panel(`/api/global/counters?${recommendQuery([['champion', target.championId], ['position', role]])}`);
    } catch {
      target.counters = null;
    }
  }
  if (current === target) renderRec();
}

function optionsOf(target = current) {
  if (!target) return null;
  const shape = { tab: target.tab, max: OPTIONS_WANTED };
  const runes = runeOptions({ global: target.global, own: target.rec }, shape);
  const spells = spellOptions({ global: target.global, own: target.rec }, shape);
  const builds = buildOptions({ global: target.global, ownBuild: target.build }, shape);
  const choice = target.choice || {};
  return {
    runes,
    spells,
    builds,
    rune: chosenOption(runes, choice.runes),
    spell: chosenOption(spells, choice.spells),
    build: chosenOption(builds, choice.builds),
  };
}

async function previewChampion() {
  const data = await getStatic();
  const typed = $('test-champ').value;
  const wanted = typed.trim().toLowerCase();
  const champion = Object.values(data.champions || {}).find((c) => c && typeof c.name === 'string' && c.name.toLowerCase() === wanted);
  if (!champion) {
    log(`No conozco a «${typed}»`, 'bad');
    return;
  }
  await startRec({
    key: `prueba:${champion.key}`,
    championId: champion.key,
    position: $('test-role').value,
    mode: $('test-mode').value,
    rec: null,
    counters: null,
    tab: 'all',
    enemyIds: [],
    inChampSelect: false,
  });
}

function bindChampSelect() {
  $('import').addEventListener('click', () => {
    const target = current;
    if (!target) return;
    importAll(target, target.inChampSelect && phase === 'ChampSelect').catch((error) => log(errorText(error), 'bad'));
  });
  $('test-go').addEventListener('click', () => {
    previewChampion().catch((error) => log(errorText(error), 'bad'));
  });
}

// ---- Imports into the League client ----

// The program's own rune pages: named exactly by a prefix, or by a prefix
// and a blank ("Tarvo · Ahri", "rinvel Ahri"). A player's "Tarvonia" or
// "Tarvo's AP" is the player's own and never recycled.
function isProgramPage(name) {
  if (typeof name !== 'string') return false;
  return [PAGE_PREFIX, ...LEGACY_PAGE_PREFIXES].some((prefix) => name === prefix || name.startsWith(`${prefix} `));
}

// The champion's name for what an import writes into the client. An import
// made before the static data came asks for it first; a champion still
// unknown gives null, and the page or set goes by the program's name alone.
async function importedChampionName(championId) {
  const data = await getStatic().catch(() => null);
  const champion = data ? data.champ(championId) : null;
  return champion && champion.id ? champion.name : null;
}

function importedSpellName(id) {
  const spell = staticEntryOf('spells', id);
  return spell && spell.name != null ? String(spell.name) : String(id);
}

async function importRunes(page, championId, source) {
  const pages = await lcu('GET', '/lol-perks/v1/pages');
  for (const existing of Array.isArray(pages) ? pages : []) {
    if (existing && existing.isDeletable === true && isProgramPage(existing.name)) {
      await lcu('DELETE', `/lol-perks/v1/pages/${encodeURIComponent(existing.id)}`);
    }
  }
  const name = await importedChampionName(championId);
  try {
    await lcu('POST', '/lol-perks/v1/pages', {
      name: name ? `${PAGE_PREFIX} · ${name}` : PAGE_PREFIX,
      primaryStyleId: page.primaryStyleId,
      subStyleId: page.subStyleId,
      selectedPerkIds: page.selectedPerkIds,
      current: true,
    });
  } catch (error) {
    log(`No se pudo crear la página (¿están todas ocupadas? borra una o llámala «${PAGE_PREFIX}»): ${errorText(error)}`, 'bad');
    return false;
  }
  log(name ? `Runas de ${name} importadas (${source})` : `Runas importadas (${source})`, 'ok');
  return true;
}

async function importSpells(spells) {
  const [spell1Id, spell2Id] = spells.ids;
  await lcu('PATCH', '/lol-champ-select/v1/session/my-selection', { spell1Id, spell2Id });
  log(`Hechizos puestos: ${importedSpellName(spell1Id)} + ${importedSpellName(spell2Id)}`, 'ok');
}

// True only when the set was written: without a build, a set or a known
// player nothing is written, and the option is not marked imported.
async function importItemSet(build, championId, mode) {
  const name = await importedChampionName(championId);
  const set = build ? itemSetFor(build, { championId, championName: name ?? UNKNOWN_CHAMPION, mode }) : null;
  if (!set || !me || me.summonerId == null) return false;
  const path = `/lol-item-sets/v1/item-sets/${encodeURIComponent(me.summonerId)}/sets`;
  const read = await lcu('GET', path);
  const stored = read && typeof read === 'object' && !Array.isArray(read) ? read : {};
  await lcu('PUT', path, {
    ...stored,
    accountId: stored.accountId != null ? stored.accountId : me.accountId,
    itemSets: mergeItemSets(stored.itemSets, set),
    timestamp: Date.now(),
  });
  log(name ? `Set de objetos de ${name} en la tienda` : 'Set de objetos en la tienda', 'ok');
  return true;
}

// Any failure but a refused page creation ends the import before `done`
// changes, even for a block already written.
async function importAll(target, inChampSelect) {
  let options = optionsOf(target);
  if (!options) return;
  const noted = {};
  if (options.rune && (await importRunes(options.rune.page, target.championId, sourceLabel(options.rune)))) {
    noted.runes = options.rune.key;
  }
  if (options.spell && inChampSelect) {
    await importSpells(options.spell.spells);
    noted.spells = options.spell.key;
  }
  if (settings.itemSet) {
    if (!options.build && target.build === undefined) {
      await target.building;
      options = optionsOf(target);
    }
    if (options.build && (await importItemSet(options.build.build, target.championId, target.mode))) {
      noted.builds = options.build.key;
    }
  }
  target.done = { ...target.done, ...noted };
  if (current === target) renderRec();
}

async function pickOption(block, option) {
  const target = current;
  if (!target) return;
  target.choice = { ...target.choice, [block]: option.key };
  renderRec();
  try {
    let done = false;
    if (block === 'runes') {
      done = await importRunes(option.page, target.championId, sourceLabel(option));
    } else if (block === 'spells') {
      // Spells can only be set inside champion select: outside, chosen only.
      if (!(target.inChampSelect && phase === 'ChampSelect')) return;
      await importSpells(option.spells);
      done = true;
    } else if (block === 'builds') {
      if (!settings.itemSet) return;
      done = await importItemSet(option.build, target.championId, target.mode);
    }
    if (done) target.done = { ...target.done, [block]: option.key };
  } catch (error) {
    log(errorText(error), 'bad');
  }
  if (current === target) renderRec();
}

// ---- Loading screen ----

import { TIERS, laneOpponent, loadingTeams, smiteHolder } from './build.js';
import { compositionView, premadeBadges } from './insights.js';
import { compositionNode, groupBadge, guardPicture } from './widgets.js';

// The panel sees a game only some seconds after it starts: ten retries,
// 6 seconds apart, about a minute in all.
const LIVE_RETRIES = 10;
const LIVE_RETRY_MS = 6000;
const LOADING_ARAM_QUEUE = 450;

// The game whose loading screen is being built: every start of a load takes
// a new number, and the end of the game takes one too, so a step that
// answers after its game ended (or after a newer one started) draws nothing.
let loadingGame = 0;
// Whether the loading screen of the game on show was drawn.
let loadingDrawn = false;

async function loadLoading(attempt, game = ++loadingGame) {
  if (phase !== 'InProgress' || !me || game !== loadingGame) return;
  let live;
  let mine;
  let teams;
  try {
    mine = await puuid();
    live = await panel(`/api/live?puuid=${encodeURIComponent(mine)}`);
    if (game !== loadingGame) return;
    if (!live || !live.active) {
      if (attempt < LIVE_RETRIES) setTimeout(() => loadLoading(attempt + 1, game), LIVE_RETRY_MS);
      return;
    }
    await getStatic();
    if (game !== loadingGame) return;
    teams = loadingTeams(live, mine);
    renderLoading(teams);
  } catch (error) {
    log(`Pantalla de carga: ${errorText(error)}`, 'bad');
    return;
  }
  const draw = () => {
    if (game === loadingGame) renderLoading(teams);
  };
  const aram = Number(live.queueId) === LOADING_ARAM_QUEUE || (typeof live.gameMode === 'string' && live.gameMode.includes('ARAM'));
  const matchup = aram
    ? null
    : loadMatchup(teams).then(
        (found) => {
          teams.matchup = found;
          if (found || teams.myRole) draw();
        },
        () => {},
      );
  await Promise.all([matchup, loadPremades(teams, mine, game), loadComposition(teams, game)]);
}

async function guessRoles(rows) {
  const query = new URLSearchParams({ champions: rows.map((row) => row.championId).join(',') });
  const jungler = smiteHolder(rows);
  if (jungler !== null && jungler !== undefined) query.set('smite', String(jungler));
  const answer = await panel(`/api/global/roles?${query}`);
  return answer && typeof answer.assignment === 'object' ? answer.assignment : null;
}

async function loadMatchup(teams) {
  let role = myPosition;
  if (!role) {
    const own = teams.allies.find((row) => row.me);
    const roles = await guessRoles(teams.allies);
    const key = own ? String(own.championId) : null;
    role = key !== null && roles && Object.hasOwn(roles, key) && typeof roles[key] === 'string' ? roles[key] : '';
  }
  teams.myRole = role;
  const enemyRoles = await guessRoles(teams.enemies);
  const lane = laneOpponent(teams, enemyRoles, role);
  if (!lane) return null;
  const query = new URLSearchParams({
    champion: String(lane.championId),
    opponent: String(lane.opponentId),
    position: lane.position,
  });
  const answer = await panel(`/api/global/matchup?${query}`);
  return { ...lane, ...(answer && typeof answer === 'object' && !Array.isArray(answer) ? answer : {}) };
}

async function loadPremades(teams, mine, game) {
  try {
    const badges = premadeBadges(await panel(`/api/premades?puuid=${encodeURIComponent(mine)}`));
    if (badges.size === 0) return;
    // The record travels to the overlay as JSON, where a Map would arrive empty.
    teams.badges = Object.fromEntries(badges);
    if (game === loadingGame) renderLoading(teams);
  } catch {
    // Premade groups are optional: the screen goes without badges.
  }
}

async function loadComposition(teams, game) {
  const keys = (rows) =>
    rows
      .map((row) => row.championId)
      .filter((key) => key !== null && key !== undefined && key !== '')
      .join(',');
  try {
    const answer = await panel(`/api/composition?${new URLSearchParams({ ally: keys(teams.allies), enemy: keys(teams.enemies) })}`);
    // A malformed profile throws here, before anything is stored, so only
    // this block is lost.
    const ally = compositionView(answer ? answer.ally : null);
    const enemy = compositionView(answer ? answer.enemy : null);
    if (!ally && !enemy) return;
    teams.composition = { ally, enemy };
    if (game === loadingGame) renderLoading(teams);
  } catch {
    // The composition is optional: the screen goes without it.
  }
}

function wrBar(wr) {
  const bar = el('span', { class: 'wrbar', 'aria-hidden': 'true' });
  if (wr !== null && wr !== undefined) {
    const fill = el('i', { class: wr >= 50 ? 'up' : 'down' });
    fill.style.transform = `scaleX(${wr / 100})`;
    bar.append(fill);
  }
  return bar;
}

function playerNode(row, teams, lane) {
  const champion = staticData && row.championId !== null && row.championId !== undefined ? staticData.champ(row.championId) : null;
  // Emblem classes come only from the known tiers; any other text gets the
  // plain emblem.
  const tier = typeof row.tier === 'string' && Object.hasOwn(TIERS, row.tier) ? row.tier.toLowerCase() : 'none';
  const badges = teams.badges;
  const badge = badges && typeof row.puuid === 'string' && Object.hasOwn(badges, row.puuid) ? badges[row.puuid] : null;
  const rate = isFigure(row.winrate) ? Number(row.winrate) : null;
  const classes = ['player', row.me ? 'me' : null, lane ? 'lane' : null].filter(Boolean).join(' ');
  const tags = [
    row.streak ? el('span', { class: 'tag tag-streak', title: 'Racha de victorias' }, 'racha') : null,
    row.newOnChamp ? el('span', { class: 'tag tag-new', title: 'Menos de 10 000 puntos de maestría' }, 'nuevo') : null,
    groupBadge(badge),
  ].filter(Boolean);
  return el(
    'div',
    { class: classes },
    champion && champion.id ? icon(staticData.img.champion(champion.id, 32), champion.name, 'player-icon') : null,
    el(
      'span',
      { class: `emblem emb-${tier}`, title: row.rank },
      el('span', { class: 'emblem-txt' }, row.division ?? (row.tier ? '✦' : '–')),
    ),
    el(
      'div',
      { class: 'player-main' },
      el(
        'div',
        { class: 'player-name' },
        el('span', { class: 'player-nick' }, row.name),
        tags.length ? el('span', { class: 'player-tags' }, tags) : null,
      ),
      el('div', { class: 'small muted player-rank' }, `${row.rank}${row.queue === 'Flex' ? ' (Flex)' : ''}`),
    ),
    el(
      'div',
      { class: 'player-stats small' },
      el(
        'div',
        {},
        rate === null ? el('span', { class: 'muted' }, '—') : el('b', { class: rateTone(rate) }, rateText(rate)),
        isFigure(row.games) && Number(row.games) !== 0
          ? el('span', { class: 'muted player-games' }, el('span', { class: 'sep' }, ` ·${NBSP}`), countText(row.games))
          : null,
      ),
      wrBar(rate === null ? null : Math.min(100, Math.max(0, rate))),
    ),
  );
}

function matchupLine(matchup) {
  const opponent = championOf(matchup.opponentId).name;
  // Without a game count (or a rate) the server has nothing on this lane.
  const games = isFigure(matchup.games) ? Number(matchup.games) : 0;
  const known = games !== 0 && isFigure(matchup.winrate);
  return [
    `Tu línea (${roleLabel(matchup.position)}) contra ${opponent}: `,
    known ? el('b', { class: rateTone(matchup.winrate) }, rateText(matchup.winrate)) : el('span', { class: 'muted' }, 'sin datos'),
    known ? el('span', { class: 'muted' }, ` en ${countText(games)} partidas de Esmeralda+`) : null,
  ];
}

function renderLoading(teams) {
  // The overlay gets every state of the record, and null at the end.
  try {
    shell.event.emitTo('overlay', 'loading', teams || null).catch(() => {});
  } catch {
    // The main window draws all the same.
  }
  const section = $('loading');
  loadingDrawn = Boolean(teams);
  if (!teams) {
    // The end of the game: steps still on their way belong to it.
    loadingGame += 1;
    section.hidden = true;
    return;
  }
  section.hidden = false;
  const matchup = teams.matchup || null;
  const line = $('loading-matchup');
  line.replaceChildren(...(matchup ? matchupLine(matchup).filter(Boolean) : []));
  line.classList.toggle('on', Boolean(matchup));
  const allyLane = matchup ? String(matchup.championId) : null;
  const enemyLane = matchup ? String(matchup.opponentId) : null;
  $('loading-allies').replaceChildren(...teams.allies.map((row) => playerNode(row, teams, String(row.championId) === allyLane)));
  $('loading-enemies').replaceChildren(...teams.enemies.map((row) => playerNode(row, teams, String(row.championId) === enemyLane)));
  const comp = compositionNode(teams.composition);
  $('loading-comp').replaceChildren(...(comp ? [comp] : []));
}

// ---- Post-game summary and recent games ----

import { BAND_LABELS, IMPACT_HELP, bandTone, hasScore, impactText, scoreParts } from './insights.js';

// The match reaches the panel some time after the game: eight retries,
// 30 seconds apart, over four minutes.
const POSTGAME_RETRIES = 8;
const POSTGAME_RETRY_MS = 30000;
const MATCH_PLATFORM_DEFAULT = 'la1';
const RECENT_COUNT = 5;
const KEYSTONE_TIP = 'Llevaste otra runa clave';

// The matchId of the summary whose score is awaited or shown.
let scoreFor = null;
// The Riot ID for which the recent-games strip was last loaded or tried.
let recentFor = null;
// Each summary load after a game, and each recent-games request, takes a
// number; only the newest one draws.
let postgameRun = 0;
let recentRun = 0;

const isAnswerRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// A figure of the summary with one precision per kind ("7.0" beside
// "7.3"), or a dash.
const numberOrDash = (value, decimals = 0) => (isFigure(value) ? figureText(value, decimals) : '—');

// A score part's figure and its average, each with at most one decimal:
// a whole figure (a count) reads whole, "31 · media 28.4", and an average
// shows no less than its figure does, "7.3 · media 7.0".
const hasTenth = (value) => isFigure(value) && Math.round(Number(value) * 10) % 10 !== 0;
function partFigures(part) {
  const own = hasTenth(part.value) ? 1 : 0;
  const avg = own || hasTenth(part.avg) ? 1 : 0;
  return `${numberOrDash(part.value, own)} · media ${numberOrDash(part.avg, avg)}`;
}

const impactOrDash = (value) => (isFigure(value) ? impactText(value) : '—');

const bandName = (band) => fromTable(BAND_LABELS, band, '');

const finishedMatchId = (gameId) => `${String(setup.platform || MATCH_PLATFORM_DEFAULT).toUpperCase()}_${gameId}`;

// A summary answer that is not a record, or (when the game is known) one of
// another match, means the server does not have the game yet.
function checkedSummary(answer, gameId) {
  const current = isAnswerRecord(answer) && (gameId === null || String(answer.matchId ?? '').endsWith(`_${gameId}`));
  if (!current) throw new Error('aún no está la partida');
  return answer;
}

async function loadPostgame(attempt, run = ++postgameRun) {
  if (run !== postgameRun) return;
  let block = null;
  try {
    block = await lcu('GET', '/lol-end-of-game/v1/eog-stats-block');
  } catch {
    // Without the block the latest game is asked for, unchecked.
  }
  const gameId = isAnswerRecord(block) && block.gameId !== null && block.gameId !== undefined && block.gameId !== '' ? block.gameId : null;
  try {
    const query = new URLSearchParams({ puuid: await puuid() });
    if (gameId !== null) query.set('matchId', finishedMatchId(gameId));
    const d = checkedSummary(await panel(`/api/postgame?${query}`), gameId);
    // A newer game's summary is on its way: this one is out of date.
    if (run !== postgameRun) return;
    renderPostgame(d);
    loadRecent(true);
  } catch (error) {
    if (attempt < POSTGAME_RETRIES) setTimeout(() => loadPostgame(attempt + 1, run), POSTGAME_RETRY_MS);
    else log(`Resumen de la partida: ${errorText(error)}`, 'bad');
  }
}

function coreItemName(id) {
  const entry = staticEntryOf('items', id);
  if (typeof entry === 'string' && entry) return entry;
  if (isAnswerRecord(entry) && typeof entry.name === 'string' && entry.name) return entry.name;
  return String(id);
}

function keystoneName(id) {
  const entry = staticEntryOf('perks', id);
  return isAnswerRecord(entry) && typeof entry.name === 'string' && entry.name ? entry.name : String(id);
}

function tipParts(t) {
  if (typeof t === 'string') return [t];
  if (!isAnswerRecord(t)) return [''];
  const text = typeof t.text === 'string' ? t.text : '';
  if (t.type === 'core' && Array.isArray(t.mine) && Array.isArray(t.global)) {
    const names = (list) => list.map(coreItemName).join(', ');
    return [`Tu núcleo (${names(t.mine)}) no es el que más gana: ${names(t.global)}.`];
  }
  const known = (value) => value !== null && value !== undefined;
  if (t.type === 'keystone' && known(t.mine) && known(t.global) && text.startsWith(KEYSTONE_TIP)) {
    return [`Llevaste ${keystoneName(t.mine)} y no ${keystoneName(t.global)}${text.slice(KEYSTONE_TIP.length)}`];
  }
  return [text];
}

function figureCell(label, mine, global, decimals = 0) {
  // Compared as shown: a value equal to the average, at the precision the
  // cell writes, is neither better nor worse.
  const compared = isFigure(mine) && isFigure(global) && numberOrDash(mine, decimals) !== numberOrDash(global, decimals);
  const tone = compared ? (Number(mine) > Number(global) ? 'ok' : 'bad') : null;
  return el(
    'div',
    { class: tone ? `pg-stat ${tone}` : 'pg-stat' },
    el('span', { class: 'pg-label muted' }, label),
    el(
      'b',
      { class: tone },
      numberOrDash(mine, decimals),
      tone ? el('span', { class: 'pg-arrow', 'aria-hidden': 'true' }, tone === 'ok' ? ' ▲' : ' ▼') : null,
    ),
    el('span', { class: 'muted' }, `media ${numberOrDash(global, decimals)}`),
  );
}

function coreItemIcons(list) {
  return (Array.isArray(list) ? list : []).map((id) =>
    staticData ? icon(staticData.img.item(id, 26), coreItemName(id), 'item-icon small-item') : null,
  );
}

function renderPostgame(d) {
  const section = $('postgame');
  if (!d) {
    scoreFor = null;
    section.hidden = true;
    needNames('postgame');
    return;
  }
  section.hidden = false;
  drawSummary(d, el('div', { id: 'postgame-score', class: 'pg-score', hidden: true }));
  loadScore(d);
}

// The summary's body around its score box: a redraw for the names keeps
// the box, with the score it holds or awaits.
function drawSummary(d, score) {
  const champion = championOf(d.championId);
  // A summary without the player's or the global figures shows dashes.
  const mine = isAnswerRecord(d.me) ? d.me : {};
  const global = isAnswerRecord(d.global) ? d.global : {};
  const head = el(
    'div',
    { class: 'champ-head' },
    staticData && champion.id ? icon(staticData.img.champion(champion.id, 40), champion.name, 'champ-icon small') : null,
    el(
      'div',
      {},
      el(
        'div',
        { class: 'champ-name' },
        champion.name,
        ' ',
        d.win === true ? el('span', { class: 'result win' }, 'Victoria') : el('span', { class: 'result loss' }, 'Derrota'),
      ),
      el(
        'div',
        { class: 'small muted' },
        `${roleLabel(d.position)} · ${numberOrDash(mine.kills)}/${numberOrDash(mine.deaths)}/${numberOrDash(mine.assists)}` +
          ` · comparado con ${numberOrDash(global.games)} partidas de Esmeralda+`,
      ),
    ),
  );
  const grid = el(
    'div',
    { class: 'pg-grid' },
    figureCell('CS al 15', mine.cs15, global.cs15),
    figureCell('Oro al 15', mine.gold15, global.gold15),
    figureCell('CS/min', mine.csPerMin, global.csPerMin, 1),
    figureCell('Daño/min', mine.damagePerMin, global.damagePerMin),
    figureCell('Visión', mine.vision, global.vision),
  );
  const core = el(
    'div',
    { class: 'pg-core' },
    el('div', { class: 'small muted' }, 'Tu núcleo'),
    el('div', { class: 'items' }, coreItemIcons(mine.core)),
    el('div', { class: 'small muted' }, 'El global'),
    el('div', { class: 'items' }, coreItemIcons(global.core)),
  );
  const tips =
    Array.isArray(d.tips) && d.tips.length > 0
      ? el('ul', { class: 'tips' }, d.tips.map((t) => el('li', {}, tipParts(t))))
      : el('p', { class: 'small ok' }, 'Nada que corregir frente a la media.');
  $('postgame-body').replaceChildren(head, score, grid, core, tips);
  needNames('postgame', () => drawSummary(d, score));
}

function scoreNodes(score) {
  const band = typeof score.band === 'string' ? score.band : '';
  const grade = el(
    'div',
    { class: `pg-grade tone-${bandTone(band)}`, title: IMPACT_HELP },
    el('b', {}, impactOrDash(score.impact)),
    el('span', { class: 'pg-score-num' }, bandName(band), el('small', {}, ' · impacto 0-10')),
  );
  const parts = el(
    'div',
    { class: 'pg-parts' },
    scoreParts(score).map((part) => {
      const fill = el('i', { class: part.tone });
      fill.style.transform = `scaleX(${part.fill})`;
      return el(
        'div',
        { class: 'pg-part', title: part.detail },
        el('span', { class: 'pg-part-name' }, part.label),
        el('span', { class: 'pg-part-bar' }, fill),
        el('span', { class: part.tone ? `pg-part-val ${part.tone}` : 'pg-part-val' }, part.score === null ? '—' : impactText(part.score / 10)),
        el('span', { class: 'pg-part-cmp muted' }, partFigures(part)),
      );
    }),
  );
  return [grade, parts];
}

async function loadScore(d) {
  const matchId = d.matchId ?? null;
  scoreFor = matchId;
  if (matchId === null || matchId === '') return;
  // The box of this summary: a later summary makes a new one.
  const box = $('postgame-score');
  try {
    const query = new URLSearchParams({ puuid: await puuid(), matchId: String(matchId) });
    const score = await panel(`/api/score?${query}`);
    if (!box || !box.isConnected || $('postgame').hidden || scoreFor !== matchId || !hasScore(score)) return;
    box.replaceChildren(...scoreNodes(score));
    box.hidden = false;
  } catch {
    // No score for this game (or no such endpoint): the box stays out.
  }
}

function recentCard(match, data) {
  const own = isAnswerRecord(match.me) ? match.me : {};
  const championId = own.championId ?? match.championId;
  const champion = data && championId !== null && championId !== undefined ? data.champ(championId) : null;
  const name = champion ? champion.name : '';
  const result = own.win ?? match.win;
  const win = typeof result === 'boolean' ? result : null;
  // A game with a band but no impact leaves the impact out of its tooltip
  // and shows a dash as its grade.
  const impact = isFigure(match.impact) ? Number(match.impact) : null;
  let title = name;
  if (win !== null) title += win ? ' · victoria' : ' · derrota';
  if (impact !== null) title += ` · impacto ${impactText(impact)} (${bandName(match.band) || String(match.band)})`;
  return el(
    'div',
    { class: win === true ? 'recent-game win' : win === false ? 'recent-game loss' : 'recent-game', title },
    champion && champion.id ? icon(data.img.champion(champion.id, 32), name, 'recent-icon') : null,
    el('b', { class: `recent-grade tone-${bandTone(match.band)}`, title: IMPACT_HELP }, impact === null ? '—' : impactText(impact)),
  );
}

async function loadRecent(force = false) {
  if (!me) return;
  const riotId = me.riotId;
  if (!force && recentFor === riotId) return;
  recentFor = riotId;
  const run = ++recentRun;
  const section = $('recent');
  try {
    const query = new URLSearchParams({ puuid: await puuid(), count: String(RECENT_COUNT) });
    const answer = await panel(`/api/matches?${query}`);
    const graded = (Array.isArray(answer) ? answer : []).filter(
      (match) => isAnswerRecord(match) && match.band !== null && match.band !== undefined && match.band !== '',
    );
    if (run !== recentRun) return;
    if (graded.length === 0) {
      section.hidden = true;
      return;
    }
    const data = await getStatic().catch(() => null);
    if (run !== recentRun) return;
    $('recent-strip').replaceChildren(...graded.map((match) => recentCard(match, data)));
    section.hidden = false;
  } catch {
    if (run === recentRun) section.hidden = true;
  }
}

function bindPostgame() {
  $('postgame-close').addEventListener('click', () => renderPostgame(null));
  $('postgame-last').addEventListener('click', async () => {
    try {
      const answer = await panel(`/api/postgame?puuid=${encodeURIComponent(await puuid())}`);
      renderPostgame(checkedSummary(answer, null));
    } catch (error) {
      log(`Resumen de la partida: ${errorText(error)}`, 'bad');
    }
  });
}

// ---- Silent updates and start at login ----

// Right after start, while the user has not used the window, an update may
// install with the window shown.
const BOOT_AT = Date.now();
const BOOT_GRACE_MS = 90000;
// Phases in which nothing is installed: champion select and the game.
const BUSY_PHASES = ['ReadyCheck', 'ChampSelect', 'InProgress', 'GameStart', 'Reconnect'];

let pendingUpdate = null;
// The download in flight, as its version and its promise; null when none.
let downloading = null;
let installing = false;
let touched = false;
// An automatic check's failure is told once: later automatic checks keep
// quiet until one goes through.
let autoCheckFailed = false;
// Versions already told of in this run: one held back after a failed
// install, one that the system's package manager is to install.
const toldVersions = new Set();

// Frees the host's copy of an update the page no longer keeps.
function dropUpdate(update) {
  if (!update || update === pendingUpdate) return;
  try {
    update.close().catch(() => {});
  } catch {
    // Nothing to free.
  }
}

async function checkUpdate(manual = false) {
  let found = null;
  try {
    found = await shell.updater.check();
    if (!found) {
      if (manual) log('Ya tienes la última versión', 'ok');
      autoCheckFailed = false;
      return;
    }
    if (found.systemInstall) {
      // A copy of the system's package manager: it installs nothing itself.
      if (manual || !toldVersions.has(found.version)) {
        log(`Hay una versión nueva, la ${found.version}: actualiza Tarvo con el gestor de paquetes del sistema`);
      }
      toldVersions.add(found.version);
      dropUpdate(found);
      autoCheckFailed = false;
      return;
    }
    if (found.held && !manual) {
      // Installing it again by itself could fail again at every start: it
      // waits for the player's check, or for a newer version.
      if (found.failedReason !== null && !toldVersions.has(found.version)) {
        log(`No se pudo instalar la versión ${found.version}: ${found.failedReason}. «Buscar actualizaciones» la intenta de nuevo.`, 'bad');
      }
      toldVersions.add(found.version);
      dropUpdate(found);
      autoCheckFailed = false;
      return;
    }
    if (downloading && downloading.version === found.version) {
      // One download of a version at a time: this check waits for the one
      // in flight instead of starting another.
      dropUpdate(found);
      found = null;
      await downloading.done;
    } else if (!pendingUpdate || pendingUpdate.version !== found.version) {
      await downloadUpdate(found, manual);
    } else {
      dropUpdate(found);
    }
    autoCheckFailed = false;
    renderUpdate();
    await maybeApply();
  } catch (error) {
    dropUpdate(found);
    if (manual || !autoCheckFailed) log(`Actualizaciones: ${errorText(error)}`, 'bad');
    if (!manual) autoCheckFailed = true;
  }
}

async function downloadUpdate(found, manual) {
  // After a told failure an automatic retry stays quiet until it succeeds.
  if (manual || !autoCheckFailed) log(`Descargando la versión ${found.version}…`);
  const done = found.download();
  downloading = { version: found.version, done };
  try {
    await done;
  } finally {
    if (downloading && downloading.done === done) downloading = null;
  }
  const replaced = pendingUpdate;
  pendingUpdate = found;
  log(`Versión ${found.version} descargada`, 'ok');
  // The replaced download is the one being installed: leave it be.
  if (!installing) dropUpdate(replaced);
}

async function maybeApply() {
  if (!pendingUpdate || installing || busy()) return;
  const hidden = await shell.core.invoke('started_hidden').then(
    (answer) => answer === true,
    () => false,
  );
  const justOpened = Date.now() - BOOT_AT < BOOT_GRACE_MS && !touched;
  if (hidden) await applyUpdate('hidden');
  else if (justOpened) await applyUpdate('visible');
}

async function applyUpdate(mode) {
  if (!pendingUpdate || installing || busy()) return false;
  // A game answers even with the League client closed and no phase read.
  const gameRunning = await shell.core.invoke('live').then(
    () => true,
    () => false,
  );
  // A second install may have started, or a game begun, while asking.
  if (gameRunning || !pendingUpdate || installing || busy()) return false;
  const update = pendingUpdate;
  installing = true;
  renderUpdate();
  let marked = false;
  try {
    await shell.core.invoke('mark_restart', { mode });
    marked = true;
    await update.install();
    await shell.process.relaunch();
    return true;
  } catch (error) {
    installing = false;
    log(`No se pudo instalar: ${errorText(error)}`, 'bad');
    // The program goes on: its next start (often at login) must not quit
    // at once or stay hidden because of a mode meant for the new version.
    if (marked && mode !== 'visible') await shell.core.invoke('mark_restart', { mode: 'visible' }).catch(() => {});
    // A newer version that arrived meanwhile replaced this one: free it.
    dropUpdate(update);
    renderUpdate();
    return false;
  }
}

function renderUpdate() {
  const button = $('update');
  if (!pendingUpdate) {
    button.hidden = true;
    return;
  }
  button.hidden = false;
  button.disabled = installing || busy();
  $('update-text').textContent = installing ? 'Actualizando…' : 'Actualización lista';
  button.title =
    `Versión ${pendingUpdate.version}` +
    (busy() ? ': se instala sola al terminar la partida' : ': se instala sola al cerrar Tarvo. Clic para instalarla ya.');
}

function busy() {
  return BUSY_PHASES.includes(phase);
}

async function initAutostart() {
  try {
    if (settings.autostart === null) {
      settings.autostart = true;
      commit();
    }
    const enabled = (await shell.autostart.isEnabled()) === true;
    const wanted = settings.autostart === true;
    if (enabled !== wanted) {
      if (wanted) await shell.autostart.enable();
      else await shell.autostart.disable();
    }
  } catch (error) {
    log(`Arranque con Windows: ${errorText(error)}`, 'bad');
  }
  $('opt-autostart').checked = settings.autostart === true;
}

function bindUpdates() {
  $('update').addEventListener('click', () => applyUpdate('visible'));
  $('update-check').addEventListener('click', () => checkUpdate(true));
  const touch = () => {
    touched = true;
  };
  window.addEventListener('pointerdown', touch, true);
  window.addEventListener('keydown', touch, true);
}

function bindAutostart() {
  const box = $('opt-autostart');
  box.checked = settings.autostart === true;
  box.addEventListener('change', () => {
    settings.autostart = box.checked;
    commit();
    initAutostart();
  });
}

// ---- Hotkey capture ----

// The action whose new combination is awaited; null while no capture runs.
let capturing = null;

// A failed registration after a change leaves the keyboard as the host
// had it; the user is told, as at start-up.
const logHotkeyFailure = (error) => log(`Atajos: ${errorText(error)}`, 'bad');

async function registerHotkeys() {
  // The overlay section already says why there are none.
  if (!desktop.hotkeys) return;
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
    // Anything but a record (an error page, a list) is no tier list: it
    // fails like a failed load and the table drawn before stays.
    if (!isAnswerRecord(answer) || (answer.champions != null && !Array.isArray(answer.champions))) {
      throw new Error('Respuesta inesperada del panel');
    }
    tierData = answer;
    tierAram = aram;
    const matches = totals && typeof totals.matches === 'number' ? totals.matches : 0;
    const champions = Array.isArray(tierData.champions) ? tierData.champions.length : 0;
    const patch = tierData.patch === undefined || tierData.patch === null || tierData.patch === '' ? '—' : tierData.patch;
    $('tier-status').textContent = `Parche ${patch} · ${countText(matches)} partidas en total · ${champions} campeones con muestra`;
    renderTierlist(record);
  } catch (error) {
    if (request !== tierRequest) return;
    // The line says what happened in words; the log keeps the detail.
    $('tier-status').textContent = 'Sin datos globales: el panel no respondió. Vuelve a abrir la lista en un rato.';
    log(`Tier list: ${errorText(error)}`, 'bad');
  }
}

function tierRow(entry, champion, record, aram) {
  const letter = TIER_LETTERS.includes(entry.tier) ? entry.tier : null;
  const picture = record && champion.id ? icon(record.img.champion(champion.id, 26), champion.name) : null;
  return el(
    'div',
    { class: 'tier-row', title: `${countText(Number(entry.games) || 0)} partidas` },
    el('span', { class: letter ? `tier tier-${letter}` : 'tier' }, entry.tier ?? ''),
    // An empty cell stands in for a missing picture, so the columns hold.
    picture || el('span'),
    el('span', {}, champion.name),
    el('span', { class: isFigure(entry.winrate) ? rateTone(entry.winrate) : 'muted' }, percentText(entry.winrate)),
    el('span', {}, percentText(entry.pickrate)),
    el('span', { class: 'muted' }, aram ? countText(Number(entry.games) || 0) : percentText(entry.banrate)),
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
    const champion = record ? record.champ(entry.championId) : { id: null, name: UNKNOWN_CHAMPION };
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

const SOURCE_TABS = [
  ['all', 'Todas'],
  ['global', 'Global'],
  ['own', 'Tus partidas'],
];

const hasGamesIn = (part) => typeof part?.games === 'number' && part.games > 0;

// Wins over games to the nearest tenth, written with a decimal point and
// no grouping; `ok` from half the games won up.
function recRateSpan(wins, games) {
  const won = Number(wins) || 0;
  return el('span', { class: won * 2 >= games ? 'ok' : 'bad' }, rateText(rateTenths(won, games) / 10));
}

function headStats(target) {
  if (!target) return null;
  if (target.tab !== 'own' && hasGamesIn(target.global)) {
    return { label: 'Esmeralda+ LAN', games: target.global.games, wins: target.global.wins };
  }
  if (target.tab !== 'global' && hasGamesIn(target.rec)) {
    return { label: 'tus partidas', games: target.rec.games, wins: target.rec.wins };
  }
  return null;
}

function sourceLabel(option) {
  if (option.also) return 'Esmeralda+ y tú';
  return option.source === 'global' ? 'Esmeralda+' : 'Tú';
}

function renderRec() {
  const target = current;
  const box = $('champ');
  const options = optionsOf(target);
  $('import').disabled = !(options && (options.rune || options.spell || options.build));
  if (!target) {
    box.className = 'empty';
    box.replaceChildren(me ? 'Fuera de la selección.' : 'Abre el cliente de LoL: esto se activa solo al entrar a una selección.');
    needNames('box');
    return;
  }
  const champ = recChampion(target.championId);
  const role = roleLabel(target.position) || roleLabel(target.global?.position) || 'Sin rol';
  const stats = headStats(target);
  const head = el(
    'div',
    { class: 'champ-head' },
    champ.id ? icon(staticData.img.champion(champ.id, 56), champ.name, 'champ-icon') : null,
    el(
      'div',
      {},
      el('div', { class: 'champ-name' }, champ.name),
      el('div', { class: 'small muted' }, `${role} · ${target.mode === 'aram' ? 'ARAM' : 'Grieta'}`),
      stats ? el('div', { class: 'small' }, `${countText(stats.games)} partidas de ${stats.label} · `, recRateSpan(stats.wins, stats.games)) : null,
    ),
  );
  const tabs = el(
    'div',
    { class: 'tabs', role: 'group', 'aria-label': 'Origen de las opciones' },
    SOURCE_TABS.map(([tab, label]) =>
      el(
        'button',
        {
          type: 'button',
          class: tab === target.tab ? 'tab on' : 'tab',
          'aria-pressed': tab === target.tab ? 'true' : 'false',
          onclick: () => {
            target.tab = tab;
            if (current === target) renderRec();
          },
        },
        label,
      ),
    ),
  );
  const better = ownBetter(target.global, target.rec);
  const tip = better
    ? el(
        'div',
        { class: 'tip' },
        `Con tu página ganas ${rateText(better.own)} en ${countText(better.games)} partidas, contra ${rateText(better.global)} de la global: mira «Tus partidas».`,
      )
    : null;
  box.removeAttribute('class');
  box.replaceChildren(...[head, tabs, tip, ...recContent(target, options), ...renderCounters(target)].filter(Boolean));
  needNames('box', renderRec);
}

function recContent(target, options) {
  if (options.runes.length || options.spells.length || options.builds.length) return renderOptions(target, options);
  const globalLoading = target.tab !== 'own' && target.global === undefined;
  const ownLoading = target.tab !== 'global' && target.rec === null && !target.recFailed;
  if (globalLoading || ownLoading) return [el('div', { class: 'skeleton' }), el('div', { class: 'skeleton' })];
  if (target.tab !== 'own' && target.global === null) {
    const retry = () => {
      const shown = current;
      if (!shown) return;
      delete shown.global;
      renderRec();
      loadGlobal(shown);
    };
    return [
      el(
        'div',
        { class: 'tip bad' },
        'No se pudieron cargar los datos globales. ',
        el('button', { type: 'button', class: 'inline', onclick: retry }, 'Reintentar'),
      ),
    ];
  }
  return [
    el(
      'div',
      { class: 'muted small' },
      target.tab === 'own' ? 'Sin partidas tuyas con este campeón.' : 'Aún no hay partidas con muestra suficiente de este campeón en ese rol.',
    ),
  ];
}

// The place of a rune or spell that the static data lacks (or before it
// came): an empty tile of the picture's size, never its id.
function blankPicture(cls, name) {
  return el('span', { class: `${cls} pic-blank`, title: name });
}

function recItemIcon(id) {
  const name = staticEntryOf('items', id);
  return icon(staticData?.img.item(id, 30), name != null ? String(name) : `Objeto ${id}`, 'item-icon');
}

function recSpellIcon(id) {
  if (id == null) return null;
  const spell = staticEntryOf('spells', id);
  if (!spell) return blankPicture('spell-icon', 'Hechizo');
  return icon(staticData.img.spell(spell.image, 30), String(spell.name ?? id), 'spell-icon');
}

const buildHasBoots = (build) => build?.boots?.id != null && build.boots.id !== '';
const partItems = (part) => (Array.isArray(part?.items) ? part.items : []);

function renderOptions(target, options) {
  const inSelect = target.inChampSelect && phase === 'ChampSelect';
  const blocks = [
    ['runes', 'Runas', options.runes, options.rune, (o) => runeBlock(o.page)],
    ['spells', inSelect ? 'Hechizos' : 'Hechizos · se cambian dentro de la selección', options.spells, options.spell, (o) =>
      el('div', { class: 'spells-row' }, (o.spells.ids || []).map(recSpellIcon))],
    ['builds', 'Objetos', options.builds, options.build, (o) =>
      el('div', { class: 'items' }, buildHasBoots(o.build) ? recItemIcon(o.build.boots.id) : null, partItems(o.build.core).map(recItemIcon))],
  ];
  const parts = [];
  for (const [block, title, list, chosen, content] of blocks) {
    if (list.length === 0) continue;
    parts.push(
      el(
        'div',
        { class: 'options' },
        el('div', { class: 'small muted' }, title),
        el('div', { class: 'option-list' }, list.map((option) => optionCard(target, block, option, chosen, content(option)))),
      ),
    );
  }
  if (target.tab !== 'global' && target.build === undefined) parts.push(el('div', { class: 'skeleton' }));
  if (options.build) parts.push(renderBuild(options.build.build));
  return parts;
}

function optionCard(target, block, option, chosen, content) {
  const on = !!chosen && chosen.key === option.key;
  const done = !!target.done && target.done[block] === option.key;
  return el(
    'button',
    {
      type: 'button',
      class: ['option', on && 'on', done && 'done'].filter(Boolean).join(' '),
      'aria-pressed': on ? 'true' : 'false',
      onclick: () => pickOption(block, option),
    },
    content,
    el(
      'div',
      { class: 'option-foot small' },
      el('span', { class: 'option-source muted' }, sourceLabel(option)),
      el('span', {}, recRateSpan(option.wins, option.games), el('span', { class: 'muted' }, ` · ${countText(option.games)}`)),
      done ? el('span', { class: 'option-done ok' }, 'Importada') : null,
    ),
  );
}

function runeBlock(page) {
  const ids = Array.isArray(page?.selectedPerkIds) ? page.selectedPerkIds : [];
  const perk = (id, cls, size) => {
    if (id == null) return null;
    const found = staticEntryOf('perks', id);
    return found ? icon(staticData.img.perk(found.icon, size), String(found.name ?? id), cls) : blankPicture(cls, 'Runa');
  };
  const style = (id) => {
    const found = staticEntryOf('styles', id);
    return found ? icon(staticData.img.perk(found.icon, 20), String(found.name ?? id), 'rune-style') : null;
  };
  return el(
    'div',
    { class: 'runes' },
    el(
      'div',
      { class: 'rune-row' },
      style(page?.primaryStyleId),
      ids.slice(0, 1).map((id) => perk(id, 'keystone', 40)),
      ids.slice(1, 4).map((id) => perk(id, 'rune', 26)),
    ),
    el(
      'div',
      { class: 'rune-row' },
      style(page?.subStyleId),
      ids.slice(4, 6).map((id) => perk(id, 'rune', 26)),
      el('div', { class: 'shards' }, ids.slice(6).map((id) => perk(id, 'shard', 18))),
    ),
  );
}

// " · 57.1 % en 200" after a part's title, when it has games.
function partStat(part) {
  return hasGamesIn(part) ? [' · ', recRateSpan(part.wins, part.games), ` en ${countText(part.games)}`] : null;
}

function renderBuild(build) {
  const groups = [
    ['Iniciales', partItems(build.starting), build.starting],
    ['Botas', buildHasBoots(build) ? [build.boots.id] : [], build.boots],
    ['Núcleo', partItems(build.core), build.core],
    ['Situacionales', (Array.isArray(build.situational) ? build.situational : []).filter((e) => e?.id != null).map((e) => e.id), null],
  ]
    .filter(([, ids]) => ids.length > 0)
    .map(([name, ids, part]) =>
      el(
        'div',
        { class: 'build-group' },
        el('div', { class: 'small muted' }, name, part ? partStat(part) : null),
        el('div', { class: 'items' }, ids.map(recItemIcon)),
      ),
    );
  const skills = build.skills;
  const order = typeof skills?.order === 'string' ? skills.order : '';
  const priority = Array.isArray(skills?.priority) ? skills.priority.filter((p) => p != null).map(String) : [];
  const skillBlock = order
    ? el(
        'div',
        { class: 'skills' },
        el('div', { class: 'small muted' }, 'Habilidades · ', el('b', { class: 'gold' }, priority.join(' › ')), partStat(skills)),
        el(
          'div',
          { class: 'skill-grid' },
          skillSteps(order).map((step) =>
            el(
              'div',
              { class: `skill ${fromTable(SKILL_CLASSES, step.skill, 'skill-none')}`, title: `Nivel ${step.level}` },
              el('small', { class: 'skill-level' }, step.level),
              el('span', { class: 'skill-key' }, step.skill),
            ),
          ),
        ),
      )
    : null;
  return el('div', { class: 'build' }, groups, skillBlock);
}

function renderCounters(target) {
  const answer = target.counters;
  const listOf = (name) => (Array.isArray(answer?.[name]) ? answer[name].filter((e) => e && typeof e === 'object') : []);
  const strong = listOf('strong');
  const weak = listOf('weak');
  if (!hasGamesIn(answer) || (strong.length === 0 && weak.length === 0)) return [];
  const enemies = new Set(target.enemyIds.map(String));
  const face = (entry) => {
    const champ = recChampion(entry.championId);
    const rated = isFigure(entry.winrate);
    const games = isFigure(entry.games) ? countText(entry.games) : '—';
    return el(
      'div',
      { class: enemies.has(String(entry.championId)) ? 'counter present' : 'counter', title: `${champ.name}: ${percentText(entry.winrate)} en ${games}` },
      champ.id ? icon(staticData.img.champion(champ.id, 30), champ.name, 'counter-icon') : null,
      el('span', { class: rated ? rateTone(entry.winrate) : 'muted' }, percentText(entry.winrate)),
    );
  };
  const row = (label, entries) => el('div', { class: 'counter-row' }, el('span', { class: 'small muted counter-label' }, label), entries.map(face));
  const block = el(
    'div',
    { class: 'counters' },
    el('div', { class: 'small muted' }, `Contra quién, en su línea (${countText(answer.games)} partidas)`),
    strong.length ? row('Le gana a', strong) : null,
    weak.length ? row('Sufre contra', weak) : null,
  );
  // Enemies already picked with a known duel show even outside the top five.
  const here = listOf('all').filter((entry) => enemies.has(String(entry.championId)));
  return here.length ? [block, row('En esta partida', here)] : [block];
}

// ---- Start-up ----

async function start() {
  bindControls();
  bindChampSelect();
  bindPostgame();
  bindUpdates();
  bindHotkeys();
  bindTabs();
  await shell.event.listen('hotkey', onHotkey);
  await watchDesktop();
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
