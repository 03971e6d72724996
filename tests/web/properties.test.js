// Properties of the pure page modules over generated input, under Node: the
// settings record read from whatever web storage holds (a hand-written or
// older record, any text at all) and written back, and the default minimap
// box of any game window. The seed is fixed (TARVO_PROPERTY_SEED picks
// another); a failure prints it with the smallest input found.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { DEFAULTS, loadSettings, saveSettings } from '../../ui/settings.js';
import { defaultMinimap } from '../../ui/timers.js';
import { MemoryStorage, storageWith } from './support/memory-storage.js';

const SEED = Number(process.env.TARVO_PROPERTY_SEED ?? 43);
const RUNS = { seed: SEED, numRuns: 300, includeErrorInReport: true };

// What a settings record may hold: the keys of the record and a few others,
// each with a value of any JSON kind, nested records for the two maps.
const key = fc.oneof(fc.constantFrom(...Object.keys(DEFAULTS), '__proto__', 'constructor'), fc.string());
const storedRecord = fc.dictionary(
  key,
  fc.oneof(
    fc.jsonValue(),
    fc.dictionary(fc.oneof(fc.constantFrom(...Object.keys(DEFAULTS.show), ...Object.keys(DEFAULTS.hotkeys), '__proto__'), fc.string()), fc.jsonValue()),
  ),
);
// Any text: JSON records, other JSON values, broken JSON.
const storedText = fc.oneof(storedRecord.map((r) => JSON.stringify(r)), fc.json(), fc.string());

test('settings from any stored text: the record holds every key, its maps exactly their keys, and what is saved reads back the same', () => {
  fc.assert(
    fc.property(storedText, (text) => {
      const storage = storageWith(text);
      const record = loadSettings(storage);
      for (const k of Object.keys(DEFAULTS)) assert.ok(Object.hasOwn(record, k), `no ${k}`);
      assert.deepEqual(Object.keys(record.show).sort(), Object.keys(DEFAULTS.show).sort());
      assert.deepEqual(Object.keys(record.hotkeys).sort(), Object.keys(DEFAULTS.hotkeys).sort());
      assert.equal(record.importMode, 2);
      assert.equal(record.baseMode, 2);
      assert.equal(Object.getPrototypeOf(record), Object.prototype);
      saveSettings(record, storage);
      assert.deepEqual(loadSettings(storage), record);
      // Saved once more, the stored text does not change.
      const written = storage.getItem('settings');
      saveSettings(loadSettings(storage), storage);
      assert.equal(storage.getItem('settings'), written);
    }),
    RUNS,
  );
});

test('settings: a record saved from any values of the right kinds reads back as saved', () => {
  const record = fc.record({
    opacity: fc.double({ min: 0.4, max: 1, noNaN: true }),
    scale: fc.double({ min: 0.7, max: 1.6, noNaN: true }),
    alertSeconds: fc.integer({ min: 0, max: 120 }),
    overlayCompact: fc.boolean(),
    base: fc.webUrl(),
    show: fc.record(Object.fromEntries(Object.keys(DEFAULTS.show).map((k) => [k, fc.boolean()]))),
  });
  fc.assert(
    fc.property(record, (values) => {
      const storage = new MemoryStorage();
      const saved = { ...loadSettings(storage), ...values, show: { ...values.show } };
      saveSettings(saved, storage);
      assert.deepEqual(loadSettings(storage), saved);
    }),
    RUNS,
  );
});

test('the default minimap box of any game window lies on it, square, in its bottom corner on the side the flip setting says', () => {
  const size = fc.record({ width: fc.integer({ min: 320, max: 15360 }), height: fc.integer({ min: 240, max: 8640 }) }).filter(({ width, height }) => 0.27 * height <= width);
  fc.assert(
    fc.property(size, fc.boolean(), ({ width, height }, flipped) => {
      const box = defaultMinimap(width, height, flipped);
      const side = box.s * height;
      const [left, top] = [box.x * width, box.y * height];
      assert.ok(left >= -1e-6 && top >= -1e-6 && left + side <= width + 1e-6 && top + side <= height + 1e-6, JSON.stringify(box));
      // The box's bottom edge is the window's, and one side edge too.
      assert.ok(Math.abs(top + side - height) < 1e-6);
      assert.ok(flipped ? Math.abs(left) < 1e-6 : Math.abs(left + side - width) < 1e-6);
    }),
    RUNS,
  );
});
