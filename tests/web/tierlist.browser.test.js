// The main window's tier list on the page rig: loading on each opening and
// role change, the status line, the table per role and for ARAM, answers
// held back or arriving out of order, failures, and the name filter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, usePageRig } from './support/pages.js';
import { TIERS, leagueClient, tierPanel } from './support/first-run.js';

const rig = usePageRig();

const isTierlist = (a) => a.path.startsWith('/api/global/tierlist');

async function openMain({ panel = tierPanel(), client = leagueClient({ region: 'EUW' }) } = {}) {
  const page = await rig.open('index.html', {
    clock: true,
    storage: { settings: { base: rig.assets.origin, baseMode: 2, importMode: 2 } },
    host: { lcu: client.handler, panel: panel.handler },
  });
  page.panel = panel;
  await firstTickDone(page);
  return page;
}

const table = (page) =>
  page.page.$$eval('#tier-table > div', (rows) =>
    rows.map((row) => ({
      cls: row.className,
      title: row.getAttribute('title'),
      cells: [...row.children].map((c) => (c.tagName === 'IMG' ? `img ${c.getAttribute('src')} ${c.title} ${c.className}` : `${c.className}|${c.textContent}`)),
    })),
  );
const names = async (page) => (await table(page)).slice(1).map((r) => r.cells[2].split('|')[1]);

const isTotals = (a) => a.path === '/api/global/status';

// Opens the block and waits for the load it starts (every load asks for
// the totals first).
async function open(page) {
  const from = page.calls.length;
  await page.page.click('summary:has-text("Tier list")');
  await page.waitForCall('panel', isTotals, { from });
  await page.idle();
}

async function chooseRole(page, role) {
  const from = page.calls.length;
  await page.page.selectOption('#tier-role', role);
  await page.waitForCall('panel', isTotals, { from });
  await page.idle();
}

// Lets the page run for a moment while an answer is held back (idle()
// would wait for the held answer).
const settle = () => new Promise((r) => setTimeout(r, 200));

test('opening the block loads the role\'s list: status line, head and one row per entry', async () => {
  const page = await openMain();
  assert.equal(page.callsOf('panel', isTierlist).length, 0, 'nothing before the block opens');
  await open(page);
  const calls = page.callsOf('panel', (a) => a.path.startsWith('/api/global'));
  // Global data never carries the client's platform.
  assert.deepEqual(calls.map((c) => c.args.path), ['/api/global/status', '/api/global/tierlist?position=TOP&mode=rift']);
  assert.equal(await page.text('#tier-status'), 'Parche 14.1 · 1,234,567 partidas en total · 2 campeones con muestra');
  const img = (id, name) => `img ${rig.assets.origin}/dd/14.1.1/img/champion/${id}.png?s=26 ${name} `;
  assert.deepEqual(await table(page), [
    { cls: 'tier-row head', title: null, cells: ['|', '|', '|Campeón', '|Victoria', '|Elección', '|Veto'] },
    { cls: 'tier-row', title: '15,230 partidas', cells: ['tier tier-S|S', img('Aatrox', 'Aatrox'), '|Aatrox', 'ok|52.4\u00a0%', '|9.1\u00a0%', 'muted|12.5\u00a0%'] },
    { cls: 'tier-row', title: '8,012 partidas', cells: ['tier tier-B|B', img('Zed', 'Zed'), '|Zed', 'bad|49.8\u00a0%', '|6.2\u00a0%', 'muted|20.1\u00a0%'] },
  ]);
  // The pictures come from the panel's image cache.
  await page.until(() => rig.assets.images.some((p) => p === '/dd/14.1.1/img/champion/Aatrox.png'));
});

test('roles: each change loads that role, ARAM shows game counts, and markup in names stays text', async () => {
  const page = await openMain();
  await open(page);
  await chooseRole(page, 'ARAM');
  assert.equal(page.callsOf('panel', isTierlist).at(-1).args.path, '/api/global/tierlist?mode=aram');
  const aram = await table(page);
  assert.deepEqual(aram[0].cells.at(-1), '|Partidas');
  assert.deepEqual(aram[1].cells.slice(2), ['|Zeri', 'ok|55.5\u00a0%', '|4.4\u00a0%', 'muted|123,456']);
  // A letter the table does not know gets no class of its own.
  assert.deepEqual(aram[2].cells[0], 'tier|X');
  assert.equal(aram[2].cells[2], '|<b>Ahri</b>');
  assert.equal(await page.page.$$eval('#tier-table b', (b) => b.length), 0);
  assert.equal(await page.text('#tier-status'), 'Parche 14.1 · 1,234,567 partidas en total · 2 campeones con muestra');

  await chooseRole(page, 'JUNGLE');
  assert.equal(page.callsOf('panel', isTierlist).at(-1).args.path, '/api/global/tierlist?position=JUNGLE&mode=rift');
  const jungle = await table(page);
  assert.equal(jungle[0].cells.at(-1), '|Veto');
  assert.deepEqual(jungle[1].cells.slice(2), ['|Zeri', 'ok|50.0\u00a0%', '|3.3\u00a0%', 'muted|1.2\u00a0%']);
});

test('every opening loads again, closing loads nothing', async () => {
  const page = await openMain();
  await open(page);
  await page.page.click('summary:has-text("Tier list")');
  await page.idle();
  assert.equal(page.callsOf('panel', isTierlist).length, 1);
  await open(page);
  assert.equal(page.callsOf('panel', isTierlist).length, 2);
});

// Held answers would otherwise wait for ever on a page that never asks.
const HELD = { timeout: 60000 };

