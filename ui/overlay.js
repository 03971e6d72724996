// The overlay over the game: stretches its transparent, click-through window
// over the game window's client area (the current monitor without one),
// keeps a square box calibrated over the game's minimap per resolution, polls
// the live game every second and draws objective and camp timers on the box
// and a column of buffs, rivals, dragons and benchmarks beside it.
// One module in sections: constants and page state first, then the
// controller, the rendering, the loading card and demo mode, and the
// start-up order last.
import {
  BUFFS,
  CAMPS,
  SHORT,
  campFor,
  championId,
  clock,
  deaths,
  defaultMinimap,
  enemies,
  fraction,
  minimapSpot,
  myTeam,
  objectives,
  ownCamps,
  selfOf,
  spawnWindow,
} from './timers.js';
import { DEFAULTS, beep, images, loadSettings, webStorage } from './settings.js';
import { countText, csBench, formatGold, gapTone, itemGoldDiff, rateText, unitText } from './insights.js';

const shell = window.__SHELL__;

// ---- Constants and page state ----

const POLL_MS = 1000;
const FIT_MS = 2000;
const GAME_SETTINGS_PATH = '/lol-game-settings/v1/game-settings';
const STATIC_PATH = '/api/static';
const BENCH_PATH = '/api/global/benchmarks';
const BOX_PREFIX = 'minimap:';
const MIN_SIDE = 0.08;
const WHEEL_STEP = 0.003;
const COLUMN_GAP = 8;
// The loading card hides itself once the game clock is past this.
const CARD_AUTO_HIDE_AFTER = 5;
const RIFT_MAP = 11;
// The ranges of the main window's controls; a stored value outside them
// (or no number at all) would make the overlay invisible or huge.
const LOOK_RANGES = {
  opacity: { min: 0.4, max: 1 },
  scale: { min: 0.7, max: 1.6 },
};
const CALIBRATION_HELP =
  'Calibrar: arrastra el cuadro sobre tu minimapa; la esquina o la rueda cambian el tamaño. Clic en un punto = campamento';

const ALERTED_OBJECTIVES = ['dragon', 'elder', 'baron', 'herald', 'grubs'];
const ELEMENT = {
  Fire: { name: 'Infernal', color: '#e8613c' },
  Water: { name: 'Océano', color: '#3fa7d6' },
  Air: { name: 'Nube', color: '#c8d6e5' },
  Earth: { name: 'Montaña', color: '#b07a3c' },
  Hextech: { name: 'Hextech', color: '#47e1d3' },
  Chemtech: { name: 'Quimtech', color: '#8bd450' },
};
const LANE_NAMES = { TOP: 'Top', JUNGLE: 'Jungla', MIDDLE: 'Mid', BOTTOM: 'ADC', UTILITY: 'Soporte' };
const BENCH_POSITIONS = ['TOP', 'JUNGLE', 'MIDDLE', 'BOTTOM', 'UTILITY'];
const SOUL = 4;
const RING_R = 10.5;
const RING_LENGTH = 2 * Math.PI * RING_R;

// A full circle as two half-circle arcs, for the even-odd glyphs.
const dot = (cx, cy, r) => `M${cx - r} ${cy}A${r} ${r} 0 1 0 ${cx + r} ${cy}A${r} ${r} 0 1 0 ${cx - r} ${cy}Z`;

const GLYPHS = {
  dragon: 'M12 2C14.2 4.9 16.8 8.1 16.8 12A4.8 4.8 0 0 1 7.2 12C7.2 8.1 9.8 4.9 12 2Z' + 'M10.6 8.6C9.5 10.2 9.4 12.4 11 14.2C10.2 12.2 10.3 10.4 10.6 8.6Z',
  elder:
    'M12 1.4L13.23 4.7L16.76 4.85L14 7.05L14.94 10.45L12 8.5L9.06 10.45L10 7.05L7.24 4.85L10.77 4.7Z' +
    'M12 12.2C13.6 14 15.4 15.6 15.4 17.9A3.4 3.4 0 0 1 8.6 17.9C8.6 15.6 10.4 14 12 12.2Z',
  baron: 'M4 16L5 7L9 11L12 5L15 11L19 7L20 16Z' + 'M4 18H20V20.5H4Z',
  herald: 'M2 12Q12 3 22 12Q12 21 2 12Z' + dot(12, 12, 3.2),
  grubs: dot(6.5, 15, 3) + dot(17.5, 15, 3) + dot(12, 8.5, 3),
  inhib: 'M12 2L20 12L12 22L4 12Z' + 'M12 8L15.5 12L12 16L8.5 12Z',
  camp: dot(12, 15.5, 4) + dot(6, 9.5, 2) + dot(10, 6, 2) + dot(14, 6, 2) + dot(18, 9.5, 2),
};

const SVG_NS = 'http://www.w3.org/2000/svg';
const ONE_DECIMAL = new Intl.NumberFormat('es-MX', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

let settings = loadSettings();
let data = null;
let demoFrom = null;
let interactive = false;
const marks = new Map();
let lastTime = 0;
const alerted = new Set();
const unknownLogged = new Set();
let demoSeeded = false;
let img = null;
let champByKey = new Map();
let itemGold = null;
let benchRole = '';
let bench = null;
let benchPending = '';
let screen = null;
let flipped = false;
let box = null;
// The page size the box was last placed for: the window may take a new size
// only after the fit's setSize answered, and its resize event may never
// reach the page then.
let placedFor = null;
// Whether the next fit of a shown window reads back where it stands: a
// window manager may place a window anew when it maps it, and may adjust a
// move. Set by every show and every move; a hidden window's place is not
// read, and one found where it was put needs no second look.
let placeUnread = true;
let teams = null;
let teamsVisible = false;
let teamsAutoHidden = false;

// Bumped by every new game, so that a benchmark answer of the game before
// is not filed under the new one.
let gameCount = 0;
// The drag of the box in progress: {pointerId, target, resize, x, y, from}.
let drag = null;
// Switches of the clickable mode run one after the other.
let switching = Promise.resolve();

// ---- Controller ----

const $ = (id) => document.getElementById(id);

const currentWindow = () => shell.window.getCurrentWindow();

const gameTime = (snapshot) => snapshot.gameData.gameTime;

// What the rendering needs of every snapshot; anything else counts as none.
function isSnapshot(answer) {
  return (
    answer !== null &&
    typeof answer === 'object' &&
    answer.gameData !== null &&
    typeof answer.gameData === 'object' &&
    typeof answer.gameData.gameTime === 'number' &&
    Number.isFinite(answer.gameData.gameTime) &&
    Array.isArray(answer.allPlayers)
  );
}

async function liveSnapshot() {
  try {
    return await shell.core.invoke('live');
  } catch {
    return null;
  }
}

function newGame() {
  marks.clear();
  forgetMarks();
  alerted.clear();
  demoSeeded = false;
  bench = null;
  gameCount += 1;
}

async function poll() {
  placeIfStale();
  const answer = demoFrom !== null ? demoData() : await liveSnapshot();
  data = isSnapshot(answer) ? answer : null;
  // Without a snapshot the last game time stands: one failed call in a game
  // keeps the marks and the alert memory, and only a clock that went back
  // starts a new game.
  if (data) {
    const t = gameTime(data);
    if (t < lastTime) newGame();
    lastTime = t;
    if (demoFrom !== null && !demoSeeded) {
      seedDemo(t);
      demoSeeded = true;
    }
    if (teamsVisible && !teamsAutoHidden && t > CARD_AUTO_HIDE_AFTER && demoFrom === null) {
      teamsAutoHidden = true;
      teamsVisible = false;
      renderLoadingCard(teams);
    }
  }
  render();
}

// One poll at a time, the next 1 second after the last ended; a failing
// poll never ends the loop.
async function pollLoop() {
  try {
    await poll();
  } catch (error) {
    console.warn('No se pudo leer la partida:', error);
  }
  setTimeout(pollLoop, POLL_MS);
}

function isRect(value) {
  return (
    Array.isArray(value) &&
    value.length === 4 &&
    value.every((n) => typeof n === 'number' && Number.isFinite(n)) &&
    value[2] > 0 &&
    value[3] > 0
  );
}

async function fit() {
  let rect = null;
  try {
    rect = await shell.core.invoke('game_rect');
  } catch {
    rect = null;
  }
  if (!isRect(rect)) {
    // Without a game the window covers its monitor; a hidden one keeps the
    // monitor it was fitted to until it is shown again.
    if (screen && document.visibilityState === 'hidden') return;
    const monitor = await shell.window.currentMonitor();
    if (!monitor) return;
    rect = [monitor.position.x, monitor.position.y, monitor.size.width, monitor.size.height];
  }
  const win = currentWindow();
  if (screen && rect.every((n, i) => n === screen[i]) && (await placeHolds(win, rect))) {
    placeIfStale();
    return;
  }
  const sizeChanged = !screen || rect[2] !== screen[2] || rect[3] !== screen[3];
  await win.setPosition(new shell.dpi.PhysicalPosition(rect[0], rect[1]));
  await win.setSize(new shell.dpi.PhysicalSize(rect[2], rect[3]));
  // Recorded only once the window stands there: a move or size that failed
  // is tried again by the next fit, with the box loaded then.
  screen = rect;
  placeUnread = true;
  if (sizeChanged) {
    await readFlip();
    loadBox();
  }
  place();
}

// Whether the window may be taken to stand over `rect` without a move: it is
// hidden, or it was found there since it was last shown or moved, or its
// place is read now and found there.
async function placeHolds(win, rect) {
  if (document.visibilityState === 'hidden' || !placeUnread) return true;
  const holds = await standsOn(win, rect);
  if (holds) placeUnread = false;
  return holds;
}

// Whether the window still covers `rect`: a window manager may place it anew
// when it is shown, after the fit had moved it while it was hidden. A window
// whose place cannot be read is taken to stand where it was put.
async function standsOn(win, rect) {
  try {
    const [at, size] = await Promise.all([win.outerPosition(), win.innerSize()]);
    return at.x === rect[0] && at.y === rect[1] && size.width === rect[2] && size.height === rect[3];
  } catch {
    return true;
  }
}

async function fitLoop() {
  try {
    await fit();
    if (interactive) await leaveWhenHidden();
  } catch (error) {
    console.warn('No se pudo ajustar el overlay:', error);
  }
  setTimeout(fitLoop, FIT_MS);
}

async function readFlip() {
  let answer = null;
  try {
    answer = await shell.core.invoke('lcu', { method: 'GET', path: GAME_SETTINGS_PATH, body: null });
  } catch {
    answer = null;
  }
  const hud = answer !== null && typeof answer === 'object' ? answer.HUD : null;
  if (hud !== null && typeof hud === 'object') flipped = Boolean(hud.FlipMiniMap);
}

const storageKey = () => `${BOX_PREFIX}${screen[2]}x${screen[3]}`;

function isBox(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    ['x', 'y', 's'].every((k) => typeof value[k] === 'number' && Number.isFinite(value[k]))
  );
}

