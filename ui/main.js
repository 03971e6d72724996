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

import { TIERS, laneOpponent, loadingTeams, smiteHolder } from './build.js';
import { compositionView, premadeBadges } from './insights.js';
import { compositionNode, groupBadge } from './widgets.js';

// The panel sees a game only some seconds after it starts: ten retries,
// 6 seconds apart, about a minute in all.
const LIVE_RETRIES = 10;
const LIVE_RETRY_MS = 6000;
const LOADING_ARAM_QUEUE = 450;
const MATCHUP_GAMES_FORMAT = new Intl.NumberFormat('es-MX');

// The game whose loading screen is being built: every start of a load takes
// a new number, and the end of the game takes one too, so a step that
// answers after its game ended (or after a newer one started) draws nothing.
let loadingGame = 0;

const laneRoleLabel = (role) => (typeof role === 'string' && Object.hasOwn(ROLE_NAMES, role) ? ROLE_NAMES[role] : '');

const winrateTone = (rate) => (Number(rate) >= 50 ? 'ok' : 'bad');

const isFigure = (value) =>
  value !== null && value !== undefined && value !== '' && typeof value !== 'boolean' && Number.isFinite(Number(value));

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
        row.name,
        row.streak ? el('span', { class: 'tag tag-streak', title: 'Racha de victorias' }, 'racha') : null,
        row.newOnChamp ? el('span', { class: 'tag tag-new', title: 'Menos de 10 000 puntos de maestría' }, 'nuevo') : null,
        groupBadge(badge),
      ),
      el('div', { class: 'small muted player-rank' }, `${row.rank}${row.queue === 'Flex' ? ' (Flex)' : ''}`),
    ),
    el(
      'div',
      { class: 'player-stats small' },
      el(
        'div',
        {},
        rate === null ? el('span', { class: 'muted' }, '—') : el('b', { class: winrateTone(rate) }, `${row.winrate} %`),
        row.games ? el('span', { class: 'muted' }, ` · ${row.games}`) : null,
      ),
      wrBar(rate === null ? null : Math.min(100, Math.max(0, rate))),
    ),
  );
}

function matchupLine(matchup) {
  const opponent = staticData ? staticData.champ(matchup.opponentId).name : String(matchup.opponentId);
  // Without a game count (or a rate) the server has nothing on this lane.
  const games = isFigure(matchup.games) ? Number(matchup.games) : 0;
  const known = games !== 0 && isFigure(matchup.winrate);
  return [
    `Tu línea (${laneRoleLabel(matchup.position)}) contra ${opponent}: `,
    known ? el('b', { class: winrateTone(matchup.winrate) }, `${matchup.winrate} %`) : el('span', { class: 'muted' }, 'sin datos'),
    known ? el('span', { class: 'muted' }, ` en ${MATCHUP_GAMES_FORMAT.format(games)} partidas de Esmeralda+`) : null,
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
const FIGURE_FORMATS = new Map();

// The matchId of the summary whose score is awaited or shown.
let scoreFor = null;
// The Riot ID for which the recent-games strip was last loaded or tried.
let recentFor = null;
// Each summary load after a game, and each recent-games request, takes a
// number; only the newest one draws.
let postgameRun = 0;
let recentRun = 0;

const isAnswerRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function figureText(value, decimals = 0) {
  if (!isFigure(value)) return '—';
  if (!FIGURE_FORMATS.has(decimals)) FIGURE_FORMATS.set(decimals, new Intl.NumberFormat('es-MX', { maximumFractionDigits: decimals }));
  return FIGURE_FORMATS.get(decimals).format(Number(value));
}

const impactOrDash = (value) => (isFigure(value) ? impactText(value) : '—');

const bandName = (band) => (typeof band === 'string' && Object.hasOwn(BAND_LABELS, band) ? BAND_LABELS[band] : '');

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
  const items = staticData && isAnswerRecord(staticData.items) ? staticData.items : {};
  const entry = Object.hasOwn(items, String(id)) ? items[String(id)] : null;
  if (typeof entry === 'string' && entry) return entry;
  if (isAnswerRecord(entry) && typeof entry.name === 'string' && entry.name) return entry.name;
  return String(id);
}

function keystoneName(id) {
  const perks = staticData && isAnswerRecord(staticData.perks) ? staticData.perks : {};
  const entry = Object.hasOwn(perks, String(id)) ? perks[String(id)] : null;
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
  const compared = isFigure(mine) && isFigure(global);
  const tone = compared ? (Number(mine) >= Number(global) ? 'ok' : 'bad') : null;
  return el(
    'div',
    { class: tone ? `pg-stat ${tone}` : 'pg-stat' },
    el('span', { class: 'pg-label muted' }, label),
    el(
      'b',
      { class: tone },
      figureText(mine, decimals),
      tone ? el('span', { class: 'pg-arrow', 'aria-hidden': 'true' }, tone === 'ok' ? ' ▲' : ' ▼') : null,
    ),
    el('span', { class: 'muted' }, `media ${figureText(global, decimals)}`),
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
    return;
  }
  section.hidden = false;
  const champion = staticData ? staticData.champ(d.championId) : { id: null, name: String(d.championId ?? '') };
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
        `${laneRoleLabel(d.position)} · ${figureText(mine.kills)}/${figureText(mine.deaths)}/${figureText(mine.assists)}` +
          ` · comparado con ${figureText(global.games)} partidas de Esmeralda+`,
      ),
    ),
  );
  const score = el('div', { id: 'postgame-score', class: 'pg-score', hidden: true });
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
  loadScore(d);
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
        el('span', { class: 'pg-part-cmp muted' }, `${figureText(part.value, 1)} · media ${figureText(part.avg, 1)}`),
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
let installing = false;
let touched = false;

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
      return;
    }
    if (!pendingUpdate || pendingUpdate.version !== found.version) {
      log(`Descargando la versión ${found.version}…`);
      await found.download();
      const replaced = pendingUpdate;
      pendingUpdate = found;
      log(`Versión ${found.version} descargada`, 'ok');
      // The replaced download is the one being installed: leave it be.
      if (!installing) dropUpdate(replaced);
    } else {
      dropUpdate(found);
    }
    renderUpdate();
    await maybeApply();
  } catch (error) {
    dropUpdate(found);
    if (manual) log(`Actualizaciones: ${errorText(error)}`, 'bad');
  }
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
