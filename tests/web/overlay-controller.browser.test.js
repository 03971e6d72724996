// The overlay's controller on the page rig: the page's skeleton and start
// order, the fit to the game window (or the monitor), the box per
// resolution with its calibration, the clickable mode and its ways out, the
// camp marks by click and by hotkey (kept across a reload of the page), the
// 1-second poll with its new-game rule, and the settings and loading events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageRig } from './support/pages.js';
import { liveGame, openOverlay, seconds } from './support/overlay.js';

const rig = usePageRig();

const ME = {
  riotId: 'Yo#LAN',
  riotIdGameName: 'Yo',
  team: 'ORDER',
  position: 'MIDDLE',
  championName: 'Ahri',
  level: 6,
  scores: { creepScore: 40 },
};
const RIVAL = { riotId: '<b>Ana</b>#LAN', riotIdGameName: '<b>Ana</b>', team: 'CHAOS', position: 'TOP', championName: 'Zed', level: 7 };

function game(options = {}) {
  return liveGame({ active: { riotId: 'Yo#LAN' }, players: [ME, RIVAL], start: 100, ...options });
}

const GAME_SETTINGS = '/lol-game-settings/v1/game-settings';
const flipReads = (page) => page.callsOf('lcu', (a) => a.path === GAME_SETTINGS).length;
// How many of the page's calls since the `from`-th were one of `cmds`.
const callsSince = (page, from, ...cmds) => page.calls.slice(from).filter((c) => cmds.includes(c.cmd)).length;
const MOVES = ['plugin:window|set_position', 'plugin:window|set_size'];

// The box and the column as the page placed them, in pixels (null: unset).
const layout = (page) =>
  page.page.evaluate(() => {
    const m = document.getElementById('minimap').style;
    const s = document.getElementById('side').style;
    const n = (v) => (v === '' ? null : Math.round(parseFloat(v) * 1000) / 1000);
    return {
      box: [m.left, m.top, m.width, m.height].map(n),
      column: { left: n(s.left), right: n(s.right), bottom: n(s.bottom), origin: s.transformOrigin },
      size: [innerWidth, innerHeight],
    };
  });

// Pixels as the page rounds them in `layout`.
const px = (v) => Math.round(v * 1000) / 1000;
const stored = (page, key) => page.page.evaluate((k) => localStorage.getItem(k), key);

// The chips on the minimap: [name, time, state] per chip, in pin order.
const chips = (page) =>
  page.page.$$eval('#pins .obj', (list) =>
    list.map((c) => [c.querySelector('.obj-name').textContent, c.querySelector('.obj-time').textContent, c.classList[1]]),
  );
const campChips = async (page) => (await chips(page)).filter((c) => c[2] === 'camp');

test('skeleton, start order and the first state: click-through, no game', async () => {
  const page = await openOverlay(rig);
  const shape = await page.page.evaluate(() => ({
    lang: document.documentElement.lang,
    title: document.title,
    body: document.body.className,
    ids: [...document.querySelectorAll('[id]')].map((e) => e.id),
    inBox: [...document.getElementById('minimap').children].map((e) => e.id),
    handle: document.getElementById('handle').title,
    side: document.getElementById('side').className,
    head: [...document.querySelector('#side .side-head').children].map((e) => [e.className, e.textContent]),
    mode: [document.getElementById('mode').className, document.getElementById('mode').textContent, document.getElementById('mode').hidden],
    card: [document.getElementById('loading-card').className, document.getElementById('loading-card').hidden],
    styled: [...document.body.querySelectorAll('[style]')].map((e) => e.id).filter((id) => !['minimap', 'side'].includes(id)),
  }));
  assert.deepEqual(shape, {
    lang: 'es',
    title: 'Tarvo · overlay',
    body: 'overlay',
    ids: ['minimap', 'camps', 'pins', 'handle', 'side', 'clock', 'mode', 'calib-done', 'banner', 'enemies', 'dragons', 'bench', 'loading-card'],
    inBox: ['camps', 'pins', 'handle'],
    handle: 'Arrastra para cambiar el tamaño',
    side: 'card',
    head: [['gem sm', ''], ['brand-name', 'Tarvo'], ['time', '—']],
    mode: ['hint', 'Sin partida', false],
    card: ['card', true],
    styled: [],
  });
  const order = page.calls.map((c) => (c.cmd === 'plugin:event|listen' ? `listen ${c.args.event}` : c.cmd === 'panel' ? `panel ${c.args.path}` : c.cmd));
  // The look is applied before the clickable mode: the host learns the window's opacity.
  assert.deepEqual(order.slice(0, 9), [
    'listen hotkey', 'listen overlay:demo', 'listen loading', 'listen settings', 'window_opacity',
    'plugin:window|set_ignore_cursor_events', 'panel /api/static', 'game_rect', 'live',
  ]);
  assert.equal(page.windows.overlay.ignoreCursor, true);
  // The page never shows or hides its own window.
  assert.equal(page.callsOf('plugin:window|show').length + page.callsOf('plugin:window|hide').length, 0);
  assert.deepEqual(page.page.rigErrors, []);
});