function loadBox() {
  let stored = null;
  try {
    stored = JSON.parse(localStorage.getItem(storageKey()));
  } catch {
    stored = null;
  }
  box = isBox(stored) ? { x: stored.x, y: stored.y, s: stored.s } : defaultMinimap(screen[2], screen[3], flipped);
}

function saveBox() {
  if (!box || !screen) return;
  try {
    localStorage.setItem(storageKey(), JSON.stringify({ x: box.x, y: box.y, s: box.s }));
  } catch {
    // The box holds for this run only.
  }
}

function place() {
  if (!box) return;
  const W = window.innerWidth;
  const H = window.innerHeight;
  placedFor = [W, H];
  const side = box.s * H;
  const left = box.x * W;
  const top = box.y * H;
  const minimap = $('minimap');
  setStyle(minimap, 'left', `${left}px`);
  setStyle(minimap, 'top', `${top}px`);
  setStyle(minimap, 'width', `${side}px`);
  setStyle(minimap, 'height', `${side}px`);
  const column = $('side');
  setStyle(column, 'bottom', `${H - (top + side)}px`);
  if (left + side / 2 > W / 2) {
    setStyle(column, 'right', `${W - left + COLUMN_GAP}px`);
    setStyle(column, 'left', '');
    setStyle(column, 'transform-origin', 'bottom right');
  } else {
    setStyle(column, 'left', `${left + side + COLUMN_GAP}px`);
    setStyle(column, 'right', '');
    setStyle(column, 'transform-origin', 'bottom left');
  }
  // The card and the pins keep clear of the column wherever it now stands.
  arrange();
}

function placeIfStale() {
  if (box && (!placedFor || placedFor[0] !== window.innerWidth || placedFor[1] !== window.innerHeight)) place();
}

// A new side, never below MIN_SIDE, keeping the box's bottom-right corner.
function resizeBox(from, wanted) {
  const s = Math.max(wanted, MIN_SIDE);
  const ratio = window.innerHeight / window.innerWidth;
  box = { x: from.x + (from.s - s) * ratio, y: from.y + (from.s - s), s };
  place();
}

function startDrag(event, resize) {
  if (!interactive || !box || event.target.closest('.camp-spot')) return;
  event.preventDefault();
  event.stopPropagation();
  endDrag();
  const target = event.currentTarget;
  drag = { pointerId: event.pointerId, target, resize, x: event.clientX, y: event.clientY, from: { ...box } };
  // The pointer stays with the drag when it leaves the box or the window.
  try {
    target.setPointerCapture(event.pointerId);
  } catch {
    // Moves over the page still reach the drag.
  }
}

function moveDrag(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const W = window.innerWidth;
  const H = window.innerHeight;
  const dx = event.clientX - drag.x;
  const dy = event.clientY - drag.y;
  const { from } = drag;
  if (drag.resize) {
    resizeBox(from, from.s - Math.max(dx, dy) / H);
  } else {
    box = { x: from.x + dx / W, y: from.y + dy / H, s: from.s };
    place();
  }
}

// Ends the drag on release, on cancel and when the clickable mode ends; the
// box is saved in each case, also when it did not move.
function endDrag() {
  if (!drag) return;
  const { target, pointerId } = drag;
  drag = null;
  try {
    if (target.hasPointerCapture(pointerId)) target.releasePointerCapture(pointerId);
  } catch {
    // Already released.
  }
  saveBox();
}

function onPointerEnd(event) {
  if (drag && event.pointerId === drag.pointerId) endDrag();
}

function onWheel(event) {
  if (!interactive || !box) return;
  event.preventDefault();
  resizeBox(box, box.s - Math.sign(event.deltaY) * WHEEL_STEP);
  saveBox();
}

function markCamp(id) {
  if (!data || !Object.hasOwn(CAMPS, id)) return;
  const { side, respawn } = CAMPS[id];
  // Only the own half's camps and the crabs: the enemy half is never marked.
  if (side !== null && side !== myTeam(data)) return;
  toggle(`camp:${id}`, respawn);
}

function toggle(key, seconds) {
  const now = gameTime(data);
  const mark = marks.get(key);
  if (mark && mark.until > now) marks.delete(key);
  else marks.set(key, { until: now + seconds, total: seconds });
  saveMarks(now);
  render();
}

// The state changes only once the window lets the pointer through (off) or
// catches it (on); switches run in order, so a quick second press toggles
// back instead of repeating the first.
function setInteractive(on) {
  const next = switching.then(() => switchInteractive(typeof on === 'function' ? on() : on));
  switching = next.catch(() => {});
  return next;
}

async function switchInteractive(on) {
  await currentWindow().setIgnoreCursorEvents(!on);
  interactive = on;
  document.body.classList.toggle('interactive', on);
  $('calib-done').hidden = !on;
  if (!on) endDrag();
  render();
}

function leaveInteractive() {
  if (interactive) setInteractive(false).catch((error) => console.warn('Modo clicable:', error));
}

// A hidden overlay must not go on catching the pointer when it comes back.
async function leaveWhenHidden() {
  let visible = true;
  try {
    visible = await currentWindow().isVisible();
  } catch {
    // Unknown: the mode stays until the player ends it.
  }
  if (!visible) leaveInteractive();
}

function applyLook() {
  const root = document.documentElement.style;
  const opacity = inRange(settings.opacity, LOOK_RANGES.opacity, DEFAULTS.opacity);
  root.setProperty('--alpha', String(opacity));
  root.setProperty('--ui-scale', String(inRange(settings.scale, LOOK_RANGES.scale, DEFAULTS.scale)));
  document.body.classList.toggle('compact', settings.overlayCompact === true);
  return windowOpacity(opacity);
}

// Painted without compositing (the host's way under a software GL), the
// engine lays each update over the pixels it kept from the last, so a
// translucent pixel drawn again would darken and a vacated one keep what it
// showed. There the host draws the page over an opaque ground that it
// leaves out, and gives the window the player's opacity as a whole: the
// page draws its boxes opaque (class `painted`), so every update replaces
// what it covers. Elsewhere the cards keep their own translucency. The
// last call's answer holds.
let opacityCalls = 0;

async function windowOpacity(opacity) {
  const call = ++opacityCalls;
  let painted = false;
  try {
    painted = (await shell.core.invoke('window_opacity', { opacity })) === true;
  } catch (error) {
    console.warn('Opacidad de la ventana:', error);
  }
  if (call === opacityCalls) document.body.classList.toggle('painted', painted);
}

function inRange(value, { min, max }, fallback) {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  return Math.min(max, Math.max(min, n));
}

