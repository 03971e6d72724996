// Recommendation options, item sets and the small helpers of build.js.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SET_PREFIX,
  MIN_OPTION_GAMES,
  smoothedRate,
  pickOptions,
  runeOptions,
  spellOptions,
  buildOptions,
  chosenOption,
  spellsInYourKeys,
  ownBetter,
  rateTenths,
  itemSetFor,
  mergeItemSets,
  skillSteps,
} from '../../ui/build.js';

// Wins that give a candidate of `games` games the smoothed score closest to
// `score`, so the cases can be written in the scores the ranking compares.
function winsFor(score, games) {
  return Math.round(score * (games + 20) - 10);
}

const cand = (source, key, games, wins, extra = {}) => ({ source, key, games, wins, ...extra });
const summary = (options) => options.map((o) => [o.source, o.key, o.games, o.wins, o.also]);

describe('smoothedRate', () => {
  test('pulls small samples toward one half', () => {
    assert.equal(smoothedRate(3, 3), 13 / 23);
    assert.equal(smoothedRate(60, 100), 70 / 120);
    assert.ok(smoothedRate(3, 3) < smoothedRate(60, 100));
    assert.equal(smoothedRate(0, 0), 0.5);
    assert.equal(smoothedRate(5, 10, 10), 0.5);
    assert.equal(smoothedRate(10, 10, 0), 1);
  });
});

