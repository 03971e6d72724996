// What the overlay draws from a live game on the page rig: the objective
// pins and their rings, the warning with its one beep per spawn, inhibitors,
// another map, the rival rows, deaths, buffs and dragon soul, the benchmark
// chips with their one fetch per champion and position, and the sections.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageRig, panelRoutes } from './support/pages.js';
import { countBeeps, liveGame, openOverlay, seconds } from './support/overlay.js';

const rig = usePageRig();

const ME = {
  riotId: 'Yo#LAN',
  riotIdGameName: 'Yo',
  team: 'ORDER',
  position: 'MIDDLE',
  championName: 'Ahri',
  rawChampionName: 'game_character_displayname_Ahri',
  level: 9,
  scores: { creepScore: 70 },
  items: [{ itemID: 3020, count: 1 }],
};
const ALLY = { riotId: 'Aliado#LAN', riotIdGameName: 'Aliado', team: 'ORDER', position: 'TOP', championName: 'Garen', level: 8 };
const RIVALS = [
  { riotId: 'R5#LAN', riotIdGameName: 'R5', team: 'CHAOS', position: 'UTILITY', championName: 'Nami', level: 5 },
  { riotId: 'R1#LAN', riotIdGameName: '<b>R1</b>', team: 'CHAOS', position: 'TOP', championName: '<i>Zed</i>', rawChampionName: 'game_character_displayname_Zed', level: 10, isDead: true, respawnTimer: 12.2, items: [{ itemID: 1001, count: 2 }] },
  { riotId: 'R2#LAN', riotIdGameName: 'R2', team: 'CHAOS', position: 'JUNGLE', championName: 'Lee Sin', level: 8, isDead: true, respawnTimer: 3 },
];
const PLAYERS = [ME, ALLY, ...RIVALS];
const ev = (EventName, EventTime, more = {}) => ({ EventName, EventTime, ...more });

const STATIC = {
  version: '14.1.1',
  champions: { Ahri: { key: '103', name: 'Ahri' }, Zed: { key: '238', name: 'Zed' }, Garen: { key: '86', name: 'Garen' } },
  itemGold: { 1001: 300, 3020: 1100 },
};
const BENCH = { patch: '14.1', games: 900, byMinute: { 5: { cs: 40, gold: 2000, n: 900 }, 10: { cs: 80, gold: 4000, n: 900 }, 15: { cs: 120, gold: 6000, n: 900 } } };

function game(options = {}) {
  return liveGame({ active: { riotId: 'Yo#LAN' }, players: PLAYERS, start: 0, ...options });
}

const settingsRecord = (more = {}) => ({ settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, ...more } });

async function open(options = {}) {
  const page = await openOverlay(rig, {
    storage: settingsRecord(options.settings),
    ...options,
    host: { panel: panelRoutes({ '/api/static': STATIC, '/api/global/benchmarks': BENCH }), ...(options.host || {}) },
  });
  page.beeps = await countBeeps(page);
  return page;
}

// Each pin: its place and its chips as [name, time, state].
const pins = (page) =>
  page.page.$$eval('#pins .pin', (list) =>
    list.map((p) => ({
      at: [parseFloat(p.style.left), parseFloat(p.style.top)].map((v) => Math.round(v * 100) / 100),
      chips: [...p.querySelectorAll('.obj')].map((c) => [c.querySelector('.obj-name').textContent, c.querySelector('.obj-time').textContent, c.className]),
    })),
  );
const spot = (x, y) => [Math.round((x / 14870) * 10000) / 100, Math.round((1 - y / 14870) * 10000) / 100];
const DRAGON_PIT = spot(9866, 4414);
const BARON_PIT = spot(5007, 10471);
// A horizontal fill as the page set it, to six decimals as the engine keeps it.
const scale = (share) => `scaleX(${Math.round(share * 1e6) / 1e6})`;
const dragonChip = async (page) => (await pins(page)).find((p) => p.at.join() === DRAGON_PIT.join())?.chips[0];

