// The overlay's loading card and its demo game on the page rig: the card
// drawn from a `loading` record as it travels (JSON), its visibility through
// payloads, polls and the shortcut, the faults it survives, and the demo's
// two-minute loop on the page's fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageRig, panelRoutes } from './support/pages.js';
import { countBeeps, liveGame, openOverlay, pageNow, seconds } from './support/overlay.js';
import { saveShot } from './support/look.js';

const rig = usePageRig();

const STATIC = {
  version: '14.1.1',
  champions: {
    Aatrox: { key: '266', name: 'Aatrox' },
    Darius: { key: '122', name: 'Darius' },
    Ahri: { key: '103', name: 'Ahri' },
    Zed: { key: '238', name: 'Zed' },
  },
  itemGold: {},
};

const row = (more) => ({
  puuid: 'p-0',
  name: 'Ana',
  championId: 266,
  me: false,
  rank: 'Oro II · 40\u00a0LP',
  tier: 'GOLD',
  division: 'II',
  winrate: 55.5,
  games: 120,
  streak: false,
  newOnChamp: false,
  ...more,
});

// A record as the main window builds it: rows first, the rest as it comes.
const RECORD = {
  allies: [
    row({ puuid: 'p-me', name: 'Yo', me: true, championId: 266, streak: true }),
    row({ puuid: 'p-duo', name: 'Duo', championId: '103', tier: 'MASTER', division: null, rank: 'Maestro · 230\u00a0LP', winrate: 48, games: 1500 }),
  ],
  enemies: [
    row({ puuid: 'p-r1', name: 'Rival', championId: '122', tier: null, division: null, rank: 'Sin clasificar', winrate: null, games: 0, newOnChamp: true }),
    row({ puuid: 'constructor', name: 'Otro', championId: 999, winrate: 130, games: 3 }),
  ],
  myRole: 'TOP',
  matchup: { championId: '266', opponentId: 122, position: 'TOP', games: 1204, winrate: 53.4 },
  badges: {
    'p-me': { group: 0, color: 0, size: 2, label: 'Dúo', title: 'Dúo: 7 partidas juntos' },
    'p-duo': { group: 0, color: 0, size: 2, label: 'Dúo', title: 'Dúo: 7 partidas juntos' },
  },
  composition: {
    ally: { damage: [{ key: 'physical', label: 'Físico', pct: 60 }, { key: 'magic', label: 'Mágico', pct: 40 }], meters: [], scaling: null, notes: ['Nota'] },
    enemy: null,
  },
};

const settingsRecord = (more = {}) => ({ settings: { baseMode: 2, importMode: 2, base: rig.assets.origin, ...more } });

async function open({ settings, game, host } = {}) {
  const page = await openOverlay(rig, {
    storage: settingsRecord(settings),
    game,
    host: { panel: panelRoutes({ '/api/static': STATIC }), ...(host || {}) },
  });
  page.beeps = await countBeeps(page);
  return page;
}

// The card as the player sees it: hidden or not, and per part its text and classes.
const card = (page) =>
  page.page.evaluate(() => {
    const c = document.getElementById('loading-card');
    const q = (sel) => c.querySelector(sel);
    const rowOf = (r) => ({
      cls: r.className,
      face: r.querySelector('.lface').tagName === 'IMG' ? r.querySelector('.lface').alt : r.querySelector('.lface').className,
      emblem: [r.querySelector('.emblem').className, r.querySelector('.emblem-txt').textContent, r.querySelector('.emblem').title],
      top: [...r.querySelector('.lname-top').children].map((e) => [e.className || e.tagName, e.textContent, e.title || undefined]),
      rank: r.querySelector('.lname > .hint').textContent,
      wr: [r.querySelector('.lwr-top').textContent, r.querySelector('.lwr-top b')?.className ?? null],
      bar: r.querySelector('.wrbar i') ? [r.querySelector('.wrbar i').className, r.querySelector('.wrbar i').style.transform] : null,
    });
    return {
      hidden: c.hidden,
      parts: [...c.children].map((e) => e.className),
      head: q('.lhead') && [...q('.lhead').children].map((e) => [e.className, e.textContent]),
      match: q('.lmatch') && {
        faces: [...q('.lmatch-faces').children].map((e) => (e.tagName === 'IMG' ? `img ${e.alt}` : e.className)),
        text: [...q('.lmatch-text').children].map((e) => e.textContent),
        wr: q('.lmatch-wr')?.className ?? null,
      },
      labels: [...c.querySelectorAll('.lteam > .team-label')].map((e) => [e.className, e.textContent]),
      allies: [...c.querySelectorAll('.lteam.ally .lrow')].map(rowOf),
      enemies: [...c.querySelectorAll('.lteam.enemy .lrow')].map(rowOf),
      comp: q('.comp') ? q('.comp').textContent : null,
    };
  });

