// The overlay's layout with real-length texts at the screen sizes players
// have, measured where the engine drew it: the loading card keeps names,
// badges, winrates and games readable; the card, the column and the
// minimap box never cover one another; every pin stays inside the window,
// clear of the column, the card and the other pins, as near its point as
// the free room allows and never far from it; the card holds still while
// its data arrives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageRig, panelRoutes } from './support/pages.js';
import { liveGame, openOverlay, seconds } from './support/overlay.js';
import { pinFonts, saveShot } from './support/look.js';
import {
  EVERY_CAMP_MARKED,
  EVERY_PIN_AT,
  EVERY_PIN_EVENTS,
  EVERY_PIN_NAMES,
  EVERY_PIN_PLAYERS,
  LONG_STATIC,
  longLobby,
} from './support/long-text.js';

const rig = usePageRig();

// The sections shown: the pins and the camps alone.
const SHORT_COLUMN = { pins: true, camps: true, deaths: false, buffs: false, benchmarks: false };

// Each state: the game window, the player's settings, the display's scale,
// a calibrated box where one is stored, whether the card has the room
// above the column to stand in the middle, and whether the chips have the
// room for their full size.
const CASES = [
  { name: '1280x720', rect: [0, 0, 1280, 720] },
  { name: '1280x720-scale-1.3', rect: [0, 0, 1280, 720], settings: { scale: 1.3 } },
  { name: '1280x720-scale-1.6', rect: [0, 0, 1280, 720], settings: { scale: 1.6 } },
  { name: '1280x720-compact', rect: [0, 0, 1280, 720], settings: { overlayCompact: true } },
  { name: '1280x1024', rect: [0, 0, 1280, 1024], centred: true, roomy: true },
  { name: '1280x1024-scale-1.6', rect: [0, 0, 1280, 1024], settings: { scale: 1.6 }, centred: true },
  { name: '1600x900-scale-1.6', rect: [0, 0, 1600, 900], settings: { scale: 1.6 } },
  { name: '1600x900-scale-1.6-compact', rect: [0, 0, 1600, 900], settings: { scale: 1.6, overlayCompact: true } },
  { name: '1600x900-display-1.6', rect: [0, 0, 1600, 900], factor: 1.6 },
  { name: '1920x1080', rect: [0, 0, 1920, 1080], centred: true, roomy: true },
  { name: '1920x1080-scale-1.6', rect: [0, 0, 1920, 1080], settings: { scale: 1.6 } },
  { name: '1920x1080-compact', rect: [0, 0, 1920, 1080], settings: { overlayCompact: true }, centred: true },
  // A box calibrated past the window's bottom edge, as a stored box may be.
  { name: '1920x1080-box-past-bottom', rect: [0, 0, 1920, 1080], box: { x: 0.84, y: 0.78, s: 0.27 } },
  { name: '2560x1440', rect: [0, 0, 2560, 1440], centred: true, roomy: true },
  { name: '3440x1440', rect: [0, 0, 3440, 1440], centred: true, roomy: true },
  { name: '3440x1440-scale-1.6', rect: [0, 0, 3440, 1440], settings: { scale: 1.6 }, centred: true },
  // A column of the clock alone: the card stands right above the minimap,
  // where the pins would spread.
  { name: '1920x1080-scale-1.6-box-at-top-short-column', rect: [0, 0, 1920, 1080], settings: { scale: 1.6, show: SHORT_COLUMN }, box: { x: 0.45, y: 0.01, s: 0.27 }, cardByPins: true },
];

