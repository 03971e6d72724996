// Objective and camp timers: replays one live-game snapshot into the next
// spawn of every epic objective and downed inhibitor, the active Baron and
// Elder buffs, the dragons per team, the rivals in lane order and the deaths
// per side. Also the minimap geometry and the time format.
//
// Pure: no DOM, no state between calls. Every call replays the snapshot's
// whole event list, so a late or reordered event is simply folded in on the
// next render. All times are game seconds.

// A dash of the game's rules is null here.
export const OBJECTIVES = Object.freeze({
  dragon: Object.freeze({ label: 'Dragón', first: 300, respawn: 300, gone: null }),
  elder: Object.freeze({ label: 'Ancestral', first: null, respawn: 360, gone: null }),
  grubs: Object.freeze({ label: 'Larvas', first: 480, respawn: null, gone: 885 }),
  herald: Object.freeze({ label: 'Heraldo', first: 900, respawn: null, gone: 1185 }),
  baron: Object.freeze({ label: 'Barón', first: 1200, respawn: 360, gone: null }),
});

const OBJECTIVE_ORDER = Object.freeze(['dragon', 'elder', 'grubs', 'herald', 'baron']);

export const INHIB_RESPAWN = 300;

export const BUFFS = Object.freeze({ baron: 180, elder: 150 });

const LANES = Object.freeze(['TOP', 'JUNGLE', 'MIDDLE', 'BOTTOM', 'UTILITY']);

export const SHORT = Object.freeze({
  dragon: 'Dragón',
  elder: 'Ancestral',
  baron: 'Barón',
  herald: 'Heraldo',
  grubs: 'Larvas',
});

const RIFT_SIZE = 14870;

// Game coordinates (origin bottom-left, y up) -> minimap fractions (origin
// top-left, y down).
function spot(x, y) {
  return Object.freeze({ x: x / RIFT_SIZE, y: 1 - y / RIFT_SIZE });
}

const DRAGON_PIT = spot(9866, 4414);
const BARON_PIT = spot(5007, 10471);

const PITS = Object.freeze({
  dragon: DRAGON_PIT,
  elder: DRAGON_PIT,
  baron: BARON_PIT,
  herald: BARON_PIT,
  grubs: BARON_PIT,
});

const INHIBS = Object.freeze({
  T1_L1: spot(1171, 3571),
  T1_C1: spot(3203, 3208),
  T1_R1: spot(3452, 1236),
  T2_L1: spot(11261, 13676),
  T2_C1: spot(11598, 11667),
  T2_R1: spot(13604, 11316),
});

function camp(label, side, respawn, x, y) {
  return Object.freeze({ label, side, respawn, at: spot(x, y) });
}

// The scuttle crabs belong to neither half (side null).
export const CAMPS = Object.freeze({
  blueBlue: camp('Azul', 'ORDER', 300, 3821, 8101),
  blueRed: camp('Rojo', 'ORDER', 300, 7765, 4020),
  blueGromp: camp('Gromp', 'ORDER', 135, 2288, 8448),
  blueWolves: camp('Lobos', 'ORDER', 135, 3783, 6495),
  blueRaptors: camp('Aves', 'ORDER', 135, 7061, 5325),
  blueKrugs: camp('Krugs', 'ORDER', 135, 8394, 2641),
  redBlue: camp('Azul', 'CHAOS', 300, 11032, 6990),
  redRed: camp('Rojo', 'CHAOS', 300, 7101, 10900),
  redGromp: camp('Gromp', 'CHAOS', 135, 12703, 6443),
  redWolves: camp('Lobos', 'CHAOS', 135, 11008, 8387),
  redRaptors: camp('Aves', 'CHAOS', 135, 7820, 9644),
  redKrugs: camp('Krugs', 'CHAOS', 135, 6476, 12142),
  scuttleTop: camp('Cangrejo', null, 150, 4400, 9600),
  scuttleBot: camp('Cangrejo', null, 150, 10500, 5170),
});

// Events that change no timer.
const IGNORED_EVENTS = new Set([
  'GameStart',
  'MinionsSpawning',
  'FirstBlood',
  'ChampionKill',
  'Multikill',
  'Ace',
  'TurretKilled',
  'FirstBrick',
  'InhibRespawningSoon',
  'GameEnd',
]);

function own(table, key) {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key);
}

function players(snapshot) {
  const list = snapshot?.allPlayers;
  return Array.isArray(list) ? list.filter((p) => p !== null && typeof p === 'object') : [];
}

// Exact match (case and accents included) on any of the player's names, or on
// the game-name part of the Riot ID. A name that carries its tag
// ("Name#TAG") also finds an entry that has no Riot ID at all, by the part
// before the "#": such entries carry only the game name.
function sameAs(player, name) {
  if (typeof name !== 'string' || name === '') return false;
  if (player.riotId === name || player.summonerName === name || player.riotIdGameName === name) {
    return true;
  }
  if (typeof player.riotId === 'string' && player.riotId !== '') {
    return player.riotId.split('#')[0] === name;
  }
  const hash = name.indexOf('#');
  if (hash <= 0) return false;
  const gameName = name.slice(0, hash);
  return player.summonerName === gameName || player.riotIdGameName === gameName;
}