test('a loading record as JSON draws the card: head, matchup, both teams with badges, emblems and winrates, composition', async () => {
  const page = await open({ settings: { hotkeys: { loading: 'Ctrl+Alt+K' } } });
  assert.equal((await card(page)).hidden, true);
  await page.emit('loading', RECORD);
  const shown = await card(page);
  assert.equal(shown.hidden, false);
  assert.deepEqual(shown.parts, ['lhead', 'lmatch', 'lteam ally', 'lteam enemy', 'comp']);
  assert.deepEqual(shown.head, [['gem sm', ''], ['gold', 'Pantalla de carga'], ['hint', 'Ctrl+Alt+K la oculta']]);
  assert.deepEqual(shown.match, {
    faces: ['img Aatrox', 'vs', 'img Darius'],
    text: ['Tu línea · Top contra Darius', '53.4\u00a0% en 1,204 partidas'],
    wr: 'lmatch-wr ok',
  });
  assert.deepEqual(shown.labels, [['team-label ok', 'Tu equipo'], ['team-label bad', 'Rivales']]);
  assert.deepEqual(shown.allies, [
    {
      // The matchup's champion id is text, the row's a number: they match.
      cls: 'lrow me lane',
      face: 'Aatrox',
      emblem: ['emblem emb-gold', 'II', 'Oro II · 40\u00a0LP'],
      top: [['B', 'Yo', undefined], ['tag tag-streak', 'racha', undefined], ['tag tag-grp grp-0', 'Dúo', 'Dúo: 7 partidas juntos']],
      rank: 'Oro II · 40\u00a0LP',
      wr: ['55.5\u00a0% 120\u00a0p.', 'ok'],
      bar: ['up', 'scaleX(0.555)'],
    },
    {
      cls: 'lrow',
      face: 'Ahri',
      emblem: ['emblem emb-master', '✦', 'Maestro · 230\u00a0LP'],
      top: [['B', 'Duo', undefined], ['tag tag-grp grp-0', 'Dúo', 'Dúo: 7 partidas juntos']],
      rank: 'Maestro · 230\u00a0LP',
      wr: ['48.0\u00a0% 1,500\u00a0p.', 'bad'],
      bar: ['down', 'scaleX(0.48)'],
    },
  ]);
  assert.deepEqual(shown.enemies, [
    {
      cls: 'lrow lane',
      face: 'Darius',
      emblem: ['emblem emb-none', '–', 'Sin clasificar'],
      top: [['B', 'Rival', undefined], ['tag tag-new', 'nuevo', undefined]],
      rank: 'Sin clasificar',
      wr: ['—', null],
      bar: null,
    },
    {
      // A player id that names a property every object inherits finds no badge;
      // a champion the static data does not know gets a blank face; the bar is clamped.
      cls: 'lrow',
      face: 'lface blank',
      emblem: ['emblem emb-gold', 'II', 'Oro II · 40\u00a0LP'],
      top: [['B', 'Otro', undefined]],
      rank: 'Oro II · 40\u00a0LP',
      wr: ['130.0\u00a0% 3\u00a0p.', 'ok'],
      bar: ['up', 'scaleX(1)'],
    },
  ]);
  assert.match(shown.comp, /Composición.*Tu equipo.*Nota.*Rivales.*Sin datos/);
  assert.deepEqual(page.page.rigErrors, []);
});

