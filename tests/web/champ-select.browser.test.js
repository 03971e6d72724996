// Champion select on the page rig: suggestions before the lock, the
// recommendation after it (also as a preview), the recommendation view,
// and the imports into a League client that keeps its rune pages and
// item-set documents.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { documentChanges, isPhase, nextTick, tickOnly, usePageRig } from './support/pages.js';
import { GLOBAL_PAGE, OWN_PAGE, STATIC, draftSession, globalAnswer, leagueClient, panel } from './support/champ-select.js';

const rig = usePageRig();

const SESSION = '/lol-champ-select/v1/session';

async function openMain({ client = leagueClient(), panelHandler = panel(), settings = {} } = {}) {
  const page = await rig.open('index.html', {
    clock: true,
    // Images come from the rig's second origin, as from a panel on this computer.
    storage: { settings: { base: rig.assets.origin, importMode: 2, baseMode: 2, ...settings } },
    host: { lcu: client.handler, panel: panelHandler },
  });
  page.client = client;
  await page.waitForCall('lcu', isPhase);
  await page.idle();
  return page;
}

const panelPaths = (page, path) => page.callsOf('panel', (a) => a.path.split('?')[0] === path).map((c) => c.args.path);
const log = (page) => page.logTexts();

// The box as text parts: what a player reads, by element.
const box = (page) =>
  page.page.evaluate(() => {
    const champ = document.getElementById('champ');
    const texts = (sel) => [...champ.querySelectorAll(sel)].map((e) => e.textContent);
    const classes = (sel) => [...champ.querySelectorAll(sel)].map((e) => e.className);
    return {
      className: champ.className,
      text: champ.textContent,
      head: texts('.champ-head > div > div'),
      tabs: [...champ.querySelectorAll('.tabs .tab')].map((b) => [b.textContent, b.className, b.getAttribute('aria-pressed')]),
      groups: texts('.options > .small'),
      cards: [...champ.querySelectorAll('button.option')].map((b) => [b.className, b.querySelector('.option-foot').textContent]),
      build: texts('.build-group > .small'),
      skills: classes('.skill-grid .skill'),
      skillTitle: texts('.skills > .small'),
      counters: [...champ.querySelectorAll('.counter-row')].map((r) => [
        r.querySelector('.counter-label').textContent,
        ...[...r.querySelectorAll('.counter')].map((c) => `${c.className}|${c.title}|${c.textContent}`),
      ]),
      countersTitle: texts('.counters > .small'),
      tip: texts('.tip'),
      skeletons: champ.querySelectorAll('.skeleton').length,
      markup: champ.querySelectorAll('.champ-name b, .suggestion-main b b, .suggestion-main i').length,
      importDisabled: document.getElementById('import').disabled,
    };
  });

test('suggestions: one request per situation, drawn with the hovered row, and no request without a role', async () => {
  const client = leagueClient();
  const page = await openMain({ client });
  client.hover(103);
  await nextTick(page);
  const asked = panelPaths(page, '/api/global/suggest');
  assert.deepEqual(asked, ['/api/global/suggest?puuid=panel-puuid&position=MIDDLE&enemies=&allies=&bans=&mode=rift']);
  const shown = await page.page.evaluate(() => ({
    head: document.querySelector('#champ > .small.muted').textContent,
    rows: [...document.querySelectorAll('#champ .suggestion')].map((r) => [
      r.className,
      r.querySelector('.suggestion-main b').textContent,
      r.querySelector('.tier')?.className,
      r.querySelector('.suggestion-main .small').textContent,
      [...r.querySelectorAll('.suggestion-wr > div')].map((d) => `${d.className}:${d.textContent}`),
      r.querySelector('img')?.getAttribute('src'),
    ]),
    bold: document.querySelectorAll('#champ .suggestion-main b b, #champ .suggestion i').length,
  }));
  assert.equal(shown.head, 'Sugerencias para Mid · parche 14.1 · fija tu campeón para ver su build');
  assert.deepEqual(shown.rows[0].slice(0, 5), ['suggestion hovered', 'Ahri', 'tier tier-S tier-mini', 'Fuerte contra Zed · Buena en el parche', ['ok:Tú 58.3\u00a0%', 'muted:Global 53.1\u00a0%']]);
  assert.equal(shown.rows[0][5], `${rig.assets.origin}/dd/14.1.1/img/champion/Ahri.png?s=36`);
  // Markup in names and reasons stays text; a tier outside the known ones gets the neutral class.
  assert.deepEqual(shown.rows[1].slice(0, 5), ['suggestion', '<b>Zed</b>', 'tier tier-none tier-mini', '<i>Counter</i>', ['muted:Global 50.2\u00a0%']]);
  assert.equal(shown.bold, 0);

  // The same situation on later passes asks nothing more; each change asks once.
  await nextTick(page);
  client.ban(157);
  await nextTick(page);
  await nextTick(page);
  client.enemyLock(238);
  client.allyPick(99);
  await nextTick(page);
  assert.deepEqual(panelPaths(page, '/api/global/suggest').slice(1), [
    '/api/global/suggest?puuid=panel-puuid&position=MIDDLE&enemies=&allies=&bans=157&mode=rift',
    '/api/global/suggest?puuid=panel-puuid&position=MIDDLE&enemies=238&allies=99&bans=157&mode=rift',
  ]);
  assert.deepEqual(page.page.rigErrors, []);

  // Blind pick: no role, nothing asked.
  for (const [hovered, text] of [
    [0, 'Elige campeón…'],
    [103, 'Esperando a que fijes el campeón…'],
  ]) {
    const blind = leagueClient({ session: draftSession({ assigned: '' }) });
    const other = await openMain({ client: blind });
    if (hovered) blind.hover(hovered);
    await nextTick(other);
    assert.deepEqual([await other.text('#champ'), await other.page.$eval('#champ', (e) => e.className)], [text, 'empty']);
    assert.equal(panelPaths(other, '/api/global/suggest').length, 0);
    await rig.close(other);
  }
});

