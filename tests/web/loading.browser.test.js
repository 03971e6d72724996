// The loading screen on the page rig: the ten players from the panel's live
// game, its retries while the panel does not see the game yet, the lane
// matchup, premade badges and composition that arrive separately, the
// `loading` records sent to the overlay, and steps that answer too late.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, nextTick, tickOnly, usePageRig } from './support/pages.js';
import { enter, openMain, panelServer, queryOf } from './support/games.js';

const rig = usePageRig();

const solo = (tier, rank, lp, wins, losses, extra = {}) => ({ tier, rank, lp, wins, losses, winrate: Math.round((wins * 1000) / (wins + losses || 1)) / 10, ...extra });

// Ten players: the signed-in one (p-me, Ahri), a Smite jungler, a flex-only
// player without games, a bot and a hidden unranked player; five rivals,
// one with a tier text the program does not know.
function liveGame(overrides = {}) {
  return {
    active: true,
    queueId: 420,
    gameMode: 'CLASSIC',
    players: [
      { puuid: 'p-me', teamId: 100, riotId: '<b>Ana</b>#LAN', championId: 103, spells: [4, 14], solo: solo('GOLD', 'II', 40, 30, 20, { hotStreak: true }), mastery: { points: 9999 } },
      { puuid: 'p2', teamId: 100, riotId: 'Beto#1', championId: 64, spells: [4, 11], solo: solo('MASTER', 'I', 230, 10, 15), mastery: { points: 50000 } },
      { puuid: 'p3', teamId: 100, riotId: 'Caro#2', championId: 266, spells: [4, 12], flex: { tier: 'PLATINUM', rank: 'IV', lp: 0, wins: 0, losses: 0 }, mastery: { points: 10000 } },
      { teamId: 100, bot: true, championId: 22, spells: [4, 7] },
      { puuid: 'p5', teamId: 100, championId: 412, spells: [4, 3] },
      { puuid: 'e1', teamId: 200, riotId: 'Zeta#9', championId: 238, spells: [4, 14], solo: solo('DIAMOND', 'I', 75, 60, 40), mastery: { points: 120000 } },
      { puuid: 'e2', teamId: 200, riotId: 'Yara#9', championId: 104, spells: [4, 11], solo: solo('<i>MYTHIC</i>', 'III', 5, 1, 1), mastery: { points: 20000 } },
      { puuid: 'e3', teamId: 200, riotId: 'Xul#9', championId: 86, spells: [4, 12], mastery: { points: 20000 } },
      { puuid: 'e4', teamId: 200, riotId: 'Wen#9', championId: 222, spells: [4, 7], mastery: { points: 20000 } },
      { puuid: 'e5', teamId: 200, riotId: 'Val#9', championId: 99, spells: [4, 3], mastery: { points: 20000 } },
    ],
    ...overrides,
  };
}

// The panel's role guess: each asked champion's role from one table.
const ROLES = { 103: 'MIDDLE', 64: 'JUNGLE', 266: 'TOP', 22: 'BOTTOM', 412: 'UTILITY', 238: 'MIDDLE', 104: 'JUNGLE', 86: 'TOP', 222: 'BOTTOM', 99: 'UTILITY' };
const rolesOf = (champions, table = ROLES) => ({ assignment: Object.fromEntries(champions.split(',').filter((k) => table[k]).map((k) => [k, table[k]])) });

function gamePanel(routes = {}, live = liveGame()) {
  return panelServer({
    '/api/live': live,
    '/api/global/roles': (q) => rolesOf(q.get('champions')),
    '/api/global/matchup': { games: 1234, wins: 685, winrate: 55.5 },
    '/api/premades': { groups: [{ puuids: ['p-me', 'p2'], gamesTogether: 3 }, { puuids: ['e1', 'e2', 'e3'], gamesTogether: 0 }] },
    '/api/composition': {
      ally: { damage: { physical: 60, magic: 40, true: 0 }, frontline: 3, scaling: 'tardío', notes: ['<b>Poca iniciación</b>'] },
      enemy: { damage: { physical: 20, magic: 80 }, engage: 4 },
    },
    ...routes,
  });
}

const loadingEvents = (page) => page.callsOf('plugin:event|emit_to', (a) => a.target === 'overlay' && a.event === 'loading').map((c) => c.args.payload);

