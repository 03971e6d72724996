// The one stylesheet of both windows, as Chromium lays it out and paints
// it: the main window's real page (with sample content in its blocks) and
// an overlay page built the way the overlay's script builds it. The tests
// look at computed styles, boxes and pixels for the rules that carry
// behaviour; the screenshots they save are for people to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageRig } from './support/pages.js';
import { useRig } from './support/rig.js';
import {
  LOOK_TABLE,
  OVERLAY_PAGE,
  PINNED_FONTS,
  displaySelectors,
  fillMainSamples,
  hiddenLeaks,
  lookMismatches,
  motionOf,
  pinFonts,
  pixelAt,
  renderedFamilies,
  saveShot,
} from './support/look.js';

const pages = usePageRig();
const fixtures = useRig({ files: { '/__look__/overlay.html': OVERLAY_PAGE } });

const WIDTHS = [380, 460, 1120];

// The real main page, settled with its clock stopped, so nothing redraws
// the samples a test puts in.
async function openMain({ width = 460, height = 760, samples = false, pin = true } = {}) {
  // A player past the first-run steps, so the page shows what it usually shows.
  const storage = { settings: { onboarded: true } };
  const main = await pages.open('index.html', { clock: true, viewport: { width, height }, storage });
  await main.idle();
  if (pin) await pinFonts(main.page);
  if (samples) await fillMainSamples(main.page);
  return main;
}

async function openOverlay({ width = 1920, height = 1080, pin = true } = {}) {
  const page = await fixtures.newPage('/__look__/overlay.html');
  await page.setViewportSize({ width, height });
  if (pin) await pinFonts(page);
  return page;
}

const setBody = (page, classes) => page.evaluate((c) => (document.body.className = c), classes);
const rect = (page, selector) =>
  page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });
const style = (page, selector, prop, pseudo = null) =>
  page.$eval(selector, (e, [p, ps]) => getComputedStyle(e, ps).getPropertyValue(p), [prop, pseudo]);
