// Recommendation logic and loading-screen data: pure functions over the
// panel server's answers, without page elements or requests.

import { countText, unitText } from './insights.js';

export const SET_PREFIX = 'Tarvo';

// Item sets that the program made under its former name; replaced on merge.
const LEGACY_SET_PREFIX = 'rinvel';

const SUMMONERS_RIFT = 11;
const HOWLING_ABYSS = 12;

export const MIN_OPTION_GAMES = Object.freeze({ global: 30, own: 5 });

const SMOOTHING_WEIGHT = 20;
const OWN_TIP_GAMES = 15;
const OWN_TIP_MARGIN = 5;
const OPTIONS_PER_BLOCK = 3;

const isList = (value) => Array.isArray(value) && value.length > 0;
const hasGames = (value) => typeof value?.games === 'number' && value.games > 0;
const hasBoots = (build) => build?.boots?.id != null && build.boots.id !== '';

/** (wins + k/2) / (games + k): pulls small samples toward 50 %. */
export function smoothedRate(wins, games, k = SMOOTHING_WEIGHT) {
  return ((Number(wins) || 0) + 0.5 * k) / ((Number(games) || 0) + k);
}

function byScoreThenGames(a, b) {
  return b.score - a.score || b.games - a.games;
}

/**
 * Options of one block: merged by key, filtered by sample size, ranked by
 * smoothed winrate, each source's best kept, cut to `max`.
 */
export function pickOptions(candidates, { max = OPTIONS_PER_BLOCK, minGames = MIN_OPTION_GAMES } = {}) {
  const merged = new Map();
  for (const candidate of candidates ?? []) {
    if (!candidate || !hasGames(candidate)) continue;
    const there = merged.get(candidate.key);
    if (!there) {
      merged.set(candidate.key, { ...candidate });
      continue;
    }
    // The larger sample stays (the first one on a tie); the other's games
    // are dropped, only its source is remembered.
    if (candidate.games > there.games) {
      const stays = { ...candidate };
      // A note of the other source made earlier stays with the entry.
      if (there.source !== stays.source) stays.also = there.source;
      else if (Object.hasOwn(there, 'also')) stays.also = there.also;
      merged.set(candidate.key, stays);
    } else if (candidate.source !== there.source) {
      there.also = candidate.source;
    }
  }

  const scored = [...merged.values()].map((option) => {
    // `score` goes last whatever the candidate held, so the record's shape
    // does not depend on the input.
    const { score: _stale, ...rest } = option;
    return { ...rest, score: smoothedRate(option.wins, option.games) };
  });

  let kept = scored.filter((option) => option.games >= (Object.hasOwn(minGames, option.source) ? minGames[option.source] : 0));
  if (kept.length === 0 && scored.length > 0) {
    // A block with data is never left empty: the largest sample stands in.
    kept = [scored.reduce((best, option) => (option.games > best.games ? option : best))];
  }

  const sorted = [...kept].sort(byScoreThenGames);
  const bests = [];
  const seen = new Set();
  for (const option of sorted) {
    if (seen.has(option.source)) continue;
    seen.add(option.source);
    bests.push(option);
  }
  const picked = bests.slice(0, max);
  for (const option of sorted) {
    if (picked.length >= max) break;
    if (!picked.includes(option)) picked.push(option);
  }
  // Stable: on full ties the sources' bests stay ahead of the fillers.
  return picked.sort(byScoreThenGames);
}

function candidateList(answer, name, single) {
  if (!answer) return [];
  const list = answer[name] != null ? answer[name] : answer.options?.[name];
  if (isList(list)) return list;
  return single != null ? [single] : [];
}

function sourcesOf(tab, global, own) {
  const sources = [];
  if (tab !== 'own') sources.push(['global', global]);
  if (tab !== 'global') sources.push(['own', own]);
  return sources;
}

/** Rune-page options of the global and own answers. */
export function runeOptions({ global, own } = {}, { tab = 'all', max = OPTIONS_PER_BLOCK } = {}) {
  const candidates = [];
  for (const [source, answer] of sourcesOf(tab, global, own)) {
    for (const page of candidateList(answer, 'pages', answer?.page)) {
      if (!page || !isList(page.selectedPerkIds)) continue;
      candidates.push({ source, key: page.selectedPerkIds.join(','), games: page.games, wins: page.wins, page });
    }
  }
  return pickOptions(candidates, { max });
}

function pairKey(ids) {
  return [...ids].sort((a, b) => Number(a) - Number(b)).join('+');
}

/** Summoner-spell pair options; global pairs go on the player's keys. */
export function spellOptions({ global, own } = {}, { tab = 'all', max = OPTIONS_PER_BLOCK } = {}) {
  const ownPair = own?.spells?.ids;
  const candidates = [];
  for (const [source, answer] of sourcesOf(tab, global, own)) {
    for (const entry of candidateList(answer, 'spellSets', answer?.spells)) {
      if (!entry || !Array.isArray(entry.ids) || entry.ids.length !== 2) continue;
      const ids = source === 'global' ? spellsInYourKeys(entry.ids, ownPair) : entry.ids;
      candidates.push({ source, key: pairKey(entry.ids), games: entry.games, wins: entry.wins, spells: { ...entry, ids: [...ids] } });
    }
  }
  return pickOptions(candidates, { max });
}