test('fit: the monitor without a game, then the game window; moves, resizes and unchanged rectangles', async () => {
  let rect = null;
  const page = await openOverlay(rig, { host: { game_rect: () => rect } });
  // No game window: the current monitor, the flip setting read, the default box for its size.
  assert.deepEqual([page.windows.overlay.x, page.windows.overlay.y, page.windows.overlay.width, page.windows.overlay.height], [0, 0, 1920, 1080]);
  assert.equal(flipReads(page), 1);
  let shown = await layout(page);
  assert.deepEqual(shown.size, [1920, 1080]);
  assert.deepEqual(shown.box, [px(0.848125 * 1920), px(0.73 * 1080), px(0.27 * 1080), px(0.27 * 1080)]);
  // The box lies right of the middle: the column stands left of it, level with its bottom.
  assert.deepEqual(shown.column, { left: null, right: px(1920 - 0.848125 * 1920 + 8), bottom: px(1080 - (0.73 * 1080 + 0.27 * 1080)), origin: 'right bottom' });

  const steps = [
    // [game_rect answer, position after, size after, flip reads after, window calls of the step]
    { rect: [100, 50, 1600, 900], pos: [100, 50], size: [1600, 900], flips: 2, calls: 2 },
    { rect: [300, 80, 1600, 900], pos: [300, 80], size: [1600, 900], flips: 2, calls: 2 },
    { rect: [300, 80, 1600, 900], pos: [300, 80], size: [1600, 900], flips: 2, calls: 0 },
    // Minimised: null again, the monitor (a new size) is covered.
    { rect: null, pos: [0, 0], size: [1920, 1080], flips: 3, calls: 2 },
    { rect: 'Error: no window', pos: [0, 0], size: [1920, 1080], flips: 3, calls: 0 },
  ];
  for (const step of steps) {
    const from = page.calls.length;
    rect = step.rect;
    await seconds(page, 2);
    const w = page.windows.overlay;
    assert.deepEqual([[w.x, w.y], [w.width, w.height], flipReads(page), callsSince(page, from, ...MOVES)], [step.pos, step.size, step.flips, step.calls], JSON.stringify(step.rect));
  }
  shown = await layout(page);
  assert.deepEqual(shown.size, [1920, 1080]);
  assert.equal(shown.box[0], px(0.848125 * 1920));
});

test('fit: a flipped minimap puts the default box left, with the column right of it; a stored box wins over the flip', async () => {
  const flipped = { HUD: { FlipMiniMap: true } };
  const lcu = (a) => (a.path === GAME_SETTINGS ? flipped : null);
  let page = await openOverlay(rig, { host: { lcu, game_rect: () => [0, 0, 1600, 900] } });
  let shown = await layout(page);
  assert.deepEqual(shown.box, [px(0), px(0.73 * 900), px(0.27 * 900), px(0.27 * 900)]);
  assert.deepEqual(shown.column, { left: px(0.27 * 900 + 8), right: null, bottom: px(0), origin: 'left bottom' });
  await rig.close(page);

  // Stored for this size: used whatever the flip says. A number written as
  // a text does not count, nor does a missing field.
  const cases = [
    [{ x: 0.5, y: 0.25, s: 0.1 }, [px(800), px(225), px(90), px(90)]],
    [{ x: 0.5, y: '0.25', s: 0.1 }, [px(0), px(0.73 * 900), px(0.27 * 900), px(0.27 * 900)]],
    [{ x: 0.5, s: 0.1 }, [px(0), px(0.73 * 900), px(0.27 * 900), px(0.27 * 900)]],
    ['not json', [px(0), px(0.73 * 900), px(0.27 * 900), px(0.27 * 900)]],
  ];
  for (const [value, box] of cases) {
    page = await openOverlay(rig, { host: { lcu, game_rect: () => [0, 0, 1600, 900] }, storage: { 'minimap:1600x900': value } });
    shown = await layout(page);
    assert.deepEqual(shown.box, box, JSON.stringify(value));
    await rig.close(page);
  }
  // Box centre exactly at the middle: the column goes right.
  page = await openOverlay(rig, { host: { game_rect: () => [0, 0, 1600, 900] }, storage: { 'minimap:1600x900': { x: 0.45, y: 0.5, s: 0.16 } } });
  shown = await layout(page);
  assert.equal(shown.column.left, px(0.45 * 1600 + 0.16 * 900 + 8));
  assert.equal(shown.column.right, null);
});

// Hides or shows the page as the engine does with its window.
const setVisibility = (page, state) =>
  page.page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);

test('fit: the place is read after a show or a move, never while hidden nor once found; a window placed elsewhere when shown is put back', async () => {
  const rect = [201, 100, 960, 640];
  const page = await openOverlay(rig, { host: { game_rect: () => rect } });
  const w = page.windows.overlay;
  assert.deepEqual([w.x, w.y, w.width, w.height], rect);
  const reads = (from) => callsSince(page, from, 'plugin:window|outer_position', 'plugin:window|inner_size');
  const moves = (from) => callsSince(page, from, ...MOVES);
  // The move of the first fit is read back once; found there, never again.
  await seconds(page, 2);
  let from = page.calls.length;
  await seconds(page, 6);
  assert.deepEqual([reads(from), moves(from)], [0, 0]);
  // Hidden: nothing is read. The window manager places it anew as it shows
  // it; the next fit reads that and puts it back over the game, reads the
  // move back, and then reads nothing more.
  await setVisibility(page, 'hidden');
  from = page.calls.length;
  await seconds(page, 4);
  assert.deepEqual([reads(from), moves(from)], [0, 0]);
  const flips = flipReads(page);
  w.x = 0;
  w.y = 0;
  await setVisibility(page, 'visible');
  from = page.calls.length;
  await seconds(page, 2);
  assert.deepEqual([w.x, w.y, w.width, w.height], rect);
  assert.equal(callsSince(page, from, 'plugin:window|set_position'), 1);
  // The same size: neither the flip setting nor the box is read again.
  assert.equal(flipReads(page), flips);
  from = page.calls.length;
  await seconds(page, 2);
  assert.deepEqual([reads(from) > 0, moves(from)], [true, 0]);
  from = page.calls.length;
  await seconds(page, 4);
  assert.deepEqual([reads(from), moves(from)], [0, 0]);
});

