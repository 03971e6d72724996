// The main window's controller on the page rig: start-up order, the
// 2-second tick against a League client that comes and goes, the phase
// reactions (ready check, the game and its end), the host's hotkey events
// and the settings controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PHASE, documentChanges, firstTickDone, isPhase, nextTick, panelRoutes, usePageRig } from './support/pages.js';
import { leagueClient } from './support/games.js';

const rig = usePageRig();

const STATIC = {
  version: '14.1.1',
  champions: { Zed: { key: '238', name: 'Zed' }, Ahri: { key: '103', name: 'Ahri' }, Aatrox: { key: '266', name: 'Aatrox' } },
  perks: {},
  styles: {},
  spells: {},
  items: {},
  itemGold: {},
};

async function openMain(options = {}) {
  const client = options.client || leagueClient();
  const page = await rig.open('index.html', {
    clock: true,
    ...options,
    host: { lcu: client.handler, panel: panelRoutes({ '/api/static': STATIC }), ...(options.host || {}) },
  });
  page.client = client;
  return page;
}

const entries = (page) => page.logTexts();

test('skeleton: every block, control and text in document order', async () => {
  // Steps already dismissed, so the first-run section keeps its hidden start.
  const page = await rig.open('index.html', { storage: { settings: { onboarded: true } } });
  const shape = await page.page.evaluate(() => {
    const ids = [...document.querySelectorAll('[id]')].map((e) => e.id);
    const sections = [...document.querySelectorAll('section h2, details > summary')].map((e) => e.textContent);
    const checks = [...document.querySelectorAll('label.check.small')].map((l) => [l.firstElementChild.id || l.firstElementChild.type, l.textContent.trim()]);
    return {
      lang: document.documentElement.lang,
      title: document.title,
      ids,
      sections,
      checks,
      mains: [...document.querySelectorAll('main')].map((m) => m.id),
      profileOutside: !document.getElementById('tab-profile').closest('main'),
      styled: [...document.querySelectorAll('[style]')].map((e) => e.id),
      roles: [...document.querySelectorAll('#test-role option')].map((o) => [o.value, o.textContent]),
      tiers: [...document.querySelectorAll('#tier-role option')].map((o) => [o.value, o.textContent]),
      modes: [...document.querySelectorAll('#test-mode option')].map((o) => [o.value, o.textContent]),
      ranges: ['opacity', 'scale', 'alert'].map((id) => {
        const e = document.getElementById(id);
        return [id, e.type, e.min, e.max, e.step];
      }),
      base: document.getElementById('base').placeholder,
      legal: document.getElementById('legal-link').href,
      status: [document.getElementById('status').className, document.getElementById('status').textContent],
      update: [document.getElementById('update').hidden, document.getElementById('update').className],
      importButton: [document.getElementById('import').disabled, document.getElementById('import').textContent],
      hidden: ['tab-profile', 'setup', 'loading', 'postgame', 'recent'].map((id) => document.getElementById(id).hidden),
      frameTitle: document.getElementById('profile-frame').title,
    };
  });
  assert.equal(shape.lang, 'es');
  assert.equal(shape.title, 'Tarvo');
  assert.deepEqual(shape.ids, [
    'update', 'update-text', 'status', 'tab-game-btn', 'tab-profile-btn', 'tab-profile', 'profile-frame', 'tab-game',
    'setup', 'setup-steps', 'setup-done', 'loading', 'loading-matchup', 'loading-allies', 'loading-enemies', 'loading-comp',
    'postgame', 'postgame-close', 'postgame-body', 'champ', 'import', 'recent', 'recent-strip', 'test-champ', 'test-role',
    'test-mode', 'test-go', 'champions', 'postgame-last', 'tierlist', 'tier-role', 'tier-filter', 'tier-status', 'tier-table',
    'overlay-toggle', 'overlay-demo', 'overlay-off', 'opacity', 'scale', 'alert', 'opt-sound', 'opt-compact', 'sections', 'hotkeys',
    'hotkeys-reset', 'opt-import', 'opt-accept', 'opt-live', 'opt-overlay', 'opt-itemset', 'opt-loading', 'opt-autostart',
    'version', 'update-check', 'quit', 'base', 'log', 'legal-link',
  ]);
  assert.deepEqual(shape.sections, [
    'Primeros pasos', 'Partida en curso', 'Tu última partida', 'Selección de campeones', 'Tus últimas partidas',
    'Probar con un campeón', 'Tier list · Esmeralda+ LAN', 'Overlay', 'Apariencia y avisos del overlay', 'Atajos', 'Ajustes',
    'Avanzado', 'Registro',
  ]);
  assert.deepEqual(shape.checks.slice(0, 2), [
    ['opt-sound', 'Con sonido'],
    ['opt-compact', 'Overlay compacto: solo iconos y tiempos (atajo en «Atajos»)'],
  ]);
  assert.deepEqual(shape.checks.map((c) => c[0]).slice(-7), ['opt-import', 'opt-accept', 'opt-live', 'opt-overlay', 'opt-itemset', 'opt-loading', 'opt-autostart']);
  assert.equal(shape.checks.at(-1)[1], 'Arrancar al iniciar sesión (en la bandeja)');
  assert.deepEqual(shape.mains, ['', 'tab-game']);
  assert.ok(shape.profileOutside);
  assert.deepEqual(shape.styled, ['test-champ', 'tier-filter', 'alert', 'base']);
  assert.deepEqual(shape.roles, [['', 'Cualquier rol'], ['TOP', 'Top'], ['JUNGLE', 'Jungla'], ['MIDDLE', 'Mid'], ['BOTTOM', 'ADC'], ['UTILITY', 'Soporte']]);
  assert.deepEqual(shape.tiers.map((t) => t[0]), ['TOP', 'JUNGLE', 'MIDDLE', 'BOTTOM', 'UTILITY', 'ARAM']);
  assert.deepEqual(shape.modes, [['rift', 'Grieta'], ['aram', 'ARAM']]);
  assert.deepEqual(shape.ranges, [
    ['opacity', 'range', '0.4', '1', '0.05'],
    ['scale', 'range', '0.7', '1.6', '0.05'],
    ['alert', 'number', '0', '120', '5'],
  ]);
  assert.equal(shape.base, 'https://tarvo.oskvarin.com');
  assert.equal(shape.legal, 'https://tarvo.oskvarin.com/legal.html');
  assert.deepEqual(shape.update, [true, 'update-dot']);
  assert.deepEqual(shape.importButton, [true, 'Importar la selección (runas, hechizos y objetos)']);
  assert.deepEqual(shape.hidden, [true, true, true, true, true]);
  assert.equal(shape.frameTitle, 'Perfil en el panel');
  assert.deepEqual(page.page.rigErrors, []);
});