async function loadImages() {
  const base = settings.base;
  try {
    const answer = await shell.core.invoke('panel', { base, path: STATIC_PATH });
    if (settings.base !== base) return;
    const champions = answer !== null && typeof answer === 'object' ? answer.champions : null;
    if (champions === null || typeof champions !== 'object') throw new Error('Datos estáticos sin campeones');
    const byKey = new Map();
    for (const [id, entry] of Object.entries(champions)) {
      if (entry === null || typeof entry !== 'object' || entry.key === undefined || entry.key === null) continue;
      byKey.set(String(entry.key), { ...entry, id });
    }
    img = images(base, answer.version);
    champByKey = byKey;
    itemGold = answer.itemGold !== null && typeof answer.itemGold === 'object' ? answer.itemGold : null;
    // A card drawn before the names and pictures came shows them now.
    renderLoadingCard(teams);
  } catch (error) {
    if (settings.base !== base) return;
    img = null;
    console.warn('Sin datos estáticos del panel:', error);
  }
}

function onHotkey(event) {
  const action = event.payload;
  if (action === 'overlay:interactive') {
    setInteractive(() => !interactive).catch((error) => console.warn('Modo clicable:', error));
    return;
  }
  if (action === 'loading') {
    teamsVisible = !teamsVisible && teams !== null;
    renderLoadingCard(teams);
    return;
  }
  const camp = typeof action === 'string' ? /^camp:(\w+)$/.exec(action) : null;
  if (!camp || !data) return;
  const id = campFor(camp[1], myTeam(data));
  if (id !== null) markCamp(id);
}

function onLoading(event) {
  const record = event.payload !== null && typeof event.payload === 'object' ? event.payload : null;
  teams = record;
  if (record) benchRole = typeof record.myRole === 'string' ? record.myRole : '';
  teamsVisible = record !== null;
  teamsAutoHidden = false;
  renderLoadingCard(teams);
}

async function onSettings() {
  const before = settings.base;
  settings = loadSettings();
  applyLook();
  if (settings.base !== before) await loadImages();
  render();
}

// ---- Rendering ----

function el(tag, cls, ...children) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

function picture(src, cls, title) {
  if (!src) return null;
  const image = guardPicture(el('img', cls));
  image.src = src;
  image.alt = title ?? '';
  if (title) image.title = title;
  return image;
}

function svg(tag, attrs = {}, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [key, value] of Object.entries(attrs)) node.setAttribute(key, String(value));
  for (const child of children) if (child) node.append(child);
  return node;
}

function glyphPath(name) {
  return Object.hasOwn(GLYPHS, name) ? GLYPHS[name] : GLYPHS.camp;
}

function glyph(name, cls = 'glyph-icon') {
  return svg(
    'svg',
    { class: cls, viewBox: '0 0 24 24', 'aria-hidden': 'true' },
    svg('path', { d: glyphPath(name), 'fill-rule': 'evenodd' }),
  );
}

// The render keeps its nodes from poll to poll and writes a text, a class,
// an attribute or a style only when its value differs, so a poll that
// brings nothing new leaves the page, and the game's frames, untouched.

function setText(node, text) {
  const value = String(text);
  const only = node.firstChild;
  if (only && only === node.lastChild && only.nodeType === Node.TEXT_NODE) {
    if (only.data !== value) only.data = value;
  } else if (node.textContent !== value) {
    node.textContent = value;
  }
}

function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

const setClass = (node, cls) => setAttr(node, 'class', cls);

// The engine reads a style back in its own form, so the value the render
// wrote is what it compares with.
const styled = new WeakMap();

function setStyle(node, property, value) {
  let seen = styled.get(node);
  if (!seen) styled.set(node, (seen = new Map()));
  if (seen.has(property) ? seen.get(property) === value : value === '') return;
  seen.set(property, value);
  node.style.setProperty(property, value);
}

// The parts of a kept node that its updates write to.
const partsOf = new WeakMap();

function withParts(node, parts) {
  partsOf.set(node, parts);
  return node;
}

const parts = (node) => partsOf.get(node);

// The children of `container`, one per item and in the items' order:
// `make(item)` builds the node of a key not seen at the last draw, and
// `update(node, item)` brings every node up to date (a new one included).
// A kept node is moved only when it is out of place, and the node of a key
// gone is removed.
const listed = new WeakMap();

function syncList(container, items, keyOf, make, update) {
  const before = listed.get(container) ?? new Map();
  const next = new Map();
  for (const item of items) {
    let key = String(keyOf(item));
    for (let n = 2; next.has(key); n++) key = `${keyOf(item)}#${n}`;
    const node = before.get(key) ?? make(item);
    update(node, item, next.size);
    next.set(key, node);
  }
  listed.set(container, next);
  for (const [key, node] of before) if (next.get(key) !== node) node.remove();
  let cursor = container.firstChild;
  for (const node of next.values()) {
    if (node === cursor) cursor = cursor.nextSibling;
    else container.insertBefore(node, cursor);
  }
}

function clearList(container) {
  syncList(container, [], null, null, null);
}

function setBar(node, share) {
  setStyle(parts(node).fill, 'transform', `scaleX(${share})`);
}

function bar(cls) {
  const fill = el('i');
  return withParts(el('div', cls, fill), { fill });
}

const onRift = (snapshot) => {
  const map = snapshot.gameData.mapNumber;
  return map === undefined || map === null || Number(map) === 0 || Number(map) === RIFT_MAP;
};

const sectionOn = (key) => Boolean(settings.show && settings.show[key]);

function render() {
  const now = data ? gameTime(data) : 0;
  renderMode();
  renderCampSpots();
  if (!data) {
    setText($('clock'), '—');
    for (const id of ['pins', 'banner', 'enemies', 'dragons', 'bench']) clearList($(id));
    pinsLaidOut = null;
    pinList = [];
    arrange();
    return;
  }
  setText($('clock'), clock(now));
  const result = objectives(data);
  for (const name of result.unknown) {
    if (unknownLogged.has(name)) continue;
    unknownLogged.add(name);
    console.info('Evento sin manejar:', name);
  }
  const team = myTeam(data);
  renderPins(result, now, team);
  renderBanner(result, now, team);
  syncList($('enemies'), sectionOn('deaths') ? enemies(data) : [], (row) => row.name, makeFoe, updateFoe);
  renderDragons(result, team);
  renderBench(now);
  arrange();
}

// Once the column has its content: the loading card keeps clear of the
// column and the minimap box, and the pins of the column, the card and one
// another.
function arrange() {
  placeCard();
  spreadPins(pinList);
}

function renderMode() {
  let text = '';
  if (interactive) text = CALIBRATION_HELP;
  else if (!data) text = 'Sin partida';
  else if (demoFrom !== null) {
    text = 'Demo';
    const key = settings.hotkeys ? settings.hotkeys['overlay:compact'] : '';
    if (typeof key === 'string' && key !== '') text += ` · ${key} compacto/expandido`;
  }
  const mode = $('mode');
  setText(mode, text);
  if (mode.hidden !== (text === '')) mode.hidden = text === '';
}

function placeAt(node, at) {
  setStyle(node, 'left', `${at.x * 100}%`);
  setStyle(node, 'top', `${at.y * 100}%`);
  return node;
}

function renderPins(result, now, team) {
  // Chips that share a minimap position share a pin, in the order added.
  const pins = new Map();
  const add = (at, chip) => {
    const key = `${at.x},${at.y}`;
    if (!pins.has(key)) pins.set(key, { key, at, chips: [] });
    pins.get(key).chips.push(chip);
  };
  if (onRift(data)) {
    const warn = Number(settings.alertSeconds);
    if (sectionOn('pins')) {
      for (const objective of result.list) {
        if (objective.at === null || objective.at === undefined) continue;
        const at = minimapSpot(objective.id);
        if (!at) continue;
        const left = objective.at - now;
        const known = Object.hasOwn(SHORT, objective.id);
        const soon = ALERTED_OBJECTIVES.includes(objective.id) && warn > 0 && left > 0 && left <= warn;
        const state = soon ? 'soon' : left > 0 ? 'wait' : 'alive';
        const kind = Object.hasOwn(GLYPHS, objective.id) ? objective.id : 'inhib';
        add(at, chipOf(objective.id, kind, state, known ? SHORT[objective.id] : 'Inhib', left, spawnWindow(objective)));
        if (soon) alertOnce(objective);
      }
    }
    if (sectionOn('camps')) {
      for (const [id, camp] of Object.entries(ownCamps(team))) {
        const mark = marks.get(`camp:${id}`);
        if (mark && mark.until > now) add(camp.at, chipOf(`camp:${id}`, 'camp', 'camp', camp.label, mark.until - now, mark.total));
      }
    }
  }
  const list = [...pins.values()];
  syncList($('pins'), list, (pin) => pin.key, () => el('div', 'pin'), (node, pin) => {
    placeAt(node, pin.at);
    syncList(node, pin.chips, (chip) => chip.key, makeChip, updateChip);
  });
  // Spread once the column is drawn too (`arrange`).
  pinList = list;
}