test('fit: a window manager that changes any one of the place or the size after a show or a move is put back by the next fit', async () => {
  const cases = [];
  for (const after of ['show', 'move']) {
    for (const [field, value] of [['x', 0], ['y', 0], ['width', 900], ['height', 600]]) cases.push({ after, field, value });
  }
  for (const c of cases) {
    const name = `${c.field} changed after a ${c.after}`;
    let rect = [201, 100, 960, 640];
    const page = await openOverlay(rig, { host: { game_rect: () => rect } });
    const w = page.windows.overlay;
    const place = () => [w.x, w.y, w.width, w.height];
    const reads = (from) => callsSince(page, from, 'plugin:window|outer_position', 'plugin:window|inner_size');
    // Found where it was put: the fits read nothing more.
    await seconds(page, 2);
    let from = page.calls.length;
    await seconds(page, 2);
    assert.deepEqual([place(), reads(from)], [rect, 0], name);
    if (c.after === 'show') {
      await setVisibility(page, 'hidden');
      await seconds(page, 2);
      await setVisibility(page, 'visible');
    } else {
      // The game window moves: the fit moves the overlay with it.
      rect = [301, 120, 960, 640];
      from = page.calls.length;
      await seconds(page, 2);
      assert.deepEqual([place(), callsSince(page, from, 'plugin:window|set_position')], [rect, 1], name);
    }
    w[c.field] = c.value;
    from = page.calls.length;
    await seconds(page, 2);
    assert.deepEqual(place(), rect, `${name}: put back`);
    assert.ok(reads(from) > 0, `${name}: read`);
    // Found there once more: nothing is read or moved again.
    await seconds(page, 2);
    from = page.calls.length;
    await seconds(page, 4);
    assert.deepEqual([reads(from), callsSince(page, from, ...MOVES)], [0, 0], name);
    await rig.close(page);
  }
});

test('fit: without a game a hidden window asks for no monitor and stays; shown, the next fit covers the monitor', async () => {
  let rect = [100, 50, 1600, 900];
  const page = await openOverlay(rig, { host: { game_rect: () => rect } });
  const w = page.windows.overlay;
  const place = () => [w.x, w.y, w.width, w.height];
  assert.deepEqual(place(), rect);
  await setVisibility(page, 'hidden');
  rect = null;
  const from = page.calls.length;
  await seconds(page, 4);
  assert.equal(callsSince(page, from, 'plugin:window|current_monitor'), 0);
  assert.deepEqual(place(), [100, 50, 1600, 900]);
  await setVisibility(page, 'visible');
  await seconds(page, 2);
  assert.deepEqual(place(), [0, 0, 1920, 1080]);
});

test('fit: a move that fails is made again by the next fit, which then loads the box for the new size', async () => {
  let rect = null;
  let failMoves = 0;
  const page = await openOverlay(rig, {
    host: {
      game_rect: () => rect,
      'plugin:window|set_position': () => {
        if (failMoves > 0) {
          failMoves -= 1;
          throw 'window busy';
        }
        return null;
      },
    },
    storage: { 'minimap:1600x900': { x: 0.5, y: 0.25, s: 0.1 } },
  });
  rect = [0, 0, 1600, 900];
  failMoves = 1;
  await seconds(page, 2);
  assert.ok(page.consoleLines.some((l) => l === 'No se pudo ajustar el overlay: window busy'), page.consoleLines.join('\n'));
  assert.deepEqual([page.windows.overlay.width, page.windows.overlay.height], [1920, 1080]);
  assert.equal((await layout(page)).box[0], px(0.848125 * 1920));
  await seconds(page, 2);
  assert.deepEqual([page.windows.overlay.width, page.windows.overlay.height], [1600, 900]);
  assert.deepEqual((await layout(page)).box, [px(800), px(225), px(90), px(90)]);
  assert.equal(flipReads(page), 2);
});

test('fit: a change of the height alone is a new size: the flip setting read again, the box stored for that size loaded', async () => {
  let rect = [0, 0, 1920, 1080];
  let hud = { FlipMiniMap: false };
  const page = await openOverlay(rig, {
    host: { game_rect: () => rect, lcu: (a) => (a.path === GAME_SETTINGS ? { HUD: hud } : null) },
    storage: { 'minimap:1920x1200': { x: 0.6, y: 0.5, s: 0.2 } },
  });
  assert.deepEqual([flipReads(page), (await layout(page)).box], [1, [px(0.848125 * 1920), px(0.73 * 1080), px(0.27 * 1080), px(0.27 * 1080)]]);
  const steps = [
    // [game window, flip setting, flip reads after, box after]
    [[0, 0, 1920, 1200], true, 2, [px(0.6 * 1920), px(0.5 * 1200), px(0.2 * 1200), px(0.2 * 1200)]],
    // Back to 1080 rows, now flipped: nothing stored there, the default box on the left.
    [[0, 0, 1920, 1080], true, 3, [px(0), px(0.73 * 1080), px(0.27 * 1080), px(0.27 * 1080)]],
  ];
  for (const [next, flipped, reads, box] of steps) {
    rect = next;
    hud = { FlipMiniMap: flipped };
    await seconds(page, 2);
    assert.deepEqual([flipReads(page), (await layout(page)).box], [reads, box], JSON.stringify(next));
  }
});