describe('pickOptions', () => {
  test('candidates sharing a key merge: the larger sample stays, the other source is noted', () => {
    const cases = [
      // label, candidates, expected [source, key, games, wins, also]
      ['own larger', [cand('global', 'k', 40, 22), cand('own', 'k', 50, 30)], [['own', 'k', 50, 30, 'global']]],
      ['equal games, first stays', [cand('global', 'k', 40, 22), cand('own', 'k', 40, 30)], [['global', 'k', 40, 22, 'own']]],
      ['global later, larger', [cand('own', 'k', 40, 22), cand('global', 'k', 45, 30)], [['global', 'k', 45, 30, 'own']]],
      ['same source keeps no also', [cand('global', 'k', 40, 22), cand('global', 'k', 90, 50)], [['global', 'k', 90, 50, undefined]]],
      // Both sources offered the key, so the note survives a larger sample
      // of the staying source that replaces the entry.
      [
        'a larger sample of the same source keeps the note',
        [cand('global', 'k', 50, 30), cand('own', 'k', 40, 20), cand('global', 'k', 60, 35)],
        [['global', 'k', 60, 35, 'own']],
      ],
      [
        'a larger own sample keeps the note',
        [cand('global', 'k', 40, 22), cand('own', 'k', 50, 30), cand('own', 'k', 70, 40)],
        [['own', 'k', 70, 40, 'global']],
      ],
      [
        'games are not added up',
        [cand('global', 'k', 40, 20), cand('global', 'k', 35, 30), cand('own', 'k', 10, 9)],
        [['global', 'k', 40, 20, 'own']],
      ],
    ];
    for (const [label, candidates, expected] of cases) {
      assert.deepEqual(summary(pickOptions(candidates)), expected, label);
    }
  });

  test('the merged option keeps the first candidate\'s place in the order', () => {
    // a and b tie on score and games; a came first, so it stays ahead even
    // after its entry is replaced by a later, larger own candidate.
    const options = pickOptions([
      cand('global', 'a', 40, 20),
      cand('global', 'b', 60, 30),
      cand('own', 'a', 60, 30),
    ]);
    assert.deepEqual(summary(options), [
      ['own', 'a', 60, 30, 'global'],
      ['global', 'b', 60, 30, undefined],
    ]);
  });

  test('minimum games by source, with the largest sample as the fallback', () => {
    const cases = [
      ['no candidate reaches its minimum', [cand('global', 'a', 25, 20), cand('global', 'b', 10, 9)], ['a']],
      ['fallback tie goes to the first', [cand('own', 'a', 4, 1), cand('global', 'b', 4, 4)], ['a']],
      ['an own option below 5 is dropped while others reach theirs', [cand('own', 'a', 4, 4), cand('global', 'b', 30, 10)], ['b']],
      ['own at 5 is offered', [cand('own', 'a', 5, 1), cand('global', 'b', 30, 15)], ['b', 'a']],
      ['global at 29 is not', [cand('global', 'a', 29, 29), cand('own', 'b', 5, 1)], ['b']],
      ['another source needs nothing', [cand('coach', 'a', 1, 1), cand('global', 'b', 29, 29)], ['a']],
      [
        'no games or zero games is never offered, not even as fallback',
        [cand('global', 'a', 0, 0), cand('own', 'b', undefined, 3), cand('own', 'c', '12', 3), null, cand('own', 'd', -3, 0)],
        [],
      ],
      ['nothing at all', [], []],
    ];
    for (const [label, candidates, keys] of cases) {
      assert.deepEqual(pickOptions(candidates).map((o) => o.key), keys, label);
    }
    assert.deepEqual(pickOptions(undefined), []);
  });

  test('each source keeps its best, even behind better options of the other source', () => {
    const g60 = cand('global', 'g60', 100, winsFor(0.6, 100));
    const g58 = cand('global', 'g58', 100, winsFor(0.58, 100));
    const g57 = cand('global', 'g57', 100, winsFor(0.57, 100));
    const o55 = cand('own', 'o55', 8, winsFor(0.55, 8));
    const options = pickOptions([g57, g58, g60, o55]);
    assert.deepEqual(options.map((o) => o.key), ['g60', 'g58', 'o55']);
    for (const option of options) assert.equal(option.score, smoothedRate(option.wins, option.games));
    // The record carries what the view reads, the payload included.
    const withPayload = pickOptions([cand('global', 'x', 40, 30, { page: { id: 1 } })])[0];
    assert.deepEqual(withPayload, { source: 'global', key: 'x', games: 40, wins: 30, page: { id: 1 }, score: 40 / 60 });
    assert.equal('also' in withPayload, false);
  });

  test('ordering: score, then games, then bests before fillers; max cuts', () => {
    // Same score (0.5), different games: more games first.
    assert.deepEqual(pickOptions([cand('global', 'a', 40, 20), cand('global', 'b', 80, 40)]).map((o) => o.key), ['b', 'a']);
    // Full tie of a filler with a best: the best of its source comes first.
    const tie = pickOptions([cand('global', 'g1', 40, 20), cand('global', 'g2', 40, 20), cand('own', 'o1', 40, 20)]);
    assert.deepEqual(tie.map((o) => o.key), ['g1', 'o1', 'g2']);
    // One slot and two sources: the better best wins the slot.
    const one = pickOptions([cand('own', 'o', 10, 9), cand('global', 'g', 100, 60)], { max: 1 });
    assert.deepEqual(one.map((o) => o.key), ['o']);
    // Five sorted candidates, max two.
    const many = [1, 2, 3, 4, 5].map((n) => cand('global', `k${n}`, 100, 40 + n));
    assert.deepEqual(pickOptions(many, { max: 2 }).map((o) => o.key), ['k5', 'k4']);
    assert.equal(pickOptions(many).length, 3);
    // A custom minimum replaces the default table.
    assert.deepEqual(pickOptions([cand('global', 'a', 10, 5)], { minGames: { global: 5 } }).map((o) => o.key), ['a']);
    assert.deepEqual(MIN_OPTION_GAMES, { global: 30, own: 5 });
  });
});

const page = (ids, games, wins) => ({ primaryStyleId: 8100, subStyleId: 8300, selectedPerkIds: ids, games, wins });
const P1 = [8112, 8126, 8138, 8135, 8345, 8347, 5008, 5008, 5001];
const P2 = [8128, 8126, 8138, 8106, 8345, 8347, 5008, 5008, 5001];
const P3 = [8010, 9111, 9104, 8014, 8345, 8347, 5005, 5008, 5001];

