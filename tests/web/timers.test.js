// Timer logic: the event replay of one snapshot (spawns, respawns, soul,
// buffs, inhibitors, order), player matching, rivals, deaths, camps, the
// minimap geometry and the time texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as timers from '../../ui/timers.js';

const {
  BUFFS,
  CAMPS,
  INHIB_RESPAWN,
  OBJECTIVES,
  SHORT,
  campFor,
  championId,
  clock,
  deaths,
  defaultMinimap,
  enemies,
  fraction,
  minimapSpot,
  myTeam,
  objectives,
  ownCamps,
  selfOf,
  spawnWindow,
} = timers;

const PLAYERS = [
  { riotId: 'Yo#LAN', riotIdGameName: 'Yo', summonerName: 'Yo', team: 'ORDER', position: 'MIDDLE' },
  { riotId: 'Aliado#LAN', riotIdGameName: 'Aliado', team: 'ORDER', position: 'TOP' },
  { riotId: 'Rojo1#LAN', riotIdGameName: 'Rojo1', team: 'CHAOS', position: 'BOTTOM' },
  { riotId: 'Rojo2#LAN', riotIdGameName: 'Rojo2', team: 'CHAOS', position: 'TOP' },
];

function snap(gameTime, events = [], extra = {}) {
  return {
    activePlayer: { riotId: 'Yo#LAN' },
    allPlayers: PLAYERS,
    events: { Events: events },
    gameData: { gameTime },
    ...extra,
  };
}

const ev = (EventName, EventTime, more = {}) => ({ EventName, EventTime, ...more });

// Objective id -> next spawn, for the five objectives and any inhibitor.
function times(result) {
  return Object.fromEntries(result.list.map((e) => [e.id, e.at]));
}

test('the module exports exactly its interface and tables', () => {
  assert.deepEqual(Object.keys(timers).sort(), [
    'BUFFS', 'CAMPS', 'INHIB_RESPAWN', 'OBJECTIVES', 'SHORT', 'campFor', 'championId', 'clock', 'deaths',
    'defaultMinimap', 'enemies', 'fraction', 'minimapSpot', 'myTeam', 'objectives', 'ownCamps', 'selfOf',
    'spawnWindow',
  ]);
  assert.equal(INHIB_RESPAWN, 300);
  assert.deepEqual({ ...BUFFS }, { baron: 180, elder: 150 });
  assert.deepEqual({ ...SHORT }, { dragon: 'Dragón', elder: 'Ancestral', baron: 'Barón', herald: 'Heraldo', grubs: 'Larvas' });
  assert.deepEqual(
    Object.entries(OBJECTIVES).map(([id, o]) => [id, o.label, o.first, o.respawn, o.gone]),
    [
      ['dragon', 'Dragón', 300, 300, null],
      ['elder', 'Ancestral', null, 360, null],
      ['grubs', 'Larvas', 480, null, 885],
      ['herald', 'Heraldo', 900, null, 1185],
      ['baron', 'Barón', 1200, 360, null],
    ],
  );
  assert.deepEqual(Object.keys(CAMPS), [
    'blueBlue', 'blueRed', 'blueGromp', 'blueWolves', 'blueRaptors', 'blueKrugs',
    'redBlue', 'redRed', 'redGromp', 'redWolves', 'redRaptors', 'redKrugs', 'scuttleTop', 'scuttleBot',
  ]);
  assert.deepEqual(
    Object.values(CAMPS).map((c) => `${c.label}/${c.side}/${c.respawn}`),
    [
      'Azul/ORDER/300', 'Rojo/ORDER/300', 'Gromp/ORDER/135', 'Lobos/ORDER/135', 'Aves/ORDER/135', 'Krugs/ORDER/135',
      'Azul/CHAOS/300', 'Rojo/CHAOS/300', 'Gromp/CHAOS/135', 'Lobos/CHAOS/135', 'Aves/CHAOS/135', 'Krugs/CHAOS/135',
      'Cangrejo/null/150', 'Cangrejo/null/150',
    ],
  );
  // Game coordinates (origin bottom-left) become minimap fractions (origin top-left).
  assert.deepEqual(CAMPS.blueBlue.at, { x: 3821 / 14870, y: 1 - 8101 / 14870 });
  assert.deepEqual(CAMPS.scuttleBot.at, { x: 10500 / 14870, y: 1 - 5170 / 14870 });
});