test('fit: a window that takes its new size only after setSize answered, its resize event unseen, gets the box for that size by the next poll', async () => {
  let rect = null;
  // Ahead of the page's own listener: resize events stop here once held.
  const init = "window.addEventListener('resize', (event) => { if (window.__holdResize) event.stopImmediatePropagation(); });";
  const page = await openOverlay(rig, { init, host: { game_rect: () => rect }, storage: { 'minimap:900x600': { x: 0.5, y: 0.25, s: 0.1 } } });
  assert.deepEqual((await layout(page)).size, [1920, 1080]);
  // The size comes later, when the test gives it, and the page's resize
  // listener never runs (as when the web view's resize event is lost).
  await page.page.evaluate(() => (window.__holdResize = true));
  const plain = page.handlers['plugin:window|set_size'];
  let late = null;
  page.set('plugin:window|set_size', (args, call) => {
    late = () => plain(args, call);
    return null;
  });
  rect = [340, 60, 900, 600];
  await seconds(page, 2);
  assert.ok(late, 'the fit asked for the new size');
  await late();
  let shown = await layout(page);
  assert.deepEqual(shown.size, [900, 600]);
  // Still laid out for the old page: the stored box's fractions of 1920 x 1080.
  assert.deepEqual(shown.box, [px(0.5 * 1920), px(0.25 * 1080), px(0.1 * 1080), px(0.1 * 1080)]);
  await seconds(page, 1);
  shown = await layout(page);
  assert.deepEqual(shown.box, [px(450), px(150), px(60), px(60)]);
  assert.deepEqual(shown.column, { left: null, right: px(900 - 450 + 8), bottom: px(600 - 210), origin: 'right bottom' });
});

// Clickable mode through the hotkey; resolves once the host holds the new state.
async function toggleClickable(page) {
  await page.emit('hotkey', 'overlay:interactive');
  await page.idle();
}

const modeState = (page) =>
  page.page.evaluate(() => ({
    body: document.body.className,
    mode: document.getElementById('mode').textContent,
    done: !document.getElementById('calib-done').hidden,
  }));

const HELP = 'Calibrar: arrastra el cuadro sobre tu minimapa; la esquina o la rueda cambian el tamaño. Clic en un punto = campamento';

test('clickable mode: the hotkey toggles it, and Escape, the visible control and hiding the window end it', async () => {
  const page = await openOverlay(rig);
  await toggleClickable(page);
  assert.equal(page.windows.overlay.ignoreCursor, false);
  assert.deepEqual(await modeState(page), { body: 'overlay interactive', mode: HELP, done: true });
  await toggleClickable(page);
  assert.equal(page.windows.overlay.ignoreCursor, true);
  assert.deepEqual(await modeState(page), { body: 'overlay', mode: 'Sin partida', done: false });

  const exits = [
    ['Escape', () => page.page.keyboard.press('Escape')],
    ['the control', () => page.page.click('#calib-done')],
    [
      'a hidden window',
      async () => {
        page.windows.overlay.visible = false;
        await seconds(page, 2);
      },
    ],
  ];
  for (const [name, exit] of exits) {
    page.windows.overlay.visible = true;
    await toggleClickable(page);
    assert.equal(page.windows.overlay.ignoreCursor, false, name);
    await exit();
    await page.idle();
    assert.equal(page.windows.overlay.ignoreCursor, true, name);
    assert.deepEqual(await modeState(page), { body: 'overlay', mode: 'Sin partida', done: false }, name);
  }
  // A shown window keeps the mode across fits.
  page.windows.overlay.visible = true;
  await toggleClickable(page);
  await seconds(page, 4);
  assert.equal(page.windows.overlay.ignoreCursor, false);
});

test('clickable mode changes only once the shell did; two quick presses toggle twice, in order', async () => {
  let refuse = true;
  const page = await openOverlay(rig);
  const plain = page.handlers['plugin:window|set_ignore_cursor_events'];
  page.set('plugin:window|set_ignore_cursor_events', (args, call) => {
    if (refuse) throw 'refused';
    return plain(args, call);
  });
  await toggleClickable(page);
  assert.equal(page.windows.overlay.ignoreCursor, true);
  assert.deepEqual(await modeState(page), { body: 'overlay', mode: 'Sin partida', done: false });
  refuse = false;

  const first = page.hold('plugin:window|set_ignore_cursor_events');
  await page.emit('hotkey', 'overlay:interactive');
  await page.emit('hotkey', 'overlay:interactive');
  await first.arrived;
  // The second switch waits for the first.
  assert.equal(page.callsOf('plugin:window|set_ignore_cursor_events').length, 3);
  assert.equal((await modeState(page)).body, 'overlay');
  first.pass();
  await page.idle();
  const values = page.callsOf('plugin:window|set_ignore_cursor_events').map((c) => c.args.value);
  assert.deepEqual(values.slice(-2), [false, true]);
  assert.equal(page.windows.overlay.ignoreCursor, true);
  assert.equal((await modeState(page)).body, 'overlay');
});