test('start-up: hotkey listener confirmed first, then version, static data and the first tick', async () => {
  const page = await openMain();
  await firstTickDone(page);
  const order = page.calls.map((c) => (c.cmd === 'panel' ? `panel ${c.args.path}` : c.cmd === 'lcu' ? `lcu ${c.args.path}` : c.cmd));
  const at = (name) => order.indexOf(name);
  assert.ok(at('plugin:event|listen') >= 0 && page.listens('hotkey'));
  assert.ok(at('plugin:event|listen') < at('plugin:app|version'), order.join(', '));
  assert.ok(at('plugin:app|version') < at('panel /api/static'), order.join(', '));
  assert.ok(at('panel /api/static') < at(`lcu ${PHASE}`), order.join(', '));
  assert.equal(await page.text('#version'), 'v1.4.0');
  const log = await entries(page);
  assert.ok(log.includes('Panel conectado'), log.join('\n'));
  assert.deepEqual(
    await page.page.$$eval('#champions option', (os) => os.map((o) => o.value)),
    ['Aatrox', 'Ahri', 'Zed'],
  );
  // The panel request carries the base of the settings.
  assert.equal(page.callsOf('panel')[0].args.base, 'https://tarvo.oskvarin.com');
});

test('start-up: a failed static load is logged under "Panel"', async () => {
  const page = await openMain({ host: { panel: () => { throw '503: "caído"'; } } });
  await firstTickDone(page);
  assert.ok((await entries(page)).includes('Panel: 503: "caído"'));
});

test('the client closed from the start: closed pill, nothing logged, a tick every 2 s', async () => {
  const page = await openMain({ client: leagueClient({ open: false }) });
  await firstTickDone(page);
  assert.equal(await page.text('#status'), 'Cliente de LoL cerrado');
  assert.equal(await page.page.$eval('#status', (e) => e.className), 'pill muted');
  for (let i = 0; i < 3; i++) await nextTick(page);
  assert.equal(page.callsOf('lcu', isPhase).length, 4);
  assert.ok(!(await entries(page)).some((e) => e.startsWith('Cliente: ')));
});