test('no events: the first spawns, nothing else', () => {
  const result = objectives(snap(0));
  assert.deepEqual(result, {
    list: [
      { id: 'dragon', label: 'Dragón', at: 300 },
      { id: 'elder', label: 'Ancestral', at: null },
      { id: 'grubs', label: 'Larvas', at: 480 },
      { id: 'herald', label: 'Heraldo', at: 900 },
      { id: 'baron', label: 'Barón', at: 1200 },
    ],
    dragons: {},
    elements: {},
    buffs: [],
    unknown: [],
  });
  // Missing events fall back to an empty list.
  assert.deepEqual(objectives({ allPlayers: [], gameData: { gameTime: 10 } }).list.map((e) => e.at), [300, null, 480, 900, 1200]);
  assert.deepEqual(objectives({ allPlayers: [], events: {}, gameData: { gameTime: 10 } }).unknown, []);
});

test('grubs and herald leave the map at 14:45 and 19:45 unless killed out', () => {
  const cases = [
    [884, 480, 900],
    [885, null, 900],
    [1184, null, 900],
    [1185, null, null],
  ];
  for (const [now, grubs, herald] of cases) {
    const t = times(objectives(snap(now)));
    assert.deepEqual([t.grubs, t.herald], [grubs, herald], `at ${now}`);
  }
  const hordes = (n) => Array.from({ length: n }, (_, i) => ev('HordeKill', 500 + i, { KillerName: 'Yo' }));
  assert.equal(times(objectives(snap(600, hordes(2)))).grubs, 480);
  assert.equal(times(objectives(snap(600, hordes(3)))).grubs, null);
  assert.equal(times(objectives(snap(1000, [ev('HeraldKill', 990)]))).herald, null);
});

test('dragons: respawns, counts per team, the fourth gives the soul and the elder', () => {
  const kill = (t, killer, type) => ev('DragonKill', t, { KillerName: killer, DragonType: type });
  const events = [
    kill(310, 'Yo', 'Fire'),
    kill(700, 'Rojo1', 'Water'),
    kill(1100, 'Aliado', 'Earth'),
    kill(1500, 'Yo#LAN', 'Air'),
  ];
  const three = objectives(snap(1510, events.slice(0, 3)));
  assert.equal(times(three).dragon, 1400);
  assert.equal(times(three).elder, null);
  const four = objectives(snap(1810, [...events, kill(1810, 'Rojo2', 'Chemtech')]));
  assert.deepEqual(four.dragons, { ORDER: 3, CHAOS: 2 });

  const soulEvents = [...events, kill(1900, 'Yo', 'Hextech')];
  const soul = objectives(snap(1910, soulEvents));
  assert.deepEqual(soul.dragons, { ORDER: 4, CHAOS: 1 });
  assert.deepEqual(soul.elements, { ORDER: ['Fire', 'Earth', 'Air', 'Hextech'], CHAOS: ['Water'] });
  assert.equal(times(soul).dragon, null);
  assert.equal(times(soul).elder, 2260);
  assert.equal(spawnWindow(soul.list[1]), 360);
  assert.equal(spawnWindow(soul.list[0]), null);

  // A killer that is no player counts for "?".
  const stray = objectives(snap(400, [kill(320, 'Minion', 'Fire'), kill(330, '', 'Air'), ev('DragonKill', 340)]));
  assert.deepEqual(stray.dragons, { '?': 3 });
  assert.deepEqual(stray.elements, { '?': ['Fire', 'Air', null] });

  // Team names are the snapshot's own texts: one that an object inherits
  // still counts like any other, and the replay does not break on it.
  for (const team of ['constructor', '__proto__', 'toString']) {
    const odd = { ...snap(400), allPlayers: [{ riotId: 'Raro#1', team }] };
    odd.events = { Events: [kill(320, 'Raro', 'Fire'), kill(330, 'Raro', 'Air')] };
    const result = objectives(odd);
    assert.deepEqual(Object.entries(result.dragons), [[team, 2]], team);
    assert.deepEqual(Object.entries(result.elements), [[team, ['Fire', 'Air']]], team);
    assert.equal(times(result).dragon, 630, team);
  }
});