// The box at 1920 by 1080 after the first fit, in fractions.
const boxNow = async (page) => {
  const [left, top, side] = await page.page.evaluate(() => {
    const m = document.getElementById('minimap').style;
    return [m.left, m.top, m.width].map((v) => parseFloat(v));
  });
  return { x: left / 1920, y: top / 1080, s: side / 1080 };
};
const near = (a, b, what) => {
  for (const k of ['x', 'y', 's']) assert.ok(Math.abs(a[k] - b[k]) < 1e-6, `${what}: ${k} ${a[k]} vs ${b[k]}`);
};

test('calibration: drag to move, handle and wheel to resize, saved per resolution and used at the next start', async () => {
  const page = await openOverlay(rig);
  // Outside clickable mode nothing moves.
  const box = await page.page.$eval('#minimap', (e) => e.getBoundingClientRect().toJSON());
  await page.page.mouse.move(box.x + 20, box.y + 20);
  await page.page.mouse.down();
  await page.page.mouse.move(box.x + 120, box.y + 70);
  await page.page.mouse.up();
  near(await boxNow(page), { x: 0.848125, y: 0.73, s: 0.27 }, 'not clickable');
  assert.equal(await stored(page, 'minimap:1920x1080'), null);

  await toggleClickable(page);
  // A press and release without moving stores the current (default) box.
  await page.page.mouse.move(box.x + 20, box.y + 20);
  await page.page.mouse.down();
  await page.page.mouse.up();
  near(JSON.parse(await stored(page, 'minimap:1920x1080')), { x: 0.848125, y: 0.73, s: 0.27 }, 'press');
  assert.deepEqual(Object.keys(JSON.parse(await stored(page, 'minimap:1920x1080'))), ['x', 'y', 's']);

  // A move: the pointer goes on past the box; the side stays.
  await page.page.mouse.down();
  await page.page.mouse.move(box.x + 20 - 192, box.y + 20 - 108, { steps: 4 });
  near(await boxNow(page), { x: 0.748125, y: 0.63, s: 0.27 }, 'moving');
  await page.page.mouse.up();
  near(JSON.parse(await stored(page, 'minimap:1920x1080')), { x: 0.748125, y: 0.63, s: 0.27 }, 'moved');

  // The handle: up and left grows the box, the bottom-right corner stays;
  // never below 0.08 of the height.
  const corner = (b) => [b.x + (b.s * 1080) / 1920, b.y + b.s];
  const before = corner(await boxNow(page));
  const resize = (to) =>
    page.page.evaluate(([dx, dy]) => {
      const handle = document.getElementById('handle');
      handle.dispatchEvent(new PointerEvent('pointerdown', { pointerId: 7, clientX: 500, clientY: 500, bubbles: true, cancelable: true }));
      window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 7, clientX: 500 + dx, clientY: 500 + dy }));
      window.dispatchEvent(new PointerEvent('pointerup', { pointerId: 7, clientX: 500 + dx, clientY: 500 + dy }));
    }, to);
  await resize([-60, -108]);
  let now = await boxNow(page);
  near(now, { ...now, s: 0.27 + 60 / 1080 }, 'grown by the larger offset');
  near({ x: corner(now)[0], y: corner(now)[1], s: 0 }, { x: before[0], y: before[1], s: 0 }, 'corner after growing');
  await resize([2000, 10]);
  now = await boxNow(page);
  near(now, { ...now, s: 0.08 }, 'smallest');
  near({ x: corner(now)[0], y: corner(now)[1], s: 0 }, { x: before[0], y: before[1], s: 0 }, 'corner at the smallest');

  // The wheel: away from the user grows by 0.003, toward shrinks; the page does not scroll.
  const wheel = (deltaY) =>
    page.page.evaluate((d) => !document.getElementById('minimap').dispatchEvent(new WheelEvent('wheel', { deltaY: d, cancelable: true })), deltaY);
  assert.equal(await wheel(-100), true);
  assert.equal(await wheel(-3), true);
  assert.equal(await wheel(40), true);
  now = await boxNow(page);
  near(now, { ...now, s: 0.083 }, 'wheel');
  const saved = JSON.parse(await stored(page, 'minimap:1920x1080'));
  near(saved, now, 'wheel saved');
  await toggleClickable(page);
  assert.equal(await wheel(-100), false, 'outside clickable mode the wheel is the game\'s');

  // The next start finds the box stored for this size; another size has its own.
  const again = await openOverlay(rig, { storage: { 'minimap:1920x1080': await stored(page, 'minimap:1920x1080') } });
  near(await boxNow(again), saved, 'restored');
  const other = await openOverlay(rig, { host: { game_rect: () => [0, 0, 1600, 900] }, storage: { 'minimap:1920x1080': saved } });
  assert.deepEqual((await layout(other)).box, [px(1600 - 0.27 * 900), px(0.73 * 900), px(0.27 * 900), px(0.27 * 900)]);
});