describe('runeOptions', () => {
  test('candidate lists: top-level list, then options, else the single page', () => {
    const cases = [
      ['top-level list', { page: page(P1, 100, 55), pages: [page(P2, 90, 60), page(P3, 80, 50)] }, [P2, P3].map(String)],
      ['list under options', { page: page(P1, 100, 55), options: { pages: [page(P3, 80, 50)] } }, [String(P3)]],
      ['empty top-level list falls back to the page, not to options', { page: page(P1, 100, 55), pages: [], options: { pages: [page(P2, 90, 60)] } }, [String(P1)]],
      ['null top-level list reads options', { page: page(P1, 100, 55), pages: null, options: { pages: [page(P2, 90, 60)] } }, [String(P2)]],
      ['only the page', { page: page(P1, 100, 55) }, [String(P1)]],
      ['no perks is no candidate', { pages: [page([], 100, 60), { games: 50, wins: 30 }, null, page(P2, 40, 20)] }, [String(P2)]],
      ['nothing', {}, []],
    ];
    for (const [label, global, keys] of cases) {
      assert.deepEqual(runeOptions({ global }).map((o) => o.key), keys, label);
    }
    assert.deepEqual(runeOptions({}), []);
  });

  test('both sources merge on the perk ids; tab picks the sources', () => {
    const global = { page: page(P1, 40, 22), pages: [page(P1, 40, 22), page(P2, 200, 110)] };
    const own = { page: page(P1, 50, 31) };
    const all = runeOptions({ global, own });
    const merged = all.find((o) => o.key === String(P1));
    assert.deepEqual([merged.source, merged.also, merged.games, merged.wins], ['own', 'global', 50, 31]);
    assert.deepEqual(merged.page, own.page);
    assert.deepEqual(runeOptions({ global, own }, { tab: 'global' }).map((o) => [o.source, o.key, o.also]), [
      ['global', String(P2), undefined],
      ['global', String(P1), undefined],
    ]);
    assert.deepEqual(runeOptions({ global, own }, { tab: 'own' }).map((o) => [o.source, o.games]), [['own', 50]]);
    assert.equal(runeOptions({ global: { pages: [1, 2, 3, 4].map((n) => page([n], 100, 50 + n)) } }, { max: 2 }).length, 2);
  });
});

describe('spellOptions', () => {
  const spells = (ids, games, wins) => ({ ids, games, wins });

  test('pairs go on the player\'s keys and merge whatever their order', () => {
    const own = { spells: spells([14, 4], 40, 24) };
    const global = { spells: spells([4, 12], 500, 260), spellSets: [spells([4, 12], 500, 260), spells([4, 14], 300, 170), spells([3, 12], 100, 52)] };
    const options = spellOptions({ global, own });
    const byKey = Object.fromEntries(options.map((o) => [o.key, o]));
    assert.deepEqual(Object.keys(byKey).sort(), ['3+12', '4+12', '4+14']);
    assert.deepEqual(byKey['4+12'].spells.ids, [12, 4]);
    // [4, 14] is also the player's own pair: one option, the own order.
    assert.deepEqual(byKey['4+14'].spells.ids, [14, 4]);
    assert.equal(byKey['4+14'].source, 'global');
    assert.equal(byKey['4+14'].also, 'own');
    assert.deepEqual(byKey['3+12'].spells.ids, [3, 12]);
    // The answer's entries are copies, never changed in place.
    assert.deepEqual(global.spellSets[0].ids, [4, 12]);
    // Numeric order of the key: 4 sorts before 12.
    assert.equal(spellOptions({ global: { spells: spells([12, 4], 50, 25) } })[0].key, '4+12');
  });

  test('own pairs stay unchanged; the own pair counts under every tab; bad entries drop', () => {
    const own = { spells: spells([14, 4], 40, 24), spellSets: [spells([4, 14], 40, 24), spells([7, 4], 9, 5)] };
    const global = { spellSets: [spells([4], 100, 50), spells([4, 7, 12], 100, 50), spells([4, 7], 100, 60)] };
    const ownTab = spellOptions({ global, own }, { tab: 'own' });
    assert.deepEqual(ownTab.map((o) => o.spells.ids), [[4, 14], [7, 4]]);
    const globalTab = spellOptions({ global, own }, { tab: 'global' });
    assert.deepEqual(globalTab.map((o) => [o.key, o.spells.ids]), [['4+7', [7, 4]]]);
  });
});