// What the engine laid out for one state: the window, the card with each
// row's parts, the column, the minimap box and each pin where it was drawn
// and where its point alone would put it.
function measure() {
  const box = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  };
  const card = document.getElementById('loading-card');
  // The characters of a name that show: those whole inside the box, less
  // the room its ellipsis takes.
  const visibleChars = (b) => {
    const text = b.firstChild;
    if (b.scrollWidth <= b.clientWidth) return text.length;
    const r = b.getBoundingClientRect();
    const k = r.width / b.offsetWidth;
    const g = document.createElement('canvas').getContext('2d');
    g.font = getComputedStyle(b).font;
    const end = r.left + (b.clientWidth - g.measureText('…').width) * k;
    const range = document.createRange();
    let n = 0;
    while (n < text.length) {
      range.setStart(text, 0);
      range.setEnd(text, n + 1);
      if (range.getBoundingClientRect().right > end + 0.5) break;
      n += 1;
    }
    return n;
  };
  const rows = card.hidden
    ? []
    : [...card.querySelectorAll('.lrow')].map((row) => {
        const b = row.querySelector('.lname-top > b');
        const lwr = row.querySelector('.lwr');
        return {
          name: b.textContent,
          visible: visibleChars(b),
          tags: [...row.querySelectorAll('.lname-top > .tag')].map((t) => [t.textContent, t.scrollWidth <= t.clientWidth]),
          winrate: row.querySelector('.lwr-top').textContent,
          winrateWhole: lwr.scrollWidth <= lwr.clientWidth && [...lwr.querySelectorAll('.lwr-top > *')].every((p) => p.getBoundingClientRect().right <= lwr.getBoundingClientRect().right + 0.5),
          box: box(row),
        };
      });
  return {
    window: [innerWidth, innerHeight],
    card: card.hidden ? null : box(card),
    rows,
    column: box(document.getElementById('side')),
    minimap: box(document.getElementById('minimap')),
    pins: [...document.querySelectorAll('#pins .pin')].map((p) => {
      const drawn = box(p);
      // The engine writes a nudge of no height as its width alone.
      const [dx = 0, dy = 0] = (p.style.translate || '0px 0px').split(' ').map((v) => parseFloat(v) || 0);
      // The pin's point is the centre of its box before the nudge.
      const x = (drawn.left + drawn.right) / 2 - dx;
      const y = (drawn.top + drawn.bottom) / 2 - dy;
      const chips = [...p.querySelectorAll('.obj')].map((chip) => {
        const r = box(chip);
        const time = box(chip.querySelector('.obj-time'));
        return {
          box: r,
          time,
          labelled: chip.querySelector('.obj-name').getBoundingClientRect().width > 0,
          // How far the chip stands from its point: 0 where it covers it.
          far: Math.hypot(Math.max(r.left - x, 0, x - r.right), Math.max(r.top - y, 0, y - r.bottom)),
        };
      });
      return {
        names: [...p.querySelectorAll('.obj-name')].map((n) => n.textContent).join('+'),
        box: drawn,
        natural: { left: drawn.left - dx, top: drawn.top - dy, right: drawn.right - dx, bottom: drawn.bottom - dy },
        chips,
      };
    }),
  };
}

// Each state is opened and measured once, for every test that reads it.
const laid = new Map();

function layoutOf(c) {
  if (!laid.has(c.name)) laid.set(c.name, openAndMeasure(c));
  return laid.get(c.name);
}

async function openAndMeasure(c) {
  const storage = {
    settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, alertSeconds: 0, ...(c.settings || {}) },
  };
  if (c.box) storage[`minimap:${c.rect[2]}x${c.rect[3]}`] = c.box;
  const factor = c.factor ?? 1;
  const page = await openOverlay(rig, {
    storage,
    init: EVERY_CAMP_MARKED,
    windows: { overlay: { scaleFactor: factor } },
    monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: c.rect[2], height: c.rect[3] }, scaleFactor: factor },
    game: liveGame({ active: { riotId: EVERY_PIN_PLAYERS[0].riotId }, players: EVERY_PIN_PLAYERS, events: EVERY_PIN_EVENTS, start: EVERY_PIN_AT }),
    host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => c.rect },
  });
  try {
    await pinFonts(page.page);
    // The card of the lobby, hidden by the game clock and called back by
    // its shortcut, over a game with every chip.
    await page.emit('loading', longLobby());
    await seconds(page, 1);
    if (await page.page.evaluate(() => document.getElementById('loading-card').hidden)) await page.emit('hotkey', 'loading');
    await seconds(page, 1);
    const layout = await page.page.evaluate(measure);
    layout.errors = page.page.rigErrors;
    await saveShot(page.page, `overlay-layout-${c.name}`);
    return layout;
  } finally {
    await rig.close(page);
  }
}

