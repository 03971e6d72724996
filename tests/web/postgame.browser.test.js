// The post-game summary and the recent-games strip on the page rig: the
// summary after a real end of a game (with the panel still on the previous
// match at first), its retries, figures, tips and impact score, scores that
// arrive too late, the strip, and the panel id asked again after a failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, nextTick, tickOnly, usePageRig } from './support/pages.js';
import { EOG, STATIC, enter, leagueClient, openMain, panelServer, queryOf } from './support/games.js';

const rig = usePageRig();

const IMPACT_HELP =
  'Mide cuánto aportaste en esa partida contra la media Esmeralda+ del campeón y rol. No mide tu habilidad ni es una clasificación.';

function summary(matchId, overrides = {}) {
  return {
    matchId,
    championId: 103,
    win: true,
    position: 'MIDDLE',
    me: { kills: 7, deaths: 2, assists: 9, cs15: 130, gold15: 12345.6, csPerMin: 7.25, damagePerMin: 800, vision: 20, core: [3089, 3157] },
    global: { games: 15234, cs15: 130, gold15: 6000, csPerMin: 7.5, damagePerMin: null, vision: 25, core: [3089, 6655, 9999] },
    tips: [
      '<b>Compra</b> visión',
      { type: 'core', mine: [3089, 3157], global: [3089, 6655] },
      { type: 'keystone', mine: 8112, global: 8010, text: 'Llevaste otra runa clave que la mayoría.' },
      { type: 'keystone', mine: 8112, global: 8010, text: 'Tu runa clave gana poco.' },
      { type: 'core', text: 'Núcleo sin listas' },
    ],
    ...overrides,
  };
}

const drawn = (page) =>
  page.page.evaluate(() => {
    const body = document.getElementById('postgame-body');
    const score = document.getElementById('postgame-score');
    return {
      hidden: document.getElementById('postgame').hidden,
      icon: body.querySelector('.champ-head img')?.className ?? null,
      name: body.querySelector('.champ-name')?.textContent ?? null,
      result: body.querySelector('.result')?.className ?? null,
      line: body.querySelector('.champ-head .small.muted')?.textContent ?? null,
      score: score ? [score.hidden, score.textContent] : null,
      figures: [...body.querySelectorAll('.pg-stat')].map((f) => [f.className, f.textContent]),
      core: [...body.querySelectorAll('.pg-core .items')].map((list) => [...list.querySelectorAll('img')].map((i) => i.title)),
      tips: [...body.querySelectorAll('.tips li')].map((li) => li.textContent),
      noTips: body.querySelector('p.small.ok')?.textContent ?? null,
      markup: body.querySelectorAll('.tips li *').length,
    };
  });