describe('spellsInYourKeys', () => {
  test('shared spells go on the key where the player has them', () => {
    const cases = [
      [[4, 12], [14, 4], [12, 4]],
      [[4, 14], [14, 4], [14, 4]],
      [[3, 12], [14, 4], [3, 12]],
      [[14, 12], [14, 4], [14, 12]],
      [[12, 14], [14, 4], [14, 12]],
      [[12, 4], [4, 14], [4, 12]],
      [[4, 12], null, [4, 12]],
      [[4, 12], undefined, [4, 12]],
      [null, [14, 4], null],
    ];
    for (const [pair, own, expected] of cases) assert.deepEqual(spellsInYourKeys(pair, own), expected, JSON.stringify([pair, own]));
    const own = [14, 4];
    const out = spellsInYourKeys([4, 14], own);
    assert.notEqual(out, own, 'a copy of the own pair');
  });
});

describe('buildOptions', () => {
  const build = (boots, core, extra = {}) => ({
    games: 100,
    wins: 55,
    starting: { items: [1055, 2003], games: 100, wins: 55 },
    boots: boots == null ? undefined : { id: boots, games: 100, wins: 55 },
    core: { items: core, games: 100, wins: 55 },
    ...extra,
  });

  test('usable builds only; key is boots then core', () => {
    const cases = [
      ['full build', build(3006, [6672, 3031]), ['3006-6672-3031']],
      ['no boots: key begins with a dash', build(null, [6672, 3031]), ['-6672-3031']],
      ['boots only', build(3006, [], { starting: undefined }), ['3006']],
      ['starting only', build(null, [], {}), ['']],
      ['scope none', build(3006, [6672], { scope: 'none' }), []],
      ['no games', build(3006, [6672], { games: 0 }), []],
      ['only situational items', { games: 100, wins: 50, situational: [{ id: 3157 }] }, []],
      ['nothing', null, []],
    ];
    for (const [label, global, keys] of cases) {
      assert.deepEqual(buildOptions({ global }).map((o) => o.key), keys, label);
    }
  });

  test('builds with equal boots and core are one option; the own build joins', () => {
    const a = build(3006, [6672, 3031], { games: 300, wins: 170, starting: { items: [1055] } });
    const b = build(3006, [6672, 3031], { games: 120, wins: 80, starting: { items: [1083] } });
    const c = build(3047, [6672, 3031], { games: 90, wins: 50 });
    const own = build(3006, [6672, 3031], { games: 12, wins: 9 });
    const options = buildOptions({ global: { ...a, builds: [a, b, c] }, ownBuild: own });
    assert.deepEqual(summary(options), [
      ['global', '3006-6672-3031', 300, 170, 'own'],
      ['global', '3047-6672-3031', 90, 50, undefined],
    ]);
    assert.equal(options[0].build, a);
    const ownOnly = buildOptions({ global: a, ownBuild: own }, { tab: 'own' });
    assert.deepEqual(summary(ownOnly), [['own', '3006-6672-3031', 12, 9, undefined]]);
    // A list of the own answer under options is read as well.
    assert.deepEqual(
      buildOptions({ ownBuild: { scope: 'none', options: { builds: [own] } } }).map((o) => o.source),
      ['own'],
    );
  });
});

describe('chosenOption', () => {
  test('the chosen key, else the first, else null', () => {
    const options = [{ key: 'a' }, { key: 'b' }];
    assert.equal(chosenOption(options, 'b'), options[1]);
    assert.equal(chosenOption(options, 'gone'), options[0]);
    assert.equal(chosenOption(options), options[0]);
    assert.equal(chosenOption([], 'a'), null);
    assert.equal(chosenOption(null), null);
  });
});