function usableBuild(build) {
  return (
    !!build &&
    typeof build === 'object' &&
    build.scope !== 'none' &&
    hasGames(build) &&
    (isList(build.core?.items) || isList(build.starting?.items) || hasBoots(build))
  );
}

function buildKey(build) {
  return [hasBoots(build) ? build.boots.id : '', ...(Array.isArray(build.core?.items) ? build.core.items : [])].join('-');
}

/** Item-build options of the global answer and the player's own build. */
export function buildOptions({ global, ownBuild } = {}, { tab = 'all', max = OPTIONS_PER_BLOCK } = {}) {
  const candidates = [];
  for (const [source, answer] of sourcesOf(tab, global, ownBuild)) {
    for (const build of candidateList(answer, 'builds', usableBuild(answer) ? answer : null)) {
      if (!usableBuild(build)) continue;
      candidates.push({ source, key: buildKey(build), games: build.games, wins: build.wins, build });
    }
  }
  return pickOptions(candidates, { max });
}

/** The option the player chose, else the best one, else null. */
export function chosenOption(options, key) {
  if (!Array.isArray(options) || options.length === 0) return null;
  return (key != null && options.find((option) => option.key === key)) || options[0];
}

/** Puts a spell pair on the player's own keys where they share spells. */
export function spellsInYourKeys(pair, ownPair) {
  if (!Array.isArray(pair) || !Array.isArray(ownPair) || ownPair.length < 2) return pair;
  const [first, second] = ownPair;
  if (pair.includes(first) && pair.includes(second)) return [first, second];
  const shared = pair.includes(first) ? first : pair.includes(second) ? second : undefined;
  if (shared === undefined) return pair;
  const index = pair.indexOf(shared);
  const other = pair[index === 0 ? 1 : 0];
  return shared === first ? [shared, other] : [other, shared];
}

/**
 * Wins over games as a percentage to the nearest tenth, halves upward, in
 * integer tenths (571 for 57.1 %), so that comparisons stay exact; the page
 * divides by 10 to show it. Games must be above 0.
 */
export function rateTenths(wins, games) {
  return Math.round(((Number(wins) || 0) * 1000) / games);
}

function samePerks(a, b) {
  return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((id, i) => id === b[i]);
}

/** A tip when the player's own rune page clearly beats the global one. */
export function ownBetter(global, own, { minGames = OWN_TIP_GAMES, margin = OWN_TIP_MARGIN } = {}) {
  const globalPage = global?.page;
  const ownPage = own?.page;
  if (!hasGames(globalPage) || !hasGames(ownPage) || ownPage.games < minGames) return null;
  if (samePerks(globalPage.selectedPerkIds, ownPage.selectedPerkIds)) return null;
  const ownTenths = rateTenths(ownPage.wins, ownPage.games);
  const globalTenths = rateTenths(globalPage.wins, globalPage.games);
  if (ownTenths < globalTenths + margin * 10) return null;
  return { own: ownTenths / 10, global: globalTenths / 10, games: ownPage.games };
}