test('calibration: the drag keeps the pointer and ends on cancel and when the clickable mode ends', async () => {
  const page = await openOverlay(rig);
  await toggleClickable(page);
  const start = await boxNow(page);
  const press = () =>
    page.page.evaluate(() => {
      document.getElementById('minimap').dispatchEvent(new PointerEvent('pointerdown', { pointerId: 3, clientX: 100, clientY: 100, bubbles: true, cancelable: true }));
      window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 3, clientX: -92, clientY: 100 }));
    });
  const moveMore = () => page.page.evaluate(() => window.dispatchEvent(new PointerEvent('pointermove', { pointerId: 3, clientX: -284, clientY: 100 })));

  await press();
  await page.page.evaluate(() => window.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 3 })));
  await moveMore();
  near(await boxNow(page), { ...start, x: start.x - 0.1 }, 'after cancel');
  near(JSON.parse(await stored(page, 'minimap:1920x1080')), { ...start, x: start.x - 0.1 }, 'saved at cancel');

  await press();
  await toggleClickable(page);
  await moveMore();
  near(await boxNow(page), { ...start, x: start.x - 0.2 }, 'after leaving the mode');

  // A real press takes the pointer capture.
  await toggleClickable(page);
  const rect = await page.page.$eval('#minimap', (e) => e.getBoundingClientRect().toJSON());
  await page.page.evaluate(() => {
    window.__captured = false;
    document.getElementById('minimap').addEventListener('gotpointercapture', () => (window.__captured = true));
  });
  await page.page.mouse.move(rect.x + 30, rect.y + 30);
  await page.page.mouse.down();
  await page.page.mouse.move(rect.x + 40, rect.y + 30);
  assert.equal(await page.page.evaluate(() => window.__captured), true);
  await page.page.mouse.up();
});

test('camp marks: a click on a dot marks the own camp, a second clears it; only the own half and the crabs', async () => {
  const live = game({ players: [{ ...ME, team: 'CHAOS' }, { ...RIVAL, team: 'ORDER' }] });
  // Shown, as the main window does in a game: a hidden overlay leaves the clickable mode.
  const page = await openOverlay(rig, { game: live, windows: { overlay: { visible: true } } });
  assert.equal(await page.page.$$eval('#camps .camp-spot', (s) => s.length), 0, 'no dots outside clickable mode');
  await toggleClickable(page);
  const dots = await page.page.$$eval('#camps .camp-spot', (s) => s.map((d) => [d.title, d.style.left, d.style.top]));
  assert.deepEqual(
    dots.map((d) => d[0]),
    ['Azul', 'Rojo', 'Gromp', 'Lobos', 'Aves', 'Krugs', 'Cangrejo', 'Cangrejo'],
  );
  // The red side's blue buff, on the red half.
  const pct = (v) => Math.round(parseFloat(v) * 100) / 100;
  assert.deepEqual(dots[0].slice(1).map(pct), [pct((11032 / 14870) * 100), pct((1 - 6990 / 14870) * 100)]);

  await page.page.click('#camps .camp-spot[title="Azul"]');
  await page.idle();
  assert.deepEqual(await campChips(page), [['Azul', '5:00', 'camp']]);
  await seconds(page, 10);
  assert.deepEqual(await campChips(page), [['Azul', '4:50', 'camp']]);
  await page.page.click('#camps .camp-spot[title="Azul"]');
  await page.idle();
  assert.deepEqual(await campChips(page), []);
  // A crab is open to both teams; the mark stays after the clickable mode ends.
  await page.page.click('#camps .camp-spot >> nth=7');
  await toggleClickable(page);
  assert.deepEqual(await campChips(page), [['Cangrejo', '2:30', 'camp']]);
  assert.equal(await page.page.$$eval('#camps .camp-spot', (s) => s.length), 0);
});

test('camp marks by hotkey: the own side per team, cancel while running, a new one after it ended; unknown payloads do nothing', async () => {
  // Events never start a camp timer: only the player's marks do.
  const events = ['FirstBlood', 'ChampionKill', 'TurretKilled', 'DragonKill', 'HordeKill'].map((EventName, i) => ({ EventName, EventTime: 90 + i, KillerName: 'Yo' }));
  const live = game({ players: [{ ...ME, team: 'CHAOS' }, { ...RIVAL, team: 'ORDER' }], events });
  const page = await openOverlay(rig, { game: live });
  assert.deepEqual(await campChips(page), []);
  const press = async (action) => {
    await page.emit('hotkey', action);
    await page.idle();
  };
  await press('camp:ownBlue');
  assert.deepEqual(await campChips(page), [['Azul', '5:00', 'camp']]);
  const spots = await page.page.$$eval('#pins .pin', (ps) => ps.map((p) => [p.style.left, p.querySelector('.obj-name').textContent]));
  const at = (11032 / 14870) * 100;
  assert.ok(spots.some(([left, name]) => name === 'Azul' && Math.abs(parseFloat(left) - at) < 0.01), JSON.stringify(spots));
  await press('camp:ownBlue');
  assert.deepEqual(await campChips(page), []);
  await press('camp:ownRed');
  assert.deepEqual(await campChips(page), [['Rojo', '5:00', 'camp']]);
  for (const action of ['camp:enemyBlue', 'camp:redBlue', 'camp:ownBlue extra', 'camp:', 'camp:own-Blue', 'overlay:compact', 'tray:overlay', 42, null]) {
    await press(action);
  }
  assert.deepEqual(await campChips(page), [['Rojo', '5:00', 'camp']]);
  // After the timer ended, a press starts a new one.
  await seconds(page, 301);
  assert.deepEqual(await campChips(page), []);
  await press('camp:ownRed');
  assert.deepEqual(await campChips(page), [['Rojo', '5:00', 'camp']]);
});