test('suggestions that did not change are not drawn again, with a role or blind', async () => {
  for (const [name, session, hovered] of [
    ['role', draftSession(), 103],
    ['blind', draftSession({ assigned: '' }), 0],
    ['blind, hovering', draftSession({ assigned: '' }), 103],
  ]) {
    const client = leagueClient({ session });
    const page = await openMain({ client });
    if (hovered) client.hover(hovered);
    await nextTick(page);
    await nextTick(page);
    const changes = await documentChanges(page, async () => {
      for (let i = 0; i < 3; i++) await nextTick(page);
    });
    assert.deepEqual(changes, [], `${name}: the page changed`);
    // A change still draws.
    client.hover(hovered ? 0 : 103);
    const drawn = await documentChanges(page, () => nextTick(page));
    assert.ok(drawn.some((c) => c.startsWith('childList #champ')), `${name}: a new hover is drawn`);
    await rig.close(page);
  }
});

test('a failed suggestion request is logged once, reads "Buscando sugerencias…" and is not asked again', async () => {
  const client = leagueClient();
  const page = await openMain({ client, panelHandler: panel({ '/api/global/suggest': () => { throw '502: "sin datos"'; } }) });
  await nextTick(page);
  await nextTick(page);
  assert.equal(panelPaths(page, '/api/global/suggest').length, 1);
  assert.deepEqual((await log(page)).filter((e) => e.startsWith('Sugerencias')), ['Sugerencias: 502: "sin datos"']);
  assert.equal(await page.text('#champ .muted.small:last-child'), 'Buscando sugerencias…');
  assert.equal(await page.text('#champ > .small.muted'), 'Sugerencias para Mid');
});

test('the lock: sources loaded once per key, the view drawn, rates to the tenth, and counters marked as enemies lock', async () => {
  const client = leagueClient();
  const page = await openMain({ client });
  client.hover(103);
  client.lock();
  await nextTick(page);
  const loaded = (p) => !['/api/static', '/api/profile', '/api/global/suggest', '/api/matches'].includes(p.split('?')[0]);
  assert.deepEqual(page.callsOf('panel', (a) => loaded(a.path)).map((c) => c.args.path).sort(), [
    '/api/build?puuid=panel-puuid&champion=103&position=MIDDLE&mode=rift&options=3',
    '/api/global/build?champion=103&position=MIDDLE&mode=rift&options=3',
    '/api/global/counters?champion=103&position=MIDDLE',
    '/api/recommend?puuid=panel-puuid&champion=103&position=MIDDLE&mode=rift&options=3',
  ]);
  const view = await box(page);
  assert.equal(view.className, '');
  // 1141 of 2000 is 57.05 %: halves go up.
  assert.deepEqual(view.head, ['Ahri', 'Mid · Grieta', '2,000 partidas de Esmeralda+ LAN · 57.1\u00a0%']);
  assert.deepEqual(view.tabs, [
    ['Todas', 'tab on', 'true'],
    ['Global', 'tab', 'false'],
    ['Tus partidas', 'tab', 'false'],
  ]);
  assert.deepEqual(view.groups, ['Runas', 'Hechizos', 'Objetos']);
  // Global page first; the own page of 8 games (1 won: 12.5 %) keeps its slot.
  assert.deepEqual(view.cards, [
    ['option on', 'Esmeralda+57.1\u00a0% · 2,000'],
    ['option', 'Tú12.5\u00a0% · 8'],
    ['option on', 'Esmeralda+55.6\u00a0% · 1,800'],
    ['option', 'Tú12.5\u00a0% · 8'],
    ['option on', 'Esmeralda+57.1\u00a0% · 2,000'],
  ]);
  assert.deepEqual(view.build, ['Iniciales · 53.3\u00a0% en 1,500', 'Botas · 54.2\u00a0% en 1,200', 'Núcleo · 55.6\u00a0% en 900', 'Situacionales']);
  assert.deepEqual(view.skillTitle, ['Habilidades · Q › W › E · 56.0\u00a0% en 1,000']);
  // A letter outside Q, W, E and R gets the neutral class.
  assert.deepEqual(view.skills, ['skill skill-Q', 'skill skill-W', 'skill skill-E', 'skill skill-Q', 'skill skill-Q', 'skill skill-R', 'skill skill-none']);
  assert.deepEqual(view.countersTitle, ['Contra quién, en su línea (12,000 partidas)']);
  assert.deepEqual(view.counters, [
    ['Le gana a', 'counter|Yasuo: 54.6\u00a0% en 800|54.6\u00a0%'],
    ['Sufre contra', 'counter|<b>Zed</b>: 45.2\u00a0% en 700|45.2\u00a0%'],
  ]);
  assert.equal(view.importDisabled, false);
  assert.equal(view.markup, 0);
  // The automatic import is off by default: nothing reaches the client.
  assert.deepEqual(client.record.filter((r) => r.method !== 'GET').map((r) => r.path), []);
  const runes = await page.page.evaluate(() =>
    [...document.querySelectorAll('#champ .option')[0].querySelectorAll('.rune-row')].map((row) =>
      [...row.querySelectorAll('img, .pic-blank, .shards')].map((e) => `${e.className}:${e.className === 'shards' ? e.children.length : `${e.title}${e.textContent}`}`),
    ),
  );
  // Runes the static data lacks keep their place as blank tiles, never
  // as their ids; a style it lacks shows nothing.
  assert.deepEqual(runes, [
    ['rune-style:Dominación', 'keystone:Electrocutar', 'rune pic-blank:Runa', 'rune pic-blank:Runa', 'rune pic-blank:Runa'],
    ['rune pic-blank:Runa', 'rune pic-blank:Runa', 'shards:3', 'shard pic-blank:Runa', 'shard pic-blank:Runa', 'shard pic-blank:Runa'],
  ]);

  // The same lock on later passes loads nothing again; an enemy lock marks the counters.
  const loads = page.callsOf('panel').length;
  await nextTick(page);
  client.enemyLock(238);
  client.enemyLock(99);
  await nextTick(page);
  assert.equal(page.callsOf('panel').length, loads);
  const later = await box(page);
  assert.deepEqual(later.counters, [
    ['Le gana a', 'counter|Yasuo: 54.6\u00a0% en 800|54.6\u00a0%'],
    ['Sufre contra', 'counter present|<b>Zed</b>: 45.2\u00a0% en 700|45.2\u00a0%'],
    ['En esta partida', 'counter present|<b>Zed</b>: 45.2\u00a0% en 700|45.2\u00a0%', 'counter present|Lux: 51.5\u00a0% en 300|51.5\u00a0%'],
  ]);

  // Tabs filter the sources.
  await page.page.click('#champ .tab >> text=Tus partidas');
  const own = await box(page);
  assert.deepEqual(own.head, ['Ahri', 'Mid · Grieta', '8 partidas de tus partidas · 12.5\u00a0%']);
  assert.deepEqual(own.cards.map((c) => c[1]), ['Tú12.5\u00a0% · 8', 'Tú12.5\u00a0% · 8']);
  assert.deepEqual(page.page.rigErrors, []);
});