const screen = (page) =>
  page.page.evaluate(() => {
    const rows = (id) =>
      [...document.querySelectorAll(`#${id} > .player`)].map((p) => ({
        cls: p.className,
        icon: p.querySelector('img.player-icon')?.title ?? null,
        emblem: [p.querySelector('.emblem').className, p.querySelector('.emblem').title, p.querySelector('.emblem-txt').textContent],
        name: p.querySelector('.player-name').firstChild.textContent,
        tags: [...p.querySelectorAll('.player-name .tag')].map((t) => [t.className, t.textContent, t.title]),
        rank: p.querySelector('.player-rank').textContent,
        stats: p.querySelector('.player-stats > div').textContent,
        rate: p.querySelector('.player-stats b')?.className ?? null,
        bar: p.querySelector('.wrbar i') ? [p.querySelector('.wrbar i').className, p.querySelector('.wrbar i').style.transform] : null,
      }));
    const line = document.getElementById('loading-matchup');
    return {
      hidden: document.getElementById('loading').hidden,
      matchup: [line.className, line.textContent, line.querySelector('b')?.className ?? null],
      allies: rows('loading-allies'),
      enemies: rows('loading-enemies'),
      comp: document.querySelector('#loading-comp .comp') ? document.getElementById('loading-comp').textContent : null,
      markup: document.querySelectorAll('#loading .player-name b, #loading .emblem i, #loading .comp-note *').length,
    };
  });

