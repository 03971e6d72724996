// The main window's views as the page draws them from answers with
// real-length texts (16-character Riot IDs with 5-character tags, long
// champion names, game counts in the thousands), measured as the engine
// lays them out at the window's 380 px minimum, its 460 px default and a
// wide 1600 px: the status pill, the loading screen's rows and the skill
// order keep everything the player reads whole and inside its cell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, nextTick, usePageRig } from './support/pages.js';
import { enter, openMain, panelServer } from './support/games.js';
import { globalAnswer, leagueClient as draftClient, panel as draftPanel } from './support/champ-select.js';
import { pinFonts, saveShot } from './support/look.js';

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
      // The name gives way to the chips, yet still shows its start.
      assert.ok(names[i][0].width >= 80, `${where}: name ${JSON.stringify(names[i][0])}`);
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
