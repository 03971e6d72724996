// The main window's views as the page draws them from answers with
// real-length texts (16-character Riot IDs with 5-character tags, long
// champion names, game counts in the thousands), measured as the engine
// lays them out at the window's 380 px minimum, its 460 px default, the
// profile tab's 1120 px and a wide 1600 px: the status pill, the loading
// screen's rows, the skill order and the tier list keep everything the
// player reads whole and inside its cell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, nextTick, usePageRig } from './support/pages.js';
import { enter, openMain, panelServer } from './support/games.js';
import { globalAnswer, leagueClient as draftClient, panel as draftPanel } from './support/champ-select.js';
import { STATIC as TIER_STATIC, leagueClient as tierClient, tierPanel } from './support/first-run.js';
import { pinFonts, saveShot } from './support/look.js';
import { LONG_STATIC, longLobby } from './support/long-text.js';

const rig = usePageRig();

const WIDTHS = [380, 460, 1600];
const LONG_ID = { gameName: 'ElReyDeLaGrieta1', tagLine: 'LAN12' };

// Page-side: the boxes of the elements matching `selector` inside each
// element matching `rows`, with what cuts them: a box outside its row or
// the window, or text wider than its own box.
function measure(page, rows, selector) {
  return page.page.$$eval(
    rows,
    (list, sel) =>
      list.map((row) => {
        const box = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
        };
        const outer = box(row);
        return [...row.querySelectorAll(sel)].map((e) => {
          const r = box(e);
          return {
            text: e.textContent,
            ...r,
            cut: e.scrollWidth > e.clientWidth + 0.5,
            outside: r.left < outer.left - 0.5 || r.right > outer.right + 0.5 || r.right > document.documentElement.clientWidth + 0.5,
          };
        });
      }),
    selector,
  );
}

const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

test('the status pill shows a 16-character Riot ID and its phase whole at every width, beside an update too', async () => {
  const client = draftClient({ summoner: { ...LONG_ID, summonerId: 1, accountId: 2 } });
  const offered = { rid: 1, version: '1.5.0', currentVersion: '1.4.0', date: null, body: '' };
  for (const width of WIDTHS) {
    const page = await rig.open('index.html', {
      clock: true,
      viewport: { width, height: 800 },
      storage: { settings: { onboarded: true } },
      host: {
        lcu: client.handler,
        panel: draftPanel(),
        'plugin:updater|check': () => offered,
        'plugin:updater|download': () => null,
        // Out of champion select the page tries to install: it fails, and the
        // update stays ready beside the pill.
        'plugin:updater|install': () => {
          throw 'sin instalador';
        },
      },
    });
    await pinFonts(page.page);
    await firstTickDone(page);
    for (const phase of ['ChampSelect', 'WaitingForStats', 'TerminatedInError']) {
      client.phase = phase;
      await nextTick(page);
      const [[pill]] = await measure(page, '.top', '#status');
      const [[brand, update]] = await measure(page, '.top', '.brand, #update');
      assert.equal(pill.text, `ElReyDeLaGrieta1#LAN12 · ${phase}`);
      assert.equal(update.text, 'Actualización lista', 'the update waits beside the pill');
      assert.ok(!pill.cut && !pill.outside, `${width} px, ${phase}: pill ${JSON.stringify(pill)}`);
      for (const other of [brand, update]) assert.ok(!overlaps(pill, other), `${width} px, ${phase}: the pill over ${other.text}`);
    }
    if (width === 380) await saveShot(page.page, 'main-layout-pill-380');
    await rig.close(page);
  }
});