test('a game: ten rows at once, then matchup, badges and composition as they come, each sent to the overlay', async () => {
  const page = await openMain(rig, { server: gamePanel() });
  await firstTickDone(page);
  const held = {
    matchup: page.hold('panel', (a) => a.path.startsWith('/api/global/matchup')),
    premades: page.hold('panel', (a) => a.path.startsWith('/api/premades')),
    composition: page.hold('panel', (a) => a.path.startsWith('/api/composition')),
  };
  page.client.phase = 'InProgress';
  await tickOnly(page);
  await Promise.all(Object.values(held).map((h) => h.arrived));

  // The rows are drawn before any of the slower answers.
  await page.until(() => loadingEvents(page).length === 1);
  const first = await screen(page);
  assert.equal(first.hidden, false);
  assert.equal(first.allies.length, 5);
  assert.equal(first.enemies.length, 5);
  assert.equal(first.matchup[1], '');
  assert.deepEqual(first.allies.map((r) => r.name), ['<b>Ana</b>', 'Beto', 'Caro', 'Bot', 'Oculto']);
  assert.equal(first.markup, 0, 'names from the panel stay text');

  for (const [i, name] of ['composition', 'premades', 'matchup'].entries()) {
    held[name].pass();
    await page.until(() => loadingEvents(page).length === i + 2);
  }
  await page.idle();
  const shown = await screen(page);
  assert.deepEqual(shown.matchup, ['small on', 'Tu línea (Mid) contra Zed: 55.5\u00a0% en 1,234 partidas de Esmeralda+', 'ok']);
  const [me, jungler, flex, bot, hidden] = shown.allies;
  assert.deepEqual(me, {
    cls: 'player me lane',
    icon: 'Ahri',
    emblem: ['emblem emb-gold', 'Oro II · 40\u00a0LP', 'II'],
    name: '<b>Ana</b>',
    tags: [
      ['tag tag-streak', 'racha', 'Racha de victorias'],
      ['tag tag-new', 'nuevo', 'Menos de 10 000 puntos de maestría'],
      ['tag tag-grp grp-0', 'Dúo', 'Dúo: 3 partidas juntos'],
    ],
    rank: 'Oro II · 40\u00a0LP',
    stats: '60.0\u00a0% ·\u00a050',
    rate: 'ok',
    bar: ['up', 'scaleX(0.6)'],
  });
  assert.deepEqual([jungler.cls, jungler.emblem, jungler.stats, jungler.rate, jungler.bar], [
    'player', ['emblem emb-master', 'Maestro · 230\u00a0LP', '✦'], '40.0\u00a0% ·\u00a025', 'bad', ['down', 'scaleX(0.4)'],
  ]);
  assert.deepEqual(jungler.tags.map((t) => t[1]), ['Dúo']);
  assert.deepEqual([flex.rank, flex.stats, flex.bar, flex.tags], ['Platino IV · 0\u00a0LP (Flex)', '—', null, []]);
  assert.deepEqual([bot.name, bot.tags, bot.emblem], ['Bot', [], ['emblem emb-none', 'Sin clasificar', '–']]);
  assert.deepEqual([hidden.name, hidden.tags.map((t) => t[1]), hidden.stats], ['Oculto', ['nuevo'], '—']);
  assert.equal(shown.enemies[0].cls, 'player lane');
  assert.ok(shown.enemies.slice(1).every((r) => r.cls === 'player'));
  // A tier the program does not know draws the plain emblem, its text stays text.
  assert.deepEqual(shown.enemies[1].emblem, ['emblem emb-none', '<i>MYTHIC</i> III · 5\u00a0LP', 'III']);
  assert.deepEqual(shown.enemies.slice(0, 3).map((r) => r.tags.map((t) => t[0]).pop()), ['tag tag-grp grp-1', 'tag tag-grp grp-1', 'tag tag-grp grp-1']);
  assert.match(shown.comp, /^Composiciónaproximado, por las tablas del panelTu equipoTardíoFísico\u00a060\u00a0%Mágico\u00a040\u00a0%.*<b>Poca iniciación<\/b>Rivales/);
  assert.equal(shown.markup, 0);

  // The overlay got the rows, then each later step's whole record in the
  // order of the answers.
  const sent = loadingEvents(page);
  assert.equal(sent.length, 4);
  assert.deepEqual(sent.map((r) => [Boolean(r.composition), Boolean(r.badges), 'matchup' in r]), [
    [false, false, false], [true, false, false], [true, true, false], [true, true, true],
  ]);
  const last = sent[3];
  assert.equal(last.myRole, 'MIDDLE');
  assert.deepEqual(last.matchup, { championId: 103, opponentId: 238, position: 'MIDDLE', games: 1234, wins: 685, winrate: 55.5 });
  assert.deepEqual(Object.keys(last.badges), ['p-me', 'p2', 'e1', 'e2', 'e3']);
  assert.deepEqual(last.badges['e1'], { group: 1, color: 1, size: 3, label: 'Grupo de 3', title: 'Grupo de 3 (sin partidas previas juntos)' });
  assert.equal(last.allies[0].me, true);
  assert.equal(last.composition.ally.scaling.label, 'Tardío');

  // The requests: the player's id encoded, the Smite holder as jungler, the
  // lane in order.
  const asked = (p) => page.callsOf('panel', (a) => a.path.startsWith(p));
  assert.equal(asked('/api/live')[0].args.path, '/api/live?puuid=p-me');
  const roles = asked('/api/global/roles').map((c) => [queryOf(c).get('champions'), queryOf(c).get('smite')]);
  assert.deepEqual(roles, [['103,64,266,22,412', '64'], ['238,104,86,222,99', '104']]);
  assert.equal(asked('/api/global/matchup')[0].args.path.split('?')[1], 'champion=103&opponent=238&position=MIDDLE');
  assert.equal(asked('/api/premades')[0].args.path, '/api/premades?puuid=p-me');
  assert.deepEqual([...queryOf(asked('/api/composition')[0])], [['ally', '103,64,266,22,412'], ['enemy', '238,104,86,222,99']]);

  // The real end of the game: the overlay gets null once and the screen hides.
  for (const next of ['WaitingForStats', 'PreEndOfGame', 'EndOfGame']) await enter(page, next);
  assert.equal(loadingEvents(page).length, 5);
  assert.equal(loadingEvents(page)[4], null);
  assert.equal((await screen(page)).hidden, true);
  assert.deepEqual(page.page.rigErrors, []);
});

