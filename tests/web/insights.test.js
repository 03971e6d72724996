// Game-insight models: premade badges, composition views, benchmarks, item
// gold, gold texts and impact-score parts, at the boundaries that matter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as insights from '../../ui/insights.js';

const {
  BAND_LABELS,
  BENCH_GAP,
  IMPACT_HELP,
  bandTone,
  benchAt,
  benchGap,
  compositionView,
  csBench,
  damageSplit,
  NBSP,
  countText,
  figureText,
  formatGold,
  gapTone,
  groupLabel,
  hasScore,
  impactText,
  itemGoldDiff,
  meterFill,
  premadeBadges,
  scoreParts,
  teamItemGold,
  rateText,
  unitText,
} = insights;

test('the module exports exactly its interface', () => {
  assert.deepEqual(Object.keys(insights).sort(), [
    'BAND_LABELS', 'BENCH_GAP', 'BENCH_MINUTES', 'BENCH_MIN_SECONDS', 'DAMAGE_KINDS', 'GROUP_COLORS',
    'IMPACT_HELP', 'METERS', 'NBSP', 'SCALING_LABELS', 'SCORE_PARTS', 'bandTone', 'benchAt', 'benchGap',
    'compositionView', 'countText', 'csBench', 'damageSplit', 'figureText', 'formatGold', 'gapTone', 'groupLabel',
    'hasScore', 'impactText', 'itemGoldDiff', 'meterFill', 'premadeBadges', 'rateText', 'scoreParts', 'teamItemGold',
    'unitText',
  ]);
  assert.equal(insights.GROUP_COLORS, 5);
  assert.deepEqual(insights.BENCH_MINUTES, [5, 10, 15, 20, 25]);
  assert.equal(insights.BENCH_MIN_SECONDS, 180);
  assert.equal(BENCH_GAP, 0.1);
  assert.deepEqual(insights.DAMAGE_KINDS.map((k) => `${k.key}:${k.label}`), ['physical:Físico', 'magic:Mágico', 'true:Verdadero']);
  assert.deepEqual(insights.METERS.map((k) => `${k.key}:${k.label}`), ['frontline:Frontline', 'cc:CC', 'engage:Iniciación', 'poke:Poke']);
  assert.deepEqual(insights.SCORE_PARTS.map((k) => `${k.key}:${k.label}`), [
    'farm:Farm', 'vision:Visión', 'fight:Peleas', 'objectives:Objetivos', 'survival:Supervivencia',
  ]);
  assert.deepEqual({ ...insights.SCALING_LABELS }, { temprano: 'Temprano', medio: 'Medio', tardío: 'Tardío' });
  assert.deepEqual({ ...BAND_LABELS }, { great: 'Partidazo', good: 'Buena', normal: 'Normal', weak: 'Floja', poor: 'Muy floja' });
  assert.equal(
    IMPACT_HELP,
    'Mide cuánto aportaste en esa partida contra la media Esmeralda+ del campeón y rol. No mide tu habilidad ni es una clasificación.',
  );
});

test('groupLabel names pairs to fives and counts larger groups', () => {
  for (const [size, label] of [[2, 'Dúo'], [3, 'Grupo de 3'], [4, 'Grupo de 4'], [5, 'Grupo de 5'], [7, 'Grupo de 7']]) {
    assert.equal(groupLabel(size), label, `size ${size}`);
  }
});

test('premadeBadges: groups without two real ids take no colour; colours wrap after five', () => {
  const pair = (n) => ({ puuids: [`a${n}`, `b${n}`], gamesTogether: 2 });
  const answer = {
    gameId: 1,
    groups: [
      { puuids: ['solo'], gamesTogether: 9 },
      { puuids: ['', null], gamesTogether: 9 },
      { gamesTogether: 3 },
      pair(0), pair(1), pair(2), pair(3), pair(4), pair(5),
    ],
  };
  const badges = premadeBadges(answer);
  assert.ok(badges instanceof Map);
  assert.equal(badges.has('solo'), false);
  assert.equal(badges.has(''), false);
  assert.deepEqual(
    [0, 1, 2, 3, 4, 5].map((n) => [badges.get(`a${n}`).group, badges.get(`b${n}`).color]),
    [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 0]],
  );
  assert.deepEqual(badges.get('a0'), { group: 0, color: 0, size: 2, label: 'Dúo', title: 'Dúo: 2 partidas juntos' });
  assert.equal(badges.size, 12);
});