// The player's pages beside the program's: only the program's deletable
// pages (named by a prefix alone or a prefix and a blank) are recycled.
const PAGES = [
  { id: 11, name: 'Tarvo · Ahri', isDeletable: true, current: true },
  { id: 12, name: 'Mi Ahri', isDeletable: true },
  { id: 13, name: 'rinvel Ahri', isDeletable: true },
  { id: 14, name: 'Tarvonia', isDeletable: true },
  { id: 15, name: "Tarvo's AP", isDeletable: true },
  { id: 16, name: 'Tarvo', isDeletable: false },
  { id: 17, name: 'rinvel', isDeletable: true },
];

const SAVED_SETS = {
  accountId: 9001,
  itemSets: [
    { uid: 'mine-1', title: 'Mi set', associatedChampions: [103] },
    { uid: 'tarvo-103-rift', title: 'Tarvo · Ahri', associatedChampions: [103] },
    { uid: 'rinvel-103-rift', title: 'rinvel · Ahri', associatedChampions: [103] },
    { uid: 'mine-2', title: 'Tarvo · Ahri', associatedChampions: [238] },
  ],
  timestamp: 5,
  extra: { kept: ['as', 'stored'] },
};

const writes = (client) => client.record.filter((r) => r.method !== 'GET' || !/session|gameflow|summoner|region-locale|game-settings/.test(r.path));
const cards = async (page) => (await box(page)).cards.map((c) => c[0]);

