// A late game at 35:00 as the live-data fake answers it: the fake's ten
// players with a whole game of levels, farm and items, its deaths (each with
// its ChampionKill), the objectives of a long game and a few hundred noise
// events, some at equal times and listed out of time order. Built from a
// fixed seed, so every run measures the same snapshot.

export const GAME_TIME = 2100;

// The player (Ana) and her team are ORDER, the blue side.
const PLAYERS = [
  ['Ana#LAN', 'ORDER', 'TOP', 'Garen', 7],
  ['Beto#LAN', 'ORDER', 'JUNGLE', 'LeeSin', 5.5],
  ['Caro#LAN', 'ORDER', 'MIDDLE', 'Ahri', 7.5],
  ['Dani#LAN', 'ORDER', 'BOTTOM', 'Jinx', 8],
  ['Eli#LAN', 'ORDER', 'UTILITY', 'Thresh', 1.2],
  ['Fer#LAN', 'CHAOS', 'TOP', 'Darius', 6.5],
  ['Gabi#LAN', 'CHAOS', 'JUNGLE', 'Vi', 5],
  ['Hugo#LAN', 'CHAOS', 'MIDDLE', 'Zed', 7],
  ['Iris#LAN', 'CHAOS', 'BOTTOM', 'Caitlyn', 8.5],
  ['Juan#LAN', 'CHAOS', 'UTILITY', 'Leona', 1],
];
const CHAMPION_KEYS = { Garen: 86, LeeSin: 64, Ahri: 103, Jinx: 222, Thresh: 412, Darius: 122, Vi: 254, Zed: 238, Caitlyn: 51, Leona: 89 };
const ITEM_GOLD = { 1055: 450, 3006: 1100, 3020: 1100, 3031: 3400, 3036: 3000, 3047: 1100, 3065: 2900, 3071: 3000, 3075: 2450, 3078: 3333, 3157: 3250, 3190: 2200, 6672: 3100, 6692: 2800 };
const ITEM_POOL = Object.keys(ITEM_GOLD).map(Number);

const name = (riotId) => riotId.split('#')[0];

// The same small generator every run (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const OBJECTIVE_EVENTS = [
  { EventName: 'GameStart', EventTime: 0.05 },
  { EventName: 'MinionsSpawning', EventTime: 65.0 },
  { EventName: 'FirstBlood', EventTime: 190.4, Recipient: 'Hugo' },
  { EventName: 'DragonKill', EventTime: 330.0, KillerName: 'Beto', DragonType: 'Fire', Stolen: 'False' },
  { EventName: 'HordeKill', EventTime: 500.0, KillerName: 'Gabi' },
  { EventName: 'HordeKill', EventTime: 500.0, KillerName: 'Gabi' },
  { EventName: 'HordeKill', EventTime: 512.0, KillerName: 'Gabi' },
  { EventName: 'DragonKill', EventTime: 700.0, KillerName: 'Gabi', DragonType: 'Water', Stolen: 'False' },
  { EventName: 'TurretKilled', EventTime: 820.0, KillerName: 'Fer', TurretKilled: 'Turret_T1_L_03_A' },
  { EventName: 'HeraldKill', EventTime: 960.0, KillerName: 'Beto' },
  { EventName: 'DragonKill', EventTime: 1060.0, KillerName: 'Beto', DragonType: 'Air', Stolen: 'False' },
  { EventName: 'DragonKill', EventTime: 1400.0, KillerName: 'Beto', DragonType: 'Earth', Stolen: 'False' },
  { EventName: 'BaronKill', EventTime: 1500.0, KillerName: 'Gabi', Stolen: 'False' },
  { EventName: 'InhibKilled', EventTime: 1640.0, KillerName: 'Hugo', InhibKilled: 'Barracks_T1_L1' },
  // The fourth dragon of one team: the soul, and the Elder from then on.
  { EventName: 'DragonKill', EventTime: 1720.0, KillerName: 'Beto', DragonType: 'Chemtech', Stolen: 'False' },
  { EventName: 'InhibRespawningSoon', EventTime: 1925.0, InhibRespawningSoon: 'Barracks_T1_L1' },
  { EventName: 'InhibRespawned', EventTime: 1940.0, InhibRespawned: 'Barracks_T1_L1' },
  { EventName: 'InhibKilled', EventTime: 1980.0, KillerName: 'Caro', InhibKilled: 'Barracks_T2_C1' },
  { EventName: 'BaronKill', EventTime: 1990.0, KillerName: 'Gabi', Stolen: 'False' },
  { EventName: 'InhibKilled', EventTime: 2010.0, KillerName: 'Dani', InhibKilled: 'Barracks_T2_R1' },
  { EventName: 'DragonKill', EventTime: 2060.0, KillerName: 'Beto', DragonType: 'Elder', Stolen: 'False' },
  { EventName: 'InhibKilled', EventTime: 2070.0, KillerName: 'Hugo', InhibKilled: 'Barracks_T1_C1' },
];