test('at 0:00 on the Rift: the dragon pit and the baron pit, three chips stacked; no banner, no dragons', async () => {
  const page = await open({ game: game() });
  assert.deepEqual(await pins(page), [
    { at: DRAGON_PIT, chips: [['Dragón', '5:00', 'obj wait']] },
    {
      at: BARON_PIT,
      chips: [
        ['Larvas', '8:00', 'obj wait'],
        ['Heraldo', '15:00', 'obj wait'],
        ['Barón', '20:00', 'obj wait'],
      ],
    },
  ]);
  const ring = await page.page.$eval('#pins .obj .ring', (r) => ({
    parts: [...r.children].map((c) => c.getAttribute('class')),
    box: r.getAttribute('viewBox'),
    hidden: r.getAttribute('aria-hidden'),
    dash: [r.children[2].getAttribute('stroke-dasharray'), r.children[2].getAttribute('stroke-dashoffset'), r.children[2].getAttribute('transform')],
    radii: [...r.children].slice(0, 3).map((c) => c.getAttribute('r')),
  }));
  assert.deepEqual(ring, {
    parts: ['ring-plate', 'ring-track', 'ring-fill', 'ring-glyph'],
    box: '0 0 24 24',
    hidden: 'true',
    dash: ['65.97', '0.00', 'rotate(-90 12 12)'],
    radii: ['11.5', '10.5', '10.5'],
  });
  assert.equal(await page.text('#clock'), '0:00');
  // Two dead rivals (both with a timer): a deaths line, no buffs, no dragons.
  assert.equal(await page.text('#banner'), '2 rivales muertos · 0 de tu equipo');
  assert.equal(await page.page.$$eval('#dragons > *', (d) => d.length), 0);
  assert.deepEqual(page.page.rigErrors, []);
});

test('warning: soon from alertSeconds before the spawn with one beep, alive at the spawn; a failed poll does not beep again', async () => {
  const kill = ev('DragonKill', 330, { KillerName: 'Yo', DragonType: 'Fire' });
  const live = game({ start: 268, events: [kill] });
  const page = await open({ game: live });
  const steps = [
    // [game second of the poll, dragon chip, beeps so far]
    [269, ['Dragón', '0:31', 'obj wait'], 0],
    [270, ['Dragón', '0:30', 'obj soon'], 1],
    [271, ['Dragón', '0:29', 'obj soon'], 1],
  ];
  for (const [t, chip, beeps] of steps) {
    await seconds(page, 1);
    assert.deepEqual([await dragonChip(page), await page.beeps()], [chip, beeps], String(t));
  }
  live.failNext = 1;
  await seconds(page, 1);
  assert.deepEqual(await pins(page), []);
  await seconds(page, 1);
  assert.deepEqual([await dragonChip(page), await page.beeps()], [['Dragón', '0:27', 'obj soon'], 1]);
  live.seek(300);
  await seconds(page, 1);
  assert.deepEqual(await dragonChip(page), ['Dragón', 'vivo', 'obj alive']);
  assert.equal(await page.page.$eval('#pins .obj.alive .ring-fill', (c) => c.getAttribute('stroke-dashoffset')), '0.00');
  // Killed at 5:30: the next dragon at 10:30, its ring over the 300 s wait.
  live.seek(330);
  await seconds(page, 1);
  assert.deepEqual(await dragonChip(page), ['Dragón', '5:00', 'obj wait']);
  live.seek(480);
  await seconds(page, 1);
  assert.deepEqual(await dragonChip(page), ['Dragón', '2:30', 'obj wait']);
  assert.equal(await page.page.$eval('#pins .obj .ring-fill', (c) => c.getAttribute('stroke-dashoffset')), (65.97346 * 0.5).toFixed(2));
  // The next spawn is a new warning with its own beep.
  live.seek(600);
  await seconds(page, 1);
  assert.deepEqual([await dragonChip(page), await page.beeps()], [['Dragón', '0:30', 'obj soon'], 2]);
  // A new game (the clock went back): the same spawn warns again.
  live.seek(270);
  await seconds(page, 1);
  assert.deepEqual([await dragonChip(page), await page.beeps()], [['Dragón', '0:30', 'obj soon'], 3]);
});