function countedItems(ids) {
  const counts = new Map();
  for (const id of ids) {
    const text = String(id);
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  return [...counts].map(([id, count]) => ({ id, count }));
}

function statOf(part) {
  return hasGames(part) ? ` · ${countText(part.wins)} de ${countText(part.games)}` : '';
}

/** The League client's item set of a build, or null when it has no block. */
export function itemSetFor(build, { championId, championName, mode } = {}) {
  if (!build) return null;
  const blocks = [];
  const add = (title, ids) => {
    if (ids.length > 0) blocks.push({ type: title, items: countedItems(ids) });
  };
  const starting = build.starting?.items;
  if (isList(starting)) add('Iniciales' + statOf(build.starting), starting);
  if (hasBoots(build)) add('Botas' + statOf(build.boots), [build.boots.id]);
  const core = build.core?.items;
  if (isList(core)) add('Núcleo en orden' + statOf(build.core), core);
  if (Array.isArray(build.situational)) {
    add('Situacionales', build.situational.filter((entry) => entry?.id != null).map((entry) => entry.id));
  }
  if (blocks.length === 0) return null;
  return {
    title: `${SET_PREFIX} · ${championName}`,
    type: 'custom',
    map: 'any',
    mode: 'any',
    associatedChampions: [Number(championId)],
    associatedMaps: [mode === 'aram' ? HOWLING_ABYSS : SUMMONERS_RIFT],
    blocks,
    preferredItemSlots: [],
    sortrank: 0,
    startedFrom: 'blank',
    uid: `${SET_PREFIX.toLowerCase()}-${championId}-${mode}`,
  };
}

/** The player's item sets with the program's set of that champion replaced. */
export function mergeItemSets(saved, itemSet) {
  const uid = itemSet.uid;
  const dash = uid.indexOf('-');
  const legacyUid = dash >= 0 ? `${LEGACY_SET_PREFIX}-${uid.slice(dash + 1)}` : null;
  const champion = itemSet.associatedChampions?.[0];
  const replaced = (set) =>
    !!set &&
    (set.uid === uid ||
      (legacyUid !== null && set.uid === legacyUid) ||
      (set.title === itemSet.title &&
        set.associatedChampions?.[0] != null &&
        String(set.associatedChampions[0]) === String(champion)));
  const kept = Array.isArray(saved) ? saved.filter((set) => !replaced(set)) : [];
  return [...kept, itemSet];
}

/** One step per character of a skill order. */
export function skillSteps(order) {
  return [...String(order ?? '')].map((skill, i) => ({ level: i + 1, skill }));
}

// Loading screen.

export const SMITE = 11;

export const TIERS = Object.freeze({
  IRON: 'Hierro',
  BRONZE: 'Bronce',
  SILVER: 'Plata',
  GOLD: 'Oro',
  PLATINUM: 'Platino',
  EMERALD: 'Esmeralda',
  DIAMOND: 'Diamante',
  MASTER: 'Maestro',
  GRANDMASTER: 'Gran Maestro',
  CHALLENGER: 'Retador',
});

export const APEX = Object.freeze(['MASTER', 'GRANDMASTER', 'CHALLENGER']);

/** "Oro II · 40 LP", "Gran Maestro · 1,204 LP" or "Sin clasificar". */
export function rankLabel(league) {
  if (!league) return 'Sin clasificar';
  const tier = league.tier;
  let label = typeof tier === 'string' && Object.hasOwn(TIERS, tier) ? TIERS[tier] : String(tier ?? '');
  if (!APEX.includes(tier)) label += ' ' + (league.rank ?? '');
  return `${label} · ${unitText(countText(league.lp), 'LP')}`;
}

const NEW_ON_CHAMP_POINTS = 10000;

function rowOf(player, myPuuid) {
  const puuid = player.puuid ?? null;
  const riotId = typeof player.riotId === 'string' ? player.riotId : '';
  const league = player.solo || player.flex || null;
  const games = league ? (Number(league.wins) || 0) + (Number(league.losses) || 0) : 0;
  const mastery = typeof player.mastery?.points === 'number' ? player.mastery.points : null;
  return {
    puuid,
    name: player.bot ? 'Bot' : riotId ? riotId.split('#')[0] : 'Oculto',
    championId: player.championId,
    spells: Array.isArray(player.spells) ? [...player.spells] : [],
    me: myPuuid != null && puuid === myPuuid,
    rank: rankLabel(league),
    tier: league ? league.tier ?? null : null,
    division: league && !APEX.includes(league.tier) ? league.rank ?? null : null,
    queue: league ? (league === player.solo ? 'Solo' : 'Flex') : null,
    winrate: league && games >= 1 ? league.winrate ?? null : null,
    games,
    streak: !!league?.hotStreak,
    mastery,
    newOnChamp: mastery !== null ? mastery < NEW_ON_CHAMP_POINTS : !player.bot && puuid !== null,
  };
}

/** The teams record of a live game, or null while the game is not active. */
export function loadingTeams(live, myPuuid) {
  if (!live || !live.active) return null;
  const players = (Array.isArray(live.players) ? live.players : []).filter((p) => p && typeof p === 'object');
  const mine = myPuuid != null ? players.find((p) => p.puuid === myPuuid) : undefined;
  const myTeam = mine ? mine.teamId : 100;
  return {
    allies: players.filter((p) => p.teamId === myTeam).map((p) => rowOf(p, myPuuid)),
    enemies: players.filter((p) => p.teamId !== myTeam).map((p) => rowOf(p, myPuuid)),
  };
}

/** Champion key of the first row holding Smite: the jungler. */
export function smiteHolder(rows) {
  const row = (rows ?? []).find((r) => Array.isArray(r?.spells) && r.spells.some((s) => Number(s) === SMITE));
  return row ? row.championId : null;
}

function byChampionKey([a], [b]) {
  const na = Number(a);
  const nb = Number(b);
  if (Number.isFinite(na) && Number.isFinite(nb) && na !== nb) return na - nb;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The player's lane triple against the enemy guessed in the same role. */
export function laneOpponent(teams, enemyRoles, myRole) {
  const mine = (teams?.allies ?? []).find((row) => row?.me);
  if (!mine || !myRole) return null;
  const entry = Object.entries(enemyRoles ?? {})
    .sort(byChampionKey)
    .find(([, role]) => role === myRole);
  if (!entry) return null;
  const opponent = (teams.enemies ?? []).find((row) => String(row?.championId) === entry[0]);
  if (!opponent) return null;
  return { championId: mine.championId, opponentId: opponent.championId, position: myRole };
}