test('camp marks by hotkey: nothing without a game, nor while the player is not found', async () => {
  const page = await openOverlay(rig);
  await page.emit('hotkey', 'camp:ownBlue');
  await page.idle();
  assert.deepEqual(await campChips(page), []);
  const stranger = game({ active: { riotId: 'Nadie#LAN' } });
  const other = await openOverlay(rig, { game: stranger });
  await other.emit('hotkey', 'camp:ownBlue');
  await other.emit('hotkey', 'camp:ownRed');
  await other.idle();
  assert.deepEqual(await campChips(other), []);
});

test('poll: one at a time, the next 1 second after an answer, however long it took', async () => {
  const live = game();
  const page = await openOverlay(rig, { game: live });
  assert.equal(live.calls, 1);
  await seconds(page, 3);
  assert.equal(live.calls, 4);
  assert.deepEqual(live.times, [100, 101, 102, 103]);
  const held = page.hold('live');
  await page.clock.runFor(1000);
  await held.arrived;
  await page.clock.runFor(5000);
  await page.page.evaluate(() => 0);
  assert.equal(page.callsOf('live').length, 5);
  held.pass();
  await page.idle();
  await page.clock.runFor(999);
  await page.idle();
  assert.equal(page.callsOf('live').length, 5);
  await page.clock.runFor(1);
  await page.idle();
  assert.equal(page.callsOf('live').length, 6);
  assert.equal(await page.text('#clock'), clockText(live.times.at(-1)));
  // A poll whose drawing fails (here a block of the page is gone) never ends the loop.
  await page.page.evaluate(() => {
    window.__bench = document.getElementById('bench');
    window.__bench.remove();
  });
  await seconds(page, 2);
  assert.equal(page.consoleLines.filter((l) => l.startsWith('No se pudo leer la partida:')).length, 2);
  await page.page.evaluate(() => document.getElementById('side').append(window.__bench));
  await seconds(page, 2);
  assert.equal(page.callsOf('live').length, 10);
  assert.equal(await page.text('#clock'), clockText(live.times.at(-1)));
});

const clockText = (t) => `${Math.floor(Math.round(t) / 60)}:${String(Math.round(t) % 60).padStart(2, '0')}`;

test('poll: a failed call or an answer that is no snapshot keeps the marks; a clock that goes back is a new game', async () => {
  const live = game({ start: 600 });
  const page = await openOverlay(rig, { game: live });
  await page.emit('hotkey', 'camp:ownBlue');
  await page.idle();
  assert.deepEqual(await campChips(page), [['Azul', '5:00', 'camp']]);
  const notSnapshots = [
    'texto',
    {},
    { gameData: { gameTime: 601 } },
    { allPlayers: [], gameData: { gameTime: '601' } },
    { allPlayers: {}, gameData: { gameTime: 601 } },
    [],
  ];
  live.failNext = 1;
  await seconds(page, 1);
  assert.equal(await page.text('#mode'), 'Sin partida');
  assert.equal(await page.text('#clock'), '—');
  assert.deepEqual(await chips(page), []);
  for (const answer of notSnapshots) {
    live.answer = answer;
    await seconds(page, 1);
    assert.equal(await page.text('#clock'), '—', JSON.stringify(answer));
  }
  await seconds(page, 1);
  // The game is back with its clock: the mark ran on.
  assert.equal(await page.text('#mode'), '');
  assert.equal(await page.page.$eval('#mode', (e) => e.hidden), true);
  assert.deepEqual(await campChips(page), [['Azul', clockText(300 - 8), 'camp']]);
  // A new game: its clock is below the last one.
  live.seek(5);
  await seconds(page, 1);
  assert.equal(await page.text('#clock'), '0:05');
  assert.deepEqual(await campChips(page), []);
  assert.equal(page.callsOf('live').length, 10);
  assert.deepEqual(page.page.rigErrors, []);
});

test('settings event: look, clamped opacity and scale, compact, and the static data again only for a new base', async () => {
  const record = { opacity: 0.6, scale: 1.2, overlayCompact: false, baseMode: 2, base: 'http://127.0.0.1:9' };
  const page = await openOverlay(rig, { storage: { settings: record } });
  const look = () =>
    page.page.evaluate(() => [
      document.documentElement.style.getPropertyValue('--alpha'),
      document.documentElement.style.getPropertyValue('--ui-scale'),
      document.body.classList.contains('compact'),
    ]);
  assert.deepEqual(await look(), ['0.6', '1.2', false]);
  const staticLoads = () => page.callsOf('panel', (a) => a.path === '/api/static').map((c) => c.args.base);
  assert.deepEqual(staticLoads(), ['http://127.0.0.1:9']);
  const cases = [
    [{ overlayCompact: true }, ['0.6', '1.2', true]],
    [{ opacity: 0.1, scale: 9 }, ['0.4', '1.6', false]],
    [{ opacity: 3, scale: 0.2 }, ['1', '0.7', false]],
    [{ opacity: null, scale: 'grande' }, ['0.85', '1', false]],
  ];
  for (const [change, expected] of cases) {
    await page.page.evaluate((r) => localStorage.setItem('settings', JSON.stringify(r)), { ...record, ...change });
    await page.emit('settings');
    await page.idle();
    assert.deepEqual(await look(), expected, JSON.stringify(change));
  }
  assert.deepEqual(staticLoads(), ['http://127.0.0.1:9']);
  // The compact shortcut is the main window's; the overlay waits for its settings.
  await page.emit('hotkey', 'overlay:compact');
  await page.idle();
  assert.deepEqual(await look(), ['0.85', '1', false]);
  await page.page.evaluate((r) => localStorage.setItem('settings', JSON.stringify(r)), { ...record, base: 'http://127.0.0.1:10' });
  await page.emit('settings');
  await page.idle();
  assert.deepEqual(staticLoads(), ['http://127.0.0.1:9', 'http://127.0.0.1:10']);
});