const area = (r) => Math.max(0, r.right - r.left) * Math.max(0, r.bottom - r.top);
const overlap = (a, b) =>
  area({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
const inside = (r, [w, h]) => r.left >= -0.5 && r.top >= -0.5 && r.right <= w + 0.5 && r.bottom <= h + 0.5;
const show = (r) => (r ? [r.left, r.top, r.right, r.bottom].map(Math.round).join(',') : 'none');

test('the loading card with ten 16-character names of three badges each: every name whole or 12 characters, every badge its word, winrates and games whole', async () => {
  for (const c of CASES) {
    const layout = await layoutOf(c);
    assert.deepEqual(layout.errors, [], c.name);
    assert.ok(layout.card, `${c.name}: the card shows`);
    assert.ok(inside(layout.card, layout.window), `${c.name}: card ${show(layout.card)} in ${layout.window}`);
    assert.equal(layout.rows.length, 10, c.name);
    for (const row of layout.rows) {
      const what = `${c.name}: ${row.name}`;
      assert.ok(row.visible >= Math.min(12, [...row.name].length), `${what} shows ${row.visible} characters`);
      assert.equal(row.tags.length, 3, what);
      for (const [text, whole] of row.tags) assert.ok(whole, `${what}: badge ${text} is cut`);
      assert.ok(row.winrateWhole, `${what}: ${row.winrate} is cut`);
      assert.match(row.winrate, /^\d+(\.\d)?\s%\s\d{1,3}(,\d{3})?\sp\.$/, what);
      assert.ok(inside(row.box, [layout.card.right, layout.card.bottom]) && row.box.left >= layout.card.left && row.box.top >= layout.card.top, `${what}: row ${show(row.box)} passes the card ${show(layout.card)}`);
    }
  }
});

test('the loading card, the column and the minimap box never cover one another, from 1280×720 up and at scales 1 to 1.6', async () => {
  for (const c of CASES) {
    const layout = await layoutOf(c);
    assert.ok(layout.card, c.name);
    assert.equal(overlap(layout.card, layout.column), 0, `${c.name}: card ${show(layout.card)} over column ${show(layout.column)}`);
    assert.equal(overlap(layout.card, layout.minimap), 0, `${c.name}: card ${show(layout.card)} over the minimap ${show(layout.minimap)}`);
    assert.equal(overlap(layout.column, layout.minimap), 0, `${c.name}: column ${show(layout.column)} over the minimap ${show(layout.minimap)}`);
    if (c.centred) assert.ok(Math.abs(layout.card.left + layout.card.right - layout.window[0]) < 2, `${c.name}: card ${show(layout.card)} off the middle`);
  }
});

// Pins keep this far from one another, from the column and from the card.
const PIN_GAP = 2;

// The nearest spot to `pin`'s own point, at least `slack` pixels nearer
// than where it was drawn, where it lies inside the window and keeps the
// gap to all of `taken`; null when there is none. Searched pixel by pixel.
function nearerFreeSpot(pin, taken, [W, H], slack) {
  const { natural, box } = pin;
  const w = natural.right - natural.left;
  const h = natural.bottom - natural.top;
  const reach = Math.hypot(box.left - natural.left, box.top - natural.top) - slack;
  if (reach <= 0) return null;
  const n = Math.ceil(reach);
  for (let dy = -n; dy <= n; dy++) {
    for (let dx = -n; dx <= n; dx++) {
      if (dx * dx + dy * dy >= reach * reach) continue;
      const spot = { left: natural.left + dx, top: natural.top + dy, right: natural.right + dx, bottom: natural.bottom + dy };
      if (spot.left < 0 || spot.top < 0 || spot.left + w > W || spot.top + h > H) continue;
      if (taken.some((t) => overlap(spot, { left: t.left - PIN_GAP, top: t.top - PIN_GAP, right: t.right + PIN_GAP, bottom: t.bottom + PIN_GAP }) > 0)) continue;
      return [Math.round(spot.left), Math.round(spot.top)];
    }
  }
  return null;
}

test('every objective and camp chip at once: each pin inside the window, never under the column, the card or another pin, and at the nearest free spot', async () => {
  for (const c of CASES) {
    const layout = await layoutOf(c);
    assert.deepEqual(layout.pins.map((p) => p.names), EVERY_PIN_NAMES, c.name);
    const fixed = [layout.column, layout.card].filter(Boolean);
    layout.pins.forEach((pin, i) => {
      const what = `${c.name}: pin ${i} ${pin.names} at ${show(pin.box)}`;
      assert.ok(inside(pin.box, layout.window), `${what} passes the window ${layout.window}`);
      assert.equal(overlap(pin.box, layout.column), 0, `${what} under the column ${show(layout.column)}`);
      if (layout.card) assert.equal(overlap(pin.box, layout.card), 0, `${what} under the card ${show(layout.card)}`);
      for (const other of layout.pins.slice(0, i)) assert.equal(overlap(pin.box, other.box), 0, `${what} over ${other.names} at ${show(other.box)}`);
      // The pins are placed in order, each clear of those before it: no
      // free spot of its own may lie nearer its point (whole pixels allow
      // one or two).
      const nearer = nearerFreeSpot(pin, [...fixed, ...layout.pins.slice(0, i).map((p) => p.box)], layout.window, 2);
      assert.equal(nearer, null, `${what}, from ${show(pin.natural)}: a free spot lies nearer`);
    });
  }
});

test('the card keeps its place while the column grows and shrinks beside it, and moves only when the column would reach under it', async () => {
  // The demo's column changes its height as its rivals die and come back.
  const page = await openOverlay(rig, {
    storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin } },
    monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: 1280, height: 1024 }, scaleFactor: 1 },
    host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => [0, 0, 1280, 1024] },
  });
  await pinFonts(page.page);
  await page.emit('overlay:demo');
  await seconds(page, 1);
  await page.emit('loading', longLobby());
  const seen = [];
  for (let s = 0; s < 62; s++) {
    await seconds(page, 1);
    seen.push(
      await page.page.evaluate(() => {
        const box = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        return { card: box(document.getElementById('loading-card')), column: box(document.getElementById('side')) };
      }),
    );
  }
  await rig.close(page);
  assert.ok(new Set(seen.map((s) => s.column.top)).size > 1, 'the column changes its height');
  seen.forEach(({ card, column }, i) => {
    assert.equal(overlap(card, column), 0, `second ${i}: card ${show(card)} over column ${show(column)}`);
    if (i === 0 || show(card) === show(seen[i - 1].card)) return;
    assert.ok(overlap(seen[i - 1].card, column) > 0, `second ${i}: the card moved from ${show(seen[i - 1].card)} to ${show(card)} though the column ${show(column)} left it room`);
  });
});