function alertOnce(objective) {
  const key = `${objective.id}@${objective.at}`;
  if (alerted.has(key)) return;
  alerted.add(key);
  if (settings.alertSound) beep();
}

// What one chip shows: its ring fills to `fill`, its time reads `time`.
function chipOf(key, kind, state, name, left, total) {
  const alive = state === 'alive';
  return { key, kind, state, name, fill: alive ? 1 : fraction(left, total), time: alive ? 'vivo' : clock(left) };
}

function makeChip(chip) {
  const fill = svg('circle', {
    class: 'ring-fill',
    cx: 12,
    cy: 12,
    r: RING_R,
    transform: 'rotate(-90 12 12)',
    'stroke-dasharray': RING_LENGTH.toFixed(2),
  });
  const glyphNode = svg('path', { class: 'ring-glyph', 'fill-rule': 'evenodd', transform: 'translate(5.5 5.5) scale(0.54)' });
  const ringNode = svg(
    'svg',
    { class: 'ring', viewBox: '0 0 24 24', 'aria-hidden': 'true' },
    svg('circle', { class: 'ring-plate', cx: 12, cy: 12, r: 11.5 }),
    svg('circle', { class: 'ring-track', cx: 12, cy: 12, r: RING_R }),
    fill,
    glyphNode,
  );
  const name = el('span', 'obj-name');
  const time = el('span', 'obj-time');
  return withParts(el('div', null, ringNode, el('div', 'obj-text', name, time)), { fill, glyph: glyphNode, name, time });
}

function updateChip(node, chip) {
  const part = parts(node);
  setClass(node, `obj ${chip.state}`);
  setAttr(part.fill, 'stroke-dashoffset', (RING_LENGTH * (1 - chip.fill)).toFixed(2));
  setAttr(part.glyph, 'd', glyphPath(chip.kind));
  setText(part.name, chip.name);
  setText(part.time, chip.time);
}

// Pins that would overlap are moved apart and into the window: each pin,
// in order (the objectives before the camps), takes the free spot nearest
// its point, clear of the column, of the loading card and of the pins
// before it, and no chip of it farther from its point than about three
// chips' heights, so that it still shows which camp or inhibitor it times.
// Where the room by the minimap cannot hold every pin so, the chips drop
// their labels and may touch, then the pins alone take smaller scales; a
// pin that finds no room even then stays by its point, clear of the column
// and the card.
// Laid out again only when what decides the pins' sizes and places
// changed: their chips' states, names and time lengths (the digits are
// tabular), the box, the column, the card and the page's size and scale.
let pinsLaidOut = null;
let pinList = [];
const PIN_GAP = 2;
// Touching pins: the pixel that the nudges' rounding may take.
const PIN_TOUCH = 1;
// How far a chip may stand from its point at scale 1: about three chips'
// heights.
const PIN_REACH = 80;
const PIN_FORMS = [
  { small: false, scale: 1, gap: PIN_GAP },
  { small: true, scale: 1, gap: PIN_TOUCH },
  { small: true, scale: 0.85, gap: PIN_TOUCH },
  { small: true, scale: 0.7, gap: PIN_TOUCH },
  { small: true, scale: 0.6, gap: PIN_TOUCH },
  { small: true, scale: 0.5, gap: PIN_TOUCH },
];
const nudges = new WeakMap();

function spreadPins(list) {
  pinList = list;
  const layer = $('pins');
  const map = $('minimap').style;
  const card = $('loading-card');
  // In the clickable mode the camp dots lie over the pins: the chips keep
  // clear of them, so that no dot covers a time.
  const dots = interactive ? [...$('camps').children] : [];
  const fixed = [$('side'), card.hidden ? null : card, ...dots].filter(Boolean).map((node) => {
    const r = node.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, gap: PIN_GAP };
  });
  const scale = inRange(settings.scale, LOOK_RANGES.scale, DEFAULTS.scale);
  const shape = JSON.stringify([
    window.innerWidth,
    window.innerHeight,
    map.left,
    map.top,
    map.width,
    scale,
    document.body.className,
    fixed.map((r) => [r.left, r.top, r.width, r.height].map(Math.round)),
    list.map((pin) => [pin.key, pin.chips.map((c) => [c.state, c.name, c.time.length])]),
  ]);
  if (shape === pinsLaidOut) return;
  pinsLaidOut = shape;
  const nodes = [...layer.children];
  let spots = null;
  for (const [n, form] of PIN_FORMS.entries()) {
    layer.classList.toggle('small', form.small);
    setStyle(layer, '--pin-scale', form.scale === 1 ? '' : String(scale * form.scale));
    spots = layOutPins(nodes, fixed, PIN_REACH * scale, form.gap, n === PIN_FORMS.length - 1);
    if (spots) break;
  }
  // Each form measured whole, then every nudge written: a layout a form.
  spots.forEach(({ node, rect, free }) => {
    // Whole pixels, rounded away from the point, so an edge stays an edge.
    const nudge = [outward(free.left - rect.left), outward(free.top - rect.top)];
    nudges.set(node, nudge);
    setStyle(node, 'translate', nudge[0] || nudge[1] ? `${nudge[0]}px ${nudge[1]}px` : '');
  });
}

// Each pin's spot in the chips' present form, each within `reach` of its
// point and `gap` from the pins before it; null when one finds none, unless
// `last`: then that pin takes the nearest spot that keeps clear of `fixed`
// alone, else its own.
function layOutPins(nodes, fixed, reach, gap, last) {
  const natural = nodes.map((node) => {
    const r = node.getBoundingClientRect();
    const [dx, dy] = nudges.get(node) ?? [0, 0];
    const rect = { left: r.left - dx, top: r.top - dy, width: r.width, height: r.height };
    // The point is the pin's centre; the farthest chip's distance from it
    // comes off the reach, so that moving the pin by what is left keeps
    // every chip within `reach`.
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    let inner = 0;
    for (const chip of node.children) {
      const c = chip.getBoundingClientRect();
      const cx = Math.max(c.left - dx - x, 0, x - (c.right - dx));
      const cy = Math.max(c.top - dy - y, 0, y - (c.bottom - dy));
      inner = Math.max(inner, Math.hypot(cx, cy));
    }
    return { node, rect, reach: Math.max(0, reach - inner) };
  });
  const placed = [...fixed];
  const spots = [];
  for (const { node, rect, reach: room } of natural) {
    let free = freeSpot(rect, placed, room);
    if (!free) {
      if (!last) return null;
      free = freeSpot(rect, fixed, room) ?? freeSpot(rect, [], Infinity) ?? rect;
    }
    placed.push({ ...free, gap });
    spots.push({ node, rect, free });
  }
  return spots;
}

const outward = (d) => (d > 0 ? Math.ceil(d) : Math.floor(d));

// Whether `a` comes nearer to what is taken, `b`, than the gap `b` keeps.
const overlaps = (a, b) =>
  a.left < b.left + b.width + b.gap &&
  b.left < a.left + a.width + b.gap &&
  a.top < b.top + b.height + b.gap &&
  b.top < a.top + a.height + b.gap;

// The spot nearest `rect` inside the window, no farther than `reach`, where
// it overlaps none of `taken`; null when there is none. The free room is
// bounded by the window's edges and by the edges of what is taken (each
// kept at its gap), all parallel to the axes, so its point nearest `rect`
// has, on each axis, either the coordinate of `rect` or one that sets it
// against such an edge: only those spots are tried, nearest first.
function freeSpot(rect, taken, reach) {
  const W = window.innerWidth;
  const H = window.innerHeight;
  const xs = [rect.left, 0, W - rect.width];
  const ys = [rect.top, 0, H - rect.height];
  for (const t of taken) {
    xs.push(t.left - rect.width - t.gap, t.left + t.width + t.gap);
    ys.push(t.top - rect.height - t.gap, t.top + t.height + t.gap);
  }
  const fits = (spot) =>
    spot.d <= reach &&
    spot.left >= 0 &&
    spot.top >= 0 &&
    spot.left + spot.width <= W &&
    spot.top + spot.height <= H &&
    !taken.some((t) => overlaps(spot, t));
  const spots = xs
    .flatMap((left) => ys.map((top) => ({ ...rect, left, top, d: Math.hypot(left - rect.left, top - rect.top) })))
    .sort((a, b) => a.d - b.d);
  const found = spots.find(fits);
  return found ? { left: found.left, top: found.top, width: rect.width, height: rect.height } : null;
}