test('connection found, lost once, found again: one "Cliente" entry, and the phase starts over', async () => {
  const page = await openMain({ client: leagueClient({ summoner: { gameName: '<b>Ana</b>', tagLine: 'L<i>A</i>N', summonerId: 1, accountId: 2 } }) });
  await firstTickDone(page);
  const riotId = '<b>Ana</b>#L<i>A</i>N';
  assert.equal(await page.text('#status'), `${riotId} · Lobby`);
  assert.equal(await page.page.$eval('#status', (e) => e.className), 'pill ok');
  // Markup in a name stays text.
  assert.equal(await page.page.$$eval('#log b, #log i, #status b', (es) => es.length), 0);
  page.client.open = false;
  for (let i = 0; i < 3; i++) await nextTick(page);
  page.client.open = true;
  await nextTick(page);
  const log = (await entries(page)).reverse();
  assert.deepEqual(
    log.filter((e) => !e.startsWith('Panel')),
    [
      `Conectado como ${riotId}`,
      'Fase: — → Lobby',
      'Cliente: El cliente de LoL no está abierto',
      `Conectado como ${riotId}`,
      'Fase: — → Lobby',
    ],
  );
  const classes = await page.page.$$eval('#log li', (items) => items.map((li) => li.className).reverse());
  assert.deepEqual(classes.filter((c, i) => !log[i].startsWith('Panel')), ['ok', '', 'bad', 'ok', '']);
});

test('ticks that bring nothing new touch nothing on the page: in the lobby, in a game, with the client closed', async () => {
  for (const [name, initial] of [
    ['lobby', { phase: 'Lobby' }],
    ['game', { phase: 'InProgress' }],
    ['closed', { open: false }],
  ]) {
    const page = await openMain({ client: leagueClient(initial) });
    await firstTickDone(page);
    await nextTick(page);
    const changes = await documentChanges(page, async () => {
      for (let i = 0; i < 3; i++) await nextTick(page);
    });
    assert.deepEqual(changes, [], `${name}: the page changed`);
    await rig.close(page);
  }
});

test('ticks never overlap: a slow answer holds the next tick back until 2 s after it', async () => {
  const page = await openMain();
  await firstTickDone(page);
  const held = page.hold('lcu', isPhase);
  await page.clock.runFor(2000);
  await held.arrived;
  const before = page.callsOf('lcu', isPhase).length;
  await page.clock.runFor(10000);
  assert.equal(page.callsOf('lcu', isPhase).length, before);
  held.release('Lobby');
  await page.idle();
  await page.clock.runFor(1900);
  assert.equal(page.callsOf('lcu', isPhase).length, before);
  await nextTick(page);
  assert.equal(page.callsOf('lcu', isPhase).length, before + 1);
});

test('ready check: a beep, and exactly one accept with the setting on, none with it off', async () => {
  for (const autoAccept of [true, false]) {
    const client = leagueClient({ phase: 'ReadyCheck' });
    const page = await openMain({ client, storage: { settings: { autoAccept } } });
    await page.page.evaluate(() => {
      window.__beeps = 0;
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(...a) {
          super(...a);
          window.__beeps += 1;
        }
      };
    });
    await firstTickDone(page);
    for (let i = 0; i < 3; i++) await nextTick(page);
    const log = await entries(page);
    assert.equal(client.accepts, autoAccept ? 1 : 0, `autoAccept ${autoAccept}`);
    assert.equal(log.includes('Partida aceptada'), autoAccept);
    assert.equal(page.callsOf('lcu', (a) => a.method === 'POST').length, autoAccept ? 1 : 0);
    if (autoAccept) assert.equal(await page.text('#status'), 'Ana#LAN · ChampSelect');
    await rig.close(page);
  }
});

test('a failed ready-check accept ends the tick; the next tick reconnects and accepts again', async () => {
  const client = leagueClient({ phase: 'ReadyCheck', acceptFails: true });
  const page = await openMain({ client, storage: { settings: { autoAccept: true } } });
  await firstTickDone(page);
  client.acceptFails = false;
  await nextTick(page);
  await page.until(async () => (await entries(page)).includes('Partida aceptada'));
  const log = (await entries(page)).reverse().filter((e) => !e.startsWith('Panel'));
  assert.deepEqual(log, [
    'Conectado como Ana#LAN',
    'Fase: — → ReadyCheck',
    'Cliente: 500: "no ready check"',
    'Conectado como Ana#LAN',
    'Fase: — → ReadyCheck',
    'Partida aceptada',
  ]);
  assert.equal(client.accepts, 2);
});