test('premadeBadges: titles by games together, labels by size, later group wins', () => {
  const cases = [
    [1, 'Dúo: 1 partida juntos'],
    [7, 'Dúo: 7 partidas juntos'],
    ['3', 'Dúo: 3 partidas juntos'],
    // Counts of games carry the es-MX digit grouping.
    [1234, 'Dúo: 1,234 partidas juntos'],
    [0, 'Dúo (sin partidas previas juntos)'],
    [null, 'Dúo (sin partidas previas juntos)'],
    [undefined, 'Dúo (sin partidas previas juntos)'],
    ['x', 'Dúo (sin partidas previas juntos)'],
  ];
  for (const [games, title] of cases) {
    const badges = premadeBadges({ groups: [{ puuids: ['p', 'q'], gamesTogether: games }] });
    assert.equal(badges.get('p').title, title, `gamesTogether ${games}`);
  }
  const seven = premadeBadges({ groups: [{ puuids: ['1', '2', '3', '4', '5', '6', '7'], gamesTogether: 1 }] });
  assert.deepEqual(seven.get('7'), { group: 0, color: 0, size: 7, label: 'Grupo de 7', title: 'Grupo de 7: 1 partida juntos' });

  const twice = premadeBadges({ groups: [{ puuids: ['x', 'y'] }, { puuids: ['y', 'z', 'w'] }] });
  assert.equal(twice.get('x').group, 0);
  assert.deepEqual([twice.get('y').group, twice.get('y').label], [1, 'Grupo de 3']);

  // Both teams get badges: the group's team is not consulted.
  const teams = premadeBadges({ groups: [{ team: 100, puuids: ['a', 'b'] }, { team: 200, puuids: ['c', 'd'] }] });
  assert.deepEqual([teams.get('a').group, teams.get('c').group], [0, 1]);

  for (const answer of [null, undefined, {}, { groups: null }, { groups: 'x' }, { groups: [null] }]) {
    assert.equal(premadeBadges(answer).size, 0, JSON.stringify(answer));
  }
});

test('damageSplit rounds the first two shares and gives the rest to the last', () => {
  const cases = [
    [{ physical: 1, magic: 1, true: 1 }, [33, 33, 34]],
    [{ physical: 62, magic: 33, true: 5 }, [62, 33, 5]],
    [{ physical: 1, magic: 3 }, [25, 75, 0]],
    // Halves go up: 1/8 = 12.5 %, 3/8 = 37.5 %.
    [{ physical: 1, magic: 3, true: 4 }, [13, 38, 49]],
    [{ physical: '50', magic: -20, true: 50 }, [50, 0, 50]],
    [{ physical: 30, magic: null, true: 'x' }, [100, 0, 0]],
    // Both halves round up over a zero true share: the point comes back from magic.
    [{ physical: 60.5, magic: 39.5, true: 0 }, [61, 39, 0]],
  ];
  for (const [damage, pcts] of cases) {
    const split = damageSplit(damage);
    assert.deepEqual(split.map((s) => s.pct), pcts, JSON.stringify(damage));
    assert.deepEqual(split.map((s) => s.key), ['physical', 'magic', 'true']);
    assert.deepEqual(split.map((s) => s.label), ['Físico', 'Mágico', 'Verdadero']);
  }
  for (const damage of [null, undefined, {}, { physical: 0, magic: 0, true: 0 }, { physical: -5 }]) {
    assert.equal(damageSplit(damage), null, JSON.stringify(damage));
  }
});

test('meterFill divides by five and clamps', () => {
  for (const [value, fill] of [[0, 0], [2.5, 0.5], [5, 1], [7, 1], [-1, 0], ['4', 0.8], [null, 0], ['x', 0]]) {
    assert.equal(meterFill(value), fill, String(value));
  }
});