test('elder and baron buffs last until their end, exclusive', () => {
  const elder = ev('DragonKill', 2300, { KillerName: 'Rojo2', DragonType: 'Elder' });
  const baron = ev('BaronKill', 2200, { KillerName: 'Aliado' });
  const before = objectives(snap(2379, [elder, baron]));
  assert.deepEqual(before.buffs, [
    { id: 'baron', team: 'ORDER', until: 2380 },
    { id: 'elder', team: 'CHAOS', until: 2450 },
  ]);
  assert.deepEqual(objectives(snap(2380, [elder, baron])).buffs.map((b) => b.id), ['elder']);
  assert.deepEqual(objectives(snap(2449, [elder])).buffs.length, 1);
  assert.deepEqual(objectives(snap(2450, [elder])).buffs, []);
  const t = times(before);
  assert.equal(t.elder, 2660);
  assert.equal(t.baron, 2560);
  // The elder changes no dragon count.
  assert.deepEqual(before.dragons, {});
  assert.deepEqual(before.elements, {});
});

test('baron: first spawn window 1200, after a kill the respawn of 360', () => {
  const first = objectives(snap(100)).list.find((e) => e.id === 'baron');
  assert.equal(spawnWindow(first), 1200);
  const after = objectives(snap(1510, [ev('BaronKill', 1500, { KillerName: 'Yo' })])).list.find((e) => e.id === 'baron');
  assert.equal(after.at, 1860);
  assert.equal(spawnWindow(after), 360);
  const windows = objectives(snap(0)).list.map(spawnWindow);
  assert.deepEqual(windows, [300, null, 480, 900, 1200]);
  assert.equal(spawnWindow({ id: 'dragon', at: 620 }), 300);
  assert.equal(spawnWindow({ id: 'elder', at: 2000 }), 360);
  assert.equal(spawnWindow({ id: 'Barracks_T1_L1', at: 1300 }), 300);
  assert.equal(spawnWindow({ id: 'toString', at: 5 }), 300);
  assert.equal(spawnWindow(null), null);
  assert.equal(spawnWindow(undefined), null);
  assert.equal(spawnWindow({ id: 'dragon', at: null }), null);
});

test('inhibitors: down for 300 s, respawn removes, refall keeps place, labels', () => {
  const events = [
    ev('InhibKilled', 1000, { InhibKilled: 'Barracks_T1_L1' }),
    ev('InhibKilled', 1010, { InhibKilled: 'Barracks_T2_C1' }),
    ev('InhibKilled', 1020, { InhibKilled: 'Barracks_T2_R1' }),
    // Falls again while down: new time, same place.
    ev('InhibKilled', 1100, { InhibKilled: 'Barracks_T1_L1' }),
    ev('InhibKilled', 1030, { InhibKilled: 'Weird_Name' }),
  ];
  const result = objectives(snap(1200, events));
  assert.deepEqual(result.list.slice(5), [
    { id: 'Barracks_T1_L1', label: 'Inhib top azul', at: 1400 },
    { id: 'Barracks_T2_C1', label: 'Inhib mid rojo', at: 1310 },
    { id: 'Barracks_T2_R1', label: 'Inhib bot rojo', at: 1320 },
    // A name of no known form has no side: never drawn on the wrong one.
    { id: 'Weird_Name', label: 'Inhib ?', at: 1330 },
  ]);
  assert.deepEqual(result.unknown, []);
  // A downed blue inhibitor in the game's other naming is blue, and the teams
  // written as words read the same way.
  const labels = [
    ['Inhib_T100_L2_P1_3624505519', 'Inhib top azul'],
    ['Inhib_T100_L0_P1_1', 'Inhib bot azul'],
    ['Inhib_T200_L1_P1_2', 'Inhib mid rojo'],
    ['Barracks_TOrder_R1', 'Inhib bot azul'],
    ['Inhib_TChaos_L2', 'Inhib top rojo'],
    ['Inhib_T300_L1_P1_2', 'Inhib ?'],
  ];
  for (const [name, label] of labels) {
    const entry = objectives(snap(1100, [ev('InhibKilled', 1000, { InhibKilled: name })])).list[5];
    assert.deepEqual(entry, { id: name, label, at: 1300 }, name);
  }

  const respawned = objectives(snap(1400, [
    ev('InhibKilled', 1000, { InhibKilled: 'Barracks_T1_L1' }),
    ev('InhibKilled', 1010, { InhibKilled: 'Barracks_T1_C1' }),
    ev('InhibRespawned', 1300, { InhibRespawned: 'Barracks_T1_L1' }),
    ev('InhibKilled', 1350, { InhibKilled: 'Barracks_T1_L1' }),
  ]));
  // Once back up, a new fall goes last.
  assert.deepEqual(respawned.list.slice(5).map((e) => [e.id, e.at]), [['Barracks_T1_C1', 1310], ['Barracks_T1_L1', 1650]]);
  assert.equal(objectives(snap(1400, events.slice(0, 1).concat(ev('InhibRespawned', 1300, { InhibRespawned: 'Barracks_T1_L1' })))).list.length, 5);
});