const near = (a, b, what, tolerance = 0.75) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} vs ${b}`);

test('the hidden attribute wins over every rule that gives an element a display', async () => {
  const main = await openMain({ samples: true });
  const overlay = await openOverlay();
  const selectors = await displaySelectors(main.page);
  for (const sel of ['main', '#side', '.teams', 'body.interactive #handle', 'body.compact.interactive #mode']) {
    assert.ok(selectors.includes(sel), `${sel} is among the display rules read`);
  }

  const unmatched = new Set(selectors);
  const leaks = [];
  const check = async (page, where) => {
    const result = await hiddenLeaks(page, selectors);
    leaks.push(...result.leaks.map((l) => `${where}: ${l}`));
    for (const sel of selectors) if (!result.unmatched.includes(sel)) unmatched.delete(sel);
  };
  for (const width of [460, 1120]) {
    await main.page.setViewportSize({ width, height: 760 });
    await check(main.page, `main ${width}`);
  }
  for (const classes of ['overlay', 'overlay interactive', 'overlay compact', 'overlay compact interactive']) {
    await setBody(overlay, classes);
    await check(overlay, classes);
  }
  assert.deepEqual(leaks, []);
  // Every display rule was tried on an element of one of the pages.
  assert.deepEqual([...unmatched], []);

  // The page's own hidden blocks stay hidden as the skeleton has them.
  const fresh = await openMain();
  for (const sel of ['#update', '#recent', '#setup', '#loading', '#postgame', '#tab-profile']) {
    assert.equal(await style(fresh.page, sel, 'display'), 'none', sel);
  }
});

test('fonts, colours and sizes of both pages match the table the real program is held to as well', async () => {
  // Unpinned: the families are the stylesheet's own.
  const main = await openMain({ pin: false });
  assert.deepEqual(await lookMismatches(main.page, LOOK_TABLE.main), []);
  const overlay = await openOverlay({ pin: false });
  assert.deepEqual(await lookMismatches(overlay, LOOK_TABLE.overlay), []);
});

test('main window as it stands: screenshots at 380, 460 and 1120 px, with the blocks closed and opened', async () => {
  for (const width of WIDTHS) {
    const main = await openMain({ width });
    assert.deepEqual(await renderedFamilies(main.page, 'h1'), [PINNED_FONTS.ui], 'the pinned family is installed and used');
    await saveShot(main.page, `main-${width}`, { fullPage: true });
    await main.page.evaluate(() => document.querySelectorAll('details').forEach((d) => (d.open = true)));
    await saveShot(main.page, `main-${width}-settings`, { fullPage: true });
    assert.deepEqual(main.page.rigErrors, []);
    await pages.close(main);
  }
});

test('below 560 px the two-column blocks stack; at 1120 px they sit side by side', async () => {
  const main = await openMain({ samples: true });
  // [grid, first child, second child]
  const grids = [
    ['.teams', '.teams > :nth-child(1)', '.teams > :nth-child(2)'],
    ['#loading-comp .comp-grid', '#loading-comp .comp-team:nth-child(1)', '#loading-comp .comp-team:nth-child(2)'],
    ['#postgame-score', '#postgame-score .pg-grade', '#postgame-score .pg-parts'],
  ];
  for (const width of WIDTHS) {
    await main.page.setViewportSize({ width, height: 760 });
    for (const [grid, first, second] of grids) {
      const a = await rect(main.page, first);
      const b = await rect(main.page, second);
      if (width < 560) {
        near(a.left, b.left, `${grid} at ${width}: same column`);
        assert.ok(b.top >= a.bottom - 0.5, `${grid} at ${width}: second under the first`);
      } else {
        assert.ok(b.left >= a.right - 0.5, `${grid} at ${width}: second beside the first`);
        near(a.top, b.top, `${grid} at ${width}: same row`, 40);
      }
    }
    assert.equal(await style(main.page, '.pg-part-cmp', 'display'), width < 560 ? 'none' : 'block', `score comparison at ${width}`);
    await saveShot(main.page, `main-samples-${width}`, { fullPage: true });
    // Nothing pushes the page wider than its window.
    const { scroll, client } = await main.page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
    assert.equal(scroll, client, `no sideways scrolling at ${width}`);
  }
});

test('the first-run steps keep each button inside its step and clear of "Listo" at every width', async () => {
  const main = await openMain({ samples: true });
  const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  for (const width of WIDTHS) {
    await main.page.setViewportSize({ width, height: 760 });
    const { buttons, steps } = await main.page.evaluate(() => {
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: e.textContent };
      };
      return {
        buttons: [...document.querySelectorAll('#setup button')].map(box),
        steps: [...document.querySelectorAll('#setup-steps li')].filter((li) => li.querySelector('button')).map((li) => [box(li.querySelector('button')), box(li)]),
      };
    });
    assert.ok(buttons.length >= 2 && steps.length >= 1, `the sample steps have buttons at ${width}`);
    for (const [i, a] of buttons.entries())
      for (const b of buttons.slice(i + 1)) assert.ok(!overlap(a, b), `${a.text} overlaps ${b.text} at ${width}`);
    for (const [button, step] of steps)
      assert.ok(button.top >= step.top - 0.5 && button.bottom <= step.bottom + 0.5, `${button.text} hangs out of its step at ${width}`);
  }
  await pages.close(main);
});

test('at the profile tab width the game tab stays 820 px and centred, and the profile frame fills the rest of the window', async () => {
  const main = await openMain({ width: 1120, height: 820 });
  const tab = await rect(main.page, '#tab-game');
  const clientWidth = await main.page.evaluate(() => document.documentElement.clientWidth);
  near(tab.width, 820, 'game tab width');
  near(tab.left, clientWidth - tab.right, 'game tab centred');

  await main.page.evaluate(() => {
    document.querySelector('#tab-game').hidden = true;
    document.querySelector('#tab-profile').hidden = false;
  });
  const frame = await rect(main.page, '#profile-frame');
  const nav = await rect(main.page, '.apptabs');
  near(frame.left, 0, 'frame from the left edge');
  near(frame.width, 1120, 'frame across the window');
  assert.ok(frame.top >= nav.bottom, 'frame under the tabs');
  near(frame.bottom, 820, 'frame down to the bottom');
  assert.ok(frame.height > 600, `frame height ${frame.height}`);
});

test('a status longer than the whole header row is cut with an ellipsis, on one line', async () => {
  const main = await openMain({ width: 460 });
  await main.page.$eval('#status', (e) => (e.textContent = 'Conectado como UnNombreDeInvocadorMuyLargo#LAN · ChampSelect · ChampSelect'));
  const pill = await main.page.$eval('#status', (e) => ({
    width: e.getBoundingClientRect().width,
    row: e.closest('.top').clientWidth,
    cut: e.scrollWidth > e.clientWidth,
    overflow: getComputedStyle(e).textOverflow,
    lines: Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)),
  }));
  assert.ok(pill.width <= pill.row + 0.5, `pill ${pill.width} of row ${pill.row}`);
  assert.ok(pill.cut, 'the text is longer than the pill');
  assert.equal(pill.overflow, 'ellipsis');
  assert.equal(pill.lines, 1);
});

test('overlay: a transparent page exactly the size of its window, no scrollbars, no text selection, no dark canvas', async () => {
  for (const [width, height] of [
    [1920, 1080],
    [1280, 1024],
  ]) {
    const page = await openOverlay({ width, height });
    const box = await page.evaluate(() => {
      const r = document.body.getBoundingClientRect();
      const root = document.documentElement;
      return {
        body: [r.left, r.top, r.width, r.height],
        client: [root.clientWidth, root.clientHeight],
        inner: [innerWidth, innerHeight],
        minimapRight: document.querySelector('#minimap').getBoundingClientRect().right,
      };
    });
    assert.ok(box.minimapRight > width, 'the sample box reaches past the window');
    assert.deepEqual(box.body, [0, 0, width, height]);
    assert.deepEqual(box.client, box.inner, 'no scrollbar takes room');
    // Neither a script nor the wheel scrolls the page.
    await page.mouse.move(width / 2, height / 2);
    await page.mouse.wheel(300, 300);
    const scrolled = await page.evaluate(() => {
      scrollTo(400, 400);
      document.body.scrollTo(400, 400);
      return [scrollX, scrollY, document.body.scrollLeft, document.body.scrollTop];
    });
    assert.deepEqual(scrolled, [0, 0, 0, 0], 'nothing scrolls');

    // A drag across the column's text selects nothing.
    const side = await rect(page, '#side');
    await page.mouse.move(side.left + 4, side.top + 4);
    await page.mouse.down();
    await page.mouse.move(side.right - 4, side.bottom - 4, { steps: 5 });
    await page.mouse.up();
    await page.mouse.dblclick(side.left + 60, side.top + 12);
    assert.equal(await page.evaluate(() => String(getSelection())), '');

    // Behind the blocks nothing is painted: with a transparent window the
    // pixels stay clear, and even an opaque engine background stays the
    // engine's light default instead of the dark scheme's canvas.
    const clear = await page.screenshot({ omitBackground: true });
    assert.deepEqual(await pixelAt(page, clear, 5, 5), [0, 0, 0, 0]);
    const opaque = await page.screenshot();
    assert.deepEqual(await pixelAt(page, opaque, 5, 5), [255, 255, 255, 255]);
    await saveShot(page, `overlay-sample-${width}x${height}`, { omitBackground: true });
    await page.close();
  }
});

test('overlay: empty blocks of the column take no room', async () => {
  const page = await openOverlay();
  const sizes = await page.evaluate(() => {
    const side = document.querySelector('#side');
    const out = {};
    for (const id of ['#banner', '#enemies', '#dragons', '#bench']) {
      const block = document.querySelector(id);
      const kids = [...block.childNodes];
      const filled = side.getBoundingClientRect().height;
      block.replaceChildren();
      const empty = side.getBoundingClientRect().height;
      const next = block.nextSibling;
      block.remove();
      const gone = side.getBoundingClientRect().height;
      side.insertBefore(block, next);
      block.replaceChildren(...kids);
      out[id] = { filled, empty, gone };
    }
    return out;
  });
  for (const [id, { filled, empty, gone }] of Object.entries(sizes)) {
    assert.ok(filled > empty, `${id} takes room while it has content`);
    assert.equal(empty, gone, `${id} empty leaves no gap`);
  }
});

test('overlay: the resize handle exists only in clickable mode; the soon halo lets the pointer through', async () => {
  const page = await openOverlay({ width: 1280, height: 1024 });
  const box = await rect(page, '#minimap');
  const handleAtCorner = () => page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.id === 'handle', [box.left, box.top]);

  assert.equal(await style(page, '#handle', 'display'), 'none');
  assert.equal(await handleAtCorner(), false, 'nothing to grab outside clickable mode');
  assert.equal(await style(page, '#minimap', 'outline-style'), 'none');

  await setBody(page, 'overlay interactive');
  const handle = await rect(page, '#handle');
  near(handle.left + handle.width / 2, box.left, 'handle centred on the left edge');
  near(handle.top + handle.height / 2, box.top, 'handle centred on the top edge');
  assert.equal(await handleAtCorner(), true, 'the handle is on top at the corner');
  assert.equal(await style(page, '#handle', 'cursor'), 'nwse-resize');
  assert.equal(await style(page, '#minimap', 'outline-style'), 'dashed');
  assert.equal(await style(page, '#side', 'border-top-color'), 'rgb(10, 200, 185)', 'the cards light up');

  // A point on the halo ring, just outside the chip: the chip is not hit.
  // (The camp layer lies over the pins; it is taken away to reach them.)
  await page.$eval('#camps', (e) => e.remove());
  const chip = await rect(page, '.obj.soon');
  const onHalo = [chip.left + chip.width / 2, chip.top - 2];
  const hitsChip = () => page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.obj.soon'), onHalo);
  assert.equal(await style(page, '.obj.soon', 'pointer-events', '::after'), 'none');
  assert.equal(await hitsChip(), false);
  // The point is on the halo: a halo that caught the pointer would be hit there.
  const catching = await page.addStyleTag({ content: '.obj.soon::after { pointer-events: auto !important; }' });
  assert.equal(await hitsChip(), true);
  await catching.evaluate((e) => e.remove());
});

test('overlay: compact look keeps icons and times, and the calibration help in clickable mode', async () => {
  const page = await openOverlay();
  const full = await rect(page, '#side');
  const dropped = ['.side-head .gem', '.brand-name', '.foe-info', '.foe .num', '.buff-name', '.drakes-soul', '.obj-name', '.bench-k', '.bench-sub', '#mode'];
  for (const sel of dropped) assert.notEqual(await style(page, sel, 'display'), 'none', `${sel} shows in the full look`);

  await setBody(page, 'overlay compact');
  for (const sel of dropped) assert.equal(await style(page, sel, 'display'), 'none', `${sel} in the compact look`);
  const compact = await page.evaluate(() => {
    const side = document.querySelector('#side');
    const px = (sel, p) => getComputedStyle(document.querySelector(sel)).getPropertyValue(p);
    const widest = Math.max(...[...side.children].map((c) => c.getBoundingClientRect().right)) - side.getBoundingClientRect().left;
    return {
      width: side.getBoundingClientRect().width,
      widest,
      clock: px('#clock', 'font-size'),
      clockShown: px('#clock', 'display') !== 'none',
      face: [px('.face', 'width'), px('.face-img', 'height')],
      ring: px('.obj.wait .ring', 'width'),
      time: px('.obj.wait .obj-time', 'font-size'),
    };
  });
  assert.ok(compact.width < full.width, `the column shrinks: ${compact.width} < ${full.width}`);
  near(compact.width, compact.widest + 6 + 1, 'the column is as wide as its content', 1.5);
  assert.ok(compact.clockShown);
  assert.equal(compact.clock, '13px');
  assert.deepEqual(compact.face, ['28px', '28px']);
  assert.equal(compact.ring, '18px');
  assert.equal(compact.time, '11px');

  await setBody(page, 'overlay compact interactive');
  assert.equal(await style(page, '#mode', 'display'), 'block');
  assert.ok((await rect(page, '#mode')).width <= 200);
  for (const sel of dropped.filter((s) => s !== '#mode')) assert.equal(await style(page, sel, 'display'), 'none', `${sel} in compact clickable mode`);
});

test('overlay: the opacity setting reaches the cards, while chips keep their floor', async () => {
  const page = await openOverlay();
  const alphaOf = (color) => {
    const m = color.match(/rgba?\(([^)]+)\)/);
    const parts = m[1].split(/[\s,/]+/).filter(Boolean);
    return parts.length > 3 ? Number(parts[3]) : 1;
  };
  // [--alpha, card, wait chip, soon chip]
  const cases = [
    ['.4', 0.4, 0.78, 0.82],
    ['.85', 0.85, 0.85, 0.85],
    ['1', 1, 1, 1],
  ];
  for (const [alpha, card, wait, soon] of cases) {
    await page.evaluate((a) => document.documentElement.style.setProperty('--alpha', a), alpha);
    const gradient = await style(page, '#side', 'background-image');
    const stops = [...gradient.matchAll(/rgba?\([^)]+\)/g)].map((m) => alphaOf(m[0]));
    assert.deepEqual(stops, [card, card], `card at ${alpha}: ${gradient}`);
    near(alphaOf(await style(page, '.obj.wait', 'background-color')), wait, `wait chip at ${alpha}`, 0.005);
    near(alphaOf(await style(page, '.obj.soon', 'background-color')), soon, `soon chip at ${alpha}`, 0.005);
  }
});

test('overlay: the size setting grows pins about their centre, the card from its top centre, the column from its corner', async () => {
  const page = await openOverlay();
  const measure = () =>
    page.evaluate(() => {
      const r = (s) => document.querySelector(s).getBoundingClientRect();
      const pin = r('#pin-camp');
      const card = r('#loading-card');
      const side = r('#side');
      return {
        pin: { cx: pin.left + pin.width / 2, cy: pin.top + pin.height / 2, w: pin.width },
        card: { top: card.top, cx: card.left + card.width / 2, w: card.width },
        side: { right: side.right, bottom: side.bottom, w: side.width },
      };
    });
  // Let the card's entrance finish first.
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.animationName === 'card-in').map((a) => a.finished)));
  const before = await measure();
  await page.evaluate(() => document.documentElement.style.setProperty('--ui-scale', '1.6'));
  const after = await measure();
  near(after.pin.cx, before.pin.cx, 'pin centre x');
  near(after.pin.cy, before.pin.cy, 'pin centre y');
  near(after.pin.w, before.pin.w * 1.6, 'pin width', 1);
  near(after.card.top, before.card.top, 'card top');
  near(after.card.top, 1080 * 0.04, 'card 4 % from the top');
  near(after.card.cx, 960, 'card centred');
  near(after.card.w, 680 * 1.6, 'card width', 1);
  near(after.side.right, before.side.right, 'column right edge (its origin is bottom right)');
  near(after.side.bottom, before.side.bottom, 'column bottom edge');
  near(after.side.w, 232 * 1.6, 'column width', 1);
});

test('nothing moves forever at the screen\'s rate: every endless animation goes in steps, a few a second', async () => {
  const overlay = await openOverlay();
  const main = await openMain({ samples: true });
  const endless = [];
  for (const page of [overlay, main.page]) {
    endless.push(
      ...(await page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.effect.getComputedTiming().iterations === Infinity)
          .map((a) => ({
            name: a.animationName,
            seconds: a.effect.getComputedTiming().duration / 1000,
            easings: [...new Set(a.effect.getKeyframes().map((k) => k.easing))],
          })),
      )),
    );
  }
  assert.deepEqual([...new Set(endless.map((a) => a.name))].sort(), ['halo', 'sweep'], 'the endless animations');
  for (const { name, seconds, easings } of endless) {
    for (const easing of easings) {
      const steps = /^steps\((\d+)/.exec(easing);
      assert.ok(steps, `${name} runs smoothly (${easing}), so at the screen's frame rate`);
      const perSecond = Number(steps[1]) / seconds;
      assert.ok(perSecond <= 10, `${name}: ${perSecond} frames a second`);
    }
  }
});

