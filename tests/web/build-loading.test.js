// Loading-screen data of build.js: rank labels, the teams record of a live
// game, the Smite holder and the lane opponent.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SMITE, TIERS, APEX, rankLabel, loadingTeams, smiteHolder, laneOpponent } from '../../ui/build.js';

describe('rankLabel', () => {
  test('tier label, division unless apex, then LP grouped and held to its number', () => {
    const cases = [
      [null, 'Sin clasificar'],
      [undefined, 'Sin clasificar'],
      [{ tier: 'GOLD', rank: 'II', lp: 40 }, 'Oro II · 40\u00a0LP'],
      [{ tier: 'MASTER', rank: 'I', lp: 230 }, 'Maestro · 230\u00a0LP'],
      [{ tier: 'GRANDMASTER', rank: 'I', lp: 1234 }, 'Gran Maestro · 1,234\u00a0LP'],
      [{ tier: 'CHALLENGER', rank: 'I', lp: 0 }, 'Retador · 0\u00a0LP'],
      [{ tier: 'EMERALD', rank: 'IV', lp: 99 }, 'Esmeralda IV · 99\u00a0LP'],
      [{ tier: 'IRON', rank: 'IV', lp: 0 }, 'Hierro IV · 0\u00a0LP'],
      // A tier the table lacks shows as given; inherited names are no tier.
      [{ tier: 'MYTHIC', rank: 'I', lp: 5 }, 'MYTHIC I · 5\u00a0LP'],
      [{ tier: 'constructor', rank: 'I', lp: 5 }, 'constructor I · 5\u00a0LP'],
    ];
    for (const [league, label] of cases) assert.equal(rankLabel(league), label, JSON.stringify(league));
    assert.equal(Object.keys(TIERS).length, 10);
    assert.deepEqual([...APEX], ['MASTER', 'GRANDMASTER', 'CHALLENGER']);
  });
});

const league = (tier, rank, wins, losses, extra = {}) => ({
  tier,
  rank,
  lp: 10,
  wins,
  losses,
  winrate: wins + losses ? Math.round((wins * 100) / (wins + losses)) : 0,
  hotStreak: false,
  ...extra,
});

function live(players, extra = {}) {
  return { active: true, queueId: 420, gameMode: 'CLASSIC', players, ...extra };
}

describe('loadingTeams', () => {
  test('no answer or no active game gives null', () => {
    for (const answer of [null, undefined, {}, { active: false, players: [] }]) {
      assert.equal(loadingTeams(answer, 'me'), null, JSON.stringify(answer));
    }
  });

  test('teams split around the player\'s team, in answer order', () => {
    const players = [
      { puuid: 'e1', teamId: 100, championId: 1, riotId: 'A#1' },
      { puuid: 'me', teamId: 200, championId: 2, riotId: 'Me#LAN' },
      { puuid: 'e2', teamId: 100, championId: 3, riotId: 'B#2' },
      { puuid: 'a1', teamId: 200, championId: 4, riotId: 'C#3' },
    ];
    const teams = loadingTeams(live(players), 'me');
    assert.deepEqual(Object.keys(teams), ['allies', 'enemies']);
    assert.deepEqual(teams.allies.map((r) => [r.championId, r.me]), [[2, true], [4, false]]);
    assert.deepEqual(teams.enemies.map((r) => [r.championId, r.me]), [[1, false], [3, false]]);
  });

  test('a player not in the game sees team 100 as allies and no row as own', () => {
    const players = [
      { puuid: 'x', teamId: 200, championId: 1 },
      { puuid: 'y', teamId: 100, championId: 2 },
      { puuid: null, teamId: 100, championId: 3, bot: true },
    ];
    for (const mine of ['absent', null, undefined]) {
      const teams = loadingTeams(live(players), mine);
      assert.deepEqual(teams.allies.map((r) => r.championId), [2, 3], String(mine));
      assert.deepEqual(teams.enemies.map((r) => r.championId), [1]);
      assert.ok([...teams.allies, ...teams.enemies].every((r) => r.me === false), String(mine));
    }
    assert.deepEqual(loadingTeams({ active: true }, 'me'), { allies: [], enemies: [] });
  });

  test('rows: names, leagues, queue, winrate, streak and mastery', () => {
    const players = [
      { puuid: 'p1', teamId: 100, championId: 103, riotId: 'Name#TAG', spells: [4, 14], solo: league('GOLD', 'II', 30, 20, { hotStreak: true }), flex: league('SILVER', 'I', 5, 5), mastery: { points: 9999 } },
      { puuid: 'p2', teamId: 100, championId: 22, riotId: 'Solo Flex#EUW', flex: league('PLATINUM', 'III', 6, 4), mastery: { points: 10000 } },
      { puuid: 'p3', teamId: 100, championId: 64, riotId: 'Top#1#2', solo: league('MASTER', 'I', 40, 30, { lp: 230 }) },
      { puuid: 'p4', teamId: 100, championId: 12, solo: league('SILVER', 'IV', 0, 0) },
      { puuid: null, teamId: 100, championId: 99, riotId: 'Ignored#BOT', bot: true },
    ];
    const [gold, flex, master, fresh, bot] = loadingTeams(live(players), 'p1').allies;
    assert.deepEqual(gold, {
      puuid: 'p1',
      name: 'Name',
      championId: 103,
      spells: [4, 14],
      me: true,
      rank: 'Oro II · 10\u00a0LP',
      tier: 'GOLD',
      division: 'II',
      queue: 'Solo',
      winrate: 60,
      games: 50,
      streak: true,
      mastery: 9999,
      newOnChamp: true,
    });
    assert.deepEqual(Object.keys(gold), [
      'puuid', 'name', 'championId', 'spells', 'me', 'rank', 'tier', 'division', 'queue', 'winrate', 'games', 'streak', 'mastery', 'newOnChamp',
    ]);
    assert.deepEqual(
      [flex.name, flex.queue, flex.rank, flex.tier, flex.division, flex.games, flex.mastery, flex.newOnChamp],
      ['Solo Flex', 'Flex', 'Platino III · 10\u00a0LP', 'PLATINUM', 'III', 10, 10000, false],
    );
    assert.deepEqual(
      [master.name, master.rank, master.tier, master.division, master.newOnChamp, master.mastery],
      ['Top', 'Maestro · 230\u00a0LP', 'MASTER', null, true, null],
    );
    // A league without games has no winrate; no riot id reads "Oculto".
    assert.deepEqual([fresh.name, fresh.winrate, fresh.games, fresh.queue], ['Oculto', null, 0, 'Solo']);
    assert.deepEqual(
      [bot.name, bot.puuid, bot.rank, bot.tier, bot.division, bot.queue, bot.winrate, bot.games, bot.streak, bot.spells, bot.newOnChamp, bot.me],
      ['Bot', null, 'Sin clasificar', null, null, null, null, 0, false, [], false, false],
    );
  });

  test('new on the champion without mastery data: humans with an id only', () => {
    const cases = [
      [{ puuid: 'h' }, true],
      [{ puuid: 'h', mastery: {} }, true],
      [{ puuid: null }, false],
      [{ puuid: 'b', bot: true }, false],
      [{ puuid: 'b', bot: true, mastery: { points: 50 } }, true],
      [{ puuid: 'h', mastery: { points: 0 } }, true],
    ];
    for (const [player, expected] of cases) {
      const [row] = loadingTeams(live([{ teamId: 100, championId: 1, ...player }]), 'zzz').allies;
      assert.equal(row.newOnChamp, expected, JSON.stringify(player));
    }
  });
});