test('events apply in time order; equal times keep the game order', () => {
  const events = [
    ev('DragonKill', 900, { KillerName: 'Yo', DragonType: 'Fire' }),
    ev('InhibRespawned', 1300, { InhibRespawned: 'Barracks_T2_L1' }),
    ev('InhibKilled', 1000, { InhibKilled: 'Barracks_T2_L1' }),
    ev('DragonKill', 400, { KillerName: 'Yo', DragonType: 'Air' }),
  ];
  const result = objectives(snap(1300, events));
  assert.equal(times(result).dragon, 1200);
  assert.deepEqual(result.elements.ORDER, ['Air', 'Fire']);
  assert.equal(result.list.length, 5);
  // Killed and respawned at the same second: the game's order decides.
  const same = (a, b) => objectives(snap(1300, [a, b])).list.length;
  const killed = ev('InhibKilled', 1000, { InhibKilled: 'Barracks_T2_L1' });
  const back = ev('InhibRespawned', 1000, { InhibRespawned: 'Barracks_T2_L1' });
  assert.equal(same(killed, back), 5);
  assert.equal(same(back, killed), 6);
  // The caller's list is not reordered.
  assert.deepEqual(events.map((e) => e.EventTime), [900, 1300, 1000, 400]);
});

test('unknown event names are listed once each, in order of first sight', () => {
  const events = [
    ev('GameStart', 0), ev('MinionsSpawning', 65), ev('FirstBlood', 200), ev('ChampionKill', 200),
    ev('Multikill', 201), ev('Ace', 202), ev('TurretKilled', 300), ev('FirstBrick', 300),
    ev('InhibRespawningSoon', 1400), ev('GameEnd', 2000),
    ev('AtakhanKill', 1300), ev('FeatUnlocked', 100), ev('AtakhanKill', 1500), ev('FeatUnlocked', 900),
  ];
  assert.deepEqual(objectives(snap(2000, events)).unknown, ['FeatUnlocked', 'AtakhanKill']);
});

test('player matching: riot id, its game name, summoner name; exact only', () => {
  const players = [{ riotId: 'Fulano#LAN', team: 'CHAOS' }, { summonerName: 'Mengano', team: 'ORDER' }];
  const cases = [
    [{ riotId: 'Fulano#LAN' }, 'CHAOS'],
    [{ summonerName: 'Fulano' }, 'CHAOS'],
    [{ riotId: 'Mengano' }, 'ORDER'],
    [{ riotId: 'fulano#LAN' }, null],
    [{ riotId: '', summonerName: '' }, null],
    [{}, null],
    [null, null],
  ];
  for (const [activePlayer, team] of cases) {
    assert.equal(myTeam({ activePlayer, allPlayers: players }), team, JSON.stringify(activePlayer));
  }
  assert.equal(myTeam({ allPlayers: players }), null);
  // The first match decides, even when it has no team.
  assert.equal(myTeam({ activePlayer: { riotId: 'X#1' }, allPlayers: [{ riotId: 'X#1' }, { riotId: 'X#1', team: 'ORDER' }] }), null);
  // A tagged name finds an entry without a Riot ID by its game name, but
  // never an entry whose Riot ID carries another tag.
  assert.equal(myTeam({ activePlayer: { riotId: 'Á#1' }, allPlayers: [{ riotIdGameName: 'Á', team: 'ORDER' }] }), 'ORDER');
  assert.equal(myTeam({ activePlayer: { riotId: 'Á#1' }, allPlayers: [{ riotId: 'Á#2', team: 'ORDER' }] }), null);
  assert.equal(myTeam({ activePlayer: { summonerName: 'Á' }, allPlayers: [{ riotIdGameName: 'Á', team: 'ORDER' }] }), 'ORDER');
});