// About three chips' heights at the player's scale.
const REACH = 80;

test('every objective and camp chip at once: each chip within three chips\' heights of its point, in a smaller form only where the room runs out', async () => {
  const states = [];
  for (const c of CASES) {
    const layout = await layoutOf(c);
    const chips = layout.pins.flatMap((pin) => pin.chips.map((chip) => ({ ...chip, pin: pin.names })));
    const labelled = chips.filter((chip) => chip.labelled).length;
    states.push({ c, chips, labelled });
    console.log(`${c.name}: farthest chip ${Math.max(...chips.map((chip) => chip.far)).toFixed(1)} px, ${labelled} of ${chips.length} labelled`);
  }
  for (const { c, chips, labelled } of states) {
    const scale = c.settings?.scale ?? 1;
    assert.equal(chips.length, 19, c.name);
    for (const chip of chips) assert.ok(chip.far <= REACH * scale + 1, `${c.name}: a ${chip.pin} chip at ${show(chip.box)} stands ${Math.round(chip.far)} px from its point`);
    // The labels go only where the chips at full size find no room.
    if (c.roomy) assert.equal(labelled, 19, `${c.name}: labels dropped`);
  }
});

// The loading card as the main window sends it: the teams first, then the
// premade badges, then the lane duel, then the composition, each record
// holding what came before.
// In an ARAM game the lane duel comes as null.
function lobbyStages({ aram = false } = {}) {
  const full = longLobby();
  const teams = { allies: full.allies, enemies: full.enemies };
  const badged = { ...teams, badges: full.badges };
  const duel = { ...badged, myRole: full.myRole, matchup: aram ? null : full.matchup };
  return [
    ['teams', teams],
    ['badges', badged],
    ['lane duel', duel],
    ['composition', { ...duel, composition: full.composition }],
  ];
}