function renderCampSpots() {
  const layer = $('camps');
  const on = interactive && sectionOn('camps') && data && onRift(data);
  const camps = on ? Object.entries(ownCamps(myTeam(data))) : [];
  syncList(
    layer,
    camps,
    ([id]) => id,
    ([id]) => {
      const spot = el('button', 'camp-spot');
      spot.type = 'button';
      spot.addEventListener('pointerdown', (event) => {
        // A press on a dot marks its camp and never starts a drag of the box.
        event.stopPropagation();
        event.preventDefault();
        markCamp(id);
      });
      return spot;
    },
    (spot, [, camp]) => {
      if (spot.title !== camp.label) spot.title = camp.label;
      placeAt(spot, camp.at);
    },
  );
}

function renderBanner(result, now, team) {
  const rows = [];
  if (sectionOn('deaths')) {
    const dead = deaths(data);
    if (dead.allies + dead.enemies > 0) rows.push({ key: 'deaths', dead });
  }
  if (sectionOn('buffs')) {
    for (const buff of result.buffs) {
      if (!(buff.until > now)) continue;
      const id = buff.id === 'elder' ? 'elder' : 'baron';
      rows.push({ key: `${id}@${buff.until}`, id, ours: team !== null && buff.team === team, left: buff.until - now });
    }
  }
  syncList($('banner'), rows, (row) => row.key, makeBannerRow, updateBannerRow);
}

function makeBannerRow(row) {
  if (row.dead) {
    const enemiesDead = el('span', 'bad');
    const word = el('span', 'hint');
    const alliesDead = el('span', 'ok');
    return withParts(
      el('div', 'deaths-line', enemiesDead, word, el('span', 'hint', ' · '), alliesDead, el('span', 'hint', ' de tu equipo')),
      { enemiesDead, word, alliesDead },
    );
  }
  const side = el('span', 'buff-side');
  const time = el('span', 'time');
  const meter = bar('buff-bar');
  return withParts(el('div', null, glyph(row.id), el('span', 'buff-name', SHORT[row.id], side), time, meter), { side, time, meter });
}

function updateBannerRow(node, row) {
  const part = parts(node);
  if (row.dead) {
    setText(part.enemiesDead, String(row.dead.enemies));
    setText(part.word, row.dead.enemies === 1 ? ' rival muerto' : ' rivales muertos');
    setText(part.alliesDead, String(row.dead.allies));
    return;
  }
  setClass(node, `buff ${row.ours ? 'ours' : 'theirs'} buff-${row.id}`);
  setText(part.side, row.ours ? ' · tuyo' : ' · rival');
  setText(part.time, clock(row.left));
  setBar(part.meter, fraction(row.left, BUFFS[row.id]));
}

function makeFoe() {
  const num = el('span', 'num');
  const level = el('span', 'lvl');
  const respawn = el('span', 'respawn');
  const face = el('div', 'face', level);
  const name = el('div', 'foe-name');
  const sub = el('div', 'foe-sub');
  return withParts(el('div', null, num, face, el('div', 'foe-info', name, sub)), { num, face, level, respawn, name, sub, picture: null });
}

function updateFoe(node, row, i) {
  const part = parts(node);
  const respawn = Math.ceil(row.respawn);
  const name = row.champion === null || row.champion === undefined ? '' : String(row.champion);
  const src = img && row.id ? img.champion(row.id, 32) : null;
  setClass(node, row.dead ? 'foe dead' : 'foe');
  setText(part.num, String(i + 1));
  // The face: the champion's picture, else its first two letters.
  const shown = part.picture;
  const wanted = src ? `img:${src}:${name}` : `txt:${name}`;
  if (!shown || shown.key !== wanted) {
    const face = src ? picture(src, 'face-img', name) : el('span', 'face-txt', Array.from(name).slice(0, 2).join(''));
    if (shown) shown.node.replaceWith(face);
    else part.face.prepend(face);
    part.picture = { key: wanted, node: face };
  }
  setText(part.level, String(row.level));
  if (row.dead) {
    setText(part.respawn, String(respawn));
    if (part.respawn.parentNode !== part.face) part.face.append(part.respawn);
  } else if (part.respawn.parentNode) part.respawn.remove();
  setText(part.name, name);
  setText(part.sub, row.dead ? `Revive en ${unitText(respawn, 's')}` : Object.hasOwn(LANE_NAMES, row.position) ? LANE_NAMES[row.position] : '');
}

function renderDragons(result, team) {
  const elements = result.elements;
  let sides = [];
  if (sectionOn('buffs') && Object.values(result.dragons).some((n) => n > 0)) {
    sides =
      team === 'ORDER' || team === 'CHAOS'
        ? [
            [team, true],
            [team === 'ORDER' ? 'CHAOS' : 'ORDER', false],
          ]
        : Object.keys(elements).map((t) => [t, false]);
  }
  const rows = sides.map(([side, ours]) => ({ side, ours, list: Object.hasOwn(elements, side) ? elements[side] : [] }));
  syncList($('dragons'), rows, (row) => `${row.side}:${row.ours}`, makeDrakes, updateDrakes);
}

function makeDrakes() {
  const label = el('span', 'drakes-side');
  const slots = Array.from({ length: SOUL }, () => el('i'));
  const soul = el('span', 'drakes-soul');
  return withParts(el('div', null, label, el('span', 'drake-slots', slots), soul), { label, slots, soul });
}

function updateDrakes(node, { ours, list }) {
  const part = parts(node);
  setClass(node, `drakes ${ours ? 'ours' : 'theirs'}${list.length >= SOUL ? ' soul' : ''}`);
  setText(part.label, ours ? 'Tú' : 'Rival');
  part.slots.forEach((slot, k) => {
    const type = k < list.length ? list[k] : null;
    const element = type !== null && Object.hasOwn(ELEMENT, type) ? ELEMENT[type] : null;
    setClass(slot, type === null ? 'drake drake-empty' : 'drake');
    setStyle(slot, '--el', element ? element.color : '');
    const title = type === null ? '' : element ? element.name : String(type);
    if (slot.title !== title) slot.title = title;
  });
  let soul = `${list.length}/${SOUL}`;
  if (list.length >= SOUL) {
    const fourth = Object.hasOwn(ELEMENT, list[3]) ? ELEMENT[list[3]].name : '';
    soul = fourth ? `Alma ${fourth}` : 'Alma';
  } else if (list.length === SOUL - 1) {
    soul = 'a 1 del alma';
  }
  setText(part.soul, soul);
}

function renderBench(now) {
  const container = $('bench');
  const self = selfOf(data);
  const chips = [];
  if (sectionOn('benchmarks') && self) {
    ensureBench(self);
    const table = demoFrom !== null ? DEMO_BENCH.byMinute : bench?.data?.byMinute;
    const farm = table ? csBench(table, self.scores?.creepScore, now) : null;
    if (farm) chips.push({ key: 'farm', farm, now });
    const values = demoFrom !== null ? DEMO_ITEM_GOLD : itemGold;
    const gold = itemGoldDiff(data.allPlayers, self.team, values);
    if (gold) chips.push({ key: 'gold', gold });
  }
  syncList(container, chips, (chip) => chip.key, makeBenchChip, updateBenchChip);
}

function makeBenchChip(chip) {
  const value = el('b');
  if (chip.farm) {
    const reference = el('span', 'hint');
    const sub = el('div', 'bench-sub hint');
    return withParts(el('div', null, el('div', 'bench-main', el('span', 'bench-k', 'CS'), value, reference), sub), { value, reference, sub });
  }
  const meter = bar('bench-bar');
  return withParts(
    el('div', null, el('div', 'bench-main bench-gold', el('span', 'bench-k', 'Oro en objetos'), value), meter, el('div', 'bench-sub hint', 'estimado (objetos)')),
    { value, meter },
  );
}

function updateBenchChip(node, chip) {
  const part = parts(node);
  if (chip.farm) {
    const { farm, now } = chip;
    setClass(node, farm.tone ? `bench-chip ${farm.tone}` : 'bench-chip');
    setText(part.value, `${ONE_DECIMAL.format(farm.perMin)}/min`);
    setText(part.reference, ` · media ${ONE_DECIMAL.format(farm.refPerMin)}`);
    setText(part.sub, `CS ${countText(farm.cs)} vs ${countText(farm.refCs)} al ${clock(now)}`);
    return;
  }
  const { gold } = chip;
  const tone = gapTone(gold.mine, gold.theirs);
  setClass(node, tone ? `bench-chip ${tone}` : 'bench-chip');
  setText(part.value, formatGold(gold.diff, true));
  setBar(part.meter, gold.share);
}