test('player matching: a rival of the same game name listed first never takes the player\'s place', () => {
  // [active player, allPlayers with the rival first, the entry found (index)]
  const rival = { riotId: 'Sol#EUW', riotIdGameName: 'Sol', summonerName: 'Sol', team: 'CHAOS' };
  const cases = [
    // An exact Riot ID over all players before any loose form.
    [{ riotId: 'Sol#LAN', summonerName: 'Sol' }, [rival, { riotId: 'Sol#LAN', riotIdGameName: 'Sol', team: 'ORDER' }], 1],
    // An exact summoner name before a game name that matches loosely.
    [{ summonerName: 'Sol#LAN' }, [{ riotId: 'Sol#EUW', riotIdGameName: 'Sol', team: 'CHAOS' }, { summonerName: 'Sol#LAN', team: 'ORDER' }], 1],
    // Loose forms name by name: the tagged name's entry without a Riot ID
    // before the untagged name's match of the rival's game name.
    [{ riotId: 'Sol#LAN', summonerName: 'Sol' }, [{ riotId: 'Sol#EUW', riotIdGameName: 'Sol', team: 'CHAOS' }, { riotIdGameName: 'Sol', team: 'ORDER' }], 1],
    // Only loose forms left: the first of them, as before.
    [{ summonerName: 'Sol' }, [rival, { riotId: 'Sol#LAN', team: 'ORDER' }], 0],
  ];
  for (const [activePlayer, allPlayers, index] of cases) {
    const snapshot = { activePlayer, allPlayers, gameData: { gameTime: 600 } };
    assert.equal(selfOf(snapshot), allPlayers[index], JSON.stringify(activePlayer));
    assert.equal(myTeam(snapshot), allPlayers[index].team ?? null, JSON.stringify(activePlayer));
  }
  // The killer of an objective follows the same rule.
  const events = [{ EventName: 'DragonKill', EventTime: 300, KillerName: 'Sol#LAN', DragonType: 'Fire' }];
  const snapshot = { activePlayer: { riotId: 'Sol#LAN' }, allPlayers: [rival, { riotId: 'Sol#LAN', riotIdGameName: 'Sol', team: 'ORDER' }], events: { Events: events }, gameData: { gameTime: 400 } };
  assert.deepEqual(objectives(snapshot).dragons, { ORDER: 1 });
});

test('this is me: a tagged active name finds an entry that has only the summoner name', () => {
  // The live data of some games: the active player carries "Name#TAG",
  // the player's own entry only "Name" and no Riot ID.
  const snapshot = {
    activePlayer: { riotId: 'Yo#LAN', summonerName: 'Yo#LAN' },
    allPlayers: [
      { summonerName: 'Yo', team: 'CHAOS', position: 'MIDDLE', scores: { creepScore: 80 } },
      { summonerName: 'Rival', team: 'ORDER', position: 'TOP', isDead: true, respawnTimer: 9 },
      { summonerName: 'Aliado', team: 'CHAOS', position: 'TOP' },
    ],
    gameData: { gameTime: 600 },
  };
  assert.equal(selfOf(snapshot), snapshot.allPlayers[0]);
  assert.equal(myTeam(snapshot), 'CHAOS');
  assert.deepEqual(enemies(snapshot).map((r) => r.name), ['Rival']);
  assert.deepEqual(deaths(snapshot), { allies: 0, enemies: 1 });
  assert.equal(selfOf({ ...snapshot, activePlayer: { riotId: 'Otro#LAN' } }), null);
  assert.equal(selfOf({ allPlayers: snapshot.allPlayers }), null);
});