test('automatic import at the lock: the program\'s pages recycled, spells set, the item set merged into the stored document, once per key', async () => {
  const client = leagueClient({ pages: structuredClone(PAGES), itemSets: { 4001: structuredClone(SAVED_SETS) } });
  const page = await openMain({ client, settings: { autoImport: true } });
  client.hover(103);
  client.lock();
  const before = await page.page.evaluate(() => Date.now());
  await nextTick(page);
  await page.until(() => client.requests('PUT').length === 1);
  await page.idle();
  const after = await page.page.evaluate(() => Date.now());

  assert.deepEqual(
    writes(client).map((r) => `${r.method} ${r.path}`),
    [
      'GET /lol-perks/v1/pages',
      'DELETE /lol-perks/v1/pages/11',
      'DELETE /lol-perks/v1/pages/13',
      'DELETE /lol-perks/v1/pages/17',
      'POST /lol-perks/v1/pages',
      'PATCH /lol-champ-select/v1/session/my-selection',
      'GET /lol-item-sets/v1/item-sets/4001/sets',
      'PUT /lol-item-sets/v1/item-sets/4001/sets',
    ],
  );
  assert.deepEqual(client.requests('POST')[0].body, { name: 'Tarvo · Ahri', primaryStyleId: 8100, subStyleId: 8300, selectedPerkIds: GLOBAL_PAGE.selectedPerkIds, current: true });
  assert.deepEqual(client.pages.map((p) => [p.name, p.current === true]), [
    ['Mi Ahri', false],
    ['Tarvonia', false],
    ["Tarvo's AP", false],
    ['Tarvo', false],
    ['Tarvo · Ahri', true],
  ]);
  // The global pair [4, 12] goes on the player's keys (own pair [14, 4]).
  assert.deepEqual(client.requests('PATCH')[0].body, { spell1Id: 12, spell2Id: 4 });
  const stored = client.itemSets[4001];
  assert.deepEqual(Object.keys(stored).sort(), ['accountId', 'extra', 'itemSets', 'timestamp']);
  assert.deepEqual(stored.extra, SAVED_SETS.extra);
  assert.equal(stored.accountId, 9001);
  assert.ok(stored.timestamp >= before && stored.timestamp <= after, `timestamp ${stored.timestamp}`);
  assert.deepEqual(stored.itemSets.map((s) => s.uid), ['mine-1', 'mine-2', 'tarvo-103-rift']);
  assert.deepEqual([stored.itemSets[2].title, stored.itemSets[2].associatedChampions], ['Tarvo · Ahri', [103]]);
  assert.deepEqual(stored.itemSets[2].blocks.map((b) => b.type), ['Iniciales · 800 de 1,500', 'Botas · 650 de 1,200', 'Núcleo en orden · 500 de 900', 'Situacionales']);
  assert.deepEqual(await cards(page), ['option on done', 'option', 'option on done', 'option', 'option on done']);
  assert.equal(await page.page.$$eval('#champ .option-done', (es) => es.map((e) => e.textContent).join()), 'Importada,Importada,Importada');
  const entries = await log(page);
  for (const line of ['Runas de Ahri importadas (Esmeralda+)', 'Hechizos puestos: Teleportar + Destello', 'Set de objetos de Ahri en la tienda']) {
    assert.ok(entries.includes(line), `${line} in ${entries.join(' | ')}`);
  }

  // Later passes of the same lock import nothing; a trade imports once more.
  const count = writes(client).length;
  await nextTick(page);
  await nextTick(page);
  assert.equal(writes(client).length, count);
  client.swap(238);
  await nextTick(page);
  await page.until(() => client.requests('PUT').length === 2);
  await nextTick(page);
  assert.deepEqual(writes(client).slice(count).map((r) => `${r.method} ${r.path}`), [
    'GET /lol-perks/v1/pages',
    'DELETE /lol-perks/v1/pages/500',
    'POST /lol-perks/v1/pages',
    'PATCH /lol-champ-select/v1/session/my-selection',
    'GET /lol-item-sets/v1/item-sets/4001/sets',
    'PUT /lol-item-sets/v1/item-sets/4001/sets',
  ]);
  assert.equal(client.requests('POST')[1].body.name, 'Tarvo · <b>Zed</b>');
  assert.deepEqual(client.itemSets[4001].itemSets.map((s) => s.uid), ['mine-1', 'mine-2', 'tarvo-103-rift', 'tarvo-238-rift']);
  assert.ok((await log(page)).includes('Runas de <b>Zed</b> importadas (Esmeralda+)'));
  assert.equal(await page.page.$$eval('#log b', (es) => es.length), 0);
});

test('every page slot taken by the player: the message is logged, spells and item set still go in, the runes card is not marked', async () => {
  const own = [
    { id: 21, name: 'Mía 1', isDeletable: true },
    { id: 22, name: 'Mía 2', isDeletable: true },
  ];
  // An empty stored document counts as one without fields.
  const client = leagueClient({ pages: structuredClone(own), pageLimit: 2, itemSets: { 4001: null } });
  const page = await openMain({ client, settings: { autoImport: true } });
  client.hover(103);
  client.lock();
  await nextTick(page);
  await page.until(() => client.requests('PUT').length === 1);
  await page.idle();
  assert.deepEqual(client.pages, own);
  assert.equal(client.requests('PATCH').length, 1);
  const stored = client.itemSets[4001];
  assert.deepEqual([Object.keys(stored).sort(), stored.accountId, stored.itemSets.map((s) => s.uid)], [['accountId', 'itemSets', 'timestamp'], 9001, ['tarvo-103-rift']]);
  assert.deepEqual(await cards(page), ['option on', 'option', 'option on done', 'option', 'option on done']);
  assert.ok(
    (await log(page)).includes('No se pudo crear la página (¿están todas ocupadas? borra una o llámala «Tarvo»): 400: "Max pages reached"'),
    (await log(page)).join(' | '),
  );
});

test('a refused spells request stops the import before the item set and marks nothing, though the page went in', async () => {
  const client = leagueClient({ itemSets: { 4001: structuredClone(SAVED_SETS) } });
  client.fail['PATCH /lol-champ-select/v1/session/my-selection'] = '500: "Cannot change spells"';
  const page = await openMain({ client, settings: { autoImport: true } });
  client.hover(103);
  client.lock();
  await nextTick(page);
  await page.until(async () => (await log(page)).includes('Importar: 500: "Cannot change spells"'));
  await page.idle();
  assert.equal(client.pages.length, 1);
  assert.equal(client.requests('PUT').length + client.requests('GET', '/lol-item-sets').length, 0);
  assert.deepEqual(await cards(page), ['option on', 'option', 'option on', 'option', 'option on']);
});