function ensureBench(self) {
  if (demoFrom !== null || !onRift(data)) return;
  const position = benchRole || (BENCH_POSITIONS.includes(self.position) ? self.position : '');
  const id = championId(self);
  let champion = null;
  for (const entry of champByKey.values()) {
    if (entry.id === id) {
      champion = entry;
      break;
    }
  }
  if (!champion || !position) return;
  const key = `${champion.key}:${position}`;
  if ((bench && bench.key === key) || benchPending === key) return;
  benchPending = key;
  const game = gameCount;
  const query = new URLSearchParams({ champion: String(champion.key), position });
  shell.core
    .invoke('panel', { base: settings.base, path: `${BENCH_PATH}?${query}` })
    .then(
      (answer) => (answer !== null && typeof answer === 'object' && answer.byMinute ? answer : null),
      () => null,
    )
    .then((answer) => {
      if (game === gameCount) bench = { key, data: answer };
      if (benchPending === key) benchPending = '';
    });
}

// ---- Loading card and demo mode ----

import { TIERS, rankLabel } from './build.js';
import { compositionView, groupLabel, premadeBadges } from './insights.js';
import { compositionNode, groupBadge, guardPicture } from './widgets.js';

const DEMO_LOOP = 120;
// The demo's clock runs from 10:00 to just before 12:00, then starts again.
const DEMO_START = 600;
// The deaths of the demo repeat every minute.
const DEMO_DEATH_CYCLE = 60;
const DEMO_BENCH = {
  patch: 'demo',
  games: 1200,
  byMinute: {
    5: { cs: 38, gold: 2100, n: 1200 },
    10: { cs: 79, gold: 4300, n: 1200 },
    15: { cs: 121, gold: 6600, n: 1200 },
    20: { cs: 162, gold: 8900, n: 1200 },
    25: { cs: 203, gold: 11200, n: 1200 },
  },
};
const DEMO_ITEM_GOLD = {
  1058: 1250,
  3006: 1100,
  3020: 1100,
  3047: 1100,
  3071: 3000,
  3078: 3333,
  3111: 1100,
  3157: 3250,
  3158: 900,
  3190: 2200,
  6655: 2900,
  6672: 3100,
  6692: 2800,
};
// [name, team, position, champion name, text id, level, creep score, items]
const DEMO_PLAYERS = [
  ['Yo', 'ORDER', 'MIDDLE', 'Ahri', 'Ahri', 11, null, [6655, 3020, 1058]],
  ['Aliado1', 'ORDER', 'TOP', 'Garen', 'Garen', 10, 71, [3078, 3047]],
  ['Aliado2', 'ORDER', 'JUNGLE', 'Lee Sin', 'LeeSin', 10, 58, [6692, 3111]],
  ['Rival1', 'CHAOS', 'TOP', 'Darius', 'Darius', 12, 84, [3071, 3047]],
  ['Rival2', 'CHAOS', 'JUNGLE', 'Vi', 'Vi', 11, 63, [6692, 3158]],
  ['Rival3', 'CHAOS', 'MIDDLE', 'Syndra', 'Syndra', 11, 80, [3157, 3020]],
  ['Rival4', 'CHAOS', 'BOTTOM', 'Jinx', 'Jinx', 10, 92, [6672, 3006]],
  ['Rival5', 'CHAOS', 'UTILITY', 'Thresh', 'Thresh', 8, 14, [3190]],
];
// Second of each minute at which a rival dies and at which it is back.
const DEMO_DEATHS = { Rival1: [0, 28], Rival2: [2, 26], Rival3: [3, 23], Rival4: [32, 54] };
const DEMO_EVENTS = [
  { EventName: 'DragonKill', EventTime: 100, KillerName: 'Rival2', DragonType: 'Water' },
  { EventName: 'DragonKill', EventTime: 180, KillerName: 'Rival2', DragonType: 'Hextech' },
  { EventName: 'DragonKill', EventTime: 250, KillerName: 'Rival2', DragonType: 'Hextech' },
  { EventName: 'DragonKill', EventTime: 320, KillerName: 'Yo', DragonType: 'Fire' },
  { EventName: 'BaronKill', EventTime: 560, KillerName: 'Rival2' },
  { EventName: 'DragonKill', EventTime: 590, KillerName: 'Yo', DragonType: 'Elder' },
  { EventName: 'InhibKilled', EventTime: 590, KillerName: 'Yo', InhibKilled: 'Barracks_T2_R1' },
];
// The sample card: [name, champion, tier, division, league points, winrate, games, streak, new on champion]
const DEMO_ROWS = [
  ['Tú', 266, 'GOLD', 'II', 64, 54.2, 186, false, false],
  ['Aliado', 64, 'SILVER', 'I', 12, 51.3, 240, true, false],
  ['Aliado', 103, null, null, 0, null, 0, false, true],
  ['Aliado', 222, 'PLATINUM', 'IV', 38, 49.1, 114, false, false],
  ['Aliado', 412, 'EMERALD', 'III', 77, 52.8, 302, false, false],
  ['Rival1', 122, 'DIAMOND', 'II', 45, 55.6, 421, false, false],
  ['Rival2', 254, 'MASTER', null, 230, 50.4, 512, false, false],
  ['Rival3', 134, 'BRONZE', 'I', 90, 47.5, 80, false, true],
  ['Rival4', 51, 'IRON', 'III', 20, 44.0, 57, false, false],
  ['Rival5', 53, 'CHALLENGER', null, 1204, 58.9, 690, true, false],
];
const DEMO_MATCHUP = { championId: 266, opponentId: 122, position: 'TOP', games: 412, wins: 220, winrate: 53.4 };
const DEMO_COMPOSITION = {
  ally: {
    damage: { physical: 62, magic: 33, true: 5 },
    frontline: 4,
    cc: 3,
    engage: 4,
    poke: 1,
    scaling: 'medio',
    notes: ['Poco daño a distancia', 'Buen engage para pelear por objetivos'],
  },
  enemy: {
    damage: { physical: 28, magic: 66, true: 6 },
    frontline: 2,
    cc: 4,
    engage: 2,
    poke: 4,
    scaling: 'tardío',
    notes: ['Casi todo mágico: la armadura no ayuda'],
  },
};

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

const isFigure = (value) =>
  value !== null && value !== undefined && value !== '' && typeof value !== 'boolean' && Number.isFinite(Number(value));

const rateClass = (rate) => (rate >= 50 ? 'ok' : 'bad');

function renderLoadingCard(record) {
  const card = $('loading-card');
  if (!record || !teamsVisible) {
    card.hidden = true;
    // The pins may take the room back.
    arrange();
    return;
  }
  const matchup = isObject(record.matchup) ? record.matchup : null;
  // The record travels as JSON: the badges are a plain object keyed by
  // player id, read through own keys only.
  const badges = isObject(record.badges) ? record.badges : null;
  const rows = (list) => (Array.isArray(list) ? list.filter(isObject) : []);
  card.replaceChildren(
    ...[
      loadingHead(),
      matchup ? matchBlock(matchup) : null,
      teamBlock('ally', 'Tu equipo', 'ok', rows(record.allies), matchup ? String(matchup.championId) : null, badges),
      teamBlock('enemy', 'Rivales', 'bad', rows(record.enemies), matchup ? String(matchup.opponentId) : null, badges),
      compositionBlock(record.composition),
    ].filter(Boolean),
  );
  // The blocks the main window has not sent yet: it sends the badges, the
  // lane duel and the composition as they come, each with what came before.
  cardToCome = { badges: record.badges === undefined, matchup: record.matchup === undefined, composition: record.composition === undefined };
  card.hidden = false;
  keepRoom(card);
  arrange();
}

// Where the card stands: at the top, and centred unless the column and the
// minimap box stand in the way; then as near the middle as the free room
// beside, above or below them allows, kept from them by the column's gap.
// Its width is the one at which every name line holds its badges, else the
// one at which every name and rank shows whole, or the widest between the
// two that the room takes at the player's scale; never narrower than the
// card's first width. Its scale is the player's, lower only where no room
// takes the card at that scale: then the largest scale that fits.
// The card is placed once each time it is shown, with room kept for the
// blocks still to come, and keeps that place, width and scale while its
// data arrives: a card that grows, moves or shrinks while the player reads
// it cannot be read.
const CARD_WIDTH = 680;
const CARD_MAX_WIDTH = 1280;
const CARD_TOP = 0.04;
// A premade badge as wide as they come, for the room of those to come.
const WIDE_BADGE = { color: 0, label: groupLabel(5), title: '' };
let cardToCome = {};
let cardPlacedFor = null;
// The heights the card was placed with: the lane duel's room (0 where none
// was to come) and each row's, kept until the card goes.
let cardRoom = null;

