// Champion select on the page rig: suggestions before the lock, the
// recommendation after it (also as a preview), the recommendation view,
// and the imports into a League client that keeps its rune pages and
// item-set documents.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageRig } from './support/pages.js';
import { COUNTERS, GLOBAL_PAGE, OWN_PAGE, draftSession, globalAnswer, leagueClient, panel } from './support/champ-select.js';

const rig = usePageRig();

const PHASE = '/lol-gameflow/v1/gameflow-phase';
const isPhase = (a) => a.path === PHASE;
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

async function nextTick(page) {
  const from = page.calls.length;
  await page.clock.runFor(2000);
  await page.waitForCall('lcu', isPhase, { from });
  await page.idle();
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
  assert.deepEqual(shown.rows[0].slice(0, 5), ['suggestion hovered', 'Ahri', 'tier tier-S tier-mini', 'Fuerte contra Zed · Buena en el parche', ['ok:Tú 58.3 %', 'muted:Global 53.1 %']]);
  assert.equal(shown.rows[0][5], `${rig.assets.origin}/dd/14.1.1/img/champion/Ahri.png?s=36`);
  // Markup in names and reasons stays text; a tier outside the known ones gets the neutral class.
  assert.deepEqual(shown.rows[1].slice(0, 5), ['suggestion', '<b>Zed</b>', 'tier tier-none tier-mini', '<i>Counter</i>', ['muted:Global 50.2 %']]);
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
  const loaded = (p) => !['/api/static', '/api/profile', '/api/global/suggest'].includes(p.split('?')[0]);
  assert.deepEqual(page.callsOf('panel', (a) => loaded(a.path)).map((c) => c.args.path).sort(), [
    '/api/build?puuid=panel-puuid&champion=103&position=MIDDLE&mode=rift&options=3',
    '/api/global/build?champion=103&position=MIDDLE&mode=rift&options=3',
    '/api/global/counters?champion=103&position=MIDDLE',
    '/api/recommend?puuid=panel-puuid&champion=103&position=MIDDLE&mode=rift&options=3',
  ]);
  const view = await box(page);
  assert.equal(view.className, '');
  // 1141 of 2000 is 57.05 %: halves go up.
  assert.deepEqual(view.head, ['Ahri', 'Mid · Grieta', '2,000 partidas de Esmeralda+ LAN · 57.1 %']);
  assert.deepEqual(view.tabs, [
    ['Todas', 'tab on', 'true'],
    ['Global', 'tab', 'false'],
    ['Tus partidas', 'tab', 'false'],
  ]);
  assert.deepEqual(view.groups, ['Runas', 'Hechizos', 'Objetos']);
  // Global page first; the own page of 8 games (1 won: 12.5 %) keeps its slot.
  assert.deepEqual(view.cards, [
    ['option on', 'Esmeralda+57.1 % · 2,000'],
    ['option', 'Tú12.5 % · 8'],
    ['option on', 'Esmeralda+55.6 % · 1,800'],
    ['option', 'Tú12.5 % · 8'],
    ['option on', 'Esmeralda+57.1 % · 2,000'],
  ]);
  assert.deepEqual(view.build, ['Iniciales · 53.3 % en 1500', 'Botas · 54.2 % en 1200', 'Núcleo · 55.6 % en 900', 'Situacionales']);
  assert.deepEqual(view.skillTitle, ['Habilidades · Q › W › E · 56 % en 1000']);
  // A letter outside Q, W, E and R gets the neutral class.
  assert.deepEqual(view.skills, ['skill skill-Q', 'skill skill-W', 'skill skill-E', 'skill skill-Q', 'skill skill-Q', 'skill skill-R', 'skill skill-none']);
  assert.deepEqual(view.countersTitle, ['Contra quién, en su línea (12,000 partidas)']);
  assert.deepEqual(view.counters, [
    ['Le gana a', 'counter|Yasuo: 54.6 % en 800|55'],
    ['Sufre contra', 'counter|<b>Zed</b>: 45.2 % en 700|45'],
  ]);
  assert.equal(view.importDisabled, false);
  assert.equal(view.markup, 0);
  const runes = await page.page.evaluate(() =>
    [...document.querySelectorAll('#champ .option')[0].querySelectorAll('.rune-row')].map((row) =>
      [...row.querySelectorAll('img, span.small, .shards')].map((e) => (e.tagName === 'IMG' ? `${e.className}:${e.title}` : `${e.className}:${e.className === 'shards' ? e.children.length : e.textContent}`)),
    ),
  );
  assert.deepEqual(runes, [
    ['rune-style:Dominación', 'keystone:Electrocutar', 'small:8139', 'small:8138', 'small:8135'],
    ['small:8345', 'small:8347', 'shards:3', 'small:5008', 'small:5008', 'small:5002'],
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
    ['Le gana a', 'counter|Yasuo: 54.6 % en 800|55'],
    ['Sufre contra', 'counter present|<b>Zed</b>: 45.2 % en 700|45'],
    ['En esta partida', 'counter present|<b>Zed</b>: 45.2 % en 700|45', 'counter present|Lux: 51.5 % en 300|52'],
  ]);

  // Tabs filter the sources.
  await page.page.click('#champ .tab >> text=Tus partidas');
  const own = await box(page);
  assert.deepEqual(own.head, ['Ahri', 'Mid · Grieta', '8 partidas de tus partidas · 12.5 %']);
  assert.deepEqual(own.cards.map((c) => c[1]), ['Tú12.5 % · 8', 'Tú12.5 % · 8']);
  assert.deepEqual(page.page.rigErrors, []);
});