test('the panel does not see the game yet: a try every 6 s, 11 at most, and none after the game is left', async () => {
  for (const [name, leaveAfter, expected] of [
    ['the game stays', null, 11],
    ['the game is left', 3, 3],
  ]) {
    const page = await openMain(rig, { server: gamePanel({ '/api/live': { active: false } }) });
    await firstTickDone(page);
    await enter(page, 'InProgress');
    const tries = () => page.callsOf('panel', (a) => a.path.startsWith('/api/live')).length;
    const times = [];
    for (let i = 0; i < 45; i++) {
      if (times.length < tries()) times.push(await page.page.evaluate(() => Date.now()));
      if (leaveAfter !== null && tries() === leaveAfter && page.client.phase === 'InProgress') page.client.phase = 'Lobby';
      await nextTick(page);
    }
    assert.equal(tries(), expected, name);
    assert.ok(times.slice(1).every((t, i) => t - times[i] >= 6000 && t - times[i] < 8000), `${name}: ${times}`);
    assert.equal(await page.page.$eval('#loading', (e) => e.hidden), true);
    assert.ok(!(await page.logTexts()).some((e) => e.startsWith('Pantalla de carga')), name);
    await rig.close(page);
  }
});

test('a step that answers after its game ended, or once the next game started, draws nothing', async () => {
  // The game ends while the composition is on its way.
  let page = await openMain(rig, { server: gamePanel() });
  await firstTickDone(page);
  const late = page.hold('panel', (a) => a.path.startsWith('/api/composition'));
  page.client.phase = 'InProgress';
  await tickOnly(page);
  await late.arrived;
  page.client.phase = 'EndOfGame';
  await tickOnly(page);
  await page.until(() => loadingEvents(page).at(-1) === null);
  const atEnd = loadingEvents(page).length;
  late.pass();
  await page.idle();
  assert.equal(loadingEvents(page).length, atEnd, 'nothing after the end');
  assert.equal(await page.page.$eval('#loading', (e) => e.hidden), true);
  await rig.close(page);

  // The next game starts while the first game's matchup is still out.
  const second = liveGame();
  second.players = second.players.map((p) => (p.puuid === 'p-me' ? { ...p, championId: 238 } : p.puuid === 'e1' ? { ...p, championId: 103 } : p));
  let game = 1;
  page = await openMain(rig, { server: gamePanel({ '/api/live': () => (game === 1 ? liveGame() : second) }) });
  await firstTickDone(page);
  const lateMatchup = page.hold('panel', (a) => a.path.startsWith('/api/global/matchup'));
  page.client.phase = 'InProgress';
  await tickOnly(page);
  await lateMatchup.arrived;
  game = 2;
  for (const next of ['EndOfGame', 'Lobby', 'InProgress']) {
    page.client.phase = next;
    await tickOnly(page);
  }
  const from = loadingEvents(page).lastIndexOf(null) + 1;
  await page.until(() => loadingEvents(page).length - from === 4, { what: 'the second game drawn four times' });
  lateMatchup.release({ games: 9, wins: 9, winrate: 100 });
  await page.idle();
  const after = loadingEvents(page).slice(from);
  assert.equal(after.length, 4);
  assert.ok(after.every((r) => r.allies[0].championId === 238), 'every later record is the second game');
  assert.ok(after.every((r) => !r.matchup || r.matchup.championId === 238), "the first game's matchup stays out");
  assert.equal(after.at(-1).matchup.championId, 238);
  assert.match(await page.text('#loading-matchup'), /^Tu línea \(Mid\) contra Ahri: 55.5\u00a0%/);
});

