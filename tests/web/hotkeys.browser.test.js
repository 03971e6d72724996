// Capturing global shortcuts in the main window, with real key presses: the
// rows, the capture with Escape, Delete and Backspace, a combination taken
// from another action, the factory reset, and the shortcuts the host
// refuses, against a host that keeps what it registered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, usePageRig } from './support/pages.js';
import { leagueClient } from './support/first-run.js';

const rig = usePageRig();

const FACTORY = [
  ['Ctrl+Shift+F1', 'camp:ownBlue'],
  ['Ctrl+Shift+F2', 'camp:ownRed'],
  ['Ctrl+Shift+0', 'overlay:interactive'],
  ['Ctrl+Shift+L', 'loading'],
  ['Ctrl+Shift+9', 'overlay:compact'],
];

// The host's shortcut table: every call replaces the registrations; a
// combination another program holds, or one already taken earlier in the
// same list, is refused with the accelerator, a colon and a blank first.
function shortcutHost({ heldElsewhere = [] } = {}) {
  const host = { registered: [], lists: [] };
  host.handler = ({ list }) => {
    host.lists.push(list);
    host.registered = [];
    const refused = [];
    for (const [accel, action] of list) {
      if (heldElsewhere.includes(accel) || host.registered.some(([a]) => a === accel)) {
        refused.push(`${accel}: HotKey already registered`);
      } else {
        host.registered.push([accel, action]);
      }
    }
    return refused;
  };
  return host;
}

async function openHotkeys({ storage, heldElsewhere } = {}) {
  const host = shortcutHost({ heldElsewhere });
  const client = leagueClient({ open: false });
  const page = await rig.open('index.html', {
    clock: true,
    storage,
    host: { lcu: client.handler, set_hotkeys: host.handler },
  });
  page.shortcuts = host;
  await firstTickDone(page);
  await page.page.click('summary:has-text("Atajos")');
  return page;
}

const rows = (page) =>
  page.page.$$eval('#hotkeys .hotkey', (items) =>
    items.map((row) => [row.children[0].className, row.children[0].textContent, row.children[1].className, row.children[1].textContent]),
  );
const shown = async (page) => (await rows(page)).map((r) => r[3]);
const keyButton = (page, label) => page.page.locator('.hotkey', { hasText: label }).locator('button.key');
const stored = async (page) => JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings'))).hotkeys;
// Counted from a point of the test: other parts of the page may store the
// settings at start-up too.
const settingsEmits = (page) => page.callsOf('plugin:event|emit_to', (a) => a.target === 'overlay' && a.event === 'settings').length;

// Starts a capture and waits until the host has released every shortcut.
async function capture(page, label) {
  const lists = page.shortcuts.lists.length;
  await keyButton(page, label).click();
  await page.until(() => page.shortcuts.lists.length > lists);
  assert.deepEqual(page.shortcuts.lists.at(-1), [], 'a capture releases every shortcut');
  assert.deepEqual(page.shortcuts.registered, []);
}

// Presses a key and waits until the page has registered its list again.
async function pressAndRegister(page, key) {
  const lists = page.shortcuts.lists.length;
  await page.page.keyboard.press(key);
  await page.until(() => page.shortcuts.lists.length > lists);
  await page.idle();
}

test('start-up: one row per action with its factory combination, all registered, nothing logged', async () => {
  const page = await openHotkeys();
  assert.deepEqual(await rows(page), [
    ['small', 'Tu azul', 'key', 'Ctrl+Shift+F1'],
    ['small', 'Tu rojo', 'key', 'Ctrl+Shift+F2'],
    ['small', 'Overlay clicable (calibrar, marcar)', 'key', 'Ctrl+Shift+0'],
    ['small', 'Mostrar u ocultar los 10 jugadores', 'key', 'Ctrl+Shift+L'],
    ['small', 'Overlay compacto o expandido', 'key', 'Ctrl+Shift+9'],
  ]);
  assert.deepEqual(page.shortcuts.lists, [FACTORY]);
  assert.deepEqual(page.shortcuts.registered, FACTORY);
  assert.ok(!(await page.logTexts()).some((e) => e.startsWith('Atajo')));
});