// A ranked game of ten with the names, chips and counts real games bring.
const player = (puuid, teamId, name, championId, extra = {}) => ({
  puuid,
  teamId,
  riotId: `${name}#LAN12`,
  championId,
  spells: [4, 14],
  solo: { tier: 'DIAMOND', rank: 'III', lp: 75, wins: 1612, losses: 1389, winrate: 53.7, hotStreak: true },
  mastery: { points: 4200 },
  ...extra,
});
const LIVE = {
  active: true,
  queueId: 420,
  gameMode: 'CLASSIC',
  players: [
    player('p-me', 100, 'ElReyDeLaGrieta1', 103),
    player('a2', 100, 'MuchoTextoAquí16', 64, { spells: [4, 11] }),
    player('a3', 100, 'Wwwwwwwwwwwwwwww', 266),
    player('a4', 100, 'LaSombraDelNorte', 22, { solo: undefined, flex: { tier: 'GRANDMASTER', rank: 'I', lp: 1234, wins: 1650, losses: 1350, winrate: 55, hotStreak: true } }),
    player('a5', 100, 'SoporteSinFlash1', 412),
    player('e1', 200, 'MMMMMMMMMMMMMMMM', 238),
    player('e2', 200, 'CazadorNocturno7', 104, { spells: [4, 11] }),
    player('e3', 200, 'TopDiffCadaDía16', 86),
    player('e4', 200, 'ADCqueNoFarmea99', 222),
    player('e5', 200, 'LuzDeLaMañana123', 99),
  ],
};
const PREMADES = { groups: [{ puuids: ['p-me', 'a2', 'a3'], gamesTogether: 1204 }, { puuids: ['e1', 'e2'], gamesTogether: 3 }] };

test('the loading screen keeps every row\'s chips, premade badge and rank whole and clear of the figures at every width', async () => {
  for (const width of WIDTHS) {
    const server = panelServer({ '/api/live': LIVE, '/api/premades': PREMADES });
    const page = await openMain(rig, { server, viewport: { width, height: 900 }, storage: { settings: { onboarded: true, openLive: false } } });
    await pinFonts(page.page);
    await firstTickDone(page);
    await enter(page, 'InProgress');
    await page.until(() => page.page.$$eval('#loading .tag-grp', (tags) => tags.length === 5), { what: 'the badges' });
    const chips = await measure(page, '#loading .player', '.tag');
    const names = await measure(page, '#loading .player', '.player-nick');
    const figures = await measure(page, '#loading .player', '.player-stats');
    const ranks = await measure(page, '#loading .player', '.player-rank');
    for (const [rank] of ranks) assert.ok(!rank.cut && !rank.outside, `${width} px: ${JSON.stringify(rank)}`);
    assert.equal(chips.length, 10);
    chips.forEach((row, i) => {
      const where = `${width} px, row ${i + 1}`;
      assert.deepEqual(row.map((c) => c.text).slice(0, 2), ['racha', 'nuevo'], where);
      for (const chip of row) {
        assert.ok(!chip.cut && !chip.outside, `${where}: ${JSON.stringify(chip)}`);
        assert.ok(!overlaps(chip, figures[i][0]), `${where}: ${chip.text} over the figures`);
        assert.ok(!overlaps(chip, names[i][0]), `${where}: ${chip.text} over the name`);
      }
      assert.ok(!names[i][0].cut && !names[i][0].outside, `${where}: name ${JSON.stringify(names[i][0])}`);
      assert.ok(!figures[i][0].cut && !figures[i][0].outside, `${where}: figures ${JSON.stringify(figures[i][0])}`);
    });
    assert.deepEqual(chips[0].map((c) => c.text), ['racha', 'nuevo', 'Grupo de 3']);
    if (width !== 1600) await saveShot(page.page, `main-layout-loading-${width}`, { fullPage: true });
    await rig.close(page);
  }
});