function placeCard() {
  const card = $('loading-card');
  if (card.hidden) {
    cardPlacedFor = null;
    cardRoom = null;
    return;
  }
  const W = window.innerWidth;
  const H = window.innerHeight;
  const scale = inRange(settings.scale, LOOK_RANGES.scale, DEFAULTS.scale);
  const a = $('side').getBoundingClientRect();
  const b = $('minimap').getBoundingClientRect();
  const block = {
    left: Math.min(a.left, b.left),
    top: Math.min(a.top, b.top),
    right: Math.max(a.right, b.right),
    bottom: Math.max(a.bottom, b.bottom),
  };
  // A column that grows and shrinks beside the card (a deaths line, a buff
  // row) moves it only once it would reach under it: a card that jumps
  // between two places every few seconds cannot be read. A card that came
  // out taller than its room moves too, rather than leave the window.
  const key = JSON.stringify([W, H, scale]);
  if (key === cardPlacedFor) {
    const now = card.getBoundingClientRect();
    if (!crosses(now, block) && now.bottom <= H) return;
  }
  cardPlacedFor = key;
  releaseRoom(card);
  const gap = COLUMN_GAP;
  const top = CARD_TOP * H;
  const regions = [
    { left: gap, right: W - gap, top, bottom: Math.min(H - gap, block.top - gap) },
    { left: gap, right: Math.min(W - gap, block.left - gap), top, bottom: H - gap },
    { left: Math.max(gap, block.right + gap), right: W - gap, top, bottom: H - gap },
    { left: gap, right: W - gap, top: Math.max(top, block.bottom + gap), bottom: H - gap },
  ].filter((r) => r.right > r.left && r.bottom > r.top);
  const best = withRoomToCome(card, () => {
    setStyle(card, 'width', `${CARD_WIDTH}px`);
    const need = cardNeeds(card);
    const narrow = Math.min(CARD_MAX_WIDTH, CARD_WIDTH + 2 * need.whole);
    const wide = Math.min(CARD_MAX_WIDTH, Math.max(narrow, CARD_WIDTH + 2 * need.line));
    const heights = new Map();
    const heightAt = (width) => {
      if (!heights.has(width)) {
        setStyle(card, 'width', `${width}px`);
        heights.set(width, card.offsetHeight);
      }
      return heights.get(width);
    };
    // The first region that takes the card at the largest scale: the one
    // above the column first, so that the card stays centred when it can.
    // In a low region a wide card of fewer lines may take a larger scale.
    let found = null;
    for (const r of regions) {
      const room = [r.right - r.left, r.bottom - r.top];
      for (const width of new Set([Math.floor(Math.min(wide, Math.max(narrow, room[0] / scale))), narrow, wide])) {
        const s = Math.min(scale, room[0] / width, room[1] / heightAt(width));
        if (!found || s > found.s + 0.001) found = { s, width, r };
      }
    }
    return found ?? { s: scale, width: CARD_WIDTH, r: { left: 0, right: W, top } };
  });
  setStyle(card, 'width', `${best.width}px`);
  const half = (best.width * best.s) / 2;
  setStyle(card, 'left', `${Math.max(best.r.left + half, Math.min(W / 2, best.r.right - half))}px`);
  setStyle(card, 'top', `${best.r.top}px`);
  setStyle(card, '--card-scale', String(best.s));
  cardRoom = withRoomToCome(card, () => ({
    duel: heightOf(card.querySelector(':scope > .lmatch')),
    rows: [...card.querySelectorAll('.lrow')].map(heightOf),
  }));
  keepRoom(card);
}

// A box's height in the card's own pixels, before its scale.
const heightOf = (node) => (node ? parseFloat(getComputedStyle(node).height) || 0 : 0);

// Once a row is shown it stays where it is until the card goes: the lane
// duel's room stays above the teams, even where the duel never comes, and
// no row gets shorter than it was placed with, when the badges come
// narrower than the room kept for them or not at all.
function keepRoom(card) {
  if (!cardRoom || card.hidden) return;
  const duel = card.querySelector(':scope > .lmatch');
  if (duel) setStyle(duel, 'min-height', `${cardRoom.duel}px`);
  else if (cardRoom.duel > 0) {
    const room = el('div', 'lroom');
    room.setAttribute('aria-hidden', 'true');
    setStyle(room, 'height', `${cardRoom.duel}px`);
    card.insertBefore(room, card.querySelector(':scope > .lteam'));
  }
  card.querySelectorAll('.lrow').forEach((row, i) => {
    if (cardRoom.rows[i]) setStyle(row, 'min-height', `${cardRoom.rows[i]}px`);
  });
}

// The card as its content alone lays it out, to be placed again.
function releaseRoom(card) {
  for (const room of card.querySelectorAll(':scope > .lroom')) room.remove();
  for (const node of card.querySelectorAll(':scope > .lmatch, .lrow')) setStyle(node, 'min-height', '');
}

// Runs `measure` on the card with the blocks still to come in their place:
// the demo's lane duel and composition, and a wide premade badge on every
// row. They are taken away again before the engine draws.
function withRoomToCome(card, measure) {
  const extra = [];
  const add = (parent, node, before = null) => {
    if (!node) return;
    parent.insertBefore(node, before);
    extra.push(node);
  };
  if (cardToCome.matchup) add(card, matchBlock(DEMO_MATCHUP), card.querySelector(':scope > .lteam'));
  if (cardToCome.composition) {
    add(card, compositionBlock({ ally: compositionView(DEMO_COMPOSITION.ally), enemy: compositionView(DEMO_COMPOSITION.enemy) }));
  }
  if (cardToCome.badges) for (const top of card.querySelectorAll('.lname-top')) add(top, groupBadge(WIDE_BADGE));
  try {
    return measure();
  } finally {
    for (const node of extra) node.remove();
  }
}

const crosses = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// How much wider each team's column must get, at the card's present width,
// for every name and rank to show whole (`whole`) and for every name to
// hold its badges on its line too (`line`), in whole pixels.
function cardNeeds(card) {
  let whole = 0;
  let line = 0;
  for (const top of card.querySelectorAll('.lname-top')) {
    const name = top.querySelector('b');
    const rank = top.parentElement.querySelector(':scope > .hint');
    const gap = parseFloat(getComputedStyle(top).columnGap) || 0;
    let length = name ? name.scrollWidth : 0;
    for (const part of top.children) if (part !== name) length += gap + part.offsetWidth;
    const rankNeed = rank ? rank.scrollWidth - rank.clientWidth : 0;
    whole = Math.max(whole, (name ? name.scrollWidth : 0) - top.clientWidth, rankNeed);
    line = Math.max(line, length - top.clientWidth, rankNeed);
  }
  // A pixel more for the widths that the engine rounds.
  return { whole: whole > 0 ? Math.ceil(whole) + 1 : 0, line: line > 0 ? Math.ceil(line) + 1 : 0 };
}

function loadingHead() {
  const key = settings.hotkeys ? settings.hotkeys.loading : '';
  return el(
    'div',
    'lhead',
    el('span', 'gem sm'),
    el('b', 'gold', 'Pantalla de carga'),
    typeof key === 'string' && key !== '' ? el('span', 'hint', `${key} la oculta`) : null,
  );
}

// A composition that cannot be laid out costs the card only this block.
function compositionBlock(composition) {
  try {
    return compositionNode(composition);
  } catch (error) {
    console.warn('Composición sin mostrar:', error);
    return null;
  }
}

function face(championKey, cls) {
  const champion = championKey === null || championKey === undefined ? null : champByKey.get(String(championKey));
  const src = img && champion && champion.id ? img.champion(champion.id, 32) : null;
  return src ? picture(src, cls, String(champion.name ?? '')) : el('span', `${cls} blank`);
}

function matchBlock(matchup) {
  const opponent = champByKey.get(String(matchup.opponentId));
  // Until the static data comes (the card is drawn again then) or for a
  // champion it lacks, the rival goes unnamed rather than by its key.
  const name = opponent && opponent.name !== undefined && opponent.name !== null ? opponent.name : 'su rival';
  const lane = typeof matchup.position === 'string' && Object.hasOwn(LANE_NAMES, matchup.position) ? LANE_NAMES[matchup.position] : '';
  const games = isFigure(matchup.games) ? Number(matchup.games) : 0;
  const known = games > 0 && isFigure(matchup.winrate);
  return el(
    'div',
    'lmatch',
    el('div', 'lmatch-faces', face(matchup.championId, 'mface'), el('span', 'vs', 'VS'), face(matchup.opponentId, 'mface')),
    el(
      'div',
      'lmatch-text',
      el('span', 'hint', `Tu línea${lane ? ` · ${lane}` : ''} contra ${name}`),
      known
        ? el(
            'div',
            null,
            el('b', `lmatch-wr ${rateClass(Number(matchup.winrate))}`, rateText(matchup.winrate)),
            el('span', 'hint', ` en ${countText(games)} partidas`),
          )
        : el('span', 'muted', 'Sin datos del duelo'),
    ),
  );
}