// [player, at, respawn, killer]; the last three are still dead at 35:00.
const DEATHS = [
  ['Caro#LAN', 190.4, 12, 'Hugo'],
  ['Fer#LAN', 990.0, 28, 'Ana'],
  ['Iris#LAN', 1005.0, 30, 'Dani'],
  ['Juan#LAN', 1240.0, 31, 'Caro'],
  ['Eli#LAN', 1310.5, 33, 'Hugo'],
  ['Hugo#LAN', 1488.0, 36, 'Caro'],
  ['Gabi#LAN', 1498.0, 36, 'Beto'],
  ['Dani#LAN', 1650.0, 38, 'Iris'],
  ['Ana#LAN', 1850.0, 40, 'Fer'],
  ['Gabi#LAN', 1840.0, 45, 'Beto'],
  ['Beto#LAN', 1978.0, 44, 'Gabi'],
  ['Caro#LAN', 1981.0, 44, 'Hugo'],
  ['Juan#LAN', 2005.0, 45, 'Dani'],
  ['Fer#LAN', 2080.0, 45, 'Ana'],
  ['Iris#LAN', 2090.0, 40, 'Caro'],
  ['Beto#LAN', 2095.0, 42, 'Juan'],
];

const NOISE_KINDS = ['ChampionKill', 'Multikill', 'Ace', 'TurretKilled', 'FirstBrick'];

// Events that move no timer, as the fake's noise option makes them: one in
// five at the time of the one before, neighbours swapped every seventh.
function noise(count, seed) {
  const rng = random(seed);
  const names = PLAYERS.map(([riotId]) => name(riotId));
  const events = [];
  let t = 70.0;
  for (let i = 0; i < count; i++) {
    if (rng() > 0.2) t = Math.round((t + 0.5 + rng() * 14) * 10) / 10;
    const kind = NOISE_KINDS[Math.floor(rng() * NOISE_KINDS.length)];
    const event = { EventName: kind, EventTime: t, KillerName: names[Math.floor(rng() * names.length)] };
    if (kind === 'ChampionKill') event.VictimName = names[Math.floor(rng() * names.length)];
    events.push(event);
  }
  for (let i = 0; i + 1 < events.length; i += 7) [events[i], events[i + 1]] = [events[i + 1], events[i]];
  return events;
}

function player([riotId, team, position, champion, csPerMinute], index, t) {
  const minutes = t / 60;
  const rng = random(100 + index);
  const items = [];
  for (let k = 0; k < Math.min(6, Math.floor(minutes / 5)); k++) items.push({ itemID: ITEM_POOL[Math.floor(rng() * ITEM_POOL.length)], slot: k });
  const entry = {
    riotId,
    riotIdGameName: name(riotId),
    riotIdTagLine: riotId.split('#')[1],
    summonerName: name(riotId),
    team,
    position,
    championName: champion,
    rawChampionName: `game_character_displayname_${champion}`,
    isBot: false,
    isDead: false,
    respawnTimer: 0.0,
    level: Math.min(18, 1 + Math.floor(minutes / 2)),
    items,
    scores: { kills: 0, deaths: 0, assists: 0, creepScore: Math.floor(csPerMinute * minutes), wardScore: 0.0 },
  };
  for (const [who, at, respawn] of DEATHS) {
    if (who !== riotId || at > t) continue;
    entry.scores.deaths += 1;
    const left = at + respawn - t;
    if (left > 0) {
      entry.isDead = true;
      entry.respawnTimer = Math.round(left * 100) / 100;
    }
  }
  return entry;
}

/**
 * The snapshot at 35:00 (or at the game second `t`), as `live` answers it,
 * and what the panel serves the overlay beside it: the static data
 * (champions, item values) and a benchmark answer.
 */
export function lateGame({ noiseCount = 320, seed = 7, t = GAME_TIME } = {}) {
  const deathKills = DEATHS.map(([who, at, , killer]) => ({ EventName: 'ChampionKill', EventTime: at, KillerName: killer, VictimName: name(who) }));
  // Listed as the game lists them: by arrival, not by time.
  const listed = [...OBJECTIVE_EVENTS, ...deathKills, ...noise(noiseCount, seed)].map((event, number) => ({ EventID: number, ...event }));
  const [first] = PLAYERS;
  const snapshot = {
    activePlayer: { riotId: first[0], riotIdGameName: name(first[0]), summonerName: name(first[0]), level: 18 },
    allPlayers: PLAYERS.map((p, i) => player(p, i, t)),
    events: { Events: listed.filter((e) => e.EventTime <= t) },
    gameData: { gameMode: 'CLASSIC', gameTime: t, mapNumber: 11 },
  };
  const champions = Object.fromEntries(Object.entries(CHAMPION_KEYS).map(([id, key]) => [id, { key: String(key), name: id }]));
  const staticData = { version: '16.21.1', champions, itemGold: ITEM_GOLD };
  const benchmark = {
    patch: '16.21',
    games: 900,
    byMinute: { 5: { cs: 40, gold: 2000, n: 900 }, 10: { cs: 80, gold: 4000, n: 900 }, 15: { cs: 120, gold: 6000, n: 900 }, 20: { cs: 160, gold: 8000, n: 900 }, 25: { cs: 200, gold: 10000, n: 900 } },
  };
  return { snapshot, staticData, benchmark };
}
