// Properties of the overlay's layout over generated states, drawn by the
// engine: any game window from 1024×600 up, a calibrated box anywhere on
// it, any look scale, compact or not, with or without the loading card, and
// every objective and camp chip at once. For each state: every pin inside
// the window, clear of the column and the card wherever its reach holds a
// spot that is, and clear of the pins before it unless the smallest form
// is in use; every chip within its reach of its point; the chips drawn at
// one of their forms at the player's scale, the largest form whose pins all
// find room kept; the card on screen, never over the column, and in the
// same place for the same state. What "finds room" means is searched here
// pixel by pixel, independently of the page's own search.
//
// The seed is fixed (TARVO_PROPERTY_SEED picks another, TARVO_PROPERTY_RUNS
// more states); a failure prints the seed and the smallest state found.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { usePageRig, panelRoutes } from './support/pages.js';
import { liveGame, openOverlay, seconds } from './support/overlay.js';
import { pinFonts } from './support/look.js';
import { EVERY_CAMP_MARKED, EVERY_PIN_AT, EVERY_PIN_EVENTS, EVERY_PIN_NAMES, EVERY_PIN_PLAYERS, LONG_STATIC, longLobby } from './support/long-text.js';

const rig = usePageRig();

const SEED = Number(process.env.TARVO_PROPERTY_SEED ?? 43);
const RUNS = Number(process.env.TARVO_PROPERTY_RUNS ?? 64);

// The chips' forms, largest first: full size and labelled, then without
// labels and touching, then smaller; each at the player's scale.
const FORMS = [
  { small: false, scale: 1, gap: 2 },
  { small: true, scale: 1, gap: 1 },
  { small: true, scale: 0.85, gap: 1 },
  { small: true, scale: 0.7, gap: 1 },
  { small: true, scale: 0.6, gap: 1 },
  { small: true, scale: 0.5, gap: 1 },
];
// How far a chip may stand from its point at scale 1.
const REACH = 80;
// Pins keep this far from the column and the card.
const FIXED_GAP = 2;

const ALL_SECTIONS = { pins: true, camps: true, deaths: true, buffs: true, benchmarks: true };
const SHORT_COLUMN = { pins: true, camps: true, deaths: false, buffs: false, benchmarks: false };

const stateArb = fc
  .record({
    width: fc.integer({ min: 1024, max: 3440 }),
    height: fc.integer({ min: 600, max: 1600 }),
    s: fc.integer({ min: 8, max: 40 }).map((n) => n / 100),
    // Where the box stands: fractions of the room the window leaves it,
    // past its edges as a stored box may be; often at the top middle,
    // under the loading card.
    place: fc.oneof(
      fc.record({ fx: fc.double({ min: -0.2, max: 1.2, noNaN: true }), fy: fc.double({ min: -0.2, max: 1.2, noNaN: true }) }),
      fc.record({ fx: fc.double({ min: 0.3, max: 0.7, noNaN: true }), fy: fc.double({ min: 0, max: 0.2, noNaN: true }) }),
    ),
    scale: fc.integer({ min: 70, max: 160 }).map((n) => n / 100),
    compact: fc.boolean(),
    card: fc.boolean(),
    short: fc.boolean(),
  })
  .map(({ place: { fx, fy }, ...c }) => {
    const side = (c.s * c.height) / c.width;
    return { ...c, box: { x: fx * Math.max(0, 1 - side), y: fy * (1 - c.s), s: c.s } };
  });

// States tried first: a box stored past the window's top edge at the
// largest scale, stepped down a few pixels at a time, so that the pins of
// two and three chips come into the window from every depth, up to their
// whole reach and past it.
const PAST_TOP = Array.from({ length: 24 }, (_, i) => [
  { width: 1920, height: 1080, s: 0.27, scale: 1.6, compact: false, card: false, short: true, box: { x: 0.45, y: -0.18 + i * 0.005, s: 0.27 } },
]);

// Small boxes in a small window's corner, where even the smallest chips
// cannot all keep apart and a pin's own point lies by the column.
const CROWDED = [
  [{ width: 1024, height: 600, s: 0.08, scale: 0.93, compact: false, card: true, short: false, box: { x: 0, y: 0, s: 0.08 } }],
  [{ width: 1025, height: 600, s: 0.08, scale: 1.09, compact: false, card: false, short: false, box: { x: 0, y: 0.893, s: 0.08 } }],
];