// The card's box on the page and the scale it is drawn at.
const cardNow = (page) =>
  page.page.evaluate(() => {
    const card = document.getElementById('loading-card');
    // Where the card rests once it has come in.
    for (const animation of card.getAnimations()) animation.finish();
    const r = card.getBoundingClientRect();
    const column = document.getElementById('side').getBoundingClientRect();
    return {
      hidden: card.hidden,
      box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
      scale: r.width / card.offsetWidth,
      // The rows whose badges wrap below the name.
      wrapped: [...card.querySelectorAll('.lname-top')].filter((top) => {
        const tops = [...top.children].map((e) => e.getBoundingClientRect().top);
        return Math.max(...tops) - Math.min(...tops) > top.firstElementChild.getBoundingClientRect().height / 2;
      }).length,
      column: { left: column.left, top: column.top, right: column.right, bottom: column.bottom },
      rows: [...card.querySelectorAll('.lrow')].map((row) => row.getBoundingClientRect().top),
    };
  });

// The players' sizes, and one where the game's column grows under the
// card's first place; `centred` where the room above the column holds the
// card, `wide` where it holds it on one line a row at the player's scale.
const STAGED = [
  { name: '1280x1024-scale-1.6', rect: [0, 0, 1280, 1024], settings: { scale: 1.6 }, centred: true },
  { name: '1280x720', rect: [0, 0, 1280, 720] },
  { name: '1600x900-scale-1.6', rect: [0, 0, 1600, 900], settings: { scale: 1.6 } },
  { name: '1920x1080', rect: [0, 0, 1920, 1080], centred: true, wide: true },
  { name: '2560x1440', rect: [0, 0, 2560, 1440], centred: true, wide: true },
  { name: '3440x1440', rect: [0, 0, 3440, 1440], centred: true, wide: true },
  // A display at scale 2: the window is 1280×720 of the page's pixels.
  { name: '2560x1440-display-2', rect: [0, 0, 2560, 1440], factor: 2 },
  // An ARAM game, whose lane duel never comes.
  { name: '1280x720-aram', rect: [0, 0, 1280, 720], aram: true },
  { name: '1920x1080-aram', rect: [0, 0, 1920, 1080], centred: true, wide: true, aram: true },
];

test('the loading card holds one place and one scale while its data arrives, and moves only when the game\'s column would reach under it', async () => {
  let moved = 0;
  for (const c of STAGED) {
    // The loading screen comes before the game answers: the column holds
    // the clock alone until the game starts, a second in.
    const game = liveGame({ active: { riotId: EVERY_PIN_PLAYERS[0].riotId }, players: EVERY_PIN_PLAYERS, start: 1 });
    game.failNext = Infinity;
    const factor = c.factor ?? 1;
    const page = await openOverlay(rig, {
      storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, ...(c.settings || {}) } },
      windows: { overlay: { scaleFactor: factor } },
      monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: c.rect[2], height: c.rect[3] }, scaleFactor: factor },
      game,
      host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => c.rect },
    });
    try {
      await pinFonts(page.page);
      await seconds(page, 1);
      const seen = [];
      for (const [stage, record] of lobbyStages(c)) {
        await page.emit('loading', record);
        seen.push({ stage, ...(await cardNow(page)) });
        await saveShot(page.page, `overlay-card-${c.name}-${stage.replace(' ', '-')}`);
      }
      game.failNext = 0;
      await seconds(page, 2);
      const started = { stage: 'game', ...(await cardNow(page)) };
      await saveShot(page.page, `overlay-card-${c.name}-game`);
      console.log(`${c.name}: ${[...seen, started].map((s) => `${s.stage} ${show(s.box)} ×${s.scale.toFixed(2)} rows ${s.rows.map(Math.round).join("/")}`).join('; ')}`);
      const [first] = seen;
      for (const s of seen) {
        assert.equal(s.hidden, false, `${c.name}: ${s.stage}`);
        assert.equal(show(s.box).split(',').slice(0, 3).join(), show(first.box).split(',').slice(0, 3).join(), `${c.name}: the card moved or changed its width at the ${s.stage}`);
        assert.ok(Math.abs(s.scale - first.scale) < 0.005, `${c.name}: its scale went from ${first.scale} to ${s.scale} at the ${s.stage}`);
        assert.ok(s.box.bottom <= c.rect[3] / factor, `${c.name}: the card at the ${s.stage} ${show(s.box)} leaves the window`);
        // Once a row is shown it stays where it is.
        assert.equal(s.rows.length, 10, `${c.name}: ${s.stage}`);
        const moved = s.rows.map((top, i) => top - first.rows[i]).filter((d) => Math.abs(d) > 0.5);
        assert.deepEqual(moved.map(Math.round), [], `${c.name}: rows moved at the ${s.stage}: tops ${first.rows.map(Math.round)} then ${s.rows.map(Math.round)}`);
      }
      const last = seen.at(-1);
      if (c.centred) assert.ok(Math.abs(first.box.left + first.box.right - c.rect[2] / factor) < 2, `${c.name}: card ${show(first.box)} off the middle`);
      if (c.wide) assert.equal(last.wrapped, 0, `${c.name}: badges below the name in ${last.wrapped} rows of the card ${show(last.box)}`);
      // The game's column grows under the card's place: the card moves
      // then, and only then, clear of it.
      assert.equal(started.hidden, false, c.name);
      assert.ok(started.column.top < last.column.top, `${c.name}: the column grew`);
      assert.equal(overlap(started.box, started.column), 0, `${c.name}: card ${show(started.box)} over the column ${show(started.column)}`);
      if (show(started.box) !== show(last.box)) {
        moved += 1;
        assert.ok(overlap(last.box, started.column) > 0, `${c.name}: the card moved from ${show(last.box)} to ${show(started.box)} though the column ${show(started.column)} left it room`);
      }
    } finally {
      await rig.close(page);
    }
  }
  assert.ok(moved > 0, 'at some size the column reaches under the card');
});