// A card drawn while the static data could not be had names no champion by
// its key; once the data comes (here from the panel the player switched
// to), the same card is drawn again with the names and faces.
test('a card drawn before the static data came shows the names and faces once it comes', async () => {
  const panel = panelRoutes({ '/api/static': STATIC });
  const page = await open({
    host: { panel: (args, call) => (args.base === rig.assets.origin ? Promise.reject('503: "caído"') : panel(args, call)) },
  });
  await page.emit('loading', RECORD);
  const before = await card(page);
  assert.deepEqual([before.match.text[0], before.match.faces], ['Tu línea · Top contra su rival', ['mface blank', 'vs', 'mface blank']]);
  const base = `${rig.assets.origin}/`;
  await page.page.evaluate((next) => {
    const record = JSON.parse(localStorage.getItem('settings'));
    localStorage.setItem('settings', JSON.stringify({ ...record, base: next }));
  }, base);
  await page.emit('settings', null);
  await page.until(async () => (await card(page)).match.text[0] === 'Tu línea · Top contra Darius', { what: 'the rival named' });
  assert.deepEqual((await card(page)).match.faces, ['img Aatrox', 'vs', 'img Darius']);
});

// A face whose address fails (the image cache lacks it) turns into a plain
// tile, not the engine's broken-image mark with the champion's name over it.
test('a face that fails to load shows a plain tile in its place, on the rows and in the matchup', async () => {
  // The rig's page origin serves no images: every picture address fails.
  const page = await open({ settings: { base: rig.origin } });
  await page.emit('loading', RECORD);
  await page.until(
    () =>
      page.page.$$eval('#loading-card img', (images) => images.length === 5 && images.every((i) => i.complete && i.getAttribute('src').startsWith('data:image/svg+xml,'))),
    { what: 'every face a plain tile' },
  );
  const faces = await page.page.$$eval('#loading-card img', (images) => images.map((i) => [i.naturalWidth > 0, i.alt]));
  assert.deepEqual(faces, [[true, 'Aatrox'], [true, 'Darius'], [true, 'Aatrox'], [true, 'Ahri'], [true, 'Darius']]);
});

test('the card without its optional parts, and with parts it cannot read', async () => {
  const rows = { allies: RECORD.allies, enemies: RECORD.enemies };
  const cases = [
    // [what, record, parts, matchup text, rows with a badge]
    // The lane duel still to come keeps its room above the teams; one that
    // never comes (ARAM) takes none.
    ['rows only, no shortcut set', rows, ['lhead', 'lroom', 'lteam ally', 'lteam enemy'], null, 0],
    ['an ARAM game: the lane duel null', { ...rows, matchup: null }, ['lhead', 'lteam ally', 'lteam enemy'], null, 0],
    [
      'a matchup without games or lane name, opponent unknown to the static data',
      { ...rows, matchup: { championId: 266, opponentId: 999, position: 'ARAM', games: 0 } },
      ['lhead', 'lmatch', 'lteam ally', 'lteam enemy'],
      ['Tu línea contra su rival', 'Sin datos del duelo'],
      0,
    ],
    // A Map of badges travels as an empty object: no badge, no error.
    ['badges sent as a Map', { ...rows, badges: 'map' }, ['lhead', 'lroom', 'lteam ally', 'lteam enemy'], null, 0],
    ['badges as a list', { ...rows, badges: [RECORD.badges['p-me']] }, ['lhead', 'lroom', 'lteam ally', 'lteam enemy'], null, 0],
    // A composition that cannot be laid out costs only the composition.
    [
      'a malformed composition',
      { ...RECORD, composition: { ally: { damage: [null], meters: [null] }, enemy: null } },
      ['lhead', 'lmatch', 'lteam ally', 'lteam enemy'],
      ['Tu línea · Top contra Darius', '53.4\u00a0% en 1,204 partidas'],
      2,
    ],
  ];
  const page = await open({ settings: { hotkeys: { loading: '' } } });
  for (const [what, record, parts, text, badged] of cases) {
    // Sent as the main window sends it: through JSON, each to a card shown
    // anew.
    await page.page.evaluate(
      ([rec, badge]) => {
        if (rec.badges === 'map') rec.badges = new Map([['p-me', badge]]);
        const send = (payload) => document.dispatchEvent(new CustomEvent('__shell:event', { detail: JSON.stringify({ event: 'loading', payload }) }));
        send(null);
        send(rec);
      },
      [record, RECORD.badges['p-me']],
    );
    const shown = await card(page);
    assert.equal(shown.hidden, false, what);
    assert.deepEqual(shown.parts, parts, what);
    assert.deepEqual(shown.head, [['gem sm', ''], ['gold', 'Pantalla de carga']], what);
    assert.deepEqual(shown.match ? shown.match.text : null, text, what);
    assert.equal([...shown.allies, ...shown.enemies].filter((r) => r.top.some((t) => t[0].includes('tag-grp'))).length, badged, what);
    assert.equal(shown.allies.length + shown.enemies.length, 4, what);
  }
  assert.deepEqual(page.page.rigErrors, []);
});