test('championId from the raw name, else the letters of the name', () => {
  const cases = [
    [{ rawChampionName: 'game_character_displayname_LeeSin', championName: 'Lee Sin' }, 'LeeSin'],
    [{ rawChampionName: 'game_character_displayname_Lee_displayname_Sin' }, 'Lee_displayname_Sin'],
    [{ rawChampionName: 'game_character_displayname_', championName: "Kai'Sa" }, 'KaiSa'],
    [{ rawChampionName: 'displayname_Bad Name', championName: 'Dr. Mundo' }, 'DrMundo'],
    [{ championName: 'Nunu & Willump' }, 'NunuWillump'],
    [{ championName: '' }, ''],
    [{ rawChampionName: 'xyz' }, null],
    [{}, null],
  ];
  for (const [player, id] of cases) assert.equal(championId(player), id, JSON.stringify(player));
});

test('enemies: lane order, ties in snapshot order, rows with fallbacks', () => {
  const snapshot = {
    activePlayer: { summonerName: 'Yo' },
    allPlayers: [
      { riotId: 'Yo#LAN', team: 'ORDER', position: 'TOP' },
      { riotIdGameName: 'Sin', summonerName: 'SinPos', team: 'CHAOS', championName: 'Zed', level: 7 },
      { riotIdGameName: 'Sup', team: 'CHAOS', position: 'UTILITY', championName: 'Nami', isDead: true, respawnTimer: 12.5 },
      { summonerName: 'Viejo', team: 'CHAOS', position: 'TOP', isDead: false, respawnTimer: 9 },
      { riotIdGameName: 'Top2', team: 'CHAOS', position: 'TOP', rawChampionName: 'game_character_displayname_Garen' },
      { riotIdGameName: 'Raro', team: 'CHAOS', position: 'NONE' },
      { riotIdGameName: 'SinEquipo', position: 'JUNGLE' },
    ],
  };
  const rows = enemies(snapshot);
  assert.deepEqual(rows.map((r) => r.name), ['Viejo', 'Top2', 'SinEquipo', 'Sup', 'Sin', 'Raro']);
  assert.deepEqual(rows[0], { name: 'Viejo', champion: null, id: null, level: 1, dead: false, respawn: 0, position: 'TOP' });
  assert.equal(rows[1].id, 'Garen');
  assert.deepEqual(rows[3], { name: 'Sup', champion: 'Nami', id: 'Nami', level: 1, dead: true, respawn: 12.5, position: 'UTILITY' });
  assert.deepEqual([rows[4].level, rows[4].position], [7, '']);
  assert.deepEqual(enemies({ activePlayer: {}, allPlayers: snapshot.allPlayers }), []);
});

test('deaths counts the dead with a running timer on each side', () => {
  const snapshot = {
    activePlayer: { riotId: 'Yo#LAN' },
    allPlayers: [
      { riotId: 'Yo#LAN', team: 'ORDER', isDead: true, respawnTimer: 20 },
      { riotId: 'A#1', team: 'ORDER', isDead: true, respawnTimer: 0 },
      { riotId: 'B#1', team: 'CHAOS', isDead: true, respawnTimer: 5 },
      { riotId: 'C#1', team: 'CHAOS', isDead: true },
      { riotId: 'D#1', team: 'CHAOS', isDead: false, respawnTimer: 5 },
      { riotId: 'E#1', isDead: true, respawnTimer: 3 },
    ],
  };
  assert.deepEqual(deaths(snapshot), { allies: 1, enemies: 2 });
  // A dead rival with a timer of 0 is dead in the rows but not counted.
  assert.equal(enemies({ ...snapshot, allPlayers: [snapshot.allPlayers[0], { team: 'CHAOS', isDead: true, respawnTimer: 0 }] })[0].dead, true);
  assert.deepEqual(deaths({ ...snapshot, activePlayer: { riotId: 'nadie' } }), { allies: 0, enemies: 0 });
});