test('the real end of a game: the summary after one retry for the previous match, without a score, then the strip again', async () => {
  const client = leagueClient();
  let answers = 0;
  const server = panelServer({
    '/api/postgame': () => summary(answers++ === 0 ? 'LA1_122' : 'LA1_123'),
    '/api/matches': [{ band: 'good', impact: 6.1, me: { championId: 103, win: true } }],
  });
  const page = await openMain(rig, { client, server });
  await firstTickDone(page);
  for (const next of ['InProgress', 'WaitingForStats', 'PreEndOfGame']) await enter(page, next);
  // The block exists only once the game has ended.
  assert.equal(page.callsOf('lcu', (a) => a.path === EOG).length, 0);
  client.eog = { gameId: 123 };
  await enter(page, 'EndOfGame');
  const asked = () => page.callsOf('panel', (a) => a.path.startsWith('/api/postgame'));
  assert.equal(asked().length, 1);
  assert.deepEqual([...queryOf(asked()[0])], [['puuid', 'p-me'], ['matchId', 'LA1_123']]);
  assert.equal((await drawn(page)).hidden, true, 'the previous match is not drawn');

  await page.clock.runFor(29000);
  await page.idle();
  assert.equal(asked().length, 1);
  await page.clock.runFor(1000);
  await page.idle();
  assert.equal(asked().length, 2);
  const shown = await drawn(page);
  assert.deepEqual(shown, {
    hidden: false,
    icon: 'champ-icon small',
    name: 'Ahri Victoria',
    result: 'result win',
    line: 'Mid · 7/2/9 · comparado con 15,234 partidas de Esmeralda+',
    score: [true, ''],
    figures: [
      // Equal to the average: neither better nor worse.
      ['pg-stat', 'CS al 15130media 130'],
      ['pg-stat ok', 'Oro al 1512,346 ▲media 6,000'],
      ['pg-stat bad', 'CS/min7.3 ▼media 7.5'],
      ['pg-stat', 'Daño/min800media —'],
      ['pg-stat bad', 'Visión20 ▼media 25'],
    ],
    core: [['Sombrero', 'Reloj de arena'], ['Sombrero', 'Tormenta', '9999']],
    tips: [
      '<b>Compra</b> visión',
      'Tu núcleo (Sombrero, Reloj de arena) no es el que más gana: Sombrero, Tormenta.',
      'Llevaste Electrocutar y no Conquistador que la mayoría.',
      'Tu runa clave gana poco.',
      'Núcleo sin listas',
    ],
    noTips: null,
    markup: 0,
  });
  // The score was asked for and answered 404: no block, nothing logged.
  const score = page.callsOf('panel', (a) => a.path.startsWith('/api/score'));
  assert.equal(score.length, 1);
  assert.deepEqual([...queryOf(score[0])], [['puuid', 'p-me'], ['matchId', 'LA1_123']]);
  assert.ok(!(await page.logTexts()).some((e) => e.startsWith('Resumen')));
  // The strip is loaded again, forced, after the summary.
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/matches')).length, 2);
  await page.clock.runFor(120000);
  await page.idle();
  assert.equal(asked().length, 2, 'no retry after a drawn summary');
  assert.deepEqual(page.page.rigErrors, []);
});

// A figure is better or worse than the average only as the cell writes it:
// an equal value, also one equal once rounded to the cell's precision,
// carries no arrow and no colour.
test('figure cells compare as written: equal is neither better nor worse, one precision per figure', async () => {
  const cases = [
    ['equal whole figures', { cs15: 130 }, { cs15: 130 }, ['pg-stat', 'CS al 15130media 130']],
    ['equal once rounded to the tenth', { csPerMin: 7.25 }, { csPerMin: 7.3 }, ['pg-stat', 'CS/min7.3media 7.3']],
    ['a whole rate per minute keeps its decimal', { csPerMin: 7 }, { csPerMin: 7.45 }, ['pg-stat bad', 'CS/min7.0 ▼media 7.5']],
    ['better by one', { vision: 26 }, { vision: 25 }, ['pg-stat ok', 'Visión26 ▲media 25']],
    ['worse in thousands, grouped', { gold15: 5999.4 }, { gold15: 6000 }, ['pg-stat bad', 'Oro al 155,999 ▼media 6,000']],
    ['missing on one side', { damagePerMin: 800 }, {}, ['pg-stat', 'Daño/min800media —']],
  ];
  const labels = { cs15: 'CS al 15', gold15: 'Oro al 15', csPerMin: 'CS/min', damagePerMin: 'Daño/min', vision: 'Visión' };
  let shown = null;
  const server = panelServer({ '/api/postgame': () => shown });
  const page = await openMain(rig, { server });
  await firstTickDone(page);
  for (const [what, me, global, cell] of cases) {
    shown = summary('LA1_5', { me, global, tips: [] });
    await page.page.click('#postgame-last');
    await page.idle();
    const figure = (await drawn(page)).figures.find(([, text]) => text.startsWith(labels[Object.keys(me)[0]]));
    assert.deepEqual(figure, cell, what);
  }
});