test('the skill order takes a row of its own under the build: 18 steps with their level, each at least 14 px with its letter inside', async () => {
  const order = 'QWEQQRQWQWRWWEEREE';
  for (const width of WIDTHS) {
    const client = draftClient();
    const page = await rig.open('index.html', {
      clock: true,
      viewport: { width, height: 900 },
      storage: { settings: { base: rig.assets.origin, baseMode: 2, importMode: 2, onboarded: true, autoImport: false } },
      host: { lcu: client.handler, panel: draftPanel({ '/api/global/build': () => globalAnswer({ skills: { order, priority: ['Q', 'W', 'E'], games: 1000, wins: 560 } }) }) },
    });
    await pinFonts(page.page);
    await firstTickDone(page);
    client.hover(103);
    client.lock();
    await nextTick(page);
    const [build] = await measure(page, '#champ', '.build');
    const [grid] = await measure(page, '#champ', '.skill-grid');
    const steps = await measure(page, '#champ .skill-grid .skill', '.skill-level, .skill-key');
    const cells = (await measure(page, '#champ', '.skill-grid .skill'))[0];
    assert.ok(Math.abs(grid[0].width - build[0].width) <= 1, `${width} px: the grid ${grid[0].width} across the build ${build[0].width}`);
    assert.equal(cells.length, 18);
    cells.forEach((cell, i) => {
      const where = `${width} px, step ${i + 1}`;
      assert.ok(cell.width >= 14, `${where}: ${cell.width} px`);
      const [level, key] = steps[i];
      assert.deepEqual([level.text, key.text], [String(i + 1), order[i]], where);
      for (const part of [level, key]) assert.ok(!part.cut && !part.outside, `${where}: ${JSON.stringify(part)}`);
    });
    if (width !== 1600) await saveShot(page.page, `main-layout-skills-${width}`, { fullPage: true });
    await rig.close(page);
  }
});

// The compositions of a game, so the screen holds every block.
const COMPOSITION = {
  ally: { damage: { physical: 60, magic: 35, true: 5 }, frontline: 3, cc: 4, scaling: 'tardío', notes: ['Poca iniciación'] },
  enemy: { damage: { physical: 20, magic: 80 }, engage: 4, poke: 2 },
};

// The long-text lobby as the panel answers it: ten 16-character Riot IDs,
// each new on the champion and in a premade group, and on a win streak
// but for the last rival, who is unranked: a row of less content than the
// ally beside it.
const LONG_ROWS = (() => {
  const lobby = longLobby();
  return [...lobby.allies, ...lobby.enemies].map((row) => ({ ...row, badge: lobby.badges[row.puuid] }));
})();
const LONG_LIVE = {
  active: true,
  queueId: 420,
  gameMode: 'CLASSIC',
  players: LONG_ROWS.map((row, n) => {
    const wins = Math.round((row.games * row.winrate) / 100);
    const league = { tier: row.tier, rank: row.division ?? 'I', lp: 1204, wins, losses: row.games - wins, winrate: row.winrate, hotStreak: true };
    return {
      puuid: row.puuid,
      teamId: n < 5 ? 100 : 200,
      riotId: `${row.name}#LAN12`,
      championId: Number(row.championId),
      spells: [4, 14],
      solo: n === 9 ? undefined : league,
      mastery: { points: 4200 },
    };
  }),
};
const LONG_PREMADES = {
  groups: [...new Set(LONG_ROWS.map((row) => row.badge.group))].map((group) => ({
    puuids: LONG_ROWS.filter((row) => row.badge.group === group).map((row) => row.puuid),
    gamesTogether: 1204,
  })),
};

// Page-side: every "·" that the page draws first on a line, with the text
// around it. A separator stands between two things on one line; at the
// start of a line it joins nothing.
function separatorsStartingLines(page) {
  return page.page.evaluate(() => {
    const found = [];
    const range = document.createRange();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let before = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; i++) {
        if (/\s/.test(node.data[i])) continue;
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getClientRects()[0];
        if (!r || r.width === 0) continue;
        const sameLine = before && before.right <= r.left + 1 && before.bottom > r.top && before.top < r.bottom;
        if (node.data[i] === '·' && !sameLine) found.push(node.parentElement.closest('div, li, p, section').textContent);
        before = r;
      }
    }
    return found;
  });
}