test('compositionView: meters present only, scaling labels, two non-empty notes', () => {
  assert.deepEqual(compositionView({ frontline: 7 }), {
    damage: null,
    meters: [{ key: 'frontline', label: 'Frontline', value: 7, fill: 1 }],
    scaling: null,
    notes: [],
  });
  const full = compositionView({
    damage: { physical: 62, magic: 33, true: 5 },
    poke: 1,
    cc: 0,
    engage: null,
    frontline: 4,
    scaling: 'tardío',
    notes: ['Uno', '', 'Dos', 'Tres'],
  });
  assert.deepEqual(full.meters.map((m) => [m.key, m.value, m.fill]), [['frontline', 4, 0.8], ['cc', 0, 0], ['poke', 1, 0.2]]);
  assert.deepEqual(full.scaling, { key: 'tardío', label: 'Tardío' });
  assert.deepEqual(full.notes, ['Uno', 'Dos']);
  assert.deepEqual(full.damage.map((d) => d.pct), [62, 33, 5]);

  assert.deepEqual(compositionView({ cc: 2, scaling: 'eterno' }).scaling, { key: 'eterno', label: 'eterno' });
  assert.equal(compositionView({ cc: 2, scaling: 'constructor' }).scaling.label, 'constructor');
  assert.equal(compositionView({ cc: 2, scaling: '' }).scaling, null);
  assert.deepEqual(compositionView({ cc: 2, notes: null }).notes, []);
  assert.deepEqual(compositionView({ cc: 2, notes: [3, null, 'ok'] }).notes, ['ok']);

  for (const profile of [null, undefined, {}, { scaling: 'medio', notes: ['x'] }, { damage: { physical: 0 } }]) {
    assert.equal(compositionView(profile), null, JSON.stringify(profile));
  }
  // A notes field that is not a list is malformed: the caller drops the block.
  assert.throws(() => compositionView({ cc: 2, notes: 'texto' }), TypeError);
});

test('benchAt: line from zero, bridged gaps, nothing past the last minute', () => {
  const table = { 5: { cs: 40 }, 15: { cs: 120 }, 20: { cs: 'x' }, 25: { cs: 200 } };
  const cases = [
    [0, 0],
    [150, 20],
    [300, 40],
    // Minute 10 is missing: on the line from minute 5 to minute 15.
    [600, 80],
    // Minute 20 is not a number: on the line from 15 to 25.
    [1200, 160],
    [1500, 200],
    [1501, null],
    [-1, null],
    [NaN, null],
    [null, null],
  ];
  for (const [seconds, value] of cases) {
    const got = benchAt(table, 'cs', seconds);
    if (value === null) assert.equal(got, null, `at ${seconds}`);
    else assert.ok(Math.abs(got - value) < 1e-9, `at ${seconds}: ${got}`);
  }
  // Keys arrive as texts from JSON; the last known minute bounds the table.
  assert.equal(benchAt(JSON.parse('{"5":{"cs":40},"10":{"cs":80}}'), 'cs', 600), 80);
  assert.equal(benchAt({ 5: { cs: 40 }, 10: { cs: 80 } }, 'cs', 601), null);
  for (const table2 of [null, {}, { 5: null }, { 5: { gold: 1 } }]) {
    assert.equal(benchAt(table2, 'cs', 300), null, JSON.stringify(table2));
  }
});

test('gapTone colours a gap of exactly the threshold, also through float error', () => {
  const cases = [
    [110, 100, 'up'],
    [90, 100, 'down'],
    [109.9, 100, null],
    [90.1, 100, null],
    // (3.3 - 3) / 3 is 0.0999… in floating point; it still counts as 10 %.
    [3.3, 3, 'up'],
    [2.7, 3, 'down'],
    [100, 0, null],
    [100, -5, null],
    [null, 100, null],
    [undefined, 100, null],
    [0, 100, 'down'],
  ];
  for (const [own, ref, tone] of cases) assert.equal(gapTone(own, ref), tone, `${own} vs ${ref}`);
  assert.equal(gapTone(105, 100, 0.05), 'up');
  assert.equal(gapTone(104, 100, 0.05), null);
  assert.equal(benchGap(120, 100), 0.2);
  assert.equal(benchGap(120, null), null);
});

