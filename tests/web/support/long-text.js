// Real-length texts for the layout tests: what real games bring to the
// overlay at once. Riot IDs of the full 16 characters (one of wide capitals
// only), the longest champion names, three badges on every row (a streak,
// new on the champion, a premade group), counts in the thousands, and a
// game in which every objective and every camp of the player's half has a
// chip at the same moment.

import { compositionView } from '../../../ui/insights.js';

export const LONG_STATIC = {
  version: '14.1.1',
  champions: {
    NunuWillump: { key: '20', name: 'Nunu y Willump' },
    Renata: { key: '888', name: 'Renata Glasc' },
    Aatrox: { key: '266', name: 'Aatrox' },
    Darius: { key: '122', name: 'Darius' },
    Ahri: { key: '103', name: 'Ahri' },
    Zed: { key: '238', name: 'Zed' },
    Caitlyn: { key: '51', name: 'Caitlyn' },
    Thresh: { key: '412', name: 'Thresh' },
    Heimerdinger: { key: '74', name: 'Heimerdinger' },
    Mordekaiser: { key: '82', name: 'Mordekaiser' },
  },
  itemGold: { 3078: 3333, 3047: 1100, 6692: 2800, 3111: 1100, 3071: 3000 },
};

// Every one of them exactly 16 characters long.
export const LONG_NAMES = [
  'ElReyDelAramLAN1',
  'Señorita Jungler',
  'xXSombraOscuraXx',
  'Maestro del Farm',
  'PanConQuesoYCafé',
  'LaBestiaDelNorte',
  'NoMeDejesSoloPls',
  'MMMMMMMMMMMMMMMM',
  'Capitán Barón 99',
  'TuPeorPesadilla1',
];

const CHAMPIONS = ['20', '888', '74', '82', '266', '888', '20', '74', '82', '122'];
const WINRATES = [54.2, 100, 49.9, 61.3, 38.5, 50, 47.2, 66.7, 52.8, 45.1];
const GAMES = [1234, 12345, 2850, 987, 10432, 4521, 3300, 1999, 14002, 2780];
// Two groups on each team: a group of three and a duo.
const GROUPS = [
  [0, 'Grupo de 3', [0, 1, 2]],
  [1, 'Dúo', [3, 4]],
  [2, 'Grupo de 3', [5, 6, 7]],
  [3, 'Dúo', [8, 9]],
];

/** The loading screen's teams record of such a lobby, as it travels to the overlay. */
export function longLobby() {
  const rows = LONG_NAMES.map((name, n) => ({
    puuid: `p-${n}`,
    name,
    championId: CHAMPIONS[n],
    me: n === 0,
    rank: n % 3 === 0 ? 'Gran Maestro · 1,204 LP' : 'Esmeralda III · 77 LP',
    tier: n % 3 === 0 ? 'GRANDMASTER' : 'EMERALD',
    division: n % 3 === 0 ? null : 'III',
    winrate: WINRATES[n],
    games: GAMES[n],
    streak: true,
    newOnChamp: true,
  }));
  const badges = {};
  for (const [group, label, members] of GROUPS) {
    for (const n of members) {
      badges[`p-${n}`] = { group, color: group % 5, size: members.length, label, title: `${label}: 1,204 partidas juntos` };
    }
  }
  return {
    allies: rows.slice(0, 5),
    enemies: rows.slice(5),
    myRole: 'UTILITY',
    matchup: { championId: '20', opponentId: '888', position: 'UTILITY', games: 12045, wins: 6167, winrate: 51.2 },
    badges,
    composition: {
      ally: compositionView({
        damage: { physical: 62, magic: 33, true: 5 },
        frontline: 4,
        cc: 3,
        engage: 4,
        poke: 1,
        scaling: 'medio',
        notes: ['Poco daño a distancia', 'Buen engage para pelear por objetivos'],
      }),
      enemy: compositionView({
        damage: { physical: 28, magic: 66, true: 6 },
        frontline: 2,
        cc: 4,
        engage: 2,
        poke: 4,
        scaling: 'tardío',
        notes: ['Casi todo mágico: la armadura no ayuda'],
      }),
    },
  };
}

// The game clock at which the live game below is read: grubs still up,
// the herald due, the dragon and the Elder back soon, the baron waiting.
export const EVERY_PIN_AT = 870;

const player = (name, team, position, championName, level, cs) => ({
  riotId: `${name}#LAN12`,
  riotIdGameName: name,
  team,
  position,
  championName,
  level,
  scores: { creepScore: cs },
  items: [{ itemID: 3047, count: 1 }],
});

/** The live game's players: the player on the blue side, rivals with long champion names. */
export const EVERY_PIN_PLAYERS = [
  player(LONG_NAMES[0], 'ORDER', 'UTILITY', 'Nunu y Willump', 11, 24),
  player(LONG_NAMES[1], 'ORDER', 'TOP', 'Heimerdinger', 12, 120),
  player(LONG_NAMES[5], 'CHAOS', 'TOP', 'Mordekaiser', 12, 131),
  player(LONG_NAMES[6], 'CHAOS', 'JUNGLE', 'Nunu y Willump', 11, 88),
  player(LONG_NAMES[7], 'CHAOS', 'MIDDLE', 'Heimerdinger', 12, 140),
  player(LONG_NAMES[8], 'CHAOS', 'BOTTOM', 'Caitlyn', 11, 150),
  player(LONG_NAMES[9], 'CHAOS', 'UTILITY', 'Renata Glasc', 10, 20),
];

const INHIBITORS = ['Barracks_T1_L1', 'Barracks_T1_C1', 'Barracks_T1_R1', 'Barracks_T2_L1', 'Barracks_T2_C1', 'Barracks_T2_R1'];

/** The events up to EVERY_PIN_AT: a dragon, the Elder and all six inhibitors. */
export const EVERY_PIN_EVENTS = [
  { EventName: 'DragonKill', EventTime: 600, KillerName: LONG_NAMES[0], DragonType: 'Fire' },
  { EventName: 'DragonKill', EventTime: 700, KillerName: LONG_NAMES[6], DragonType: 'Elder' },
  ...INHIBITORS.map((InhibKilled, n) => ({ EventName: 'InhibKilled', EventTime: 800 + n * 10, KillerName: LONG_NAMES[1], InhibKilled })),
];

// The blue side's six camps and both scuttle crabs, marked shortly before.
const CAMP_MARKS = [
  ['blueBlue', 300],
  ['blueRed', 300],
  ['blueGromp', 135],
  ['blueWolves', 135],
  ['blueRaptors', 135],
  ['blueKrugs', 135],
  ['scuttleTop', 150],
  ['scuttleBot', 150],
];

/**
 * A page script that leaves the camp marks in the window's session
 * storage, where a reloaded overlay takes them back, so that the page
 * starts with every camp chip drawn.
 */
export const EVERY_CAMP_MARKED = `sessionStorage.setItem('overlay:marks', ${JSON.stringify(
  JSON.stringify({ at: EVERY_PIN_AT - 10, marks: CAMP_MARKS.map(([id, total]) => [`camp:${id}`, { until: EVERY_PIN_AT - 10 + total, total }]) }),
)});`;

/** Every chip's name as the pins of that game show them, pin by pin. */
export const EVERY_PIN_NAMES = [
  'Dragón+Ancestral',
  'Larvas+Heraldo+Barón',
  ...INHIBITORS.map(() => 'Inhib'),
  'Azul',
  'Rojo',
  'Gromp',
  'Lobos',
  'Aves',
  'Krugs',
  'Cangrejo',
  'Cangrejo',
];