test('summary loads: nine tries for a match the panel lacks, the latest game without a block, and dashes for missing figures', async () => {
  const cases = [
    {
      name: 'the panel keeps answering the previous match',
      eog: { gameId: 123 },
      answer: summary('LA1_122'),
      tries: 9,
      log: ['Resumen de la partida: Error: aún no está la partida'],
      check: (shown) => assert.equal(shown.hidden, true),
    },
    {
      name: 'the summary request keeps failing',
      eog: { gameId: 123 },
      answer: () => {
        throw '503: "ocupado"';
      },
      tries: 9,
      log: ['Resumen de la partida: 503: "ocupado"'],
      check: (shown) => assert.equal(shown.hidden, true),
    },
    {
      name: 'an empty answer without a block counts as no game yet',
      eog: null,
      answer: () => null,
      tries: 9,
      log: ['Resumen de la partida: Error: aún no está la partida'],
      check: (shown) => assert.equal(shown.hidden, true),
    },
    {
      name: 'no end-of-game block: the latest game, unchecked',
      eog: null,
      answer: summary('EUW1_5', { tips: [] }),
      tries: 1,
      log: [],
      check: (shown, page) => {
        assert.deepEqual([...queryOf(page.callsOf('panel', (a) => a.path.startsWith('/api/postgame'))[0])], [['puuid', 'p-me']]);
        assert.equal(shown.name, 'Ahri Victoria');
        assert.equal(shown.noTips, 'Nada que corregir frente a la media.');
      },
    },
    {
      name: 'an answer without the player\'s or the global figures',
      eog: { gameId: 123 },
      answer: { matchId: 'LA1_123', championId: 9999, win: false, position: 'NONE', tips: 'no es una lista' },
      tries: 1,
      log: [],
      check: (shown) => {
        assert.equal(shown.name, 'Campeón desconocido Derrota');
        assert.equal(shown.icon, null);
        assert.equal(shown.line, ' · —/—/— · comparado con — partidas de Esmeralda+');
        assert.deepEqual(shown.figures.map((f) => f[1]), ['CS al 15—media —', 'Oro al 15—media —', 'CS/min—media —', 'Daño/min—media —', 'Visión—media —']);
        assert.ok(shown.figures.every((f) => f[0] === 'pg-stat'));
        assert.deepEqual(shown.core, [[], []]);
        assert.equal(shown.noTips, 'Nada que corregir frente a la media.');
      },
    },
  ];
  for (const c of cases) {
    const client = leagueClient({ phase: 'InProgress' });
    const page = await openMain(rig, { client, server: panelServer({ '/api/postgame': c.answer }) });
    await firstTickDone(page);
    client.eog = c.eog;
    await enter(page, 'EndOfGame');
    const times = [];
    for (let i = 0; i < 10; i++) {
      times.push(page.callsOf('panel', (a) => a.path.startsWith('/api/postgame')).length);
      await page.clock.runFor(30000);
      await page.idle();
    }
    assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/postgame')).length, c.tries, c.name);
    if (c.tries === 9) assert.deepEqual(times, [1, 2, 3, 4, 5, 6, 7, 8, 9, 9], `${c.name}: one try each 30 s`);
    assert.deepEqual((await page.logTexts()).filter((e) => e.startsWith('Resumen')), c.log, c.name);
    const shown = await drawn(page);
    c.check(shown, page);
    assert.doesNotMatch(JSON.stringify(shown), /undefined|NaN/, c.name);
    assert.deepEqual(page.page.rigErrors, [], c.name);
    await rig.close(page);
  }
});