test('the loading screen with ten 16-character names and three badges a row: each name whole, its badges whole beside or under it, no line begun by a separator, and the card as wide as the others at 380, 460 and 1120 px', async () => {
  const seen = {};
  for (const width of [380, 460, 1120]) {
    const server = panelServer(
      { '/api/static': LONG_STATIC, '/api/live': LONG_LIVE, '/api/premades': LONG_PREMADES, '/api/composition': COMPOSITION },
      { 'Ana#LAN': 'p-0' },
    );
    const page = await openMain(rig, { server, viewport: { width, height: 900 }, storage: { settings: { onboarded: true, openLive: false } } });
    await pinFonts(page.page);
    await firstTickDone(page);
    await enter(page, 'InProgress');
    await page.until(() => page.page.$$eval('#loading .tag-grp, #loading .dmg-key', (found) => found.length === 15), { what: 'the badges and the damage split' });
    const at = await page.page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      const whole = (e) => e.scrollWidth <= e.clientWidth + 0.5;
      // The width a text takes on one line, measured on a copy.
      const natural = (e) => {
        const copy = Object.assign(document.createElement('span'), { textContent: e.textContent });
        copy.style.whiteSpace = 'nowrap';
        e.after(copy);
        const w = box(copy).width;
        copy.remove();
        return w;
      };
      const rows = (id) =>
        [...document.querySelectorAll(`#${id} > .player`)].map((p) => {
          const nick = p.querySelector('.player-nick');
          const tags = [...p.querySelectorAll('.tag')];
          const main = box(p.querySelector('.player-main'));
          const line = parseFloat(getComputedStyle(nick).lineHeight);
          return {
            top: box(p).top,
            height: box(p).height,
            name: nick.textContent,
            whole: whole(nick),
            lines: Math.round(box(nick).height / line),
            fits: natural(nick) <= main.width + 0.5,
            nick: box(nick).toJSON(),
            // The badges' span: from the first one's top left to the last one's bottom right.
            group: { left: Math.min(...tags.map((t) => box(t).left)), top: box(tags[0]).top, bottom: box(tags.at(-1)).bottom },
            tags: tags.map((t) => [t.textContent, whole(t), box(t).right <= main.right + 0.5]),
          };
        });
      const cards = [...document.querySelectorAll('#tab-game > section, #tab-game > details')].filter((e) => !e.hidden && box(e).width > 0);
      return {
        loading: box(document.getElementById('loading')).width,
        cards: cards.map((e) => [e.id || e.className, box(e).width]),
        client: document.documentElement.clientWidth,
        scroll: document.documentElement.scrollWidth,
        rows: [...rows('loading-allies'), ...rows('loading-enemies')],
        allies: rows('loading-allies'),
        enemies: rows('loading-enemies'),
        stats: document.querySelector('#loading .player-stats > div').textContent,
        legend: [...document.querySelectorAll('#loading .dmg-key')].map((k) => [k.textContent, whole(k), box(k).right <= box(document.getElementById('loading')).right + 0.5]),
      };
    });
    const where = `${width} px`;
    assert.equal(at.scroll, at.client, `${where}: no sideways scrolling`);
    // One width for the page's cards.
    for (const [card, w] of at.cards) assert.ok(Math.abs(w - at.loading) <= 0.5, `${where}: the loading card ${at.loading} px, ${card} ${w} px`);
    assert.equal(at.rows.length, 10);
    for (const row of at.rows) {
      const what = `${where}, ${row.name}`;
      // Whole: on one line when the line holds it, else broken over two.
      assert.ok(row.whole, `${what}: the name is cut`);
      assert.equal(row.lines, row.fits ? 1 : 2, `${what}: the name on ${row.lines} lines`);
      const n = LONG_ROWS.findIndex((r) => r.name === row.name);
      assert.deepEqual(row.tags.map(([text]) => text), [...(LONG_LIVE.players[n].solo ? ['racha'] : []), 'nuevo', LONG_ROWS[n].badge.label], what);
      for (const [text, tagWhole, inside] of row.tags) assert.ok(tagWhole && inside, `${what}: ${text} cut`);
      const beside = row.group.left >= row.nick.right - 0.5 && row.group.top < row.nick.bottom;
      const under = row.group.top >= row.nick.bottom - 0.5;
      assert.ok(beside || under, `${what}: the badges ${JSON.stringify(row.group)} run into the name ${JSON.stringify(row.nick)}`);
    }
    assert.deepEqual(await separatorsStartingLines(page), [], `${where}: a line begins with a separator`);
    // Counts grouped and held to their mark; each kind of damage in words.
    assert.equal(at.stats, '54.2\u00a0% ·\u00a01,234', where);
    assert.deepEqual(at.legend, ['Físico\u00a060\u00a0%', 'Mágico\u00a035\u00a0%', 'Verdadero\u00a05\u00a0%', 'Físico\u00a020\u00a0%', 'Mágico\u00a080\u00a0%'].map((t) => [t, true, true]), where);
    seen[width] = at;
    await saveShot(page.page, `main-layout-loading-long-${width}`, { fullPage: true });
    await rig.close(page);
  }
  // Side by side, the n-th ally and the n-th rival share their row's top and height.
  const wide = seen[1120];
  wide.allies.forEach((ally, i) => {
    const rival = wide.enemies[i];
    assert.ok(Math.abs(ally.top - rival.top) <= 0.5 && Math.abs(ally.height - rival.height) <= 0.5, `row ${i + 1}: ${JSON.stringify([ally, rival])}`);
  });
});

