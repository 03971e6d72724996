// Settings store under Node: the record's load (migrations, merge, bad
// stored data), save, and the pure helpers of the module.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULTS,
  HOTKEY_ACTIONS,
  SECTIONS,
  PLATFORM_IDS,
  loadSettings,
  saveSettings,
  platformOf,
  withPlatform,
  profileHash,
  hotkeyList,
  comboOf,
  images,
} from '../../ui/settings.js';
import { MemoryStorage, DeniedStorage, FullStorage, storageOf, storageWith } from './support/memory-storage.js';

const HOSTED = 'https://tarvo.oskvarin.com';

// The record a first run sees, written out in full so that a wrong default,
// a missing key or a wrong key order shows up.
const FIRST_RUN = {
  base: HOSTED,
  onboarded: false,
  calibrated: false,
  autoImport: false,
  autoAccept: false,
  openLive: true,
  overlay: true,
  itemSet: true,
  loading: true,
  autostart: null,
  opacity: 0.85,
  scale: 1,
  overlayCompact: false,
  alertSeconds: 30,
  alertSound: true,
  show: { pins: true, deaths: true, buffs: true, camps: true, benchmarks: true },
  hotkeys: {
    'camp:ownBlue': 'Ctrl+Shift+F1',
    'camp:ownRed': 'Ctrl+Shift+F2',
    'overlay:interactive': 'Ctrl+Shift+0',
    loading: 'Ctrl+Shift+L',
    'overlay:compact': 'Ctrl+Shift+9',
  },
  importMode: 2,
  baseMode: 2,
};

function assertFirstRun(record, label) {
  assert.deepEqual(record, FIRST_RUN, label);
  assert.deepEqual(Object.keys(record), Object.keys(FIRST_RUN), label);
  assert.deepEqual(Object.keys(record.show), Object.keys(FIRST_RUN.show), label);
  assert.deepEqual(Object.keys(record.hotkeys), Object.keys(FIRST_RUN.hotkeys), label);
}

