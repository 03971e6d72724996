// Settings store in Chromium: the real web storage shared by two pages of
// one origin, and the alert beep's audio contexts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useRig } from './support/rig.js';

const rig = useRig();

test('loads, migrates and saves through the page storage; a second page sees the save', async () => {
  const main = await rig.newPage();
  const first = await main.evaluate(async () => {
    const { loadSettings } = await import('/settings.js');
    localStorage.clear();
    return loadSettings();
  });
  assert.equal(first.base, 'https://tarvo.oskvarin.com');
  assert.equal(first.importMode, 2);
  assert.equal(first.baseMode, 2);
  // Loading alone never writes: the migrations reach storage with the next save.
  assert.equal(await main.evaluate(() => localStorage.getItem('settings')), null);

  const saved = await main.evaluate(async () => {
    const { loadSettings, saveSettings } = await import('/settings.js');
    localStorage.setItem(
      'settings',
      JSON.stringify({ base: 'http://127.0.0.1:3078/', autoImport: true, show: null, hotkeys: { loading: '' }, retired: 1 }),
    );
    const record = loadSettings();
    record.opacity = 0.6;
    saveSettings(record);
    return JSON.parse(localStorage.getItem('settings'));
  });
  assert.equal(saved.base, 'https://tarvo.oskvarin.com');
  assert.equal(saved.autoImport, false);
  assert.equal(saved.opacity, 0.6);
  assert.equal(saved.retired, 1);
  assert.equal(saved.show.camps, true);
  assert.equal(saved.hotkeys.loading, '');

  // The overlay is another page of the same origin and reads what the main window saved.
  const overlay = await rig.newPage();
  const seen = await overlay.evaluate(async () => (await import('/settings.js')).loadSettings());
  assert.deepEqual(seen, saved);
  assert.deepEqual(main.rigErrors, []);
  assert.deepEqual(overlay.rigErrors, []);
});

test('every beep closes its audio context once its tones have played', async () => {
  const page = await rig.newPage();
  const result = await page.evaluate(async () => {
    // Count the contexts the module opens; they are real engine contexts.
    const made = [];
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        made.push(this);
      }
    };
    const { beep } = await import('/settings.js');
    for (let i = 0; i < 8; i++) beep();
    beep([440]);
    beep([]);
    const deadline = performance.now() + 5000;
    while (performance.now() < deadline && made.some((ctx) => ctx.state !== 'closed')) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    window.AudioContext = Real;
    return { count: made.length, states: made.map((ctx) => ctx.state) };
  });
  assert.equal(result.count, 10);
  assert.deepEqual(result.states, Array(10).fill('closed'));
  assert.deepEqual(page.rigErrors, []);
});

test('a beep without audio support is silent', async () => {
  const page = await rig.newPage();
  const threw = await page.evaluate(async () => {
    const { beep } = await import('/settings.js');
    const Real = window.AudioContext;
    try {
      window.AudioContext = undefined;
      beep();
      window.AudioContext = class {
        constructor() {
          throw new Error('no audio device');
        }
      };
      beep();
      return false;
    } catch {
      return true;
    } finally {
      window.AudioContext = Real;
    }
  });
  assert.equal(threw, false);
  assert.deepEqual(page.rigErrors, []);
});