test('a captured combination moves from the action that held it; a modifier alone waits', async () => {
  const page = await openHotkeys();
  await capture(page, 'Tu rojo');
  const emits = settingsEmits(page);
  const row = await rows(page);
  assert.deepEqual(row[1].slice(2), ['key capturing', 'Pulsa la combinación…']);

  // Shift alone, pressed and let go: the capture goes on, nothing is stored.
  await page.page.keyboard.down('Shift');
  await page.page.keyboard.up('Shift');
  await page.idle();
  assert.equal((await rows(page))[1][3], 'Pulsa la combinación…');
  assert.equal(page.shortcuts.lists.length, 2);
  assert.equal(settingsEmits(page), emits);

  await pressAndRegister(page, 'Control+Shift+F1');
  assert.deepEqual(await shown(page), ['—', 'Ctrl+Shift+F1', 'Ctrl+Shift+0', 'Ctrl+Shift+L', 'Ctrl+Shift+9']);
  assert.equal((await rows(page))[1][2], 'key');
  assert.deepEqual(page.shortcuts.registered, [
    ['Ctrl+Shift+F1', 'camp:ownRed'],
    ['Ctrl+Shift+0', 'overlay:interactive'],
    ['Ctrl+Shift+L', 'loading'],
    ['Ctrl+Shift+9', 'overlay:compact'],
  ]);
  assert.deepEqual(await stored(page), {
    'camp:ownBlue': '',
    'camp:ownRed': 'Ctrl+Shift+F1',
    'overlay:interactive': 'Ctrl+Shift+0',
    loading: 'Ctrl+Shift+L',
    'overlay:compact': 'Ctrl+Shift+9',
  });
  assert.equal(settingsEmits(page), emits + 1);

  // Shift held with a digit gives the digit's name, whatever it types.
  await capture(page, 'Tu azul');
  await pressAndRegister(page, 'Shift+Digit5');
  assert.equal((await shown(page))[0], 'Shift+5');
  assert.deepEqual(page.shortcuts.registered[0], ['Shift+5', 'camp:ownBlue']);
  assert.deepEqual(page.page.rigErrors, []);
});

test('Escape keeps the combination, Delete and Backspace clear it; each stores, tells the overlay and registers again', async () => {
  const cases = [
    ['Escape', 'Ctrl+Shift+L'],
    ['Shift+Escape', 'Ctrl+Shift+L'],
    ['Delete', ''],
    ['Backspace', ''],
    ['Control+Delete', ''],
  ];
  for (const [key, after] of cases) {
    const page = await openHotkeys();
    await capture(page, 'Mostrar u ocultar');
    const emits = settingsEmits(page);
    await pressAndRegister(page, key);
    assert.equal((await shown(page))[3], after || '—', key);
    assert.equal((await stored(page)).loading, after, key);
    assert.equal(settingsEmits(page), emits + 1, key);
    const expected = after ? FACTORY : FACTORY.filter(([, id]) => id !== 'loading');
    assert.deepEqual(page.shortcuts.registered, expected, key);
    // The key itself was taken by the capture: nothing else reacts to it.
    assert.equal((await rows(page)).filter((r) => r[2] !== 'key').length, 0, key);
    await rig.close(page);
  }
});

test('a second button during a capture moves it there; the first keeps its combination', async () => {
  const page = await openHotkeys();
  await capture(page, 'Tu azul');
  await capture(page, 'Overlay compacto');
  const row = await rows(page);
  assert.deepEqual(row.map((r) => r[2]), ['key', 'key', 'key', 'key', 'key capturing']);
  assert.equal(row[0][3], 'Ctrl+Shift+F1');
  await pressAndRegister(page, 'Alt+KeyQ');
  assert.deepEqual(await shown(page), ['Ctrl+Shift+F1', 'Ctrl+Shift+F2', 'Ctrl+Shift+0', 'Ctrl+Shift+L', 'Alt+Q']);
});

test('a key without a code captures nothing: the capture waits for a real key', async () => {
  const page = await openHotkeys();
  await page.page.evaluate(() => {
    window.__keys = [];
    document.addEventListener('keydown', (e) => window.__keys.push([e.key, e.code]));
  });
  await capture(page, 'Tu azul');
  const emits = settingsEmits(page);
  // An input method's key press reaches the page without a code; it is
  // sent through the browser's own input, as a real one arrives.
  const cdp = await page.page.context().newCDPSession(page.page);
  for (const type of ['rawKeyDown', 'keyUp']) {
    await cdp.send('Input.dispatchKeyEvent', { type, key: 'Process', code: '', windowsVirtualKeyCode: 229, modifiers: 2 });
  }
  await page.idle();
  assert.deepEqual(await page.page.evaluate(() => window.__keys.at(-1)), ['Process', '']);
  assert.equal((await shown(page))[0], 'Pulsa la combinación…');
  assert.equal(settingsEmits(page), emits, 'nothing stored');
  assert.deepEqual(page.shortcuts.registered, []);
  await pressAndRegister(page, 'Control+KeyK');
  assert.equal((await shown(page))[0], 'Ctrl+K');
});