// A summary whose score parts stand 60 px above tiles of the same kind of
// figure, and counters beside the champion box's rates.
const SUMMARY = {
  matchId: 'LA1_7',
  championId: 103,
  win: true,
  position: 'MIDDLE',
  me: { kills: 7, deaths: 3, assists: 9, cs15: 130, gold15: 12345.6, csPerMin: 7.25, damagePerMin: 800, vision: 31, core: [] },
  global: { games: 15234, cs15: 128, gold15: 6000, csPerMin: 6.8, damagePerMin: 900, vision: 28, core: [] },
  tips: [],
};
const SCORE = {
  impact: 7.4,
  band: 'good',
  parts: {
    farm: { score: 73, value: 7.25, avg: 7 },
    vision: { score: 62, value: 31, avg: 28 },
    fight: { score: 55, value: 3.5, avg: 3 },
    objectives: { score: 80, value: 10, avg: 6 },
    survival: { score: 45, value: 3, avg: 4.5 },
  },
};
const ROUND_COUNTERS = {
  games: 12000,
  strong: [{ championId: 157, winrate: 55, games: 800 }],
  weak: [{ championId: 238, winrate: 45.2, games: 700 }],
  all: [],
};

test('one writing per kind of figure in a view: counts whole, rates at one decimal beside one another, and no line begun by a separator, at 380, 460 and 1120 px', async () => {
  for (const width of [380, 460, 1120]) {
    const where = `${width} px`;
    const client = draftClient();
    const page = await rig.open('index.html', {
      clock: true,
      viewport: { width, height: 900 },
      storage: { settings: { base: rig.assets.origin, baseMode: 2, importMode: 2, onboarded: true, autoImport: false } },
      host: {
        lcu: client.handler,
        panel: draftPanel({
          '/api/global/build': () => globalAnswer({ games: 2000, wins: 1100 }),
          '/api/global/counters': ROUND_COUNTERS,
          '/api/postgame': SUMMARY,
          '/api/score': SCORE,
        }),
      },
    });
    await pinFonts(page.page);
    await firstTickDone(page);
    client.hover(103);
    client.lock();
    await nextTick(page);
    // The champion box: the header's rate, the cards' and the counters' read alike.
    const box = await page.page.$eval('#champ', (champ) => ({
      rates: champ.innerText.match(/[\d.,]+\u00a0%/g),
      counters: [...champ.querySelectorAll('.counter')].map((c) => c.innerText),
    }));
    assert.deepEqual(box.counters, ['55.0\u00a0%', '45.2\u00a0%'], where);
    assert.ok(box.rates.length > 4 && box.rates.every((r) => /\d\.\d\u00a0%$/.test(r)), `${where}: ${box.rates}`);
    assert.deepEqual(await separatorsStartingLines(page), [], `${where}, champion select: a line begins with a separator`);

    await page.page.click('#postgame-last');
    await page.until(() => page.page.$$eval('#postgame-score .pg-part', (parts) => parts.length === 5), { what: 'the score' });
    // What the summary draws: a comparison hidden below 560 px draws nothing.
    const summary = await page.page.evaluate(() => ({
      parts: [...document.querySelectorAll('.pg-part')].map((p) => {
        const cmp = p.querySelector('.pg-part-cmp');
        return [p.querySelector('.pg-part-name').innerText, cmp.getClientRects().length ? cmp.innerText : ''];
      }),
      tiles: [...document.querySelectorAll('.pg-stat')].map((t) => t.innerText.replace(/\s+/g, ' ')),
    }));
    const compared = width >= 560;
    assert.deepEqual(
      summary.parts,
      [
        ['Farm', compared ? '7.3 · media 7.0' : ''],
        ['Visión', compared ? '31 · media 28' : ''],
        ['Peleas', compared ? '3.5 · media 3.0' : ''],
        ['Objetivos', compared ? '10 · media 6' : ''],
        ['Supervivencia', compared ? '3 · media 4.5' : ''],
      ],
      where,
    );
    assert.deepEqual(summary.tiles, ['CS al 15 130 ▲ media 128', 'Oro al 15 12,346 ▲ media 6,000', 'CS/min 7.3 ▲ media 6.8', 'Daño/min 800 ▼ media 900', 'Visión 31 ▲ media 28'], where);
    assert.deepEqual(await separatorsStartingLines(page), [], `${where}, summary: a line begins with a separator`);
    await saveShot(page.page, `main-layout-figures-${width}`, { fullPage: true });
    await rig.close(page);
  }
});