describe('loadSettings', () => {
  test('no usable record gives the defaults with both migrations applied', () => {
    const cases = [
      ['no key', storageWith(undefined)],
      ['JSON null', storageWith('null')],
      ['not JSON', storageWith('{"base": ')],
      ['empty text', storageWith('')],
      ['a list', storageWith('[1,2]')],
      ['a number', storageWith('42')],
      ['a text', storageWith('"https://example.test"')],
      ['a boolean', storageWith('true')],
      ['storage that cannot be read', new DeniedStorage()],
      ['no storage at all', null],
    ];
    for (const [label, storage] of cases) assertFirstRun(loadSettings(storage), label);
  });

  test('defaults to the page storage, which Node lacks', () => {
    assertFirstRun(loadSettings());
  });

  test('import migration drops an old automatic import once', () => {
    const cases = [
      [{ autoImport: true }, false],
      [{ autoImport: true, importMode: 1 }, false],
      [{ autoImport: true, importMode: '2' }, false],
      [{ autoImport: true, importMode: 2 }, true],
      [{ autoImport: false, importMode: 2 }, false],
    ];
    for (const [stored, autoImport] of cases) {
      const record = loadSettings(storageOf(stored));
      assert.equal(record.autoImport, autoImport, JSON.stringify(stored));
      assert.equal(record.importMode, 2, JSON.stringify(stored));
    }
  });

  test('base migration moves only the old local default to the hosted panel', () => {
    const moved = ['http://localhost:3078', 'http://127.0.0.1:3078/', 'http://localhost:3078/', 'http://127.0.0.1:3078', '', null];
    const kept = [
      'https://localhost:3078',
      'http://localhost:3079',
      'http://LOCALHOST:3078',
      'http://localhost:3078//',
      'http://127.0.0.1:5000',
      'http://localhost:30780',
      ' http://localhost:3078',
      'http://localhost:3078/api',
      'https://panel.example.test',
    ];
    for (const base of moved) {
      const record = loadSettings(storageOf({ base }));
      assert.equal(record.base, HOSTED, JSON.stringify(base));
      assert.equal(record.baseMode, 2);
    }
    assert.equal(loadSettings(storageOf({ autoAccept: true })).base, HOSTED, 'missing base');
    for (const base of kept) {
      const record = loadSettings(storageOf({ base }));
      assert.equal(record.base, base, JSON.stringify(base));
      assert.equal(record.baseMode, 2);
    }
  });

  test('after the base migration a stored base stays as stored, even empty', () => {
    for (const base of ['', 'http://localhost:3078', null, 'http://127.0.0.1:4000']) {
      assert.equal(loadSettings(storageOf({ base, baseMode: 2 })).base, base, JSON.stringify(base));
    }
  });

  test('show and hotkeys: known keys overlay the defaults in table order, others drop', () => {
    const record = loadSettings(
      storageOf({
        show: { enemySpells: true, benchmarks: false, pins: false, enemyCamps: true },
        hotkeys: { 'copy:chat': 'Ctrl+C', loading: '', 'camp:ownRed': 'Alt+R', 'enemy:ults': 'Ctrl+U' },
      }),
    );
    assert.deepEqual(record.show, { pins: false, deaths: true, buffs: true, camps: true, benchmarks: false });
    assert.deepEqual(Object.keys(record.show), Object.keys(SECTIONS));
    assert.deepEqual(record.hotkeys, {
      'camp:ownBlue': 'Ctrl+Shift+F1',
      'camp:ownRed': 'Alt+R',
      'overlay:interactive': 'Ctrl+Shift+0',
      loading: '',
      'overlay:compact': 'Ctrl+Shift+9',
    });
    assert.deepEqual(Object.keys(record.hotkeys), HOTKEY_ACTIONS.map((a) => a.id));
  });

  test('a stored show or hotkeys that is not an object counts as empty', () => {
    for (const bad of [null, 5, 'pins', true, [false, false]]) {
      const record = loadSettings(storageOf({ show: bad, hotkeys: bad, opacity: 0.5 }));
      assert.deepEqual(record.show, FIRST_RUN.show, JSON.stringify(bad));
      assert.deepEqual(record.hotkeys, FIRST_RUN.hotkeys, JSON.stringify(bad));
      assert.equal(record.opacity, 0.5);
    }
  });

  test('top-level values replace the defaults whatever they are; unknown keys survive', () => {
    const stored = { opacity: null, scale: 'big', autostart: true, enemySpells: true, copyChat: { on: 1 } };
    const record = loadSettings(storageOf(stored));
    assert.equal(record.opacity, null);
    assert.equal(record.scale, 'big');
    assert.equal(record.autostart, true);
    assert.equal(record.enemySpells, true);
    assert.deepEqual(record.copyChat, { on: 1 });
    // Keys of the defaults keep their place; the others follow.
    assert.deepEqual(Object.keys(record).slice(0, 17), Object.keys(DEFAULTS));
  });

  test('a stored "__proto__" key stays plain data', () => {
    const record = loadSettings(storageWith('{"__proto__": {"polluted": true}, "show": {"__proto__": {"x": 1}}}'));
    assert.equal(Object.getPrototypeOf(record), Object.prototype);
    assert.equal(record.polluted, undefined);
    assert.equal({}.polluted, undefined);
    assert.deepEqual(record.show, FIRST_RUN.show);
  });

  test('each load is a new record that shares nothing with the defaults', () => {
    const storage = new MemoryStorage();
    const first = loadSettings(storage);
    first.show.pins = false;
    first.hotkeys.loading = 'Ctrl+K';
    first.base = 'http://127.0.0.1:1';
    const second = loadSettings(storage);
    assertFirstRun(second);
    assert.notEqual(first.show, second.show);
    assert.equal(DEFAULTS.show.pins, true);
    assert.equal(DEFAULTS.hotkeys.loading, 'Ctrl+Shift+L');
    assert.equal(DEFAULTS.base, HOSTED);
    // The defaults cannot be changed by a caller that holds them.
    assert.throws(() => {
      DEFAULTS.hotkeys.loading = 'X';
    }, TypeError);
  });
});