describe('rateTenths', () => {
  test('a percentage in whole tenths, halves upward', () => {
    const cases = [
      ['1141 of 2000 is 57.05 %: up to 57.1', 1141, 2000, 571],
      ['1 of 8 is exactly 12.5 %', 1, 8, 125],
      ['51 of 80 is 63.75 %: up to 63.8', 51, 80, 638],
      ['5745 of 10000 is 57.45 %: up to 57.5', 5745, 10000, 575],
      ['2 of 3 is 66.66 %: 66.7', 2, 3, 667],
      ['1 of 3 is 33.33 %: 33.3', 1, 3, 333],
      ['all won', 7, 7, 1000],
      ['none won', 0, 5, 0],
      ['missing wins count as none', undefined, 5, 0],
    ];
    for (const [label, wins, games, tenths] of cases) assert.equal(rateTenths(wins, games), tenths, label);
  });
});

describe('ownBetter', () => {
  test('a tip only for a clearly better own page with enough games', () => {
    const global = (wins, games, ids = P1) => ({ page: page(ids, games, wins) });
    const own = (wins, games, ids = P2) => ({ page: page(ids, games, wins) });
    const cases = [
      // own 62.0 % against 57.0 %: exactly 5 points better.
      ['five points', global(570, 1000), own(31, 50), { own: 62, global: 57, games: 50 }],
      ['61.9 % is short by a tenth', global(570, 1000), own(619, 1000), null],
      ['14 own games', global(570, 1000), own(14, 14), null],
      ['15 own games', global(570, 1000), own(15, 15), { own: 100, global: 57, games: 15 }],
      ['same perks', global(100, 1000), own(20, 20, P1), null],
      ['no global games', global(0, 0), own(20, 20), null],
      ['no global page', {}, own(20, 20), null],
      ['no own page', global(570, 1000), {}, null],
      // 57.3 + 5 = 62.3 must compare exactly, which floating points miss.
      ['62.3 against 57.3', global(573, 1000), own(623, 1000), { own: 62.3, global: 57.3, games: 1000 }],
      // Halves round upward: 51 of 80 is 63.75 %, so 63.8 % (a rate taken
      // through a float percentage first rounds it down to 63.7).
      ['63.75 % rounds up', global(588, 1000), own(51, 80), { own: 63.8, global: 58.8, games: 80 }],
      ['rounding: 57.45 rounds to 57.5', global(5745, 10000), own(625, 1000), { own: 62.5, global: 57.5, games: 1000 }],
      ['rounding: 57.55 rounds to 57.6', global(5755, 10000), own(625, 1000), null],
    ];
    for (const [label, g, o, expected] of cases) assert.deepEqual(ownBetter(g, o), expected, label);
    assert.deepEqual(ownBetter(global(570, 1000), own(8, 10), { minGames: 10, margin: 20 }), { own: 80, global: 57, games: 10 });
    assert.equal(ownBetter(global(570, 1000), own(7, 10), { minGames: 10, margin: 23.1 }), null);
  });
});