test('camps of each side, the crabs always, and the buff shortcuts', () => {
  const ids = (team) => Object.keys(ownCamps(team));
  assert.deepEqual(ids('ORDER'), ['blueBlue', 'blueRed', 'blueGromp', 'blueWolves', 'blueRaptors', 'blueKrugs', 'scuttleTop', 'scuttleBot']);
  assert.deepEqual(ids('CHAOS'), ['redBlue', 'redRed', 'redGromp', 'redWolves', 'redRaptors', 'redKrugs', 'scuttleTop', 'scuttleBot']);
  assert.deepEqual(ids(null), ['scuttleTop', 'scuttleBot']);
  assert.deepEqual(ids(undefined), ['scuttleTop', 'scuttleBot']);
  assert.equal(ownCamps('ORDER').blueRed, CAMPS.blueRed);

  const cases = [
    ['ownBlue', 'CHAOS', 'redBlue'],
    ['ownRed', 'CHAOS', 'redRed'],
    ['ownBlue', 'ORDER', 'blueBlue'],
    ['ownRed', null, 'blueRed'],
    ['ownRed', '?', 'blueRed'],
    ['ownGromp', 'CHAOS', null],
    ['', 'ORDER', null],
    [undefined, null, null],
  ];
  for (const [which, team, id] of cases) assert.equal(campFor(which, team), id, `${which} ${team}`);
});

test('minimap spots of the pits and inhibitors', () => {
  const dragon = { x: 9866 / 14870, y: 1 - 4414 / 14870 };
  const baron = { x: 5007 / 14870, y: 1 - 10471 / 14870 };
  const cases = [
    ['dragon', dragon], ['elder', dragon], ['baron', baron], ['herald', baron], ['grubs', baron],
    ['Barracks_T1_L1', { x: 1171 / 14870, y: 1 - 3571 / 14870 }],
    ['Barracks_T2_R1', { x: 13604 / 14870, y: 1 - 11316 / 14870 }],
    ['T1_C1', { x: 3203 / 14870, y: 1 - 3208 / 14870 }],
    ['Barracks_T3_L1', null],
    ['Barracks_T1_L2', null],
    ['Barracks_T1_L1_x', null],
    ['Weird_Name', null],
    // The other form of the game's names: T100 blue, T200 red; L0 bottom,
    // L1 middle, L2 top; and the teams written as TOrder and TChaos.
    ['Inhib_T100_L2_P1_3624505519', { x: 1171 / 14870, y: 1 - 3571 / 14870 }],
    ['Inhib_T100_L0_P1_1', { x: 3452 / 14870, y: 1 - 1236 / 14870 }],
    ['Inhib_T200_L1_P1_2', { x: 11598 / 14870, y: 1 - 11667 / 14870 }],
    ['Inhib_TOrder_L1', { x: 3203 / 14870, y: 1 - 3208 / 14870 }],
    ['Barracks_TChaos_L1', { x: 11261 / 14870, y: 1 - 13676 / 14870 }],
    ['Inhib_T300_L1_P1_2', null],
    ['Inhib_T100_L3_P1_2', null],
    ['toString', null],
    [null, null],
  ];
  for (const [id, at] of cases) assert.deepEqual(minimapSpot(id), at, String(id));
  // Inhibitors that are down sit at their spot.
  const down = objectives(snap(1100, [ev('InhibKilled', 1000, { InhibKilled: 'Barracks_T1_L1' })])).list[5];
  assert.deepEqual(minimapSpot(down.id), { x: 1171 / 14870, y: 1 - 3571 / 14870 });
});

test('defaultMinimap: bottom-right square of 0.27 of the height, left when flipped', () => {
  assert.deepEqual(defaultMinimap(1920, 1080), { x: 0.848125, y: 0.73, s: 0.27 });
  assert.deepEqual(defaultMinimap(1920, 1080, true), { x: 0, y: 0.73, s: 0.27 });
  assert.deepEqual(defaultMinimap(2560, 1440, false), { x: 0.848125, y: 0.73, s: 0.27 });
  assert.equal(defaultMinimap(1080, 1080).x, 0.73);
});

test('clock rounds halves up and never goes below zero; fraction clamps', () => {
  const clocks = [[59.5, '1:00'], [61, '1:01'], [-3, '0:00'], [3600, '60:00'], [0, '0:00'], [9.49, '0:09'], [605, '10:05']];
  for (const [seconds, text] of clocks) assert.equal(clock(seconds), text, String(seconds));
  const fractions = [[30, 0, 0], [-5, 300, 0], [600, 300, 1], [150, 300, 0.5], [10, -1, 0], [NaN, 300, 0]];
  for (const [left, total, share] of fractions) assert.equal(fraction(left, total), share, `${left}/${total}`);
});