test('visibility: shown by a payload, hidden once past 5 s, the shortcut brings it back until pressed again; a new payload re-arms', async () => {
  const live = liveGame({ active: { riotId: 'Yo#LAN' }, players: [], start: 3 });
  const page = await open({ game: live });
  const hidden = async () => (await card(page)).hidden;
  const pollAt = (t) => {
    live.seek(t);
    return seconds(page, 1);
  };
  const steps = [
    // [what, action, hidden after it]
    ['payload at 0:03', () => page.emit('loading', RECORD), false],
    ['poll at 0:04', () => pollAt(4), false],
    ['poll at 0:05 (not above 5)', () => pollAt(5), false],
    ['poll at 0:06 hides it', () => pollAt(6), true],
    ['the shortcut shows it', () => page.emit('hotkey', 'loading'), false],
    ['it stays over later polls', () => seconds(page, 3), false],
    ['the shortcut hides it', () => page.emit('hotkey', 'loading'), true],
    ['a later payload shows it again', () => page.emit('loading', { ...RECORD, matchup: undefined }), false],
    ['and the next poll hides it again', () => seconds(page, 1), true],
    ['shown by the shortcut', () => page.emit('hotkey', 'loading'), false],
    ['null hides it', () => page.emit('loading', null), true],
    ['the shortcut without a record shows nothing', () => page.emit('hotkey', 'loading'), true],
  ];
  for (const [what, action, after] of steps) {
    await action();
    assert.equal(await hidden(), after, what);
  }
});

// Runs the page's clock to the next poll, `step` ms at a time: every poll of
// the demo moves its game clock by a second, so the clock's text changes.
async function toNextPoll(page, step) {
  const before = await page.text('#clock');
  for (let i = 0; i < 2000; i++) {
    await page.clock.runFor(step);
    if ((await page.text('#clock')) !== before) return;
  }
  throw new Error('no poll');
}

// The demo's clock. Once the demo is on, polls draw without asking the
// host, so they come exactly 1000 ms apart. The demo is started again at
// the very moment of one of them, so that every later poll falls on a whole
// demo second; `at(t)` then runs the clock to the poll at demo second t.
async function startDemo(page) {
  await page.emit('overlay:demo');
  await page.clock.runFor(1000);
  await page.idle();
  await toNextPoll(page, 100);
  await page.clock.runFor(850);
  await toNextPoll(page, 1);
  await page.emit('overlay:demo');
  await page.emit('overlay:demo');
  await page.page.evaluate(() => {
    window.__beeps = 0;
  });
  const from = await pageNow(page);
  return async (t) => {
    await page.clock.runFor(from + (t - 600) * 1000 - (await pageNow(page)));
    await page.idle();
  };
}

const pins = (page) =>
  page.page.$$eval('#pins .obj', (list) =>
    list.map((c) => [c.querySelector('.obj-name').textContent, c.querySelector('.obj-time').textContent, c.classList[1]]),
  );
const foes = (page) => page.page.$$eval('#enemies .foe', (list) => list.map((f) => [f.className, f.querySelector('.foe-sub').textContent]));
const column = (page) =>
  page.page.evaluate(() => ({
    clock: document.getElementById('clock').textContent,
    mode: document.getElementById('mode').textContent,
    banner: [...document.getElementById('banner').children].map((e) => e.textContent),
    dragons: [...document.getElementById('dragons').children].map((e) => [e.className, e.textContent]),
    bench: [...document.querySelectorAll('#bench .bench-chip')].map((c) => [c.className, c.querySelector('.bench-main').textContent, c.querySelector('.bench-sub').textContent]),
  }));