test('clicks on option cards: each chooses its option and imports only its block, as far as the phase and the settings allow', async () => {
  const client = leagueClient({ pages: structuredClone(PAGES), itemSets: { 4001: structuredClone(SAVED_SETS) } });
  const page = await openMain({ client, settings: { itemSet: false } });
  client.hover(103);
  client.lock();
  await nextTick(page);
  const option = (n) => page.page.locator('#champ button.option').nth(n);

  // The own rune page (second card).
  await option(1).click();
  await page.until(() => client.requests('POST').length === 1);
  await page.idle();
  assert.deepEqual(client.requests('POST')[0].body.selectedPerkIds, OWN_PAGE.selectedPerkIds);
  assert.deepEqual(client.requests('DELETE').map((r) => r.path), ['/lol-perks/v1/pages/11', '/lol-perks/v1/pages/13', '/lol-perks/v1/pages/17']);
  assert.ok((await log(page)).includes('Runas de Ahri importadas (Tú)'));
  assert.deepEqual(await cards(page), ['option', 'option on done', 'option on', 'option', 'option on']);

  // The own spell pair, in champion select: set in the player's order.
  await option(3).click();
  await page.until(() => client.requests('PATCH').length === 1);
  await page.idle();
  assert.deepEqual(client.requests('PATCH')[0].body, { spell1Id: 14, spell2Id: 4 });
  assert.ok((await log(page)).includes('Hechizos puestos: Prender + Destello'));

  // With the item-set setting off a build click only chooses.
  const sent = client.record.length;
  await option(4).click();
  await page.idle();
  assert.equal(client.requests('GET', '/lol-item-sets').length, 0);
  assert.deepEqual(await cards(page), ['option', 'option on done', 'option', 'option on done', 'option on']);

  // The import button imports what is chosen: the own page and pair again.
  await page.page.click('#import');
  await page.until(() => client.requests('PATCH').length === 2);
  await page.idle();
  assert.deepEqual(client.record.slice(sent).filter((r) => !/session$|phase$/.test(r.path)).map((r) => `${r.method} ${r.path}`), [
    'GET /lol-perks/v1/pages',
    'DELETE /lol-perks/v1/pages/500',
    'POST /lol-perks/v1/pages',
    'PATCH /lol-champ-select/v1/session/my-selection',
  ]);
  assert.deepEqual(client.requests('POST')[1].body.selectedPerkIds, OWN_PAGE.selectedPerkIds);

  // A refused click is logged with its text alone and marks nothing new.
  client.fail['PATCH /lol-champ-select/v1/session/my-selection'] = '500: "Cannot change spells"';
  await option(2).click();
  await page.until(async () => (await log(page))[0] === '500: "Cannot change spells"');
  await page.idle();
  assert.deepEqual(await cards(page), ['option', 'option on done', 'option on', 'option done', 'option on']);
});

test('the preview with the client closed: global data shown, own sources fail under their topics, imports fail or only choose', async () => {
  const client = leagueClient({ open: false, phase: 'Lobby', pages: structuredClone(PAGES), itemSets: { 4001: structuredClone(SAVED_SETS) } });
  const page = await openMain({ client });
  assert.equal(await page.text('#champ'), 'Fuera de la selección.');

  await page.page.fill('#test-champ', 'Nadie <b>');
  await page.page.click('#test-go');
  await page.until(async () => (await log(page))[0] === 'No conozco a «Nadie <b>»');

  await page.page.fill('#test-champ', '  aHRI ');
  await page.page.click('#test-go');
  await page.until(async () => (await box(page)).cards.length === 3);
  await page.idle();
  assert.deepEqual(panelPaths(page, '/api/global/build'), ['/api/global/build?champion=103&position=&mode=rift&options=3']);
  // Without a role asked, the counters use the role the server chose.
  assert.deepEqual(panelPaths(page, '/api/global/counters'), ['/api/global/counters?champion=103&position=MIDDLE']);
  const view = await box(page);
  assert.deepEqual(view.head, ['Ahri', 'Mid · Grieta', '2,000 partidas de Esmeralda+ LAN · 57.1\u00a0%']);
  assert.deepEqual(view.groups, ['Runas', 'Hechizos · se cambian dentro de la selección', 'Objetos']);
  const entries = await log(page);
  assert.ok(entries.includes('Recomendación: Error: Sin invocador del cliente'), entries.join(' | '));
  assert.ok(entries.includes('Build: Error: Sin invocador del cliente'), entries.join(' | '));

  // No player known: a build click writes no set and shows no "Importada".
  await page.page.locator('#champ button.option').nth(2).click();
  await page.idle();
  assert.deepEqual(await cards(page), ['option on', 'option on', 'option on']);
  // The rune import fails with the client's text alone.
  await page.page.click('#import');
  await page.until(async () => (await log(page))[0] === 'El cliente de LoL no está abierto');

  // The client opens in the lobby: the preview stays, and its import sets
  // the rune page and the item set, never the spells.
  client.open = true;
  await nextTick(page);
  assert.equal((await box(page)).head[0], 'Ahri');
  await page.page.click('#import');
  await page.until(() => client.requests('PUT').length === 1);
  await page.idle();
  assert.deepEqual(writes(client).filter((r) => r.method !== 'GET').map((r) => `${r.method} ${r.path}`), [
    'DELETE /lol-perks/v1/pages/11',
    'DELETE /lol-perks/v1/pages/13',
    'DELETE /lol-perks/v1/pages/17',
    'POST /lol-perks/v1/pages',
    'PUT /lol-item-sets/v1/item-sets/4001/sets',
  ]);
  assert.deepEqual(await cards(page), ['option on done', 'option on', 'option on done']);
});