function teamOf(player) {
  return typeof player?.team === 'string' && player.team !== '' ? player.team : null;
}

export function championId(player) {
  const raw = typeof player?.rawChampionName === 'string' ? player.rawChampionName : '';
  const match = /displayname_(\w+)$/.exec(raw);
  if (match) return match[1];
  const name = player?.championName;
  if (name === null || name === undefined) return null;
  return String(name).replace(/[^A-Za-z]/g, '');
}

// The player named by `names` (texts, best first) in `list`: an exact Riot
// ID over all players first, then an exact summoner name, and only then the
// loose forms of each name in turn (a tag on one side only). A rival of the
// same game name listed first never wins over the player's exact entry.
function findPlayer(list, names) {
  const wanted = names.filter((name) => typeof name === 'string' && name !== '');
  for (const field of ['riotId', 'summonerName']) {
    for (const name of wanted) {
      const exact = list.find((p) => p[field] === name);
      if (exact) return exact;
    }
  }
  for (const name of wanted) {
    const loose = list.find((p) => sameAs(p, name));
    if (loose) return loose;
  }
  return null;
}

// The player's own entry in `allPlayers`: the one test of "this is me" for
// the team, the rivals, the deaths and the benchmarks.
export function selfOf(snapshot) {
  const active = snapshot?.activePlayer;
  if (active === null || typeof active !== 'object') return null;
  return findPlayer(players(snapshot), [active.riotId, active.summonerName]);
}

export function myTeam(snapshot) {
  return teamOf(selfOf(snapshot));
}

function killerTeam(list, killerName) {
  const killer = findPlayer(list, [killerName]);
  return teamOf(killer) ?? '?';
}

function laneRank(position) {
  const index = LANES.indexOf(position);
  return index < 0 ? LANES.length : index;
}