test('demo: the halo before the dragon, the live state at its spawn, three rivals dead, and the loop that starts again', async () => {
  const page = await open({ settings: { hotkeys: { 'overlay:compact': 'Ctrl+Shift+9' } } });
  const at = await startDemo(page);
  await at(601);
  // The dragon warns with its halo (soon, one beep); grubs are up.
  assert.deepEqual(await pins(page), [
    ['Dragón', '0:19', 'soon'],
    ['Ancestral', '5:49', 'wait'],
    ['Larvas', 'vivo', 'alive'],
    ['Heraldo', '4:59', 'wait'],
    ['Barón', '5:19', 'wait'],
    ['Inhib', '4:49', 'wait'],
    ['Azul', '3:20', 'camp'],
    ['Cangrejo', '1:15', 'camp'],
  ]);
  assert.equal(await page.beeps(), 1);
  assert.equal(await page.page.$eval('.obj.soon', (c) => getComputedStyle(c, '::after').animationName), 'halo');
  assert.deepEqual(await column(page), {
    clock: '10:01',
    mode: 'Demo · Ctrl+Shift+9 compacto/expandido',
    banner: ['1 rival muerto · 0 de tu equipo', 'Barón · rival2:19', 'Ancestral · tuyo2:19'],
    dragons: [['drakes ours', 'Tú1/4'], ['drakes theirs', 'Rivala 1 del alma']],
    // The demo's player is found by its Riot ID: farm below the demo
    // benchmark, item gold behind.
    bench: [
      ['bench-chip down', 'CS6.2/min · media 7.9', 'CS 62 vs 79 al 10:01'],
      ['bench-chip down', 'Oro en objetos−5.0\u00a0k', 'estimado (objetos)'],
    ],
  });

  // Three rivals dead at once, each counting down to its own return.
  await at(603);
  assert.equal((await column(page)).banner[0], '3 rivales muertos · 0 de tu equipo');
  assert.deepEqual(await foes(page), [
    ['foe dead', 'Revive en 25\u00a0s'],
    ['foe dead', 'Revive en 23\u00a0s'],
    ['foe dead', 'Revive en 20\u00a0s'],
    ['foe', 'ADC'],
    ['foe', 'Soporte'],
  ]);
  // The player marks the own red buff during the demo.
  await page.emit('hotkey', 'camp:ownRed');
  await at(620);
  assert.deepEqual((await pins(page))[0], ['Dragón', 'vivo', 'alive']);
  assert.equal(await page.beeps(), 1);
  assert.ok((await pins(page)).some((c) => c[0] === 'Rojo'));
  await at(623);
  assert.equal((await column(page)).banner[0], '2 rivales muertos · 0 de tu equipo');
  await at(632);
  assert.equal((await column(page)).banner[0], '1 rival muerto · 0 de tu equipo');
  assert.deepEqual((await foes(page)).map((f) => f[0]), ['foe', 'foe', 'foe', 'foe dead', 'foe']);

  // From just under 12:00 back to 10:00: the player's mark is gone, the two
  // sample marks are placed again and the dragon warns again.
  await at(719);
  assert.equal((await column(page)).clock, '11:59');
  await at(720);
  assert.equal((await column(page)).clock, '10:00');
  const chips = await pins(page);
  assert.deepEqual(chips.filter((c) => c[2] === 'camp'), [['Azul', '3:20', 'camp'], ['Cangrejo', '1:15', 'camp']]);
  assert.deepEqual(chips[0], ['Dragón', '0:20', 'soon']);
  assert.equal(await page.beeps(), 2);
  // The demo asks neither the game nor the panel for a benchmark.
  assert.equal(page.callsOf('panel', (a) => a.path.startsWith('/api/global/benchmarks')).length, 0);
  assert.deepEqual(page.page.rigErrors, []);
});