test('a newer game\'s summary ends the retries of the one before', async () => {
  const client = leagueClient({ phase: 'InProgress', eog: { gameId: 123 } });
  // The panel never gets game 123, and has game 124 at once.
  const server = panelServer({ '/api/postgame': (q) => summary(q.get('matchId') === 'LA1_124' ? 'LA1_124' : 'LA1_100') });
  const page = await openMain(rig, { client, server });
  await firstTickDone(page);
  await enter(page, 'EndOfGame');
  await page.clock.runFor(30000);
  await page.idle();
  const asked = (id) => page.callsOf('panel', (a) => a.path.startsWith('/api/postgame') && a.path.includes(id)).length;
  assert.equal(asked('LA1_123'), 2);
  client.eog = { gameId: 124 };
  for (const next of ['Lobby', 'InProgress', 'EndOfGame']) await enter(page, next);
  assert.equal(asked('LA1_124'), 1);
  for (let i = 0; i < 10; i++) {
    await page.clock.runFor(30000);
    await page.idle();
  }
  assert.equal(asked('LA1_123'), 2, 'no try for the older game once the newer one ended');
  assert.equal(await page.page.$eval('#postgame', (e) => e.hidden), false);
  assert.ok(!(await page.logTexts()).some((e) => e.startsWith('Resumen')));
});

test('the impact score: drawn for the summary on show, dropped once it was closed or replaced', async () => {
  const scores = {
    LA1_1: { impact: 1, band: 'poor' },
    LA1_2: { impact: 2, band: 'weak' },
    LA1_3: {
      impact: 7.4,
      band: 'good',
      parts: { farm: { score: 73, value: 7.25, avg: 6.8, label: '<b>CS</b> por minuto' }, vision: { score: 30, value: 12, avg: 20 }, fight: { value: null } },
    },
    LA1_4: { impact: null, band: 'good' },
  };
  let latest = 0;
  const server = panelServer({
    '/api/postgame': () => summary(`LA1_${++latest}`),
    '/api/score': (q) => scores[q.get('matchId')],
  });
  const page = await openMain(rig, { server });
  await firstTickDone(page);
  const scoreBox = () =>
    page.page.evaluate(() => {
      const box = document.getElementById('postgame-score');
      return {
        hidden: box.hidden,
        grade: box.querySelector('.pg-grade') ? [box.querySelector('.pg-grade').className, box.querySelector('.pg-grade').title, box.querySelector('.pg-grade').textContent] : null,
        parts: [...box.querySelectorAll('.pg-part')].map((p) => [
          p.title,
          p.querySelector('.pg-part-name').textContent,
          p.querySelector('.pg-part-bar i').className,
          p.querySelector('.pg-part-bar i').style.transform,
          p.querySelector('.pg-part-val').className,
          p.querySelector('.pg-part-val').textContent,
          p.querySelector('.pg-part-cmp').textContent,
        ]),
      };
    });
  const scoreOf = (id) => (a) => a.path.startsWith('/api/score') && a.path.includes(`matchId=${id}`);

  // Closed before its score arrives.
  const first = page.hold('panel', scoreOf('LA1_1'));
  await page.page.click('#postgame-last');
  await first.arrived;
  await page.page.click('#postgame-close');
  first.pass();
  await page.idle();
  assert.equal(await page.page.$eval('#postgame', (e) => e.hidden), true);
  assert.equal((await scoreBox()).grade, null);

  // Replaced by another summary before its score arrives.
  const second = page.hold('panel', scoreOf('LA1_2'));
  await page.page.click('#postgame-last');
  await second.arrived;
  await page.page.click('#postgame-last');
  await page.until(async () => (await scoreBox()).grade !== null);
  second.pass();
  await page.idle();
  assert.deepEqual(await scoreBox(), {
    hidden: false,
    grade: ['pg-grade tone-cyan', IMPACT_HELP, '7.4Buena · impacto 0-10'],
    parts: [
      ['<b>CS</b> por minuto', 'Farm', 'ok', 'scaleX(0.73)', 'pg-part-val ok', '7.3', '7.3 · media 6.8'],
      ['', 'Visión', 'bad', 'scaleX(0.3)', 'pg-part-val bad', '3.0', '12 · media 20'],
      ['', 'Peleas', '', 'scaleX(0)', 'pg-part-val', '—', '— · media —'],
    ],
  });
  assert.equal(await page.page.$$eval('#postgame-score b', (bs) => bs.length), 1, 'a part\'s text stays text');

  // A score without an impact is not shown.
  await page.page.click('#postgame-last');
  await page.idle();
  assert.deepEqual(await scoreBox(), { hidden: true, grade: null, parts: [] });
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/score')).length, 4);
});