describe('saveSettings', () => {
  test('writes the whole record, markers and retired keys included, and loads back equal', () => {
    const storage = storageOf({ autoImport: true, base: 'http://localhost:3078', enemySpells: true, show: { pins: false } });
    const record = loadSettings(storage);
    record.alertSeconds = 45;
    saveSettings(record, storage);
    const written = JSON.parse(storage.getItem('settings'));
    assert.deepEqual(written, record);
    assert.equal(written.enemySpells, true);
    assert.equal(written.importMode, 2);
    assert.equal(written.baseMode, 2);
    assert.equal(written.base, HOSTED);
    // Once saved, the migrations do not run again: a later choice sticks.
    written.autoImport = true;
    written.base = '';
    storage.setItem('settings', JSON.stringify(written));
    const again = loadSettings(storage);
    assert.equal(again.autoImport, true);
    assert.equal(again.base, '');
    assert.equal(again.alertSeconds, 45);
  });

  test('a storage that is full or denied is ignored', () => {
    for (const storage of [new FullStorage(), new DeniedStorage(), null]) {
      assert.doesNotThrow(() => saveSettings(loadSettings(storage), storage));
    }
    assert.doesNotThrow(() => saveSettings({ a: 1 }));
  });
});

describe('platformOf', () => {
  test('platform ids, region aliases, case and blanks', () => {
    const aliases = {
      na: 'na1', br: 'br1', lan: 'la1', las: 'la2', euw: 'euw1', eune: 'eun1', eun: 'eun1', tr: 'tr1',
      jp: 'jp1', oce: 'oc1', oc: 'oc1', me: 'me1', sg: 'sg2', tw: 'tw2', vn: 'vn2',
    };
    const cases = [
      [' LA1 ', 'la1'], ['\tLA1\n', 'la1'], ['LAN', 'la1'], ['EUNE', 'eun1'], ['RU', 'ru'], ['KR', 'kr'],
      ['OCE', 'oc1'], ['EUW', 'euw1'], ['NA', 'na1'],
      ['PBE', null], ['', null], ['   ', null], [null, null], [undefined, null], ['la', null], ['euw2', null],
      [{}, null], [['na']/* one-element list turns into its text */, 'na1'], [1, null],
    ];
    for (const id of PLATFORM_IDS) cases.push([id.toUpperCase(), id]);
    for (const [alias, id] of Object.entries(aliases)) cases.push([alias.toUpperCase(), id]);
    for (const [value, expected] of cases) assert.equal(platformOf(value), expected, JSON.stringify(value));
    assert.equal(platformOf(), null);
    assert.equal(PLATFORM_IDS.length, 15);
  });
});

describe('withPlatform', () => {
  test('adds the platform except for the default platform and global or static data', () => {
    const cases = [
      ['/api/live?puuid=x', 'euw1', '/api/live?puuid=x&platform=euw1'],
      ['/api/matches', 'kr', '/api/matches?platform=kr'],
      ['/api/globalx', 'kr', '/api/globalx?platform=kr'],
      ['/api/staticky?a=1', 'kr', '/api/staticky?a=1&platform=kr'],
      ['/api/global/build?champion=1', 'kr', '/api/global/build?champion=1'],
      ['/api/global?x=1', 'kr', '/api/global?x=1'],
      ['/api/global', 'kr', '/api/global'],
      ['/api/static', 'kr', '/api/static'],
      ['/api/static/champions', 'na1', '/api/static/champions'],
      ['/api/live?puuid=x', 'la1', '/api/live?puuid=x'],
      ['/api/live?puuid=x', null, '/api/live?puuid=x'],
      ['/api/live?puuid=x', '', '/api/live?puuid=x'],
      ['/api/live?puuid=x', undefined, '/api/live?puuid=x'],
      ['/other/api/global', 'kr', '/other/api/global?platform=kr'],
    ];
    for (const [path, platform, expected] of cases) assert.equal(withPlatform(path, platform), expected, `${path} ${platform}`);
  });
});

describe('profileHash', () => {
  test('platform prefix except for the default platform; the Riot ID is encoded', () => {
    const cases = [
      ['Name#TAG', 'la1', '#Name%23TAG'],
      ['Name#TAG', null, '#Name%23TAG'],
      ['Name#TAG', '', '#Name%23TAG'],
      ['Name#TAG', 'euw1', '#euw1/Name%23TAG'],
      ['Ñandú Veloz#LAN', 'kr', '#kr/%C3%91and%C3%BA%20Veloz%23LAN'],
      ['a/b?c&d#e', 'na1', '#na1/a%2Fb%3Fc%26d%23e'],
    ];
    for (const [riotId, platform, expected] of cases) assert.equal(profileHash(riotId, platform), expected);
  });
});