test('with no capture running, keys work as usual in the page', async () => {
  const page = await openHotkeys();
  await page.page.click('summary:has-text("Tier list")');
  await page.page.click('#tier-filter');
  await page.page.keyboard.type('Ahri');
  await page.page.keyboard.press('Backspace');
  await page.page.keyboard.press('Delete');
  await page.page.keyboard.press('Escape');
  assert.equal(await page.page.$eval('#tier-filter', (e) => e.value), 'Ahr');
  assert.equal(page.shortcuts.lists.length, 1);
  assert.deepEqual(await shown(page), FACTORY.map(([a]) => a));
});

test('the reset copies the factory list, also during a capture, which goes on', async () => {
  const page = await openHotkeys({
    storage: { settings: { hotkeys: { 'camp:ownBlue': 'Alt+1', 'camp:ownRed': '', loading: 'Ctrl+Shift+F1' } } },
  });
  assert.deepEqual(await shown(page), ['Alt+1', '—', 'Ctrl+Shift+0', 'Ctrl+Shift+F1', 'Ctrl+Shift+9']);
  await capture(page, 'Tu rojo');
  const lists = page.shortcuts.lists.length;
  await page.page.click('#hotkeys-reset');
  await page.until(() => page.shortcuts.lists.length > lists);
  await page.idle();
  const row = await rows(page);
  assert.deepEqual(row.map((r) => r[3]), ['Ctrl+Shift+F1', 'Pulsa la combinación…', 'Ctrl+Shift+0', 'Ctrl+Shift+L', 'Ctrl+Shift+9']);
  assert.equal(row[1][2], 'key capturing');
  assert.deepEqual(page.shortcuts.registered, FACTORY, 'the factory list is registered at once');
  assert.deepEqual(Object.entries(await stored(page)).map(([id, a]) => [a, id]), FACTORY);

  // The capture still ends with the next key, and the defaults stay intact.
  await pressAndRegister(page, 'Control+Alt+Shift+F5');
  assert.equal((await shown(page))[1], 'Ctrl+Alt+Shift+F5');
  await page.page.click('#hotkeys-reset');
  await page.until(async () => (await shown(page))[1] === 'Ctrl+Shift+F2');
  assert.deepEqual(page.page.rigErrors, []);
});

test('a capture that loses the keyboard ends as Escape does and brings the shortcuts back', async () => {
  const losses = {
    'window loses focus': () => window.dispatchEvent(new FocusEvent('blur')),
    'window hidden': () => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    },
  };
  for (const [name, lose] of Object.entries(losses)) {
    const page = await openHotkeys();
    await capture(page, 'Tu azul');
    const lists = page.shortcuts.lists.length;
    const emits = settingsEmits(page);
    await page.page.evaluate(lose);
    await page.until(() => page.shortcuts.lists.length > lists, { what: name });
    await page.idle();
    assert.deepEqual(page.shortcuts.registered, FACTORY, name);
    assert.deepEqual(await shown(page), FACTORY.map(([a]) => a), name);
    assert.equal(settingsEmits(page), emits + 1, name);
    // Later keys no longer capture.
    await page.page.keyboard.press('Delete');
    await page.idle();
    assert.equal((await shown(page))[0], 'Ctrl+Shift+F1', name);
    await rig.close(page);
  }
});

test('a refused shortcut is logged once per registration with the host\'s text and still shown', async () => {
  const page = await openHotkeys({ heldElsewhere: ['Ctrl+Shift+L'] });
  const refusals = async () => (await page.logTexts()).filter((e) => e.startsWith('Atajo no registrado: '));
  assert.deepEqual(await refusals(), ['Atajo no registrado: Ctrl+Shift+L: HotKey already registered']);
  assert.equal(await page.page.$eval('#log li', (li) => li.className), 'bad');
  assert.equal((await shown(page))[3], 'Ctrl+Shift+L');
  assert.deepEqual(page.shortcuts.registered, FACTORY.filter(([a]) => a !== 'Ctrl+Shift+L'));

  // The next registration tries it again; a cancelled capture is one.
  await capture(page, 'Tu azul');
  await pressAndRegister(page, 'Escape');
  assert.equal((await refusals()).length, 2);
  assert.equal((await shown(page))[3], 'Ctrl+Shift+L');
});

test('a failed registration after a change is logged under "Atajos"', async () => {
  const page = await openHotkeys();
  await capture(page, 'Tu azul');
  page.set('set_hotkeys', () => {
    throw 'invalid args `list` for command `set_hotkeys`';
  });
  await page.page.keyboard.press('F7');
  await page.until(async () => (await page.logTexts()).includes('Atajos: invalid args `list` for command `set_hotkeys`'));
  assert.equal((await shown(page))[0], 'F7');
});