test('optional blocks that fail or come malformed leave the rest of the screen as it is', async () => {
  const cases = [
    {
      name: 'a malformed composition and failed premades',
      routes: {
        '/api/composition': { ally: { frontline: 2, notes: 'no es una lista' }, enemy: { cc: 1 } },
        '/api/premades': () => {
          throw '500: "caído"';
        },
      },
      check: (shown, sent) => {
        assert.equal(shown.comp, null);
        assert.ok(!sent.some((r) => r.composition || r.badges));
        assert.match(shown.matchup[1], /^Tu línea \(Mid\) contra Zed/);
        assert.equal(shown.allies.length, 5);
      },
    },
    {
      name: 'a matchup without a game count',
      routes: { '/api/global/matchup': { winrate: 50 } },
      check: (shown) => assert.deepEqual(shown.matchup, ['small on', 'Tu línea (Mid) contra Zed: sin datos', null]),
    },
    {
      name: 'a matchup with 0 games',
      routes: { '/api/global/matchup': { games: 0, wins: 0, winrate: 0 } },
      check: (shown) => assert.equal(shown.matchup[1], 'Tu línea (Mid) contra Zed: sin datos'),
    },
    {
      name: 'no role for the player',
      routes: { '/api/global/roles': (q) => rolesOf(q.get('champions'), { ...ROLES, 103: undefined }) },
      check: (shown, sent, page) => {
        assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/global/roles')).length, 2);
        assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/global/matchup')).length, 0);
        assert.equal(sent.at(-1).myRole, '');
        assert.ok(!sent.some((r) => r.matchup));
        assert.deepEqual(shown.matchup, ['small', '', null]);
      },
    },
    {
      name: 'an ARAM game',
      live: liveGame({ queueId: 450 }),
      check: (shown, sent, page) => {
        assert.equal(page.callsOf('panel', (a) => /^\/api\/global\/(roles|matchup)/.test(a.path)).length, 0);
        assert.ok(sent.every((r) => !('myRole' in r) && !('matchup' in r)));
        assert.equal(sent.length, 3);
      },
    },
    {
      name: 'an ARAM mode text',
      live: liveGame({ queueId: 0, gameMode: 'KIWI_ARAM' }),
      check: (shown, sent, page) => assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/global')).length, 0),
    },
  ];
  for (const c of cases) {
    const page = await openMain(rig, { server: gamePanel(c.routes, c.live) });
    await firstTickDone(page);
    await enter(page, 'InProgress');
    await page.idle();
    c.check(await screen(page), loadingEvents(page), page);
    assert.deepEqual((await page.logTexts()).filter((e) => !e.startsWith('Fase') && !e.startsWith('Conectado') && e !== 'Panel conectado'), [], c.name);
    assert.deepEqual(page.page.rigErrors, [], c.name);
    await rig.close(page);
  }
});

test('a live request that fails is logged once and not tried again', async () => {
  const page = await openMain(rig, { server: gamePanel({ '/api/live': () => { throw '500: "sin partida"'; } }) });
  await firstTickDone(page);
  await enter(page, 'InProgress');
  for (let i = 0; i < 6; i++) await nextTick(page);
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/live')).length, 1);
  assert.deepEqual((await page.logTexts()).filter((e) => e.startsWith('Pantalla')), ['Pantalla de carga: 500: "sin partida"']);
  assert.equal(await page.page.$eval('#loading', (e) => e.hidden), true);
});

test('with the setting off no loading screen is asked for', async () => {
  const page = await openMain(rig, { server: gamePanel(), storage: { settings: { loading: false } } });
  await firstTickDone(page);
  await enter(page, 'InProgress');
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/live')).length, 0);
  await enter(page, 'EndOfGame');
  assert.deepEqual(loadingEvents(page), [null]);
});

test('the client away for longer than a try early in the game: back in the same game the screen loads, without the start\'s other reactions again', async () => {
  let seen = false;
  const page = await openMain(rig, { server: gamePanel({ '/api/live': () => (seen ? liveGame() : { active: false }) }) });
  await firstTickDone(page);
  await enter(page, 'InProgress');
  const shows = () => page.callsOf('plugin:window|show', (a) => a.label === 'overlay').length;
  const frame = await page.page.$eval('#profile-frame', (f) => f.src);
  assert.equal(shows(), 1);
  // The client is unreachable past the next try, which then stops; the
  // panel sees the game meanwhile.
  page.client.open = false;
  for (let i = 0; i < 5; i++) await nextTick(page);
  seen = true;
  await page.page.$eval('#tab-game-btn', (b) => b.click());
  page.client.open = true;
  await nextTick(page);
  await page.until(() => loadingEvents(page).length > 0, { what: 'the loading record' });
  await page.idle();
  const shown = await screen(page);
  assert.equal(shown.hidden, false);
  assert.equal(shown.allies.length + shown.enemies.length, 10);
  assert.equal(loadingEvents(page).at(-1).myRole, 'MIDDLE');
  assert.equal(shows(), 1, 'the overlay is not shown again');
  assert.deepEqual([await page.page.$eval('#tab-profile', (e) => e.hidden), await page.page.$eval('#profile-frame', (f) => f.src)], [true, frame], 'nor the profile');
  // Later ticks of the same game load nothing more.
  const tries = page.callsOf('panel', (a) => a.path.startsWith('/api/live')).length;
  for (let i = 0; i < 4; i++) await nextTick(page);
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/live')).length, tries);
});