test('demo card: the sample record with every emblem state; it never hides itself', async () => {
  const page = await open();
  const at = await startDemo(page);
  const shown = await card(page);
  assert.equal(shown.hidden, false);
  assert.deepEqual(shown.parts, ['lhead', 'lmatch', 'lteam ally', 'lteam enemy', 'comp']);
  assert.deepEqual(shown.match.text, ['Tu línea · Top contra Darius', '53.4\u00a0% en 412 partidas']);
  const rows = [...shown.allies, ...shown.enemies];
  assert.deepEqual(
    rows.map((r) => [r.cls, r.top[0][1], r.emblem[0], r.emblem[1]]),
    [
      ['lrow me lane', 'Tú', 'emblem emb-gold', 'II'],
      ['lrow', 'Aliado', 'emblem emb-silver', 'I'],
      ['lrow', 'Aliado', 'emblem emb-none', '–'],
      ['lrow', 'Aliado', 'emblem emb-platinum', 'IV'],
      ['lrow', 'Aliado', 'emblem emb-emerald', 'III'],
      ['lrow lane', 'Rival1', 'emblem emb-diamond', 'II'],
      ['lrow', 'Rival2', 'emblem emb-master', '✦'],
      ['lrow', 'Rival3', 'emblem emb-bronze', 'I'],
      ['lrow', 'Rival4', 'emblem emb-iron', 'III'],
      ['lrow', 'Rival5', 'emblem emb-challenger', '✦'],
    ],
  );
  const tags = rows.map((r) => r.top.slice(1).map((t) => t[1]).join(' '));
  assert.deepEqual(tags, ['Dúo', 'racha Dúo', 'nuevo', '', '', '', '', 'nuevo', '', 'racha']);
  assert.deepEqual([rows[0].rank, rows[2].rank, rows[2].wr[0], rows[2].bar, rows[6].rank], ['Oro II · 64\u00a0LP', 'Sin clasificar', '—', null, 'Maestro · 230\u00a0LP']);
  assert.match(shown.comp, /Poco daño a distancia.*Buen engage para pelear por objetivos.*Casi todo mágico: la armadura no ayuda/);
  await at(610);
  assert.equal((await card(page)).hidden, false);
  // The shortcut still hides and shows it.
  await page.emit('hotkey', 'loading');
  assert.equal((await card(page)).hidden, true);
  await page.emit('hotkey', 'loading');
  assert.equal((await card(page)).hidden, false);
});

test('demo switch: it replaces a real record, and off leaves none; two switches in a row leave it off and the live game back', async () => {
  const live = liveGame({ active: { riotId: 'Yo#LAN' }, players: [], start: 2 });
  const page = await open({ game: live });
  await page.emit('loading', RECORD);
  assert.equal((await card(page)).allies[0].top[0][1], 'Yo');
  await page.emit('overlay:demo');
  assert.equal((await card(page)).allies[0].top[0][1], 'Tú');
  await seconds(page, 2);
  assert.equal((await column(page)).mode, 'Demo · Ctrl+Shift+9 compacto/expandido');
  assert.match((await column(page)).clock, /^10:0\d$/);
  await page.emit('overlay:demo');
  assert.equal((await card(page)).hidden, true);
  // No record is left for the shortcut to show.
  await page.emit('hotkey', 'loading');
  assert.equal((await card(page)).hidden, true);
  await seconds(page, 1);
  const back = await column(page);
  assert.equal(back.mode, '');
  assert.notEqual(back.clock.slice(0, 3), '10:');
  // Two switches in a row: off again, with the card hidden.
  await page.emit('overlay:demo');
  await page.emit('overlay:demo');
  await seconds(page, 1);
  assert.equal((await card(page)).hidden, true);
  assert.equal((await column(page)).mode, '');
});