test('#postgame-last: the latest game without a match id; a failure is logged', async () => {
  let fail = true;
  const server = panelServer({
    '/api/postgame': () => {
      if (fail) throw '500: "sin partidas"';
      return summary('LA1_9');
    },
  });
  const page = await openMain(rig, { server });
  await firstTickDone(page);
  await page.page.click('#postgame-last');
  await page.idle();
  assert.deepEqual((await page.logTexts()).filter((e) => e.startsWith('Resumen')), ['Resumen de la partida: 500: "sin partidas"']);
  fail = false;
  await page.page.click('#postgame-last');
  await page.idle();
  assert.equal((await drawn(page)).name, 'Ahri Victoria');
  assert.deepEqual(page.callsOf('panel', (a) => a.path.startsWith('/api/postgame')).map((c) => c.args.path), ['/api/postgame?puuid=p-me', '/api/postgame?puuid=p-me']);
  await page.clock.runFor(60000);
  await page.idle();
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/postgame')).length, 2, 'no retry');
});

test('the recent strip: graded games only, in answer order, asked once per Riot ID', async () => {
  const server = panelServer({
    '/api/matches': [
      { band: 'great', impact: 8.6, me: { championId: 103, win: true } },
      { impact: 5, championId: 22, win: true },
      { band: 'weak', impact: 3, championId: 238, win: false },
      { band: null, impact: 4, championId: 64 },
      { band: 'mystery', championId: 64 },
    ],
  });
  const page = await openMain(rig, { server });
  await firstTickDone(page);
  for (let i = 0; i < 3; i++) await nextTick(page);
  const calls = page.callsOf('panel', (a) => a.path.startsWith('/api/matches'));
  assert.equal(calls.length, 1);
  assert.deepEqual([...queryOf(calls[0])], [['puuid', 'p-me'], ['count', '5']]);
  const strip = await page.page.evaluate(() => ({
    hidden: document.getElementById('recent').hidden,
    cards: [...document.querySelectorAll('#recent-strip > .recent-game')].map((card) => [
      card.className,
      card.title,
      card.querySelector('img.recent-icon')?.title ?? null,
      card.querySelector('b').className,
      card.querySelector('b').title.length > 0,
      card.querySelector('b').textContent,
    ]),
  }));
  assert.deepEqual(strip, {
    hidden: false,
    cards: [
      ['recent-game win', 'Ahri · victoria · impacto 8.6 (Partidazo)', 'Ahri', 'recent-grade tone-gold', true, '8.6'],
      ['recent-game loss', 'Zed · derrota · impacto 3.0 (Floja)', 'Zed', 'recent-grade tone-red', true, '3.0'],
      ['recent-game', 'Lee Sin', 'Lee Sin', 'recent-grade tone-none', true, '—'],
    ],
  });
});

test('the recent strip: an older request that answers last is dropped', async () => {
  const server = panelServer({
    '/api/matches': () => [{ band: 'great', impact: 9, championId: 103 }],
    '/api/postgame': summary('LA1_1'),
  });
  const client = leagueClient({ phase: 'InProgress' });
  const page = await openMain(rig, { client, server });
  const first = page.hold('panel', (a) => a.path.startsWith('/api/matches'));
  await first.arrived;
  client.phase = 'EndOfGame';
  await tickOnly(page);
  await page.until(async () => (await page.text('#recent-strip')) === '9.0');
  first.release([{ band: 'poor', impact: 1, championId: 103 }]);
  await page.idle();
  assert.equal(await page.text('#recent-strip'), '9.0');
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/matches')).length, 2);
});