// What the engine laid out: the window, the column, the card, and each pin
// as drawn; then, for every form, each pin's box where its point alone puts
// it and how far its farthest chip stands from that point, measured with
// the layer switched to that form for the measure and put back at once.
function measure(forms) {
  const rect = (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  };
  const layer = document.getElementById('pins');
  const card = document.getElementById('loading-card');
  // Where the card rests once it has come in.
  for (const animation of card.getAnimations()) animation.finish();
  const pins = [...layer.querySelectorAll('.pin')];
  const settingsScale = Number(getComputedStyle(document.documentElement).getPropertyValue('--ui-scale'));
  const drawn = pins.map((p) => {
    const box = rect(p);
    const [dx = 0, dy = 0] = (p.style.translate || '0px 0px').split(' ').map((v) => parseFloat(v) || 0);
    const x = (box.left + box.right) / 2 - dx;
    const y = (box.top + box.bottom) / 2 - dy;
    return {
      box,
      ratio: (box.right - box.left) / parseFloat(getComputedStyle(p).width),
      chips: [...p.querySelectorAll('.obj')].map((chip) => {
        const r = rect(chip);
        return {
          labelled: chip.querySelector('.obj-name').getBoundingClientRect().width > 0,
          far: Math.hypot(Math.max(r.left - x, 0, x - r.right), Math.max(r.top - y, 0, y - r.bottom)),
        };
      }),
    };
  });
  const kept = { small: layer.classList.contains('small'), pinScale: layer.style.getPropertyValue('--pin-scale') };
  const translates = pins.map((p) => p.style.translate);
  const natural = forms.map((form) => {
    layer.classList.toggle('small', form.small);
    layer.style.setProperty('--pin-scale', String(settingsScale * form.scale));
    pins.forEach((p) => {
      p.style.translate = '';
    });
    return pins.map((p) => {
      const box = rect(p);
      const x = (box.left + box.right) / 2;
      const y = (box.top + box.bottom) / 2;
      const inner = Math.max(
        ...[...p.children].map((chip) => {
          const c = rect(chip);
          return Math.hypot(Math.max(c.left - x, 0, x - c.right), Math.max(c.top - y, 0, y - c.bottom));
        }),
      );
      return { box, inner };
    });
  });
  layer.classList.toggle('small', kept.small);
  if (kept.pinScale) layer.style.setProperty('--pin-scale', kept.pinScale);
  else layer.style.removeProperty('--pin-scale');
  pins.forEach((p, i) => {
    p.style.translate = translates[i];
  });
  return {
    window: [innerWidth, innerHeight],
    scale: settingsScale,
    small: kept.small,
    column: rect(document.getElementById('side')),
    card: card.hidden ? null : rect(card),
    pins: drawn,
    natural,
  };
}