function teamBlock(side, label, tone, rows, laneKey, badges) {
  return el(
    'div',
    `lteam ${side}`,
    el('div', `team-label ${tone}`, label),
    rows.map((row) => playerRow(row, laneKey !== null && String(row.championId) === laneKey, badges)),
  );
}

function playerRow(row, lane, badges) {
  const tier = typeof row.tier === 'string' && Object.hasOwn(TIERS, row.tier) ? row.tier.toLowerCase() : 'none';
  const rank = String(row.rank ?? '');
  const emblem = el('span', `emblem emb-${tier}`, el('span', 'emblem-txt', row.division ?? (row.tier ? '✦' : '–')));
  emblem.title = rank;
  const badge = badges && typeof row.puuid === 'string' && Object.hasOwn(badges, row.puuid) && isObject(badges[row.puuid]) ? badges[row.puuid] : null;
  return el(
    'div',
    ['lrow', row.me === true ? 'me' : null, lane ? 'lane' : null].filter(Boolean).join(' '),
    face(row.championId, 'lface'),
    emblem,
    el(
      'div',
      'lname',
      el(
        'div',
        'lname-top',
        el('b', null, String(row.name ?? '')),
        row.streak ? el('span', 'tag tag-streak', 'racha') : null,
        row.newOnChamp ? el('span', 'tag tag-new', 'nuevo') : null,
        groupBadge(badge),
      ),
      el('span', 'hint', rank),
    ),
    wrBlock(row),
  );
}

function wrBlock(row) {
  const rate = isFigure(row.winrate) ? Number(row.winrate) : null;
  const games = isFigure(row.games) ? Number(row.games) : 0;
  const wrbar = el('span', 'wrbar');
  wrbar.setAttribute('aria-hidden', 'true');
  if (rate !== null) {
    const fill = el('i', rate >= 50 ? 'up' : 'down');
    fill.style.transform = `scaleX(${Math.min(100, Math.max(0, rate)) / 100})`;
    wrbar.append(fill);
  }
  return el(
    'div',
    'lwr',
    el(
      'div',
      'lwr-top',
      rate === null ? el('span', 'muted', '—') : el('b', rateClass(rate), rateText(rate)),
      games > 0 ? el('span', 'hint', ` ${unitText(countText(games), 'p.')}`) : null,
    ),
    wrbar,
  );
}

function onDemo() {
  demoFrom = demoFrom === null ? Date.now() : null;
  teams = demoFrom !== null ? demoTeams() : null;
  teamsVisible = teams !== null;
  // The demo's card stays until the shortcut hides it.
  teamsAutoHidden = true;
  renderLoadingCard(teams);
  marks.clear();
  forgetMarks();
  alerted.clear();
  lastTime = 0;
  demoSeeded = false;
}

function demoData() {
  const since = (Date.now() - demoFrom) / 1000;
  const t = DEMO_START + (((since % DEMO_LOOP) + DEMO_LOOP) % DEMO_LOOP);
  const c = (t - DEMO_START) % DEMO_DEATH_CYCLE;
  const allPlayers = DEMO_PLAYERS.map(([name, team, position, championName, id, level, cs, items]) => {
    const player = {
      // The Riot ID is what finds the player's own entry (and the killers).
      riotId: `${name}#LAN`,
      riotIdGameName: name,
      summonerName: `${name}#LAN`,
      team,
      position,
      championName,
      level,
      isDead: false,
      respawnTimer: 0,
      scores: { creepScore: cs === null ? Math.round((t / 60) * 6.2) : cs },
      items: items.map((itemID) => ({ itemID, count: 1 })),
    };
    if (name === 'Yo' || team === 'CHAOS') player.rawChampionName = `game_character_displayname_${id}`;
    if (Object.hasOwn(DEMO_DEATHS, name)) {
      const [from, until] = DEMO_DEATHS[name];
      if (c >= from && c < until) {
        player.isDead = true;
        player.respawnTimer = until - c;
      }
    }
    return player;
  });
  return {
    activePlayer: { riotId: 'Yo#LAN', summonerName: 'Yo#LAN' },
    allPlayers,
    events: { Events: DEMO_EVENTS.map((event) => ({ ...event })) },
    gameData: { gameTime: t, gameMode: 'DEMO', mapNumber: 11 },
  };
}

function seedDemo(t) {
  marks.set('camp:blueBlue', { until: t + 200, total: CAMPS.blueBlue.respawn });
  marks.set('camp:scuttleBot', { until: t + 75, total: CAMPS.scuttleBot.respawn });
}

function demoTeams() {
  const rows = DEMO_ROWS.map(([name, championId, tier, division, lp, winrate, games, streak, newOnChamp], n) => ({
    puuid: `demo-${n}`,
    name,
    championId,
    me: n === 0,
    rank: tier ? rankLabel({ tier, rank: division, lp }) : rankLabel(null),
    tier,
    division,
    winrate,
    games,
    streak,
    newOnChamp,
  }));
  const badges = premadeBadges({ groups: [{ team: 100, puuids: ['demo-0', 'demo-1'], gamesTogether: 7 }] });
  return {
    allies: rows.slice(0, 5),
    enemies: rows.slice(5),
    matchup: { ...DEMO_MATCHUP },
    myRole: 'TOP',
    badges: Object.fromEntries(badges),
    composition: { ally: compositionView(DEMO_COMPOSITION.ally), enemy: compositionView(DEMO_COMPOSITION.enemy) },
  };
}

// ---- Marks kept across a reload ----

// A crash of the web process reloads the page in the middle of a game. The
// camp marks live in the window's session storage too (gone with the
// program), with the game time they were saved at; a reloaded page takes
// them back and the poll's new-game rule applies as before: a clock below
// that time is another game and drops them. Demo marks are never kept.
const MARKS_KEY = 'overlay:marks';

const sessionStore = () => webStorage('sessionStorage');

function saveMarks(at) {
  const store = sessionStore();
  if (!store || demoFrom !== null) return;
  try {
    if (marks.size === 0) store.removeItem(MARKS_KEY);
    else store.setItem(MARKS_KEY, JSON.stringify({ at, marks: [...marks] }));
  } catch {
    // Full or denied: the marks stay in this page's memory.
  }
}

function forgetMarks() {
  try {
    sessionStore()?.removeItem(MARKS_KEY);
  } catch {
    // Nothing kept.
  }
}

const isTime = (n) => typeof n === 'number' && Number.isFinite(n);

function restoreMarks() {
  let saved = null;
  try {
    saved = JSON.parse(sessionStore()?.getItem(MARKS_KEY) ?? 'null');
  } catch {
    saved = null;
  }
  if (saved === null || typeof saved !== 'object' || !isTime(saved.at) || !Array.isArray(saved.marks)) return;
  for (const entry of saved.marks) {
    const [key, mark] = Array.isArray(entry) ? entry : [];
    const camp = typeof key === 'string' ? /^camp:(\w+)$/.exec(key) : null;
    if (!camp || !Object.hasOwn(CAMPS, camp[1]) || mark === null || typeof mark !== 'object') continue;
    if (isTime(mark.until) && isTime(mark.total) && mark.total > 0) marks.set(key, { until: mark.until, total: mark.total });
  }
  if (marks.size > 0) lastTime = saved.at;
}

// ---- Start-up ----

async function start() {
  restoreMarks();
  $('minimap').addEventListener('pointerdown', (event) => startDrag(event, false));
  $('handle').addEventListener('pointerdown', (event) => startDrag(event, true));
  $('minimap').addEventListener('wheel', onWheel, { passive: false });
  $('minimap').addEventListener('lostpointercapture', onPointerEnd);
  $('handle').addEventListener('lostpointercapture', onPointerEnd);
  window.addEventListener('pointermove', moveDrag);
  window.addEventListener('pointerup', onPointerEnd);
  window.addEventListener('pointercancel', onPointerEnd);
  window.addEventListener('resize', place);
  // The ways out of the clickable mode that the player can always reach.
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') leaveInteractive();
  });
  $('calib-done').addEventListener('click', leaveInteractive);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') leaveInteractive();
    else placeUnread = true;
  });

  // Each listener and the first switch are tried on their own: whatever
  // fails, the page still fits itself and polls the game.
  const steps = [
    () => shell.event.listen('hotkey', onHotkey),
    () => shell.event.listen('overlay:demo', onDemo),
    () => shell.event.listen('loading', onLoading),
    () =>
      shell.event.listen('settings', () => {
        onSettings().catch((error) => console.warn('Ajustes:', error));
      }),
    applyLook,
    () => setInteractive(false),
  ];
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      console.warn('Overlay al arrancar:', error);
    }
  }
  loadImages();
  fitLoop();
  pollLoop();
}

start().catch((error) => console.warn('Overlay:', error));