test('csBench starts at 180 seconds and stops past minute 25', () => {
  const table = { 5: { cs: 40 }, 10: { cs: 80 }, 25: { cs: 200 } };
  assert.equal(csBench(table, 20, 179), null);
  const start = csBench(table, 30, 180);
  // At 180 s the reference is three fifths of minute 5: 24.
  assert.deepEqual(start, { perMin: 10, refPerMin: 8, cs: 30, refCs: 24, tone: 'up' });
  assert.equal(csBench(table, 200, 1500).tone, null);
  assert.equal(csBench(table, 200, 1501), null);
  assert.equal(csBench(table, null, 600), null);
  assert.equal(csBench({ 5: { cs: 0 } }, 10, 200), null);
  assert.equal(csBench(null, 10, 600), null);
  // At 282 s the reference is 37.6, shown as 38. The tone compares against
  // 37.6: 34 is 9.6 % below it (no tone), though 10.5 % below 38.
  const at282 = csBench({ 5: { cs: 40 } }, 34, 282);
  assert.equal(at282.refCs, 38);
  assert.equal(at282.tone, null);
  assert.equal(csBench({ 5: { cs: 40 } }, 33, 282).tone, 'down');
});

test('teamItemGold and itemGoldDiff count valued items by their stacks', () => {
  const itemGold = { 1001: 300, 3340: 0, 2003: 50, 3031: '3400' };
  const players = [
    { team: 'ORDER', items: [{ itemID: 1001, count: 1 }, { itemID: 3340, count: 1 }, { itemID: 2003, count: 3 }] },
    { team: 'ORDER', items: [{ itemID: 3031, count: 0 }, { itemID: 9999, count: 1 }, null] },
    { team: 'CHAOS', items: [{ itemID: 3031, count: 'x' }, { itemID: 1001 }] },
    { team: 'CHAOS' },
    null,
  ];
  assert.equal(teamItemGold(players, 'ORDER', itemGold), 300 + 150 + 3400);
  assert.equal(teamItemGold(players, 'CHAOS', itemGold), 3400 + 300);
  assert.equal(teamItemGold(players, 'NEUTRAL', itemGold), 0);
  assert.equal(teamItemGold(null, 'ORDER', itemGold), 0);

  assert.deepEqual(itemGoldDiff(players, 'CHAOS', itemGold), {
    mine: 3700, theirs: 3850, diff: -150, share: 3700 / 7550,
  });
  const equal = [{ team: 'ORDER', items: [{ itemID: 1001 }] }, { team: 'CHAOS', items: [{ itemID: 1001 }] }];
  assert.equal(itemGoldDiff(equal, 'ORDER', itemGold).share, 0.5);
  // Any team name other than ORDER is compared with ORDER.
  assert.equal(itemGoldDiff(equal, 'XYZ', itemGold).theirs, 300);
  assert.equal(itemGoldDiff([{ team: 'ORDER', items: [{ itemID: 3340 }] }], 'ORDER', itemGold), null);
  assert.equal(itemGoldDiff(equal, '', itemGold), null);
  assert.equal(itemGoldDiff(equal, null, itemGold), null);
  assert.equal(itemGoldDiff(equal, 'ORDER', null), null);
});

// What each kind of number reads as, wherever a window writes it: counts
// grouped, rates at one precision, and a no-break space (never a plain
// blank) between a number and its "%" or unit.
test('number texts: counts grouped for es-MX, rates at one precision, units held to their number', () => {
  const cases = [
    ['a count of thousands is grouped', countText(3001), '3,001'],
    ['a count of millions', countText(1234567), '1,234,567'],
    ['a count from numeric text', countText('23347'), '23,347'],
    ['a count rounds to whole', countText(11499.5), '11,500'],
    ['a count that is no number reads 0', countText('n/a'), '0'],
    ['a whole rate keeps its decimal', rateText(49), '49.0\u00a0%'],
    ['a rate to the tenth', rateText(49.94), '49.9\u00a0%'],
    ['a rate rounds half up', rateText(52.25), '52.3\u00a0%'],
    ['a rate of thousands stays grouped', rateText(1000), '1,000.0\u00a0%'],
    ['a share in whole percent', rateText(60, 0), '60\u00a0%'],
    ['a figure with one decimal', figureText(7, 1), '7.0'],
    ['a figure without decimals is grouped', figureText(12345.6), '12,346'],
    ['LP held to its number', unitText(countText(1204), 'LP'), '1,204\u00a0LP'],
  ];
  for (const [what, actual, expected] of cases) assert.equal(actual, expected, what);
  assert.equal(NBSP, '\u00a0');
});