test('warning settings: no sound keeps the memory, alertSeconds 0 never warns', async () => {
  const cases = [
    // [settings, chip state at 4:40, beeps once the defaults are back]
    // Without sound the spawn is announced all the same, silently; without
    // a warning time it never was, so the warning comes when it is set.
    [{ alertSound: false }, 'obj soon', 0],
    [{ alertSeconds: 0 }, 'obj wait', 1],
  ];
  for (const [more, state, beeps] of cases) {
    const page = await open({ game: game({ start: 280 }), settings: more });
    assert.equal((await dragonChip(page))[2], state, JSON.stringify(more));
    await page.page.evaluate((r) => localStorage.setItem('settings', JSON.stringify(r)), settingsRecord().settings);
    await page.emit('settings');
    await seconds(page, 1);
    assert.equal(await page.beeps(), beeps, JSON.stringify(more));
    await rig.close(page);
  }
});

test('inhibitors: both name forms at their spot with 5:00 to go, never soon; a name of no form is not placed', async () => {
  const events = [
    ev('InhibKilled', 720, { InhibKilled: 'Inhib_T100_L2_P1_3624505519' }),
    ev('InhibKilled', 725, { InhibKilled: 'Barracks_T2_R1' }),
    ev('InhibKilled', 726, { InhibKilled: 'Weird_Name' }),
  ];
  const live = game({ start: 726, events });
  const page = await open({ game: live });
  const inhibs = async () => (await pins(page)).filter((p) => p.chips.some((c) => c[0] === 'Inhib'));
  assert.deepEqual(await inhibs(), [
    { at: spot(1171, 3571), chips: [['Inhib', '4:54', 'obj wait']] },
    { at: spot(13604, 11316), chips: [['Inhib', '4:59', 'obj wait']] },
  ]);
  const glyph = await page.page.$eval('#pins .pin:nth-last-child(1) .ring-glyph', (g) => g.getAttribute('d'));
  assert.match(glyph, /^M12 2L20 12L12 22L4 12Z/);
  live.seek(1000);
  await seconds(page, 1);
  assert.deepEqual((await inhibs()).map((p) => p.chips[0]), [['Inhib', '0:20', 'obj wait'], ['Inhib', '0:25', 'obj wait']]);
  assert.equal(await page.beeps(), 0);
});

test('another map: no pins, no camp dots, no benchmark; rivals, banner, dragons and item gold still draw', async () => {
  const events = [ev('DragonKill', 200, { KillerName: 'R2', DragonType: 'Water' })];
  const live = game({ start: 400, map: 12, events });
  const page = await open({ game: live, windows: { overlay: { visible: true } } });
  await page.emit('hotkey', 'overlay:interactive');
  await seconds(page, 2);
  assert.deepEqual(await pins(page), []);
  assert.equal(await page.page.$$eval('#camps > *', (c) => c.length), 0);
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/global/benchmarks')).length, 0);
  assert.equal(await page.page.$$eval('#enemies .foe', (f) => f.length), 3);
  assert.notEqual(await page.text('#banner'), '');
  assert.equal(await page.page.$$eval('#dragons .drakes', (d) => d.length), 2);
  assert.deepEqual(await page.page.$$eval('#bench .bench-chip', (c) => c.map((e) => e.querySelector('.bench-k').textContent)), ['Oro en objetos']);
});