test('a game: the overlay shows at InProgress and hides at the real end, through WaitingForStats', async () => {
  const cases = [
    ['normal end', ['Lobby', 'ChampSelect', 'GameStart', 'InProgress', 'WaitingForStats', 'PreEndOfGame', 'EndOfGame'], 4],
    ['reconnect is the same game', ['InProgress', 'Reconnect', 'InProgress', 'WaitingForStats', 'EndOfGame'], 3],
    ['left early', ['InProgress', 'Lobby'], 1],
    ['left to None', ['InProgress', 'None'], 1],
  ];
  for (const [name, phases, hiddenAt] of cases) {
    const client = leagueClient({ phase: phases[0] });
    const page = await openMain({ client });
    await firstTickDone(page);
    const seen = [];
    for (let i = 0; i < phases.length; i++) {
      if (i > 0) {
        client.phase = phases[i];
        await nextTick(page);
      }
      seen.push([page.windows.overlay.visible, await page.text('#overlay-toggle')]);
    }
    const shown = phases.indexOf('InProgress');
    seen.forEach(([visible, text], i) => {
      const expected = i >= shown && i < hiddenAt;
      assert.equal(visible, expected, `${name}: after ${phases[i]}`);
      assert.equal(text, expected ? 'Ocultar overlay' : 'Mostrar overlay', `${name}: button after ${phases[i]}`);
    });
    assert.equal(page.callsOf('plugin:window|show', (a) => a.label === 'overlay').length, 1, `${name}: one show`);
    assert.equal(page.callsOf('plugin:window|hide', (a) => a.label === 'overlay').length, 1, `${name}: one hide`);
    await rig.close(page);
  }
});

test('with the overlay setting off a game neither shows nor hides the overlay', async () => {
  const client = leagueClient({ phase: 'InProgress' });
  const page = await openMain({ client, storage: { settings: { overlay: false } } });
  await firstTickDone(page);
  client.phase = 'EndOfGame';
  await nextTick(page);
  assert.equal(page.callsOf('plugin:window|show').length + page.callsOf('plugin:window|hide').length, 0);
});

test('a reaction that fails ends the tick, is logged under "Cliente" and is tried again on the next tick', async () => {
  const client = leagueClient({ phase: 'InProgress' });
  let failures = 1;
  const page = await openMain({ client });
  const show = page.handlers['plugin:window|show'];
  page.set('plugin:window|show', (args) => {
    if (failures-- > 0) throw 'la ventana no responde';
    return show(args);
  });
  await firstTickDone(page);
  await nextTick(page);
  await page.until(() => page.windows.overlay.visible);
  // The rig's panel has no live game: the loading screen logs its own failure.
  const log = (await entries(page)).reverse().filter((e) => !e.startsWith('Panel') && !e.startsWith('Pantalla de carga'));
  assert.deepEqual(log, [
    'Conectado como Ana#LAN',
    'Fase: — → InProgress',
    'Cliente: la ventana no responde',
    'Conectado como Ana#LAN',
    'Fase: — → InProgress',
  ]);
  assert.equal(await page.text('#overlay-toggle'), 'Ocultar overlay');
});