describe('itemSetFor', () => {
  const full = {
    games: 200,
    wins: 120,
    starting: { items: [1056, 2003, 2003], games: 200, wins: 120 },
    boots: { id: 3020, games: 150, wins: 80 },
    core: { items: [6655, 4645, 3089], games: 0, wins: 0 },
    situational: [{ id: 3157 }, { id: 3135 }, { id: 3157 }, {}],
  };

  test('the League client document of a build', () => {
    const set = itemSetFor(full, { championId: 103, championName: 'Ahri', mode: 'rift' });
    assert.deepEqual(set, {
      title: 'Tarvo · Ahri',
      type: 'custom',
      map: 'any',
      mode: 'any',
      associatedChampions: [103],
      associatedMaps: [11],
      blocks: [
        { type: 'Iniciales · 120 de 200', items: [{ id: '1056', count: 1 }, { id: '2003', count: 2 }] },
        { type: 'Botas · 80 de 150', items: [{ id: '3020', count: 1 }] },
        { type: 'Núcleo en orden', items: [{ id: '6655', count: 1 }, { id: '4645', count: 1 }, { id: '3089', count: 1 }] },
        { type: 'Situacionales', items: [{ id: '3157', count: 2 }, { id: '3135', count: 1 }] },
      ],
      preferredItemSlots: [],
      sortrank: 0,
      startedFrom: 'blank',
      uid: 'tarvo-103-rift',
    });
    assert.deepEqual(Object.keys(set), [
      'title', 'type', 'map', 'mode', 'associatedChampions', 'associatedMaps', 'blocks', 'preferredItemSlots', 'sortrank', 'startedFrom', 'uid',
    ]);
    assert.equal(SET_PREFIX, 'Tarvo');
  });

  test('map by mode; champion id given as text; partial and empty builds', () => {
    const aram = itemSetFor(full, { championId: '22', championName: 'Ashe', mode: 'aram' });
    assert.deepEqual(aram.associatedMaps, [12]);
    assert.deepEqual(aram.associatedChampions, [22]);
    assert.equal(aram.uid, 'tarvo-22-aram');
    const situationalOnly = itemSetFor({ games: 10, wins: 5, situational: [{ id: 3157 }] }, { championId: 1, championName: 'Annie', mode: 'rift' });
    assert.deepEqual(situationalOnly.blocks, [{ type: 'Situacionales', items: [{ id: '3157', count: 1 }] }]);
    for (const empty of [null, {}, { starting: { items: [] }, core: { items: [] }, situational: [] }, { boots: { id: '' } }]) {
      assert.equal(itemSetFor(empty, { championId: 1, championName: 'Annie', mode: 'rift' }), null, JSON.stringify(empty));
    }
  });
});

describe('mergeItemSets', () => {
  const newSet = itemSetFor({ boots: { id: 3006 } }, { championId: 103, championName: 'Ahri', mode: 'rift' });

  test('replaces the program\'s sets of that champion, keeps the player\'s own in order', () => {
    const saved = [
      { uid: 'mine-1', title: 'Mi Ahri', associatedChampions: [103] },
      { uid: 'tarvo-103-rift', title: 'Tarvo · Ahri', associatedChampions: [103] },
      { uid: 'rinvel-103-rift', title: 'Rinvel · Ahri', associatedChampions: [103] },
      { uid: 'tarvo-103-aram', title: 'Tarvo · Ahri', associatedChampions: [103] },
      { uid: 'other', title: 'Tarvo · Ahri', associatedChampions: [22] },
      { uid: 'rinvel-22-rift', title: 'Rinvel · Ashe', associatedChampions: [22] },
      { uid: 'mine-2', title: 'Otra', associatedChampions: [] },
    ];
    const merged = mergeItemSets(saved, newSet);
    assert.deepEqual(merged.map((s) => s.uid), ['mine-1', 'other', 'rinvel-22-rift', 'mine-2', 'tarvo-103-rift']);
    assert.equal(merged.at(-1), newSet);
    assert.equal(saved.length, 7, 'the saved list is not changed');
  });

  test('no saved sets gives only the new set', () => {
    for (const saved of [null, undefined, []]) assert.deepEqual(mergeItemSets(saved, newSet), [newSet]);
  });
});

describe('skillSteps', () => {
  test('one step per letter; no order gives no steps', () => {
    assert.deepEqual(skillSteps('QWEQ'), [
      { level: 1, skill: 'Q' },
      { level: 2, skill: 'W' },
      { level: 3, skill: 'E' },
      { level: 4, skill: 'Q' },
    ]);
    assert.equal(skillSteps('QWEQQRQWQWRWWEEREE').length, 18);
    for (const none of [undefined, null, '']) assert.deepEqual(skillSteps(none), []);
  });
});