// Tier lists with the long champion names and counts in the millions.
const tierEntry = (championId, tier, winrate, pickrate, banrate, games) => ({ championId, tier, winrate, pickrate, banrate, games });
const TIER_LISTS = {
  ARAM: { patch: '14.1', champions: [tierEntry(20, 'S', 55.5, 14.4, 0, 1234567), tierEntry(888, 'A', 100, 100, 0, 99999), tierEntry(74, 'B', 49, 0.4, 0, 12)] },
  TOP: { patch: '14.1', champions: [tierEntry(20, 'S', 55.5, 14.4, 100, 1234567), tierEntry(888, 'A', 100, 100, 55.5, 99999), tierEntry(74, 'D', 49, 0.4, 0.1, 120)] },
};

test('the tier list keeps the letter whole and the picture apart from it and from the name, every header and figure whole and apart, names on two lines at most, with no sideways scroll at 380, 460 and 1120 px', async () => {
  const tiers = tierPanel({ tiers: TIER_LISTS });
  const handler = (args, call) => (args.path === '/api/static' ? { ...TIER_STATIC, champions: LONG_STATIC.champions } : tiers.handler(args, call));
  for (const width of [380, 460, 1120]) {
    const client = tierClient();
    const page = await rig.open('index.html', {
      clock: true,
      viewport: { width, height: 900 },
      storage: { settings: { base: rig.assets.origin, baseMode: 2, importMode: 2, onboarded: true } },
      host: { lcu: client.handler, panel: handler },
    });
    await pinFonts(page.page);
    await firstTickDone(page);
    await page.page.click('summary:has-text("Tier list")');
    await page.idle();
    for (const role of ['ARAM', 'TOP']) {
      await page.page.selectOption('#tier-role', role);
      await page.idle();
      const where = `${width} px, ${role}`;
      const at = await page.page.evaluate(() => {
        const table = document.getElementById('tier-table');
        const box = (e) => e.getBoundingClientRect();
        // The letter tile shows whole when nothing is drawn over the middle
        // of any of its edges (its corners are rounded off).
        const onTop = (e) => {
          const r = box(e);
          const [x, y] = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
          const points = [[r.left + 1, y], [r.right - 1, y], [x, r.top + 1], [x, r.bottom - 1]];
          return points.every(([px, py]) => e.contains(document.elementFromPoint(px, py)));
        };
        const firstGlyph = (e) => {
          const range = document.createRange();
          range.setStart(e.firstChild, 0);
          range.setEnd(e.firstChild, 1);
          return range.getBoundingClientRect().left;
        };
        return {
          scroll: [table.scrollWidth, table.clientWidth],
          faces: [...table.querySelectorAll('.tier-row:not(.head)')].map((row) => {
            const [letter, picture, name] = row.children;
            letter.scrollIntoView({ block: 'nearest' });
            return { name: name.textContent, letter: { ...box(letter).toJSON(), whole: onTop(letter) }, picture: box(picture).toJSON(), text: firstGlyph(name) };
          }),
          rows: [...table.children].map((row) =>
            [...row.children].map((cell) => ({
              text: cell.textContent,
              left: box(cell).left,
              right: box(cell).right,
              lines: box(cell).height / parseFloat(getComputedStyle(cell).lineHeight),
              whole: cell.scrollWidth <= cell.clientWidth + 0.5,
            })),
          ),
        };
      });
      assert.ok(at.scroll[0] <= at.scroll[1], `${where}: the table scrolls sideways ${at.scroll}`);
      assert.equal(at.rows.length, 4, where);
      for (const { name, letter, picture, text } of at.faces) {
        const what = `${where}, ${name}`;
        assert.ok(letter.whole, `${what}: the letter ${JSON.stringify(letter)} is drawn over`);
        // Below 440 px the letter stands on the picture's corner, above it.
        if (width >= 440) assert.ok(letter.right <= picture.left - 2, `${what}: the letter runs to ${letter.right}, the picture starts at ${picture.left}`);
        assert.ok(text >= picture.right + 3, `${what}: the picture ends at ${picture.right}, the name starts at ${text}`);
      }
      for (const cells of at.rows) {
        const [name, ...figures] = cells.slice(2);
        assert.ok(name.lines <= 2.1, `${where}: ${name.text} on ${name.lines} lines`);
        for (const cell of figures) assert.ok(cell.whole, `${where}: "${cell.text}" cut`);
        // From the name on, each cell ends before the next begins.
        cells.slice(2).forEach((cell, i, list) => {
          if (i > 0) assert.ok(list[i - 1].right <= cell.left + 0.5, `${where}: "${list[i - 1].text}" runs into "${cell.text}"`);
        });
      }
      assert.deepEqual(at.rows[0].slice(2).map((c) => c.text), ['Campeón', 'Victoria', 'Elección', role === 'ARAM' ? 'Partidas' : 'Veto'], where);
      assert.deepEqual(at.rows[1].slice(2).map((c) => c.text), ['Nunu y Willump', '55.5\u00a0%', '14.4\u00a0%', role === 'ARAM' ? '1,234,567' : '100.0\u00a0%'], where);
      assert.deepEqual(at.rows[3].slice(3, 4).map((c) => c.text), ['49.0\u00a0%'], `${where}: one precision for every rate`);
    }
    await saveShot(page.page, `main-layout-tierlist-${width}`, { fullPage: true });
    await rig.close(page);
  }
});