describe('hotkeyList', () => {
  test('non-empty accelerators as [accelerator, action] pairs in record order', () => {
    const record = loadSettings(storageOf({ hotkeys: { loading: '' } }));
    assert.deepEqual(hotkeyList(record), [
      ['Ctrl+Shift+F1', 'camp:ownBlue'],
      ['Ctrl+Shift+F2', 'camp:ownRed'],
      ['Ctrl+Shift+0', 'overlay:interactive'],
      ['Ctrl+Shift+9', 'overlay:compact'],
    ]);
    assert.equal(hotkeyList(loadSettings(null)).length, 5);
  });

  test('values that are no text never reach the host, which takes pairs of texts only', () => {
    const record = loadSettings(storageOf({ hotkeys: { 'camp:ownBlue': null, 'camp:ownRed': 7, loading: ['L'] } }));
    assert.deepEqual(hotkeyList(record), [
      ['Ctrl+Shift+0', 'overlay:interactive'],
      ['Ctrl+Shift+9', 'overlay:compact'],
    ]);
    assert.deepEqual(hotkeyList({ hotkeys: null }), []);
    assert.deepEqual(hotkeyList({}), []);
  });
});

describe('comboOf', () => {
  test('modifiers in fixed order, then the key name from its code', () => {
    const key = (code, mods = '', key = 'x') => ({
      key,
      code,
      ctrlKey: mods.includes('c'),
      altKey: mods.includes('a'),
      shiftKey: mods.includes('s'),
      metaKey: mods.includes('m'),
    });
    const cases = [
      [key('ShiftLeft', 's', 'Shift'), null],
      [key('ControlRight', 'c', 'Control'), null],
      [key('AltLeft', 'a', 'Alt'), null],
      [key('MetaLeft', 'm', 'Meta'), null],
      [key('Digit1', 'cs', '!'), 'Ctrl+Shift+1'],
      [key('KeyQ', 'a', 'q'), 'Alt+Q'],
      [key('F5', 'sac', 'F5'), 'Ctrl+Alt+Shift+F5'],
      [key('F2', '', 'F2'), 'F2'],
      [key('KeyA', 'm', 'a'), 'A'],
      [key('Digit0', 'cs', ')'), 'Ctrl+Shift+0'],
      [key('Numpad5', 'c', '5'), 'Ctrl+Numpad5'],
      [key('Space', 'a', ' '), 'Alt+Space'],
      [key('Minus', 's', '_'), 'Shift+Minus'],
      // Only the exact forms lose their prefix.
      [key('KeyboardLayout', '', '?'), 'KeyboardLayout'],
      [key('Digit10', '', '?'), 'Digit10'],
    ];
    for (const [event, expected] of cases) assert.equal(comboOf(event), expected, JSON.stringify(event));
  });
});

describe('images', () => {
  test('URL builders of the image cache', () => {
    const slash = images('https://panel.test/', '14.1.1');
    const bare = images('http://127.0.0.1:3078', '14.1.1');
    const cases = [
      [slash.champion('Ahri'), 'https://panel.test/dd/14.1.1/img/champion/Ahri.png?s=32'],
      [slash.champion('FiddleSticks'), 'https://panel.test/dd/14.1.1/img/champion/Fiddlesticks.png?s=32'],
      [slash.champion('Ahri', 48), 'https://panel.test/dd/14.1.1/img/champion/Ahri.png?s=48'],
      [slash.spell('SummonerFlash.png'), 'https://panel.test/dd/14.1.1/img/spell/SummonerFlash.png?s=24'],
      [slash.perk('perk-images/Styles/Domination/Electrocute/Electrocute.png'), 'https://panel.test/dd/img/perk-images/Styles/Domination/Electrocute/Electrocute.png?s=24'],
      [slash.item(3006, 40), 'https://panel.test/dd/14.1.1/img/item/3006.png?s=40'],
      [bare.item(1056), 'http://127.0.0.1:3078/dd/14.1.1/img/item/1056.png?s=24'],
      // Only one trailing slash is removed.
      [images('https://panel.test//', 'v').spell('a.png', 10), 'https://panel.test//dd/v/img/spell/a.png?s=10'],
    ];
    for (const [got, expected] of cases) assert.equal(got, expected);
  });
});