// The host takes the opacity where it paints the window (without
// compositing): the page then draws its boxes opaque and hands over each
// new opacity; where the host does not, the cards keep their own.
test('window opacity: painted by the host, the boxes are opaque and the window takes each opacity; composited, the cards blend', async () => {
  const background = (page, selector) => page.page.$eval(selector, (e) => getComputedStyle(e).backgroundImage);
  const opacities = (page) => page.callsOf('window_opacity').map((c) => c.args.opacity);
  const painted = await openOverlay(rig, { game: game(), host: { window_opacity: () => true } });
  await seconds(painted, 2);
  assert.deepEqual(opacities(painted), [0.85]);
  assert.equal(await painted.page.evaluate(() => document.body.classList.contains('painted')), true);
  assert.match(await background(painted, '#side'), /rgb\(14, 22, 30\).*rgb\(6, 10, 14\)/);
  assert.equal(await painted.page.$eval('#side', (e) => getComputedStyle(e).boxShadow.includes('inset')), true);
  assert.equal(
    await painted.page.$$eval('#pins .obj', (list) => list.length > 0 && list.every((c) => getComputedStyle(c).backgroundColor === 'rgb(6, 10, 14)')),
    true,
  );
  await painted.page.evaluate(() => localStorage.setItem('settings', JSON.stringify({ opacity: 0.4 })));
  await painted.emit('settings');
  await painted.idle();
  assert.deepEqual(opacities(painted), [0.85, 0.4]);
  assert.equal(await painted.page.evaluate(() => document.body.classList.contains('painted')), true);
  // A record written by hand or by an older version may hold any number:
  // the window takes it within the control's range, never invisible.
  for (const [stored, taken] of [[0.1, 0.4], [3, 1], [-1, 0.4]]) {
    await painted.page.evaluate((opacity) => localStorage.setItem('settings', JSON.stringify({ opacity })), stored);
    await painted.emit('settings');
    await painted.idle();
    assert.equal(opacities(painted).at(-1), taken, `a stored opacity of ${stored}`);
  }

  for (const answer of [() => false, () => { throw 'Command window_opacity not found'; }]) {
    const composited = await openOverlay(rig, { game: game(), host: { window_opacity: answer } });
    await seconds(composited, 2);
    assert.equal(await composited.page.evaluate(() => document.body.classList.contains('painted')), false);
    assert.match(await background(composited, '#side'), /rgba\(14, 22, 30, 0\.85\)/);
  }
});

test('reload: the marks of the running game come back; a cancel, a new game or the demo drops what was kept', async () => {
  const live = game({ start: 600 });
  const page = await openOverlay(rig, { game: live });
  // A crash of the web process reloads the page in the same window.
  const reload = async () => {
    await page.page.reload();
    await page.idle();
    await seconds(page, 1);
    return (await campChips(page)).map((c) => c.slice(0, 2));
  };
  await page.emit('hotkey', 'camp:ownBlue');
  await page.emit('hotkey', 'camp:ownRed');
  await page.idle();
  await seconds(page, 4);
  // Back with the time they had left, and running on with the game.
  assert.deepEqual(await reload(), [['Azul', '4:55'], ['Rojo', '4:55']]);
  await seconds(page, 2);
  assert.deepEqual((await campChips(page)).map((c) => c[1]), ['4:53', '4:53']);
  // Kept marks are real ones: the hotkey cancels them.
  await page.emit('hotkey', 'camp:ownRed');
  await page.idle();
  assert.deepEqual(await reload(), [['Azul', '4:52']]);

  // A new game drops them; that game running past the old marks' time
  // does not bring them back after a reload.
  live.seek(5);
  await seconds(page, 1);
  assert.deepEqual(await campChips(page), []);
  live.seek(650);
  await seconds(page, 1);
  assert.deepEqual(await reload(), []);

  // The demo clears the marks of the game, and keeps none of its own.
  await page.emit('hotkey', 'camp:ownBlue');
  await page.idle();
  await page.emit('overlay:demo');
  await seconds(page, 1);
  await page.emit('hotkey', 'camp:ownRed');
  await page.idle();
  assert.deepEqual(await reload(), []);

  // Whatever else stands in the window's storage is no mark.
  const junk = [
    'no es JSON',
    'null',
    '[]',
    JSON.stringify({ at: 'ya', marks: [['camp:blueBlue', { until: 900, total: 300 }]] }),
    JSON.stringify({ at: 651, marks: [['camp:nada', { until: 900, total: 300 }], ['camp:blueBlue', { until: '900', total: 300 }], ['camp:blueRed', null], 5, 'camp:blueBlue'] }),
  ];
  for (const text of junk) {
    await page.page.evaluate((t) => sessionStorage.setItem('overlay:marks', t), text);
    assert.deepEqual(await reload(), [], text);
  }
  assert.deepEqual(page.page.rigErrors, []);
});