test('in the clickable mode no camp dot covers a chip\'s time, and every chip stays within its reach', async () => {
  for (const c of CASES.filter((k) => ['1280x720', '1600x900-scale-1.6', '1920x1080', '3440x1440'].includes(k.name))) {
    const scale = c.settings?.scale ?? 1;
    const page = await openOverlay(rig, {
      storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, alertSeconds: 0, ...(c.settings || {}) } },
      init: EVERY_CAMP_MARKED,
      // Shown, as in a game: a hidden overlay leaves the clickable mode.
      windows: { overlay: { visible: true } },
      monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: c.rect[2], height: c.rect[3] }, scaleFactor: 1 },
      game: liveGame({ active: { riotId: EVERY_PIN_PLAYERS[0].riotId }, players: EVERY_PIN_PLAYERS, events: EVERY_PIN_EVENTS, start: EVERY_PIN_AT }),
      host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => c.rect },
    });
    try {
      await pinFonts(page.page);
      await seconds(page, 1);
      await page.emit('hotkey', 'overlay:interactive');
      await page.idle();
      const layout = await page.page.evaluate(measure);
      const dots = await page.page.$$eval('#camps .camp-spot', (list) =>
        list.map((d) => {
          const r = d.getBoundingClientRect();
          return { title: d.title, box: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };
        }),
      );
      await saveShot(page.page, `overlay-layout-${c.name}-clickable`);
      assert.equal(dots.length, 8, c.name);
      for (const pin of layout.pins) {
        for (const chip of pin.chips) {
          assert.ok(chip.far <= REACH * scale + 1, `${c.name}: a ${pin.names} chip ${Math.round(chip.far)} px from its point`);
          for (const dot of dots) assert.equal(overlap(dot.box, chip.time), 0, `${c.name}: the ${dot.title} dot ${show(dot.box)} over a ${pin.names} time ${show(chip.time)}`);
        }
      }
    } finally {
      await rig.close(page);
    }
  }
});