test('ARAM: the assigned champion counts as locked, no counters are asked, and a reroll imports once more', async () => {
  const session = draftSession({ aram: true });
  session.myTeam[2].championId = 103;
  const client = leagueClient({ session, mapId: 12, itemSets: { 4001: { itemSets: [] } } });
  const page = await openMain({
    client,
    settings: { autoImport: true },
    panelHandler: panel({ '/api/global/build': () => globalAnswer({ position: null }) }),
  });
  await page.until(() => client.requests('PUT').length === 1);
  await page.idle();
  assert.deepEqual(panelPaths(page, '/api/global/build'), ['/api/global/build?champion=103&position=&mode=aram&options=3']);
  assert.deepEqual(panelPaths(page, '/api/global/counters'), []);
  assert.deepEqual((await box(page)).head.slice(0, 2), ['Ahri', 'Sin rol · ARAM']);
  const set = client.itemSets[4001].itemSets[0];
  assert.deepEqual([set.uid, set.associatedMaps], ['tarvo-103-aram', [12]]);
  // A document without an account takes the player's.
  assert.equal(client.itemSets[4001].accountId, 9001);
  await nextTick(page);
  assert.equal(client.requests('POST').length, 1);

  client.swap(99);
  await nextTick(page);
  await page.until(() => client.requests('PUT').length === 2);
  await nextTick(page);
  assert.equal(client.requests('POST').length, 2);
  assert.deepEqual(client.itemSets[4001].itemSets.map((s) => s.uid), ['tarvo-103-aram', 'tarvo-99-aram']);
  assert.equal((await box(page)).head[0], 'Lux');
});

test('with no build option yet, the automatic import waits for the own build after runes and spells, while ticks go on', async () => {
  const client = leagueClient({ itemSets: { 4001: { accountId: 9001, itemSets: [] } } });
  const noBuild = { starting: undefined, boots: undefined, core: undefined, situational: undefined, skills: undefined };
  const page = await openMain({ client, settings: { autoImport: true }, panelHandler: panel({ '/api/global/build': () => globalAnswer(noBuild) }) });
  const held = page.hold('panel', (a) => a.path.startsWith('/api/build?'));
  client.hover(103);
  client.lock();
  // The own build is held, so the page never settles: count passes instead.
  await page.clock.runFor(2000);
  await held.arrived;
  await page.until(() => client.requests('PATCH').length === 1);
  for (let i = 0; i < 2; i++) {
    const from = page.calls.length;
    await page.clock.runFor(2000);
    await page.waitForCall('lcu', (a) => a.path === SESSION, { from });
  }
  assert.equal(client.requests('GET', '/lol-item-sets').length, 0);
  const waiting = await box(page);
  assert.deepEqual([waiting.groups, waiting.skeletons], [['Runas', 'Hechizos'], 1]);

  held.release({ games: 10, wins: 6, starting: { items: [1056], games: 10, wins: 6 }, boots: { id: 3020 }, core: { items: [6655] } });
  await page.until(() => client.requests('PUT').length === 1);
  await page.idle();
  assert.deepEqual(client.itemSets[4001].itemSets[0].blocks.map((b) => b.type), ['Iniciales · 6 de 10', 'Botas', 'Núcleo en orden']);
  const done = await box(page);
  assert.deepEqual(done.cards.at(-1), ['option on done', 'Tú60.0\u00a0% · 10Importada']);
  assert.equal(done.skeletons, 0);
});

test('a failed global load: options of the own source still show, else "Reintentar" loads it again', async () => {
  let globalFails = true;
  const failing = () => {
    if (globalFails) throw '503: "sin muestra"';
    return globalAnswer();
  };
  for (const [name, ownAnswer] of [
    ['own options', undefined],
    ['no own options', {}],
  ]) {
    globalFails = true;
    const client = leagueClient();
    const overrides = { '/api/global/build': failing, ...(ownAnswer ? { '/api/recommend': ownAnswer } : {}) };
    const page = await openMain({ client, panelHandler: panel(overrides) });
    client.hover(103);
    client.lock();
    await nextTick(page);
    assert.ok((await log(page)).includes('Global: 503: "sin muestra"'), name);
    const view = await box(page);
    if (!ownAnswer) {
      assert.deepEqual([view.groups, view.tip], [['Runas', 'Hechizos'], []], name);
      await rig.close(page);
      continue;
    }
    assert.deepEqual(view.tip, ['No se pudieron cargar los datos globales. Reintentar'], name);
    assert.equal(view.importDisabled, true);
    await page.page.click('#champ .tab >> text=Tus partidas');
    assert.equal(await page.text('#champ > .muted.small'), 'Sin partidas tuyas con este campeón.');
    await page.page.click('#champ .tab >> text=Todas');
    globalFails = false;
    await page.page.click('#champ .tip.bad button.inline');
    await page.until(async () => (await box(page)).cards.length === 3);
    assert.equal(panelPaths(page, '/api/global/build').length, 2);
    assert.equal((await box(page)).importDisabled, false);
    await rig.close(page);
  }
});