test('the list is asked for only once both the static data and the totals have answered', HELD, async () => {
  const panel = tierPanel();
  // The panel's static data fails until it is up, so the tier list has to
  // load its own.
  let up = false;
  const page = await openMain({
    panel: {
      handler: (args, call) => {
        if (args.path === '/api/static' && !up) throw '503: "arrancando"';
        return panel.handler(args, call);
      },
    },
  });
  const statics = page.hold('panel', (a) => a.path === '/api/static');
  const totals = page.hold('panel', (a) => a.path === '/api/global/status');
  await page.page.click('summary:has-text("Tier list")');
  await Promise.all([statics.arrived, totals.arrived]);
  totals.pass();
  await settle();
  assert.equal(page.callsOf('panel', isTierlist).length, 0, 'waits for the static data');
  up = true;
  statics.pass();
  await page.waitForCall('panel', isTierlist);
  await page.idle();
  assert.deepEqual(await names(page), ['Aatrox', 'Zed']);
});

test('answers out of order: only the newest request draws, whatever arrives last', HELD, async () => {
  const page = await openMain();
  const top = page.hold('panel', (a) => a.path === '/api/global/tierlist?position=TOP&mode=rift');
  await page.page.click('summary:has-text("Tier list")');
  await top.arrived;
  await page.page.selectOption('#tier-role', 'MIDDLE');
  await page.until(async () => (await names(page)).join() === '<b>Ahri</b>,Zed,Campeón desconocido');
  const middleStatus = await page.text('#tier-status');
  top.pass();
  await page.idle();
  assert.deepEqual(await names(page), ['<b>Ahri</b>', 'Zed', 'Campeón desconocido']);
  assert.equal(await page.text('#tier-status'), middleStatus);

  // A filter typed now redraws the list on show, with its own columns.
  const aram = page.hold('panel', (a) => a.path === '/api/global/tierlist?mode=aram');
  await page.page.selectOption('#tier-role', 'ARAM');
  await aram.arrived;
  await page.page.fill('#tier-filter', 'ze');
  assert.deepEqual(await names(page), ['Zed']);
  assert.equal((await table(page))[0].cells.at(-1), '|Veto');
  aram.pass();
  await page.idle();
  assert.deepEqual(await names(page), ['Zeri']);
  assert.equal((await table(page))[0].cells.at(-1), '|Partidas');
});

test('a champion the static data lacks keeps the row\'s six cells, without a picture', async () => {
  const page = await openMain();
  await open(page);
  await chooseRole(page, 'MIDDLE');
  const rows = await table(page);
  assert.ok(rows.every((r) => r.cells.length === 6), JSON.stringify(rows));
  assert.deepEqual(rows[3].cells.slice(0, 3), ['tier tier-D|D', '|', '|Campeón desconocido']);
});

// The line says in Spanish that the panel did not answer; the log keeps the
// host's text, so no status code or answer body reaches the table's line.
test('a failed load says so in the status line, logs its detail, and keeps the table it had', async () => {
  const panel = tierPanel();
  const page = await openMain({ panel });
  await open(page);
  const before = await table(page);
  const cases = [
    ['tier list', () => (panel.tiers = { ...TIERS, TOP: undefined }), 'Tier list: 400: "bad position"'],
    [
      'totals',
      () => page.set('panel', (args, call) => (args.path === '/api/global/status' ? Promise.reject('503: "sin totales"') : panel.handler(args, call))),
      'Tier list: 503: "sin totales"',
    ],
  ];
  for (const [name, breakIt, detail] of cases) {
    breakIt();
    await page.page.click('summary:has-text("Tier list")');
    await open(page);
    assert.equal(await page.text('#tier-status'), 'Sin datos globales: el panel no respondió. Vuelve a abrir la lista en un rato.', name);
    assert.deepEqual(await page.page.$eval('#log li', (li) => [li.className, li.textContent.split(' · ').slice(1).join(' · ')]), ['bad', detail], name);
    assert.deepEqual(await table(page), before, name);
  }
});

test('the filter: trimmed, in any case, without a request', async () => {
  const page = await openMain();
  await open(page);
  await chooseRole(page, 'MIDDLE');
  const requests = page.callsOf('panel').length;
  const cases = [
    ['', ['<b>Ahri</b>', 'Zed', 'Campeón desconocido']],
    ['  ZE  ', ['Zed']],
    ['ze', ['Zed']],
    ['AHRI', ['<b>Ahri</b>']],
    ['desconocido', ['Campeón desconocido']],
    ['nadie', []],
  ];
  for (const [filter, expected] of cases) {
    await page.page.fill('#tier-filter', filter);
    assert.deepEqual(await names(page), expected, JSON.stringify(filter));
    assert.equal((await table(page))[0].cls, 'tier-row head');
  }
  await page.idle();
  assert.equal(page.callsOf('panel').length, requests);
});

test('an entry without a rate reads a dash in that cell, never "undefined", "NaN" or "null"', async () => {
  const TOP = {
    patch: '14.1',
    champions: [
      { championId: 266, tier: 'S', games: 15230 },
      { championId: 238, tier: 'B', winrate: null, pickrate: 'n/d', banrate: 20.1, games: 8012 },
    ],
  };
  const page = await openMain({ panel: tierPanel({ tiers: { ...TIERS, TOP } }) });
  await open(page);
  const rows = (await table(page)).slice(1);
  assert.deepEqual(rows.map((r) => r.cells.slice(3)), [
    ['muted|—', '|—', 'muted|—'],
    ['muted|—', '|—', 'muted|20.1\u00a0%'],
  ]);
  assert.doesNotMatch(await page.text('#tierlist'), /undefined|NaN|null/);
});