const area = (r) => Math.max(0, r.right - r.left) * Math.max(0, r.bottom - r.top);
const overlap = (a, b) =>
  area({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
const grown = (r, by) => ({ left: r.left - by, top: r.top - by, right: r.right + by, bottom: r.bottom + by });
const inside = (r, [w, h]) => r.left >= -0.5 && r.top >= -0.5 && r.right <= w + 0.5 && r.bottom <= h + 0.5;
const show = (r) => (r ? [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * 10) / 10).join(',') : 'none');

// Whole-pixel offsets in a disc, nearest first.
const OFFSETS = (() => {
  const n = 220;
  const list = [];
  for (let dy = -n; dy <= n; dy++) for (let dx = -n; dx <= n; dx++) if (dx * dx + dy * dy <= n * n) list.push([dx, dy, Math.hypot(dx, dy)]);
  return list.sort((a, b) => a[2] - b[2]);
})();

// The nearest whole-pixel spot for `box` no farther than `reach`, inside
// the window and keeping each of `taken` at its gap; null when none.
function searchSpot(box, taken, reach, [W, H]) {
  for (const [dx, dy, d] of OFFSETS) {
    if (d > reach) return null;
    const spot = { left: box.left + dx, top: box.top + dy, right: box.right + dx, bottom: box.bottom + dy };
    if (spot.left < 0 || spot.top < 0 || spot.right > W || spot.bottom > H) continue;
    if (taken.some(({ r, gap }) => overlap(spot, grown(r, gap)) > 0)) continue;
    return spot;
  }
  return null;
}

// Whether every pin of a form finds room, placed in order as the page
// places them: within its reach (less its farthest chip), inside the
// window, clear of the column and the card and of the pins before it. The
// search asks a pixel more of each, so that where it finds room the page,
// searching exactly, does too.
function formFits(layout, k) {
  const reach = REACH * layout.scale;
  const taken = [layout.column, layout.card].filter(Boolean).map((r) => ({ r, gap: FIXED_GAP + 1 }));
  for (const { box, inner } of layout.natural[k]) {
    const spot = searchSpot(box, taken, reach - inner - 1.5, layout.window);
    if (!spot) return false;
    taken.push({ r: spot, gap: FORMS[k].gap + 1 });
  }
  return true;
}

// The form the chips are drawn in: the layer's small look and the scale.
function drawnForm(layout) {
  const ratios = layout.pins.map((p) => p.ratio);
  const k = FORMS.findIndex((f) => f.small === layout.small && ratios.every((r) => Math.abs(r - layout.scale * f.scale) < 0.01));
  return { k, ratios };
}

function checkLayout(state, layout) {
  const what = (s) => `${JSON.stringify(state)}: ${s}`;
  const fixed = [layout.column, layout.card].filter(Boolean);
  const { k, ratios } = drawnForm(layout);
  assert.ok(k >= 0, what(`pins drawn at ${ratios.map((r) => r.toFixed(3))}, no form of the scale ${layout.scale}`));
  const reach = REACH * layout.scale;
  layout.pins.forEach((pin, i) => {
    const at = `pin ${i} at ${show(pin.box)} (form ${k}, natural ${show(layout.natural[k][i].box)})`;
    // The nudges are whole pixels, rounded away from the point: one set
    // against the window's edge may pass it by less than a pixel.
    const [W, H] = layout.window;
    assert.ok(pin.box.left > -1 && pin.box.top > -1 && pin.box.right < W + 1 && pin.box.bottom < H + 1, what(`${at} passes the window ${layout.window}`));
    // Every chip within its reach, but in the smallest form where no spot
    // clear of the column and the card lies within it: such a pin takes
    // the nearest spot on screen.
    const { box, inner } = layout.natural[k][i];
    const bound = k < FORMS.length - 1 || searchSpot(box, fixed.map((r) => ({ r, gap: FIXED_GAP + 1 })), reach - inner - 1.5, layout.window);
    if (bound) for (const chip of pin.chips) assert.ok(chip.far <= reach + 1, what(`${at}: a chip ${chip.far.toFixed(1)} px from its point, reach ${reach}`));
    // Clear of the column and the card wherever a spot within its reach
    // is: the page's fallback too.
    if (fixed.some((f) => overlap(pin.box, f) > 0)) {
      const spot = searchSpot(box, fixed.map((r) => ({ r, gap: 0 })), reach - inner + 1.5, layout.window);
      assert.equal(spot && show(spot), null, what(`${at} under the column ${show(layout.column)} or the card ${show(layout.card)}`));
    }
    if (k < FORMS.length - 1) {
      // Whole-pixel nudges may take half a pixel each of the pixel kept
      // between touching pins.
      for (const [j, other] of layout.pins.slice(0, i).entries()) assert.equal(overlap(grown(pin.box, -0.5), grown(other.box, -0.5)), 0, what(`${at} over pin ${j} at ${show(other.box)}`));
    }
  });
  const labelled = layout.pins.every((p) => p.chips.every((c) => c.labelled));
  if (!state.compact) assert.equal(labelled, k === 0, what(`form ${k}, labels ${labelled}`));
  // Full-size, labelled chips are kept wherever they find room. (Of the
  // smaller forms, which one a greedy search in order finds room for can
  // turn on a pixel; the search here is not the page's, so it judges only
  // the full form, and a pixel more strictly than the page.)
  if (k > 0) assert.equal(formFits(layout, 0), false, what(`the full form fits, form ${k} drawn`));
  if (layout.card) {
    assert.ok(inside(layout.card, layout.window), what(`card ${show(layout.card)} passes the window`));
    assert.equal(overlap(layout.card, layout.column), 0, what(`card ${show(layout.card)} over the column ${show(layout.column)}`));
  }
}

// Opens the overlay over the game of every objective chip (and every camp
// chip when `marked`), lays it out in each generated state and checks it.
async function explore({ marked, events = EVERY_PIN_EVENTS, pins, examples, numRuns }) {
  let rect = [0, 0, 1280, 720];
  const game = liveGame({ active: { riotId: EVERY_PIN_PLAYERS[0].riotId }, players: EVERY_PIN_PLAYERS, events, start: EVERY_PIN_AT });
  // The game holds its clock, so that every camp's timer runs through every state.
  game.timeAt = () => EVERY_PIN_AT;
  const page = await openOverlay(rig, {
    storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, alertSeconds: 0 } },
    init: marked ? EVERY_CAMP_MARKED : undefined,
    monitor: { name: 'rig', position: { x: 0, y: 0 }, size: { width: 1280, height: 720 }, scaleFactor: 1 },
    game,
    host: { panel: panelRoutes({ '/api/static': LONG_STATIC }), game_rect: () => rect },
  });
  const cardHidden = () => page.page.evaluate(() => document.getElementById('loading-card').hidden);
  let cases = 0;
  // How many states drew each form, and how many a pin under the column or the card.
  const forms = FORMS.map(() => 0);
  try {
    await pinFonts(page.page);
    await seconds(page, 1);
    // The card comes, hides itself with the game clock, and its shortcut
    // brings it back and takes it away from then on.
    await page.emit('loading', longLobby());
    await seconds(page, 1);
    const settle = async (state) => {
      await page.page.evaluate(
        ({ settings, key, box }) => {
          localStorage.setItem('settings', JSON.stringify(settings));
          localStorage.setItem(key, JSON.stringify(box));
        },
        {
          settings: {
            baseMode: 2,
            importMode: 2,
            base: rig.assets.origin,
            alertSeconds: 0,
            scale: state.scale,
            overlayCompact: state.compact,
            show: state.short ? SHORT_COLUMN : ALL_SECTIONS,
          },
          key: `minimap:${state.width}x${state.height}`,
          box: state.box,
        },
      );
      await page.emit('settings');
      if ((await cardHidden()) === state.card) await page.emit('hotkey', 'loading');
      // A fit within two seconds, then a draw in the new window.
      await page.until(async () => {
        await seconds(page, 1);
        return page.page.evaluate(([w, h]) => innerWidth === w && innerHeight === h, [state.width, state.height]);
      }, { what: `the window at ${state.width}x${state.height}` });
      // The card come in, then a draw that lays the pins out against it.
      await page.page.evaluate(() => document.getElementById('loading-card').getAnimations().forEach((a) => a.finish()));
      await seconds(page, 1);
      return page.page.evaluate(measure, FORMS);
    };
    let last = null;
    await fc.assert(
      fc.asyncProperty(stateArb, async (generated) => {
        // A window of a new size each time, so the box stored for it loads.
        const state = last && generated.width === last[0] && generated.height === last[1] ? { ...generated, width: generated.width + 1 } : generated;
        cases += 1;
        rect = [0, 0, state.width, state.height];
        last = [state.width, state.height];
        const layout = await settle(state);
        assert.equal(layout.pins.length, pins, 'every pin drawn');
        assert.equal(Boolean(layout.card), state.card);
        checkLayout(state, layout);
        forms[drawnForm(layout).k] += 1;
        // The same state again: the same places.
        await page.emit('settings');
        await seconds(page, 1);
        const again = await page.page.evaluate(measure, FORMS);
        assert.equal(show(again.card), show(layout.card), `the card moved in the same state, the column at ${show(layout.column)} then ${show(again.column)}`);
        assert.deepEqual(again.pins.map((p) => show(p.box)), layout.pins.map((p) => show(p.box)), 'the pins moved in the same state');
      }),
      { seed: SEED, numRuns, includeErrorInReport: true, examples },
    );
  } finally {
    console.log(`overlay layout${marked ? '' : ' without camps'}: ${cases} states, seed ${SEED}; states per form ${forms.join(' ')}`);
    await rig.close(page);
  }
}

test('overlay layout over generated windows, boxes, scales and looks: pins on screen, clear and within reach, the largest form that fits, the card on screen and clear of the column', async () => {
  await explore({ marked: true, pins: EVERY_PIN_NAMES.length, examples: [...CROWDED, ...PAST_TOP], numRuns: RUNS });
});

// The pins of the two pits alone, from a box past the window's top edge
// that the pit of three chips must come down from by about its reach: a
// pin moved by its whole reach would leave its outer chips past it.
const BARON_PAST_TOP = Array.from({ length: 26 }, (_, i) => [
  { width: 1920, height: 1080, s: 0.27, scale: 1.6, compact: false, card: false, short: true, box: { x: 0.45, y: -0.14 + i * 0.002, s: 0.27 } },
]);

test('the pits\' pins alone, the pit of three chips coming into the window from past its top: each chip within its reach', async () => {
  const events = EVERY_PIN_EVENTS.filter((e) => e.EventName !== 'InhibKilled');
  await explore({ marked: false, events, pins: 2, examples: BARON_PAST_TOP, numRuns: BARON_PAST_TOP.length });
});