function textOr(value, fallback) {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export function enemies(snapshot) {
  const mine = myTeam(snapshot);
  if (mine === null) return [];
  return players(snapshot)
    .filter((p) => p.team !== mine)
    .map((p, order) => ({ p, order, rank: laneRank(p.position) }))
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .map(({ p }) => {
      const dead = p.isDead === true;
      return {
        name: textOr(p.riotIdGameName, p.summonerName ?? ''),
        champion: p.championName ?? null,
        id: championId(p),
        level: p.level ?? 1,
        dead,
        respawn: dead ? (p.respawnTimer ?? 0) : 0,
        position: p.position ?? '',
      };
    });
}

function eventTime(event) {
  const t = Number(event?.EventTime);
  return Number.isFinite(t) ? t : 0;
}

// The game names an inhibitor in two forms: `Barracks_T1_L1` (team T1 or
// T2, lane L1 top, C1 middle, R1 bottom) and `Inhib_T100_L2_P1_<n>` (team
// T100 or T200, lane L0 bottom, L1 middle, L2 top); either may carry the team
// as TOrder or TChaos instead. Both are read into the key of INHIBS; a name
// of neither form has no side and no place, so it is never drawn on the
// wrong one. The `Inhib_` form is tried first: its lane numbers differ.
const INHIB_TEAMS = Object.freeze({ 1: 'T1', 100: 'T1', Order: 'T1', 2: 'T2', 200: 'T2', Chaos: 'T2' });
const INHIB_FORMS = Object.freeze([
  { re: /^Inhib_T(100|200|Order|Chaos)_L([012])(?:_|$)/, lane: (m) => ({ 0: 'R', 1: 'C', 2: 'L' })[m] },
  { re: /(?:^|_)T(1|2|Order|Chaos)_([LCR])1$/, lane: (m) => m },
]);

function inhibKey(name) {
  if (typeof name !== 'string') return null;
  for (const form of INHIB_FORMS) {
    const match = form.re.exec(name);
    if (match) return `${INHIB_TEAMS[match[1]]}_${form.lane(match[2])}1`;
  }
  return null;
}

const LANE_WORDS = Object.freeze({ L: 'top', C: 'mid', R: 'bot' });

function inhibLabel(name) {
  const key = inhibKey(name);
  if (key === null) return 'Inhib ?';
  return `Inhib ${LANE_WORDS[key[3]]} ${key[1] === '1' ? 'azul' : 'rojo'}`;
}

export function objectives(snapshot) {
  const list = players(snapshot);
  const raw = snapshot?.events?.Events;
  // Sorting a copy by time; equal times keep the game's order.
  const events = (Array.isArray(raw) ? raw : [])
    .map((event, order) => ({ event, order, t: eventTime(event) }))
    .sort((a, b) => a.t - b.t || a.order - b.order);

  const at = { dragon: 300, elder: null, grubs: 480, herald: 900, baron: 1200 };
  const inhibs = new Map(); // name -> respawn second, in order of first fall
  // Keyed by the killer's team as the snapshot names it; Maps, so that no
  // team name can meet a property that every object inherits.
  const dragons = new Map();
  const elements = new Map();
  const buffs = [];
  const unknown = [];
  let hordeKills = 0;

  for (const { event, t } of events) {
    const name = event?.EventName;
    switch (name) {
      case 'DragonKill': {
        const team = killerTeam(list, event.KillerName);
        if (event.DragonType === 'Elder') {
          at.elder = t + OBJECTIVES.elder.respawn;
          buffs.push({ id: 'elder', team, until: t + BUFFS.elder });
          break;
        }
        const count = (dragons.get(team) ?? 0) + 1;
        dragons.set(team, count);
        if (!elements.has(team)) elements.set(team, []);
        elements.get(team).push(event.DragonType ?? null);
        if (count >= 4) {
          // The soul: no more elemental dragons, the Elder comes instead.
          at.dragon = null;
          at.elder = t + OBJECTIVES.elder.respawn;
        } else {
          at.dragon = t + OBJECTIVES.dragon.respawn;
        }
        break;
      }
      case 'BaronKill':
        at.baron = t + OBJECTIVES.baron.respawn;
        buffs.push({
          id: 'baron',
          team: killerTeam(list, event.KillerName),
          until: t + BUFFS.baron,
        });
        break;
      case 'HeraldKill':
        at.herald = null;
        break;
      case 'HordeKill':
        hordeKills += 1;
        if (hordeKills >= 3) at.grubs = null;
        break;
      case 'InhibKilled':
        // Map.set keeps an existing key in place and appends a new one.
        inhibs.set(String(event.InhibKilled ?? ''), t + INHIB_RESPAWN);
        break;
      case 'InhibRespawned':
        inhibs.delete(String(event.InhibRespawned ?? ''));
        break;
      default:
        if (!IGNORED_EVENTS.has(name) && !unknown.includes(name)) unknown.push(name);
    }
  }

  const now = snapshot?.gameData?.gameTime;
  for (const id of ['grubs', 'herald']) {
    if (at[id] !== null && now >= OBJECTIVES[id].gone) at[id] = null;
  }

  const entries = OBJECTIVE_ORDER.map((id) => ({ id, label: OBJECTIVES[id].label, at: at[id] }));
  for (const [name, respawn] of inhibs) {
    entries.push({ id: name, label: inhibLabel(name), at: respawn });
  }
  return {
    list: entries,
    dragons: Object.fromEntries(dragons),
    elements: Object.fromEntries(elements),
    buffs: buffs.filter((buff) => buff.until > now),
    unknown,
  };
}

// Length of the wait that ends at the entry's spawn: a first spawn counts from
// 0:00, a respawn from the kill.
export function spawnWindow(entry) {
  if (entry === null || entry === undefined || entry.at === null || entry.at === undefined) {
    return null;
  }
  if (!own(OBJECTIVES, entry.id)) return INHIB_RESPAWN;
  const objective = OBJECTIVES[entry.id];
  if (objective.first !== null && entry.at === objective.first) return objective.first;
  return objective.respawn ?? objective.first ?? null;
}

export function fraction(left, total) {
  if (!(total > 0)) return 0;
  const share = left / total;
  if (!(share > 0)) return 0;
  return share > 1 ? 1 : share;
}

export function clock(seconds) {
  const rounded = Math.round(Number(seconds));
  const v = Number.isFinite(rounded) && rounded > 0 ? rounded : 0;
  return `${Math.floor(v / 60)}:${String(v % 60).padStart(2, '0')}`;
}

export function minimapSpot(id) {
  if (own(PITS, id)) return PITS[id];
  const key = inhibKey(id);
  return key !== null && own(INHIBS, key) ? INHIBS[key] : null;
}

// An estimate of where the square minimap sits: its side is 0.27 of the
// height, in the bottom-right corner (bottom-left when flipped). The
// calibration refines it.
export function defaultMinimap(width, height, flipped = false) {
  return {
    x: flipped ? 0 : 1 - (27 * height) / (100 * width),
    y: 1 - 0.27,
    s: 0.27,
  };
}

export function deaths(snapshot) {
  const mine = myTeam(snapshot);
  const counts = { allies: 0, enemies: 0 };
  if (mine === null) return counts;
  for (const p of players(snapshot)) {
    if (p.isDead !== true || !((p.respawnTimer ?? 0) > 0)) continue;
    if (p.team === mine) counts.allies += 1;
    else counts.enemies += 1;
  }
  return counts;
}

export function ownCamps(team) {
  const camps = {};
  for (const [id, entry] of Object.entries(CAMPS)) {
    if (entry.side === null || entry.side === team) camps[id] = entry;
  }
  return camps;
}

// The "own blue" and "own red" shortcuts name a different camp per team.
export function campFor(which, team) {
  const side = team === 'CHAOS' ? 'red' : 'blue';
  if (which === 'ownBlue') return `${side}Blue`;
  if (which === 'ownRed') return `${side}Red`;
  return null;
}