// A card placed with room for what was still to come is placed again when
// more comes than that room holds, so that its foot stays in the window,
// and when the player's size setting changes while it shows.
test('the loading card is placed again when its foot would leave the window and when the size setting changes', async () => {
  const open = (rect, settings = {}) =>
    openOverlay(rig, {
      storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, ...settings } },
      monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: rect[2], height: rect[3] }, scaleFactor: 1 },
      host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => rect },
    });
  let page = await open([0, 0, 1280, 720]);
  try {
    await pinFonts(page.page);
    const [[, teams], , , [, full]] = lobbyStages();
    await page.emit('loading', teams);
    const first = await cardNow(page);
    // A composition of many more notes than the room kept for one.
    const many = (view) => ({ ...view, notes: Array.from({ length: 14 }, (_, i) => `Nota ${i + 1}: pelear por objetivos con ventaja`) });
    await page.emit('loading', { ...full, composition: { ally: many(full.composition.ally), enemy: many(full.composition.enemy) } });
    const tall = await cardNow(page);
    assert.ok(first.box.bottom <= 720, show(first.box));
    assert.ok(tall.box.bottom <= 720, `the card ${show(tall.box)} leaves the window, placed first at ${show(first.box)}`);
  } finally {
    await rig.close(page);
  }
  page = await open([0, 0, 1920, 1080], { scale: 1 });
  try {
    await pinFonts(page.page);
    // The teams alone: the room for the rest is kept, and placed again.
    await page.emit('loading', lobbyStages()[0][1]);
    const before = await cardNow(page);
    await page.page.evaluate(() => localStorage.setItem('settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('settings')), scale: 1.4 })));
    await page.emit('settings');
    await page.idle();
    const after = await cardNow(page);
    assert.ok(Math.abs(before.scale - 1) < 0.005, `drawn at ${before.scale}`);
    assert.ok(Math.abs(after.scale - 1.4) < 0.005, `the card at ${after.scale} after the size setting went to 1.4`);
    // Placed again as it would be placed afresh at that size.
    await page.emit('hotkey', 'loading');
    await page.emit('hotkey', 'loading');
    const fresh = await cardNow(page);
    assert.equal(show(after.box), show(fresh.box), 'the card placed again against the card shown afresh');
    assert.deepEqual(after.rows.map(Math.round), fresh.rows.map(Math.round), 'its rows placed again against those shown afresh');
  } finally {
    await rig.close(page);
  }
});

test('the pins make way for a card that comes over the minimap\'s neighbourhood, stay clear of it and by their points, and take their places back when it goes', async () => {
  const c = CASES.find((k) => k.cardByPins);
  const page = await openOverlay(rig, {
    storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, alertSeconds: 0, ...c.settings }, [`minimap:${c.rect[2]}x${c.rect[3]}`]: c.box },
    init: EVERY_CAMP_MARKED,
    monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: c.rect[2], height: c.rect[3] }, scaleFactor: 1 },
    game: liveGame({ active: { riotId: EVERY_PIN_PLAYERS[0].riotId }, players: EVERY_PIN_PLAYERS, events: EVERY_PIN_EVENTS, start: EVERY_PIN_AT }),
    host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => c.rect },
  });
  try {
    await pinFonts(page.page);
    await seconds(page, 1);
    const before = await page.page.evaluate(measure);
    assert.equal(before.card, null);
    // The game is past its first seconds: the card comes by its shortcut.
    await page.emit('loading', longLobby());
    if (await page.page.evaluate(() => document.getElementById('loading-card').hidden)) await page.emit('hotkey', 'loading');
    const shown = await page.page.evaluate(measure);
    await saveShot(page.page, 'overlay-layout-card-by-pins');
    assert.ok(shown.card, 'the card shows');
    // The card stands within the pins' reach of the minimap box, and some
    // pin drawn before it came lies where it now stands.
    assert.ok(shown.card.top - shown.minimap.bottom < REACH * c.settings.scale, `card ${show(shown.card)} far above the minimap ${show(shown.minimap)}`);
    assert.ok(before.pins.some((pin) => overlap(pin.box, shown.card) > 0), `no pin at ${before.pins.map((p) => show(p.box)).join(' ')} lies under the card ${show(shown.card)}`);
    for (const pin of shown.pins) {
      assert.equal(overlap(pin.box, shown.card), 0, `pin ${pin.names} at ${show(pin.box)} under the card ${show(shown.card)}`);
      for (const chip of pin.chips) assert.ok(chip.far <= REACH * c.settings.scale + 1, `a ${pin.names} chip ${Math.round(chip.far)} px from its point`);
    }
    await page.emit('hotkey', 'loading');
    const after = await page.page.evaluate(measure);
    assert.equal(after.card, null);
    assert.deepEqual(after.pins.map((p) => show(p.box)), before.pins.map((p) => show(p.box)), 'the pins back where they stood');
  } finally {
    await rig.close(page);
  }
});