test('the target\'s life: an unlock brings the suggestions back, a dodge is logged and read again, leaving the select clears the box', async () => {
  const client = leagueClient();
  const page = await openMain({ client });
  client.hover(103);
  client.lock();
  await nextTick(page);
  assert.equal((await box(page)).head[0], 'Ahri');

  // The client takes the lock back (a swap of pick order): suggestions again.
  client.session.actions[1][0].completed = false;
  await nextTick(page);
  assert.equal(await page.text('#champ > .small.muted'), 'Sugerencias para Mid · parche 14.1 · fija tu campeón para ver su build');
  assert.equal(await page.page.$eval('#import', (b) => b.disabled), true);

  // A dodge: the phase still says ChampSelect but the session is gone.
  client.lock();
  await nextTick(page);
  assert.equal(panelPaths(page, '/api/global/build').length, 2);
  const saved = client.session;
  client.session = null;
  await nextTick(page);
  await nextTick(page);
  const entries = (await log(page)).filter((e) => e.startsWith('Cliente: ') || e.startsWith('Conectado'));
  assert.deepEqual(entries.reverse(), ['Conectado como Ana#LAN', 'Cliente: 404: "No active delegate"', 'Conectado como Ana#LAN', 'Cliente: 404: "No active delegate"']);

  // A new select in another game locks again; leaving it clears the box.
  client.session = { ...saved, gameId: 7002 };
  await nextTick(page);
  assert.equal((await box(page)).head[0], 'Ahri');
  assert.equal(panelPaths(page, '/api/global/build').length, 3);
  client.phase = 'Lobby';
  await nextTick(page);
  assert.deepEqual([await page.text('#champ'), await page.page.$eval('#champ', (e) => e.className)], ['Fuera de la selección.', 'empty']);
  assert.equal(await page.page.$eval('#import', (b) => b.disabled), true);
});

test('the own page that clearly beats the global one earns a tip on every tab', async () => {
  const better = { ...OWN_PAGE, games: 20, wins: 15 };
  const client = leagueClient();
  const page = await openMain({ client, panelHandler: panel({ '/api/recommend': { games: 20, wins: 15, page: better } }) });
  client.hover(103);
  client.lock();
  await nextTick(page);
  const tip = 'Con tu página ganas 75.0\u00a0% en 20 partidas, contra 57.1\u00a0% de la global: mira «Tus partidas».';
  for (const tab of ['Todas', 'Global', 'Tus partidas']) {
    await page.page.click(`#champ .tab >> text=${tab}`);
    assert.deepEqual((await box(page)).tip, [tip], tab);
  }
});

test('a select lost with the client or dodged goes with its target: back in the lobby the box and the import are reset, a click imports nothing', async () => {
  for (const [name, lose, back] of [
    ['the client restarts', (client) => (client.open = false), (client) => (client.open = true)],
    // The session answers 404 while the phase still reads ChampSelect.
    ['a dodge', (client) => (client.session = null), () => {}],
  ]) {
    const client = leagueClient();
    const page = await openMain({ client, settings: { autoImport: false } });
    client.hover(103);
    client.lock();
    await nextTick(page);
    assert.deepEqual([(await box(page)).head[0], (await box(page)).importDisabled], ['Ahri', false], name);
    lose(client);
    await nextTick(page);
    back(client);
    client.phase = 'Lobby';
    await nextTick(page);
    assert.deepEqual([await page.text('#champ'), await page.page.$eval('#champ', (e) => e.className)], ['Fuera de la selección.', 'empty'], name);
    assert.equal(await page.page.$eval('#import', (b) => b.disabled), true, name);
    await page.page.$eval('#import', (b) => b.click());
    await page.idle();
    assert.deepEqual([client.requests('POST', '/lol-perks'), client.requests('PUT', '/lol-item-sets')], [[], []], name);
    await rig.close(page);
  }
});

test('panel trouble before the first suggestion is the panel\'s: logged under "Sugerencias", the client stays connected', async () => {
  for (const [name, profile, text] of [
    ['a 503', () => { throw '503: "en mantenimiento"'; }, 'Sugerencias: 503: "en mantenimiento"'],
    ['an unreachable panel', () => { throw 'error sending request for url (https://tarvo.oskvarin.com/api/profile)'; }, 'Sugerencias: error sending request for url (https://tarvo.oskvarin.com/api/profile)'],
    ['a profile without an id', {}, 'Sugerencias: Error: El panel no conoce a Ana#LAN'],
  ]) {
    const client = leagueClient();
    const page = await openMain({ client, panelHandler: panel({ '/api/profile': profile }) });
    client.hover(103);
    await nextTick(page);
    // A draft change asks again, and fails the same way.
    client.ban(157);
    await nextTick(page);
    await nextTick(page);
    const entries = await log(page);
    assert.deepEqual(entries.filter((e) => e.startsWith('Sugerencias') || e.startsWith('Cliente')), [text, text], name);
    assert.equal(entries.filter((e) => e.startsWith('Conectado')).length, 1, name);
    assert.equal(client.requests('GET', '/riotclient/region-locale').length, 1, `${name}: the first-run check ran once`);
    assert.deepEqual([await page.text('#status'), await page.page.$eval('#status', (e) => e.className)], ['Ana#LAN · ChampSelect', 'pill ok'], name);
    assert.equal(await page.text('#champ .muted.small:last-child'), 'Buscando sugerencias…', name);
    await rig.close(page);
  }
});

test('static data that failed at start is asked for again by the box, which is drawn again with the champion\'s name', async () => {
  let down = true;
  const client = leagueClient();
  const page = await openMain({
    client,
    panelHandler: panel({
      '/api/static': () => {
        if (down) throw '503: "caído"';
        return STATIC;
      },
    }),
  });
  const isStatic = (a) => a.path === '/api/static';
  const staticBack = page.hold('panel', isStatic);
  const from = page.calls.length;
  client.hover(103);
  client.lock();
  await tickOnly(page);
  await page.waitForCall('panel', isStatic, { from });
  await page.until(async () => (await box(page)).head.length === 3, { what: 'the header figures' });
  const pictures = () => page.page.$$eval('#champ .build-group img', (images) => images.length);
  assert.deepEqual([(await box(page)).head[0], await pictures()], ['Campeón desconocido', 0]);
  down = false;
  staticBack.pass();
  await page.idle();
  assert.deepEqual((await box(page)).head, ['Ahri', 'Mid · Grieta', '2,000 partidas de Esmeralda+ LAN · 57.1\u00a0%']);
  assert.ok((await pictures()) > 0);
  assert.equal(await page.page.$$eval('#champions option', (os) => os.length), 4, 'the champion list is filled');
});