describe('smiteHolder', () => {
  test('the first row holding Smite', () => {
    assert.equal(SMITE, 11);
    const rows = [
      { championId: 1, spells: [4, 14] },
      { championId: 2, spells: [4, 11] },
      { championId: 3, spells: [11, 4] },
    ];
    assert.equal(smiteHolder(rows), 2);
    assert.equal(smiteHolder([{ championId: 1, spells: [] }, { championId: 5 }]), null);
    assert.equal(smiteHolder([]), null);
  });
});

describe('laneOpponent', () => {
  const teams = {
    allies: [
      { championId: 103, me: false },
      { championId: 64, me: true },
    ],
    enemies: [{ championId: 120 }, { championId: 11 }, { championId: 5 }, { championId: 254 }],
  };

  test('the enemy in the player\'s role, the smaller champion key on a shared role', () => {
    const cases = [
      ['one enemy in the role', { 120: 'JUNGLE', 11: 'TOP', 5: 'MIDDLE' }, 'JUNGLE', { championId: 64, opponentId: 120, position: 'JUNGLE' }],
      // Keys compare as numbers: 5 is smaller than 11 and 120.
      ['shared role', { 120: 'JUNGLE', 11: 'JUNGLE', 5: 'JUNGLE' }, 'JUNGLE', { championId: 64, opponentId: 5, position: 'JUNGLE' }],
      ['shared role, two of three', { 254: 'TOP', 120: 'TOP', 5: 'MIDDLE' }, 'TOP', { championId: 64, opponentId: 120, position: 'TOP' }],
      ['nobody in the role', { 120: 'JUNGLE' }, 'BOTTOM', null],
      ['empty role', { 120: 'JUNGLE', 11: '' }, '', null],
      ['no assignment', null, 'JUNGLE', null],
      ['assigned champion not among the enemies', { 77: 'JUNGLE' }, 'JUNGLE', null],
    ];
    for (const [label, roles, role, expected] of cases) assert.deepEqual(laneOpponent(teams, roles, role), expected, label);
  });

  test('without the player\'s row there is no opponent', () => {
    const noMe = { allies: [{ championId: 103, me: false }], enemies: teams.enemies };
    assert.equal(laneOpponent(noMe, { 120: 'JUNGLE' }, 'JUNGLE'), null);
    assert.equal(laneOpponent(null, { 120: 'JUNGLE' }, 'JUNGLE'), null);
  });
});