// Ten players of a real lobby: Riot IDs of the full 16 characters, streaks,
// a group of three and a duo, and thousands of ranked games.
const LONG_NAMES = ['ElReyDelAramLAN1', 'Señorita Jungler', 'xXSombraOscuraXx', 'Maestro del Farm', 'PanConQuesoYCafé', 'LaBestiaDelNorte', 'NoMeDejesSoloPls', 'ZorritoDeLaGrieta', 'Capitán Barón 99', 'Tu Peor Pesadilla'];
function realLobby() {
  const rows = LONG_NAMES.map((name, n) =>
    row({
      puuid: `p-${n}`,
      name: name.slice(0, 16),
      me: n === 0,
      championId: ['266', '103', '238', '122', '266', '122', '103', '238', '266', '122'][n],
      rank: n % 3 === 0 ? 'Gran Maestro · 1,204\u00a0LP' : 'Esmeralda III · 77\u00a0LP',
      tier: n % 3 === 0 ? 'GRANDMASTER' : 'EMERALD',
      division: n % 3 === 0 ? null : 'III',
      winrate: [54.2, 100, 49.9, 61.3, 38.5, 50, 47.2, 66.7, 52.8, 45.1][n],
      games: [1234, 12345, 2850, 987, 10432, 4521, 3300, 1999, 14002, 2780][n],
      streak: n % 2 === 0,
      newOnChamp: n === 3 || n === 8,
    }),
  );
  const badge = (group, label) => ({ group, color: group, size: label === 'Dúo' ? 2 : 3, label, title: `${label}: 12 partidas juntos` });
  return {
    allies: rows.slice(0, 5),
    enemies: rows.slice(5),
    myRole: 'TOP',
    matchup: { championId: '266', opponentId: '122', position: 'TOP', games: 12045, winrate: 51.2 },
    badges: { 'p-0': badge(0, 'Grupo de 3'), 'p-1': badge(0, 'Grupo de 3'), 'p-2': badge(0, 'Grupo de 3'), 'p-5': badge(1, 'Dúo'), 'p-6': badge(1, 'Dúo') },
  };
}

test('the card at 1600×900 and 1920×1080 with long names, badges and thousands of games: every row keeps to its column', async () => {
  for (const rect of [[0, 0, 1600, 900], [0, 0, 1920, 1080]]) {
    const what = rect.join('x');
    const page = await open({ host: { game_rect: () => rect } });
    await page.emit('loading', realLobby());
    const laid = await page.page.evaluate(() => {
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];
      };
      const c = document.getElementById('loading-card');
      const teams = [...c.querySelectorAll('.lteam')];
      return {
        window: [innerWidth, innerHeight],
        card: box(c),
        teams: teams.map(box),
        rows: teams.map((t) =>
          [...t.querySelectorAll('.lrow')].map((r) => ({
            box: box(r),
            parts: [...r.querySelectorAll('.lface, .emblem, .lname, .lname-top > *, .lwr, .lwr-top > *')].map((p) => [p.className || p.tagName, box(p)]),
            games: r.querySelector('.lwr-top .hint')?.textContent ?? null,
            winrateFits: r.querySelector('.lwr').scrollWidth <= r.querySelector('.lwr').clientWidth,
          })),
        ),
      };
    });
    assert.deepEqual(laid.window, [rect[2], rect[3]], what);
    const within = (inner, outer) => inner[0] >= outer[0] - 0.5 && inner[2] <= outer[2] + 0.5;
    assert.ok(laid.card[0] >= 0 && laid.card[2] <= rect[2], `card ${laid.card} ${what}`);
    const [ally, enemy] = laid.teams;
    assert.ok(ally[2] <= enemy[0], `the teams overlap: ${ally} ${enemy} ${what}`);
    laid.teams.forEach((team, t) => {
      assert.ok(within(team, laid.card), `team ${team} passes the card ${laid.card} ${what}`);
      for (const r of laid.rows[t]) {
        assert.ok(within(r.box, team), `row ${r.box} passes its column ${team} ${what}`);
        for (const [name, part] of r.parts) assert.ok(within(part, r.box), `${name} ${part} passes its row ${r.box} ${what}`);
        assert.ok(r.winrateFits, what);
      }
    });
    assert.deepEqual(laid.rows.flat().map((r) => r.games), [' 1,234\u00a0p.', ' 12,345\u00a0p.', ' 2,850\u00a0p.', ' 987\u00a0p.', ' 10,432\u00a0p.', ' 4,521\u00a0p.', ' 3,300\u00a0p.', ' 1,999\u00a0p.', ' 14,002\u00a0p.', ' 2,780\u00a0p.']);
    await saveShot(page.page, `overlay-loading-card-${rect[2]}x${rect[3]}`, { omitBackground: true });
    await rig.close(page);
  }
});