// What the static data does not give never shows as the machinery: a rune
// or spell it lacks is an empty tile of the picture's size (never its id),
// and a rune page imported while it cannot be had goes by the program's
// name alone, by its champion as soon as the data answers.
test('without the static data: blank tiles for runes and spells, and the imported page named by its champion once known', async () => {
  const withoutAhri = Object.fromEntries(Object.entries(STATIC.champions).filter(([id]) => id !== 'Ahri'));
  const cases = [
    ['the panel answers from its second request on', 1, STATIC, 'Tarvo · Ahri', 'Runas de Ahri importadas (Esmeralda+)'],
    ['the panel stays down', Infinity, STATIC, 'Tarvo', 'Runas importadas (Esmeralda+)'],
    // A champion newer than the static data: the page goes by the program's name alone.
    ['the static data lacks the champion', 0, { ...STATIC, champions: withoutAhri }, 'Tarvo', 'Runas importadas (Esmeralda+)'],
  ];
  for (const [what, failures, data, pageName, logged] of cases) {
    let asked = 0;
    const client = leagueClient();
    const page = await openMain({
      client,
      settings: { autoImport: true },
      panelHandler: panel({
        '/api/static': () => {
          if (asked++ < failures) throw '503: "caído"';
          return data;
        },
      }),
    });
    client.hover(103);
    client.lock();
    await nextTick(page);
    await page.until(() => client.pages.length === 1, { what: `${what}: the page` });
    await page.idle();
    assert.equal(client.pages[0].name, pageName, what);
    assert.ok((await log(page)).includes(logged), what);
    if (failures === Infinity) {
      const tiles = await page.page.$eval('#champ', (champ) => ({
        runes: champ.querySelector('.runes').textContent,
        blank: [...champ.querySelector('.runes').querySelectorAll('.pic-blank')].map((t) => t.className),
        spells: [...champ.querySelectorAll('.spells-row')].map((row) => [row.textContent, row.querySelectorAll('.spell-icon.pic-blank').length]),
      }));
      assert.equal(tiles.runes, '', `${what}: no rune id as text`);
      assert.deepEqual(tiles.blank.slice(0, 4), ['keystone pic-blank', 'rune pic-blank', 'rune pic-blank', 'rune pic-blank']);
      assert.equal(tiles.blank.filter((c) => c === 'shard pic-blank').length, 3);
      assert.ok(tiles.spells.length > 0 && tiles.spells.every(([text, blank]) => text === '' && blank === 2), JSON.stringify(tiles.spells));
    }
    await rig.close(page);
  }
});

// A picture whose address fails (the image cache lacks it) turns into a
// plain tile, not the engine's broken-image mark with the name over it.
test('a picture that fails to load shows a plain tile in its place', async () => {
  const client = leagueClient();
  // The rig's page origin serves no images: every picture address fails.
  const page = await openMain({ client, settings: { base: rig.origin } });
  client.hover(103);
  client.lock();
  await nextTick(page);
  await page.until(
    () => page.page.$$eval('#champ img', (images) => images.length > 0 && images.every((i) => i.complete && i.src.startsWith('data:image/svg+xml,'))),
    { what: 'every picture a plain tile' },
  );
  const first = (sel) => page.page.$eval(sel, (i) => [i.naturalWidth > 0, i.title]);
  assert.deepEqual([await first('#champ img.champ-icon'), await first('#champ img.keystone')], [[true, 'Ahri'], [true, 'Electrocutar']]);
});

test('answers without some figures: suggestions and counters leave them out or read a dash, never "undefined", "NaN" or "null"', async () => {
  const client = leagueClient();
  const page = await openMain({
    client,
    panelHandler: panel({
      '/api/global/suggest': {
        suggestions: [
          { championId: 103, reasons: ['Fuerte contra Zed', null], global: { tier: 'S', games: 900 }, own: { games: 12, winrate: null } },
        ],
      },
      '/api/global/counters': { games: 12000, strong: [{ championId: 157 }], weak: [{ championId: 238, winrate: 45.2 }], all: [] },
      '/api/global/build': () => globalAnswer({ skills: { order: 'QWE', priority: ['Q', null, 'E'] } }),
    }),
  });
  client.hover(103);
  await nextTick(page);
  const row = await page.page.$eval('#champ .suggestion', (r) => [r.querySelector('.suggestion-main .small').textContent, r.querySelector('.suggestion-wr').textContent]);
  assert.deepEqual(row, ['Fuerte contra Zed', '']);
  assert.doesNotMatch(await page.text('#champ'), /undefined|NaN|null/);
  client.lock();
  await nextTick(page);
  const view = await box(page);
  assert.deepEqual(view.counters, [
    ['Le gana a', 'counter|Yasuo: — en —|—'],
    ['Sufre contra', 'counter|<b>Zed</b>: 45.2\u00a0% en —|45.2\u00a0%'],
  ]);
  assert.deepEqual(view.skillTitle, ['Habilidades · Q › E']);
  assert.doesNotMatch(view.text, /undefined|NaN|null/);
});