test('formatGold: signs with U+2212, thousands in tenths', () => {
  const cases = [
    [1234, false, '1.2\u00a0k'],
    [850, false, '850'],
    [-1500, false, '\u22121.5\u00a0k'],
    [500, true, '+500'],
    [999.6, false, '1.0\u00a0k'],
    [999.4, false, '999'],
    [0, true, '0'],
    [0, false, '0'],
    [-40, true, '\u221240'],
    [1150, false, '1.2\u00a0k'],
    [1050, false, '1.1\u00a0k'],
    [1049, false, '1.0\u00a0k'],
    [12345, true, '+12.3\u00a0k'],
    [1000000, false, '1000.0\u00a0k'],
    [null, true, '0'],
    // Halves round away from zero on both sides.
    [-2.5, false, '\u22123'],
    [2.5, true, '+3'],
    // Rounds to zero: no sign at all, not "−0" or "+0".
    [-0.4, true, '0'],
    [0.4, true, '0'],
  ];
  for (const [amount, signed, text] of cases) assert.equal(formatGold(amount, signed), text, `${amount} ${signed}`);
  assert.ok(!formatGold(-1500).includes('-'), 'a hyphen is not the minus sign');
});

test('bandTone and impactText', () => {
  const tones = { great: 'gold', good: 'cyan', normal: 'plain', weak: 'red', poor: 'red', otro: 'none', '': 'none' };
  for (const [band, tone] of Object.entries(tones)) assert.equal(bandTone(band), tone, band);
  assert.equal(bandTone(null), 'none');
  for (const [value, text] of [[7.4, '7.4'], [7, '7.0'], ['8.25', '8.3'], [0, '0.0'], [10, '10.0']]) {
    assert.equal(impactText(value), text, String(value));
  }
});

test('scoreParts: order, clamping, tones at 60 and 40, absent fields', () => {
  const answer = {
    impact: 6.1,
    band: 'good',
    parts: {
      survival: { score: 39, value: 3, avg: 4.5, label: 'Muertes' },
      farm: { score: 60, value: 7.1, avg: 6.8, label: 'CS por minuto' },
      vision: { score: 40 },
      fight: { score: 150 },
      objectives: {},
      extra: { score: 99 },
    },
  };
  const parts = scoreParts(answer);
  assert.deepEqual(parts.map((p) => [p.key, p.label, p.score, p.fill, p.tone]), [
    ['farm', 'Farm', 60, 0.6, 'ok'],
    ['vision', 'Visión', 40, 0.4, null],
    ['fight', 'Peleas', 100, 1, 'ok'],
    ['objectives', 'Objetivos', null, 0, null],
    ['survival', 'Supervivencia', 39, 0.39, 'bad'],
  ]);
  assert.deepEqual([parts[0].value, parts[0].avg, parts[0].detail], [7.1, 6.8, 'CS por minuto']);
  assert.deepEqual([parts[1].value, parts[1].avg, parts[1].detail], [null, null, null]);
  assert.deepEqual(scoreParts({ parts: { farm: { score: -10 }, vision: null } }).map((p) => [p.key, p.score, p.tone]), [['farm', 0, 'bad']]);
  // Only an absent score is null; a present one reads by the number rule,
  // so a text that is no number counts as 0 rather than vanishing.
  const scores = [
    [null, null, 0, null],
    ['75', 75, 0.75, 'ok'],
    ['x', 0, 0, 'bad'],
    ['', 0, 0, 'bad'],
    [true, 0, 0, 'bad'],
  ];
  for (const [raw, score, fill, tone] of scores) {
    const [part] = scoreParts({ parts: { vision: { score: raw } } });
    assert.deepEqual([part.score, part.fill, part.tone], [score, fill, tone], JSON.stringify(raw));
  }
  for (const bad of [null, undefined, {}, { parts: null }, { parts: 'x' }]) {
    assert.deepEqual(scoreParts(bad), [], JSON.stringify(bad));
  }
});

test('hasScore needs an impact (0 counts) and a band', () => {
  const cases = [
    [{ impact: 0, band: 'poor' }, true],
    [{ impact: 7.2, band: 'good' }, true],
    [{ impact: null, band: 'good' }, false],
    [{ band: 'good' }, false],
    [{ impact: 5, band: '' }, false],
    [{ impact: 5, band: null }, false],
    [{ impact: 5 }, false],
    [null, false],
    [undefined, false],
  ];
  for (const [answer, shown] of cases) assert.equal(hasScore(answer), shown, JSON.stringify(answer));
});