test('the recent strip hides when nothing is graded or the request fails', async () => {
  for (const answer of [[{ impact: 3 }], { matches: [] }, () => { throw '404: "not found"'; }]) {
    const page = await openMain(rig, { server: panelServer({ '/api/matches': answer }) });
    await firstTickDone(page);
    assert.equal(await page.page.$eval('#recent', (e) => e.hidden), true);
    assert.ok(!(await page.logTexts()).some((e) => e.includes('404')));
    await rig.close(page);
  }
});

test('the panel id: a profile without one is asked for again, and so is another Riot ID', async () => {
  const client = leagueClient();
  const profiles = { 'Ana#LAN': {}, 'Bea#EUW': { puuid: 'p-bea' } };
  const server = panelServer({ '/api/profile': (q) => profiles[q.get('riotId')], '/api/postgame': summary('LA1_1') });
  const page = await openMain(rig, { client, server });
  await firstTickDone(page);
  for (let i = 0; i < 3; i++) await nextTick(page);
  const matches = () => page.callsOf('panel', (a) => a.path.startsWith('/api/matches')).map((c) => queryOf(c).get('puuid'));
  const profileAsks = () => page.callsOf('panel', (a) => a.path.startsWith('/api/profile')).map((c) => queryOf(c).get('riotId'));
  assert.deepEqual(matches(), [], 'no request without an id');
  assert.equal(await page.page.$eval('#recent', (e) => e.hidden), true);

  // The next caller asks again; this time the panel knows the player.
  profiles['Ana#LAN'] = { puuid: 'p-ana' };
  await enter(page, 'InProgress');
  await enter(page, 'EndOfGame');
  await page.idle();
  assert.deepEqual(profileAsks().slice(0, 2), ['Ana#LAN', 'Ana#LAN']);
  assert.deepEqual(matches(), ['p-ana']);

  // Another account signs in: its own id.
  await enter(page, 'Lobby');
  client.open = false;
  await nextTick(page);
  client.summoner = { gameName: 'Bea', tagLine: 'EUW', summonerId: 3, accountId: 4 };
  client.open = true;
  await nextTick(page);
  for (let i = 0; i < 3; i++) await nextTick(page);
  assert.deepEqual(matches(), ['p-ana', 'p-bea']);
  assert.equal(profileAsks().filter((id) => id === 'Bea#EUW').length, 1, 'the new id is kept');
});

test('static data that failed at start is asked for again by the summary, which is drawn again with names and keeps its score', async () => {
  let staticAnswers = 0;
  const server = panelServer({
    '/api/static': () => {
      if (staticAnswers++ === 0) throw '503: "caído"';
      return STATIC;
    },
    '/api/postgame': summary('LA1_7'),
    '/api/score': { impact: 7.4, band: 'good' },
  });
  const page = await openMain(rig, { server });
  await firstTickDone(page);
  const isStatic = (a) => a.path === '/api/static';
  const staticBack = page.hold('panel', isStatic);
  const from = page.calls.length;
  await page.page.click('#postgame-last');
  await page.waitForCall('panel', isStatic, { from });
  await page.until(async () => !(await page.page.$eval('#postgame-score', (e) => e.hidden)), { what: 'the score' });
  const before = await drawn(page);
  assert.equal(before.name, 'Campeón desconocido Victoria');
  assert.equal(before.tips[1], 'Tu núcleo (3089, 3157) no es el que más gana: 3089, 6655.');
  staticBack.pass();
  await page.idle();
  const after = await drawn(page);
  assert.deepEqual([after.icon, after.name, after.tips[1], after.core], [
    'champ-icon small',
    'Ahri Victoria',
    'Tu núcleo (Sombrero, Reloj de arena) no es el que más gana: Sombrero, Tormenta.',
    [['Sombrero', 'Reloj de arena'], ['Sombrero', 'Tormenta', '9999']],
  ]);
  assert.deepEqual(after.score, before.score);
  assert.equal(after.score[0], false);
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/score')).length, 1);
  assert.deepEqual(page.page.rigErrors, []);
});