test('rivals: lane order, dead rows with their respawn rounded up, faces from the image cache or two letters, names as text', async () => {
  const page = await open({ game: game({ start: 60 }) });
  const rows = () =>
    page.page.$$eval('#enemies > *', (list) =>
      list.map((r) => ({
        cls: r.className,
        num: r.querySelector('.num').textContent,
        img: r.querySelector('.face-img') ? [r.querySelector('.face-img').getAttribute('src').replace(/^.*\/dd\//, '/dd/'), r.querySelector('.face-img').alt, r.querySelector('.face-img').title] : null,
        txt: r.querySelector('.face-txt')?.textContent ?? null,
        lvl: r.querySelector('.lvl').textContent,
        respawn: r.querySelector('.respawn')?.textContent ?? null,
        name: r.querySelector('.foe-name').textContent,
        sub: r.querySelector('.foe-sub').textContent,
      })),
    );
  assert.deepEqual(await rows(), [
    { cls: 'foe dead', num: '1', img: ['/dd/14.1.1/img/champion/Zed.png?s=32', '<i>Zed</i>', '<i>Zed</i>'], txt: null, lvl: '10', respawn: '13', name: '<i>Zed</i>', sub: 'Revive en 13\u00a0s' },
    { cls: 'foe dead', num: '2', img: ['/dd/14.1.1/img/champion/LeeSin.png?s=32', 'Lee Sin', 'Lee Sin'], txt: null, lvl: '8', respawn: '3', name: 'Lee Sin', sub: 'Revive en 3\u00a0s' },
    { cls: 'foe', num: '3', img: ['/dd/14.1.1/img/champion/Nami.png?s=32', 'Nami', 'Nami'], txt: null, lvl: '5', respawn: null, name: 'Nami', sub: 'Soporte' },
  ]);
  assert.equal(await page.page.$$eval('#enemies b, #enemies i, #banner b', (e) => e.length), 0);
  // Without static data: the first two letters of the champion's name.
  const bare = await openOverlay(rig, { game: game({ start: 60 }) });
  const letters = await bare.page.$$eval('#enemies .face-txt', (t) => t.map((e) => e.textContent));
  assert.deepEqual(letters, ['<i', 'Le', 'Na']);
  // One dead rival and one dead ally: the singular.
  const one = game({ start: 60, players: [{ ...ME, isDead: true, respawnTimer: 8 }, ALLY, RIVALS[0], { ...RIVALS[1], respawnTimer: 0 }, RIVALS[2]] });
  const other = await open({ game: one });
  assert.equal(await other.text('#banner'), '1 rival muerto · 1 de tu equipo');
  assert.deepEqual(await other.page.$$eval('.deaths-line > *', (s) => s.map((e) => [e.className, e.textContent])), [
    ['bad', '1'], ['hint', ' rival muerto'], ['hint', ' · '], ['ok', '1'], ['hint', ' de tu equipo'],
  ]);
});

test('buffs and dragon soul: draining Baron and Elder rows per side, soul progress per team', async () => {
  const events = [
    ev('DragonKill', 300, { KillerName: 'Yo', DragonType: 'Fire' }),
    ev('DragonKill', 600, { KillerName: 'Aliado', DragonType: 'Mystery' }),
    ev('DragonKill', 900, { KillerName: 'R2', DragonType: 'Water' }),
    ev('DragonKill', 1200, { KillerName: 'R2', DragonType: 'Hextech' }),
    ev('DragonKill', 1500, { KillerName: 'Yo', DragonType: 'Earth' }),
    ev('BaronKill', 1560, { KillerName: '<b>R1</b>' }),
    ev('DragonKill', 1800, { KillerName: 'R2', DragonType: 'Air' }),
    ev('DragonKill', 2100, { KillerName: 'R2', DragonType: 'Fire' }),
    ev('DragonKill', 2520, { KillerName: 'Yo', DragonType: 'Elder' }),
  ];
  const live = game({ start: 1590, events });
  const page = await open({ game: live });
  const buffs = () =>
    page.page.$$eval('#banner .buff', (list) =>
      list.map((b) => [b.className, b.querySelector('.buff-name').textContent, b.querySelector('.time').textContent, b.querySelector('.buff-bar i').style.transform]),
    );
  assert.deepEqual(await buffs(), [['buff theirs buff-baron', 'Barón · rival', '2:30', scale(150 / 180)]]);
  const drakes = () =>
    page.page.$$eval('#dragons .drakes', (list) =>
      list.map((d) => ({
        cls: d.className,
        side: d.querySelector('.drakes-side').textContent,
        slots: [...d.querySelectorAll('.drake-slots > i')].map((i) => [i.className, i.title, i.style.getPropertyValue('--el')]),
        soul: d.querySelector('.drakes-soul').textContent,
      })),
    );
  assert.deepEqual(await drakes(), [
    {
      cls: 'drakes ours',
      side: 'Tú',
      slots: [['drake', 'Infernal', '#e8613c'], ['drake', 'Mystery', ''], ['drake', 'Montaña', '#b07a3c'], ['drake drake-empty', '', '']],
      soul: 'a 1 del alma',
    },
    { cls: 'drakes theirs', side: 'Rival', slots: [['drake', 'Océano', '#3fa7d6'], ['drake', 'Hextech', '#47e1d3'], ['drake drake-empty', '', ''], ['drake drake-empty', '', '']], soul: '2/4' },
  ]);
  live.seek(2530);
  await seconds(page, 1);
  assert.deepEqual(await buffs(), [['buff ours buff-elder', 'Ancestral · tuyo', '2:20', scale(140 / 150)]]);
  const [ours, theirs] = await drakes();
  assert.equal(ours.soul, 'a 1 del alma');
  assert.deepEqual([theirs.cls, theirs.soul], ['drakes theirs soul', 'Alma Infernal']);
  // The soul's dragon is gone from the pit; the Elder waits.
  assert.deepEqual((await dragonChip(page)).slice(0, 2), ['Ancestral', '5:50']);
});

test('benchmarks: one fetch per champion and position, the farm and item-gold chips; a later role asks again', async () => {
  const live = game({ start: 600 });
  let answer = BENCH;
  const page = await open({ game: live, host: { panel: panelRoutes({ '/api/static': STATIC, '/api/global/benchmarks': () => answer }) } });
  await seconds(page, 2);
  const fetches = () => page.callsOf('panel', (a) => a.path.startsWith('/api/global/benchmarks')).map((c) => [c.args.base, c.args.path]);
  assert.deepEqual(fetches(), [[rig.assets.origin, '/api/global/benchmarks?champion=103&position=MIDDLE']]);
  const chips = () =>
    page.page.$$eval('#bench .bench-chip', (list) =>
      list.map((c) => [c.className, c.querySelector('.bench-main').textContent, c.querySelector('.bench-sub').textContent, c.querySelector('.bench-bar i')?.style.transform ?? null]),
    );
  assert.deepEqual(await chips(), [
    ['bench-chip down', 'CS7.0/min · media 8.0', 'CS 70 vs 80 al 10:02', null],
    ['bench-chip up', 'Oro en objetos+500', 'estimado (objetos)', scale(1100 / 1700)],
  ]);
  // The role of the loading screen wins over the live position: a new key.
  answer = { patch: '14.1' };
  await page.emit('loading', { myRole: 'TOP', allies: [], enemies: [] });
  await seconds(page, 3);
  assert.deepEqual(fetches().map((f) => f[1]), [
    '/api/global/benchmarks?champion=103&position=MIDDLE',
    '/api/global/benchmarks?champion=103&position=TOP',
  ]);
  // No table for that key: no farm chip, and no second request; the end of
  // the loading screen (null) keeps the role.
  await page.emit('loading', null);
  await seconds(page, 2);
  assert.equal(fetches().length, 2);
  assert.deepEqual((await chips()).map((c) => c[1]), ['Oro en objetos+500']);
  // A new game drops what was loaded: the same key is asked once more.
  live.seek(200);
  await seconds(page, 2);
  assert.deepEqual(fetches().map((f) => f[1]).slice(2), ['/api/global/benchmarks?champion=103&position=TOP']);
});

test('benchmarks and team: a tagged active name finds the entry that has only its summoner name', async () => {
  const players = [{ ...ME, riotId: undefined, riotIdGameName: undefined, summonerName: 'Yo' }, ALLY, ...RIVALS];
  const page = await open({ game: game({ start: 600, players, active: { riotId: 'Yo#LAN', summonerName: 'Yo#LAN' } }) });
  await seconds(page, 1);
  assert.equal(await page.page.$$eval('#bench .bench-chip', (c) => c.length), 2);
  assert.equal(await page.page.$$eval('#enemies .foe', (f) => f.length), 3);
});

test('sections off leave their parts out; an unknown event name goes to the console once', async () => {
  const events = [ev('BaronKill', 1250, { KillerName: 'R2' }), ev('Atakhan', 1255), ev('Atakhan', 1258)];
  const show = { pins: false, camps: false, deaths: false, buffs: false, benchmarks: false };
  const page = await open({ game: game({ start: 1260, events }), settings: { show } });
  await page.emit('hotkey', 'camp:ownBlue');
  await seconds(page, 2);
  const parts = await page.page.evaluate(() => ['pins', 'banner', 'enemies', 'dragons', 'bench'].map((id) => document.getElementById(id).children.length));
  assert.deepEqual(parts, [0, 0, 0, 0, 0]);
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/global/benchmarks')).length, 0);
  // The mark still runs: with the camps section on again its chip is there.
  await page.page.evaluate((r) => localStorage.setItem('settings', JSON.stringify(r)), { ...settingsRecord().settings, show: { ...show, camps: true } });
  await page.emit('settings');
  await page.idle();
  assert.deepEqual((await pins(page)).flatMap((p) => p.chips.map((c) => c[0])), ['Azul']);
  assert.equal(page.consoleLines.filter((l) => l === 'Evento sin manejar: Atakhan').length, 1);
});

test('summoner spells: never asked for nor drawn, though every player of the snapshot carries them', async () => {
  const spell = (name) => ({
    displayName: name,
    rawDescription: `GeneratedTip_SummonerSpell_Summoner${name}_Description`,
    rawDisplayName: `GeneratedTip_SummonerSpell_Summoner${name}_DisplayName`,
  });
  const pairs = [['Destello', 'Prender'], ['Destello', 'Teleportar'], ['Aplastar', 'Destello'], ['Destello', 'Curar'], ['Agotar', 'Barrera']];
  const players = PLAYERS.map((p, i) => ({ ...p, summonerSpells: { summonerSpellOne: spell(pairs[i][0]), summonerSpellTwo: spell(pairs[i][1]) } }));
  const events = [ev('GameStart', 0), ev('ChampionKill', 300, { KillerName: 'Yo', VictimName: 'R1' }), ev('DragonKill', 400, { KillerName: 'R2', DragonType: 'Fire' })];
  const live = game({ start: 420, players, events, active: { riotId: 'Yo#LAN', summonerName: 'Yo#LAN' } });
  const images = rig.assets.images.length;
  const page = await open({ game: live, windows: { overlay: { visible: true } } });
  // Every part on screen, the clickable mode's camp dots too.
  await page.emit('hotkey', 'overlay:interactive');
  await seconds(page, 3);
  assert.equal(await page.page.$$eval('#enemies .foe', (f) => f.length), 3);
  assert.ok((await page.page.$$eval('#camps .camp-spot', (s) => s.length)) > 0);
  const forbidden = /spell|summoner|destello|prender|teleport|aplastar|curar|agotar|barrera|enfriamiento|recarga/i;
  const html = await page.page.evaluate(() => document.documentElement.outerHTML);
  assert.doesNotMatch(html, forbidden);
  for (const call of page.calls) assert.doesNotMatch(`${call.cmd} ${JSON.stringify(call.args)}`, forbidden);
  assert.deepEqual(rig.assets.images.slice(images).filter((p) => forbidden.test(p)), []);
});

test('a rival of the same game name listed first: the player keeps the team, the rivals, the dragons and the benchmarks', async () => {
  const namesake = { riotId: 'Yo#EUW', riotIdGameName: 'Yo', summonerName: 'Yo#EUW', team: 'CHAOS', position: 'MIDDLE', championName: 'Syndra', level: 9, scores: { creepScore: 10 } };
  const players = [namesake, ME, ALLY, ...RIVALS];
  const events = [ev('DragonKill', 300, { KillerName: 'Aliado', DragonType: 'Fire' })];
  const page = await open({ game: game({ start: 600, players, events, active: { riotId: 'Yo#LAN', summonerName: 'Yo' } }) });
  await seconds(page, 1);
  assert.deepEqual(await page.page.$$eval('#enemies .foe-name', (n) => n.map((e) => e.textContent)), ['<i>Zed</i>', 'Lee Sin', 'Syndra', 'Nami']);
  assert.deepEqual(await page.page.$$eval('#dragons .drakes', (d) => d.map((e) => [e.className, e.querySelector('.drakes-soul').textContent])), [
    ['drakes ours', '1/4'],
    ['drakes theirs', '0/4'],
  ]);
  assert.match(await page.text('#bench .bench-sub'), /^CS 70 vs /);
});

// Every change the page's document goes through from now on, as
// [type, what changed, the changed node's nearest element with a class].
async function watchMutations(page) {
  await page.page.evaluate(() => {
    window.__mutations = [];
    const where = (node) => {
      const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
      const named = element.closest('[class], [id]');
      return named.id ? `#${named.id}` : `.${named.getAttribute('class').split(' ')[0]}`;
    };
    new MutationObserver((records) => {
      for (const r of records) {
        const what = r.type === 'attributes' ? r.attributeName : r.type === 'childList' ? `+${r.addedNodes.length}-${r.removedNodes.length}` : r.target.data;
        window.__mutations.push([r.type, what, where(r.target)]);
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  // The records of a task reach the observer before the next task runs.
  return () => page.page.evaluate(() => window.__mutations.splice(0));
}

test('each poll writes only what changed: nothing for the same second, one text for one level, a pin for a new mark', async () => {
  const events = [ev('BaronKill', 1250, { KillerName: 'R2' }), ev('DragonKill', 1300, { KillerName: 'Yo', DragonType: 'Fire' })];
  const live = game({ start: 1310, events });
  const page = await open({ game: live });
  await seconds(page, 1);
  const changes = await watchMutations(page);
  // The same snapshot at the same game second: the page is left alone.
  live.seek(1311.2);
  await seconds(page, 1);
  await changes();
  live.seek(1311.2);
  await seconds(page, 1);
  assert.deepEqual(await changes(), []);
  // Only one rival's level moves: its one text node, nothing else.
  live.players = [ME, ALLY, { ...RIVALS[0], level: 6 }, RIVALS[1], RIVALS[2]];
  live.seek(1311.2);
  await seconds(page, 1);
  assert.deepEqual(await changes(), [['characterData', '6', '.lvl']]);
  // A camp marked: one pin comes (placed, maybe moved apart), the rest stays.
  live.seek(1311.2);
  await page.emit('hotkey', 'camp:ownRed');
  await page.idle();
  const marked = await changes();
  assert.deepEqual(marked.filter(([type, , where]) => !(type === 'attributes' && where === '.pin')), [['childList', '+1-0', '#pins']]);
  // A second later: texts, ring arcs and bars change in place; no node is
  // built, moved or dropped.
  live.seek(1312.2);
  await seconds(page, 1);
  const next = await changes();
  assert.ok(next.length > 0);
  assert.deepEqual(next.filter(([type]) => type === 'childList'), []);
  assert.deepEqual([...new Set(next.filter(([type]) => type === 'attributes').map(([, what, where]) => `${where} ${what}`))].sort(), [
    '.buff-bar style',
    '.ring-fill stroke-dashoffset',
  ]);
  assert.deepEqual(page.page.rigErrors, []);
});

test('minimap chips that would overlap are moved apart and kept inside the window', async () => {
  // Mid-game on the blue side: both buff camps marked, the red bottom
  // inhibitor down at the minimap's right edge, Baron and dragon waiting.
  const events = [ev('DragonKill', 1330, { KillerName: 'Yo', DragonType: 'Fire' }), ev('InhibKilled', 1400, { InhibKilled: 'Barracks_T2_R1' })];
  const cases = [
    // [game window, settings]
    [[0, 0, 1920, 1080], {}],
    [[0, 0, 1600, 900], { scale: 1.6 }],
    [[0, 0, 1920, 1080], { overlayCompact: true }],
  ];
  for (const [rect, settings] of cases) {
    const what = JSON.stringify([rect, settings]);
    const page = await open({ game: game({ start: 1416, events }), settings, host: { game_rect: () => rect } });
    await page.emit('hotkey', 'camp:ownBlue');
    await page.emit('hotkey', 'camp:ownRed');
    await seconds(page, 1);
    const drawn = await page.page.evaluate(() => ({
      size: [innerWidth, innerHeight],
      pins: [...document.querySelectorAll('#pins .pin')].map((p) => {
        const r = p.getBoundingClientRect();
        return { names: [...p.querySelectorAll('.obj-name')].map((n) => n.textContent), box: [r.left, r.top, r.right, r.bottom] };
      }),
    }));
    assert.deepEqual(drawn.size, [rect[2], rect[3]], what);
    assert.deepEqual(drawn.pins.map((p) => p.names.join('+')), ['Dragón', 'Barón', 'Inhib', 'Azul', 'Rojo'], what);
    for (const { names, box } of drawn.pins) {
      assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= rect[2] && box[3] <= rect[3], `${names} at ${box} ${what}`);
    }
    for (const [i, a] of drawn.pins.entries()) {
      for (const b of drawn.pins.slice(i + 1)) {
        const apart = a.box[2] <= b.box[0] || b.box[2] <= a.box[0] || a.box[3] <= b.box[1] || b.box[3] <= a.box[1];
        assert.ok(apart, `${a.names} ${a.box} and ${b.names} ${b.box} ${what}`);
      }
    }
    await rig.close(page);
  }
});