test('reduced motion switches every animation and transition off, and the states stay apart', async () => {
  const overlay = await openOverlay();
  const main = await openMain({ samples: true });

  // Without the request things move: the halo, the card, the sweep, the switches.
  const moving = [...(await motionOf(overlay)).moving, ...(await motionOf(main.page)).moving].join('\n');
  for (const what of ['animation halo', 'animation card-in', 'animation sweep', 'camp-spot transition', 'tab-game-btn.on::after transition']) {
    assert.ok(moving.includes(what), `${what} moves without reduced motion`);
  }

  for (const page of [overlay, main.page]) {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    // Things that would start moving now: a card shown again, a tab and a switch changed.
    await page.evaluate(() => {
      const card = document.querySelector('#loading-card');
      if (card) {
        card.hidden = true;
        card.getBoundingClientRect();
        card.hidden = false;
      }
      document.querySelectorAll('.apptabs button').forEach((b) => b.classList.toggle('on'));
      document.querySelectorAll('label.check input').forEach((c) => (c.checked = !c.checked));
    });
    const { running, moving: still } = await motionOf(page);
    assert.deepEqual(running, [], 'no animation runs');
    assert.deepEqual(still, [], 'no animation or transition is left');
  }

  // States stay apart by colour and border.
  const chipBorders = await overlay.evaluate(() =>
    ['wait', 'soon', 'alive', 'camp'].map((s) => getComputedStyle(document.querySelector(`.obj.${s}`)).borderTopColor),
  );
  assert.equal(new Set(chipBorders).size, 4, `chip borders: ${chipBorders.join(' | ')}`);
  const halo = await overlay.$eval('.obj.soon', (e) => {
    const cs = getComputedStyle(e, '::after');
    return { opacity: Number(cs.opacity), border: cs.borderTopWidth, display: cs.display };
  });
  assert.deepEqual(halo, { opacity: 1, border: '2px', display: 'block' }, 'the soon chip keeps a still halo');

  const tabs = await main.page.$$eval('.apptabs button', (buttons) =>
    buttons.map((b) => ({ on: b.classList.contains('on'), line: getComputedStyle(b, '::after').transform })),
  );
  for (const t of tabs) assert.equal(t.line, t.on ? 'matrix(1, 0, 0, 1, 0, 0)' : 'matrix(0, 0, 0, 1, 0, 0)', 'underline under the active tab only');
  const knobs = await main.page.$$eval('label.check input', (boxes) =>
    boxes.map((c) => ({ checked: c.checked, knob: getComputedStyle(c, '::before').transform, fill: getComputedStyle(c).backgroundColor })),
  );
  const on = knobs.find((k) => k.checked);
  const off = knobs.find((k) => !k.checked);
  assert.equal(on.knob, 'matrix(1, 0, 0, 1, 12, 0)');
  assert.equal(off.knob, 'none');
  assert.notEqual(on.fill, off.fill);
  const cards = await main.page.$$eval('button.option', (list) => list.map((b) => getComputedStyle(b).borderTopColor));
  assert.equal(new Set(cards).size, 3, `option cards (done, chosen, plain): ${cards.join(' | ')}`);
});