test('host hotkey events: the tray toggles the overlay, compact flips and saves, quit ends the program', async () => {
  const page = await openMain();
  await firstTickDone(page);
  await page.emit('hotkey', 'tray:overlay');
  await page.until(() => page.windows.overlay.visible);
  await page.emit('hotkey', 'tray:overlay');
  await page.until(() => !page.windows.overlay.visible);
  assert.equal(await page.text('#overlay-toggle'), 'Mostrar overlay');

  // The first run's start-at-login choice was saved (and sent) already.
  const emits = () => page.callsOf('plugin:event|emit_to', (a) => a.target === 'overlay' && a.event === 'settings').length;
  const before = emits();
  await page.emit('hotkey', 'overlay:compact');
  await page.until(async () => emits() === before + 1);
  assert.equal(await page.page.$eval('#opt-compact', (e) => e.checked), true);
  assert.equal(JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings'))).overlayCompact, true);

  await page.emit('hotkey', 'camp:ownBlue');
  await page.emit('hotkey', 'tray:quit');
  await page.waitForCall('quit_app');
  assert.equal(emits(), before + 1);
});

test('the desktop: without X11 the overlay section says why; without a tray «Salir» shows, logged once', async () => {
  const NO_X11 = 'Overlay desactivado: el overlay sobre el juego y los atajos globales necesitan X11, y esta sesión de Wayland no tiene Xwayland.';
  const NO_TRAY = 'Este escritorio no tiene bandeja del sistema: al cerrar la ventana, Tarvo se minimiza. Para salir, usa «Salir» en Ajustes.';
  const page = await openMain({ host: { desktop_state: () => ({ x11: false, hotkeys: false, tray: false }) } });
  await firstTickDone(page);
  const view = () =>
    page.page.evaluate(() => ({
      note: document.getElementById('overlay-off').hidden ? null : document.getElementById('overlay-off').textContent,
      toggle: document.getElementById('overlay-toggle').disabled,
      demo: document.getElementById('overlay-demo').disabled,
      quit: !document.getElementById('quit').hidden,
    }));
  const count = async (text) => (await entries(page)).filter((line) => line === text).length;
  assert.deepEqual(await view(), { note: NO_X11, toggle: true, demo: true, quit: true });
  assert.equal(await count(NO_X11), 1);
  assert.equal(await count(NO_TRAY), 1);
  // No shortcut is asked for where none can be had.
  assert.equal(page.callsOf('set_hotkeys').length, 0);

  // A tray host that comes, and goes again: the page's «Salir» follows it, logged once.
  await page.emit('desktop', { x11: false, hotkeys: false, tray: true });
  await page.until(async () => !(await view()).quit);
  await page.emit('desktop', { x11: false, hotkeys: false, tray: false });
  await page.until(async () => (await view()).quit);
  assert.equal(await count(NO_TRAY), 1);
  assert.equal(await count(NO_X11), 1);
  // Where the log sends the player: Ajustes, then «Salir».
  await page.page.click('details:has(#quit) > summary');
  await page.page.click('#quit');
  await page.waitForCall('quit_app');

  // Until the tray has reported, a tray is taken to come: no «Salir» then,
  // nor where the host cannot tell.
  for (const answer of [() => ({ x11: true, hotkeys: true, tray: null }), () => ({ x11: true, hotkeys: true }), () => { throw 'unknown command'; }]) {
    const waiting = await openMain({ host: { desktop_state: answer } });
    await firstTickDone(waiting);
    assert.equal(await waiting.page.evaluate(() => document.getElementById('quit').hidden), true, String(answer));
    await waiting.emit('desktop', { tray: false });
    await waiting.until(() => waiting.page.evaluate(() => !document.getElementById('quit').hidden));
  }
});


test('the desktop: a Wayland the user chose by GDK_BACKEND is named as the overlay\'s reason, not a missing Xwayland', async () => {
  const CHOSEN = 'Overlay desactivado: el overlay sobre el juego necesita X11, y GDK_BACKEND abrió Tarvo en Wayland.';
  for (const [backend, text] of [
    ['wayland', CHOSEN],
    [null, 'Overlay desactivado: el overlay sobre el juego y los atajos globales necesitan X11, y esta sesión de Wayland no tiene Xwayland.'],
  ]) {
    const page = await openMain({ host: { desktop_state: () => ({ x11: false, hotkeys: false, tray: true, backend }) } });
    await firstTickDone(page);
    const note = await page.page.evaluate(() => document.getElementById('overlay-off').textContent);
    assert.equal(note, text, String(backend));
    assert.equal((await entries(page)).filter((line) => line === text).length, 1, String(backend));
    await rig.close(page);
  }
});
test('the desktop: the overlay cut away for want of a compositing manager is said while it lasts, its buttons usable', async () => {
  const CUT_AWAY = 'Overlay oculto: sin un gestor de composición, el overlay cubriría el juego de negro; vuelve cuando se inicie uno.';
  const page = await openMain({ host: { desktop_state: () => ({ x11: true, hotkeys: true, tray: true, overlayCutAway: true }) } });
  await firstTickDone(page);
  const view = () =>
    page.page.evaluate(() => ({
      note: document.getElementById('overlay-off').hidden ? null : document.getElementById('overlay-off').textContent,
      toggle: document.getElementById('overlay-toggle').disabled,
      demo: document.getElementById('overlay-demo').disabled,
    }));
  const count = async () => (await entries(page)).filter((line) => line === CUT_AWAY).length;
  assert.deepEqual(await view(), { note: CUT_AWAY, toggle: false, demo: false });
  assert.equal(await count(), 1);
  // Another change of the desktop while it lasts logs nothing more.
  await page.emit('desktop', { x11: true, hotkeys: true, tray: false, overlayCutAway: true });
  await page.until(() => page.page.evaluate(() => !document.getElementById('quit').hidden));
  assert.equal(await count(), 1);
  // A compositing manager starts: the note goes; one stops again: it is back.
  await page.emit('desktop', { x11: true, hotkeys: true, tray: true, overlayCutAway: false });
  await page.until(async () => (await view()).note === null);
  assert.deepEqual(await view(), { note: null, toggle: false, demo: false });
  await page.emit('desktop', { x11: true, hotkeys: true, tray: true, overlayCutAway: true });
  await page.until(async () => (await view()).note === CUT_AWAY);
  assert.equal(await count(), 2);
});

test('settings controls show the stored record and save each change, telling the overlay', async () => {
  const page = await openMain({
    storage: { settings: { autoAccept: true, openLive: false, overlayCompact: 1, opacity: 0.6, alertSeconds: 45, show: { camps: false }, importMode: 2, baseMode: 2 } },
  });
  await firstTickDone(page);
  const read = () =>
    page.page.evaluate(() => ({
      checks: ['opt-import', 'opt-accept', 'opt-live', 'opt-overlay', 'opt-sound', 'opt-compact', 'opt-itemset', 'opt-loading'].map(
        (id) => document.getElementById(id).checked,
      ),
      values: ['opacity', 'scale', 'alert', 'base'].map((id) => document.getElementById(id).value),
      sections: [...document.querySelectorAll('#sections label')].map((l) => [l.className, l.textContent.trim(), l.firstChild.checked]),
    }));
  const shown = await read();
  assert.deepEqual(shown.checks, [false, true, false, true, true, true, true, true]);
  assert.deepEqual(shown.values, ['0.6', '1', '45', 'https://tarvo.oskvarin.com']);
  assert.deepEqual(shown.sections.map((s) => s[2]), [true, true, true, false, true]);
  assert.deepEqual(shown.sections[3].slice(0, 2), ['check small', 'Tus campamentos de jungla y cangrejos']);

  const stored = async () => JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings')));
  const emits = () => page.callsOf('plugin:event|emit_to', (a) => a.target === 'overlay' && a.event === 'settings').length;
  await page.page.click('text=Ajustes');
  await page.page.check('#opt-import');
  await page.page.click('text=Apariencia y avisos del overlay');
  await page.page.locator('#sections input').nth(3).check();
  await page.page.fill('#alert', '60');
  await page.page.fill('#alert', '');
  await page.page.locator('#opacity').fill('0.9');
  const saved = await stored();
  assert.equal(saved.autoImport, true);
  assert.equal(saved.show.camps, true);
  assert.equal(saved.alertSeconds, 0, 'an emptied number field reads as 0');
  assert.equal(saved.opacity, 0.9);
  assert.ok(emits() >= 4, `settings sent ${emits()} times`);
});

test('the panel base: emptied restores the hosted panel and reloads the static data', async () => {
  const page = await openMain({ storage: { settings: { base: 'http://127.0.0.1:9', baseMode: 2 } } });
  await firstTickDone(page);
  await page.page.click('text=Ajustes');
  await page.page.click('text=Avanzado');
  const before = page.callsOf('panel', (a) => a.path === '/api/static').length;
  await page.page.fill('#base', '   ');
  await page.page.dispatchEvent('#base', 'change');
  await page.until(async () => (await entries(page)).filter((e) => e === 'Panel conectado').length === 2);
  const calls = page.callsOf('panel', (a) => a.path === '/api/static');
  assert.equal(calls.length, before + 1);
  assert.equal(calls.at(-1).args.base, 'https://tarvo.oskvarin.com');
  assert.equal(JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings'))).base, 'https://tarvo.oskvarin.com');
});

test('a base change while the static data is on its way keeps only the new server\'s data', async () => {
  const page = await openMain({
    storage: { settings: { base: 'http://127.0.0.1:1', baseMode: 2 } },
    host: {
      panel: (args) => ({ ...STATIC, champions: args.base === 'http://127.0.0.1:1' ? { Old: { key: '1', name: 'Viejo' } } : { New: { key: '2', name: 'Nuevo' } } }),
    },
  });
  const held = page.hold('panel', (a) => a.path === '/api/static');
  await held.arrived;
  await page.page.evaluate(() => {
    const input = document.getElementById('base');
    input.value = 'http://127.0.0.1:2';
    input.dispatchEvent(new Event('change'));
  });
  await page.until(async () => (await page.page.$$eval('#champions option', (os) => os.map((o) => o.value))).join() === 'Nuevo');
  held.pass();
  await page.until(async () => (await entries(page)).filter((e) => e === 'Panel conectado').length === 2);
  assert.deepEqual(await page.page.$$eval('#champions option', (os) => os.map((o) => o.value)), ['Nuevo']);
  assert.ok(page.callsOf('panel', (a) => a.path === '/api/static').slice(1).every((c) => c.args.base === 'http://127.0.0.1:2'));
});

test('the log keeps the newest 60 entries, newest first', async () => {
  const client = leagueClient();
  const page = await openMain({ client });
  await firstTickDone(page);
  for (let i = 0; i < 64; i++) {
    client.phase = i % 2 ? 'Lobby' : 'Matchmaking';
    await nextTick(page);
  }
  await page.until(async () => (await entries(page))[0] === 'Fase: Matchmaking → Lobby');
  const log = await entries(page);
  assert.equal(log.length, 60);
  assert.equal(log[0], 'Fase: Matchmaking → Lobby');
  assert.equal(log[1], 'Fase: Lobby → Matchmaking');
  assert.match(await page.page.$eval('#log li', (li) => li.textContent), /^\S.* · Fase: /);
});

// A view drawn without names (the panel's static data down) asks for them
// again 10 s after each failure, and only while some view still lacks them:
// the summary of the last game is such a view, and closing it leaves none.
test('static data after an outage: asked for again every 10 s while a view lacks names, never once none does', async () => {
  const cases = [
    { name: 'the panel back before the first retry', failures: 0, close: false },
    { name: 'the panel back after two more failures', failures: 2, close: false },
    { name: 'the summary closed before the first retry', failures: 0, close: true },
  ];
  for (const c of cases) {
    let down = true;
    let failures = 0;
    const page = await openMain({
      // Pictures from the rig's image origin, so that every one loads.
      storage: { settings: { base: rig.assets.origin, baseMode: 2 } },
      host: {
        panel: panelRoutes({
          '/api/static': () => {
            if (down) {
              failures += 1;
              throw '503: "caído"';
            }
            return STATIC;
          },
          '/api/profile': { puuid: 'p-me' },
          '/api/postgame': { matchId: 'LA1_7', championId: 103, win: true, me: {}, global: {}, tips: [] },
          '/api/matches': [],
        }),
      },
    });
    await firstTickDone(page);
    const statics = () => page.callsOf('panel', (a) => a.path === '/api/static').length;
    const name = () => page.text('#postgame-body .champ-name');
    await page.page.click('#postgame-last');
    await page.until(async () => (await name()) === 'Campeón desconocido Victoria', { what: `${c.name}: the summary without names` });
    await page.idle();
    // The summary's own request has failed: from here on the clock decides.
    let asked = statics();
    assert.equal(failures, asked, c.name);
    if (c.close) {
      await page.page.click('#postgame-close');
      await page.idle();
    }
    for (let retry = 0; retry < c.failures; retry++) {
      await page.clock.runFor(10000);
      await page.idle();
      assert.equal(statics(), asked + 1, `${c.name}: retry ${retry + 1} at 10 s`);
      asked += 1;
    }
    down = false;
    await page.clock.runFor(9999);
    await page.idle();
    assert.equal(statics(), asked, `${c.name}: nothing before 10 s`);
    await page.clock.runFor(1);
    await page.idle();
    if (c.close) {
      assert.equal(statics(), asked, `${c.name}: no view left to name`);
    } else {
      assert.equal(statics(), asked + 1, `${c.name}: asked again at 10 s`);
      assert.equal(await name(), 'Ahri Victoria', `${c.name}: drawn again with names`);
      asked += 1;
    }
    // Named, or with nothing to name: the panel is not asked again.
    await page.clock.runFor(120000);
    await page.idle();
    assert.equal(statics(), asked, `${c.name}: no request once no view lacks names`);
    assert.deepEqual(page.page.rigErrors, [], c.name);
    await rig.close(page);
  }
});
