// Silent updates and start at login on the page rig: the updater's check,
// download and install as the host sees them, the restart mode written
// before each install, the moments that allow one (a hidden window, the
// first 90 seconds untouched, the tray's quit, the header button), the
// 6-hour check, failures, and the start-at-login entry following its switch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, nextTick, usePageRig } from './support/pages.js';
import { enter, leagueClient, openMain } from './support/games.js';

const rig = usePageRig();

const CHECK = 'plugin:updater|check';
const DOWNLOAD = 'plugin:updater|download';
const INSTALL = 'plugin:updater|install';
const RESTART = 'plugin:process|restart';
const CLOSE = 'plugin:resources|close';

// The updater's side of the host: what it offers, and how install goes.
function updater(offered = '1.5.0') {
  const u = { offered, rid: 0, checkError: null, downloadError: null, installError: null, markError: null, marks: [] };
  // What the host says of the offered version: held back after a failed
  // install (with the installer's reason at the first start after it), or
  // one that the system's package manager installs.
  u.held = null;
  u.failedReason = null;
  u.systemInstall = false;
  u.host = {
    [CHECK]: () => {
      if (u.checkError) throw u.checkError;
      if (!u.offered) return null;
      const held = u.held === u.offered;
      return {
        rid: ++u.rid,
        version: u.offered,
        currentVersion: '1.4.0',
        date: null,
        body: '',
        held,
        failedReason: held ? u.failedReason : null,
        systemInstall: u.systemInstall,
      };
    },
    [DOWNLOAD]: () => {
      if (u.downloadError) throw u.downloadError;
      return null;
    },
    [INSTALL]: () => {
      if (u.installError) throw u.installError;
      return null;
    },
    [RESTART]: () => null,
    [CLOSE]: () => null,
    mark_restart: (a) => {
      if (u.markError) throw u.markError;
      u.marks.push(a.mode);
      return null;
    },
  };
  return u;
}

async function openWith(u, options = {}) {
  const page = await openMain(rig, { ...options, host: { ...u.host, ...(options.host || {}) } });
  page.updater = u;
  return page;
}

// The host calls of an install, in order.
const installSteps = (page) =>
  page.calls
    .filter((c) => [INSTALL, RESTART, 'mark_restart', 'quit_app'].includes(c.cmd))
    .map((c) => (c.cmd === 'mark_restart' ? `mark ${c.args.mode}` : c.cmd === INSTALL ? `install ${c.args.rid}` : c.cmd));

const button = (page) =>
  page.page.evaluate(() => {
    const b = document.getElementById('update');
    return { hidden: b.hidden, disabled: b.disabled, text: document.getElementById('update-text').textContent, title: b.title };
  });

// A press in the window: from now on it counts as used.
const touch = (page) => page.page.click('#status');

test('an update found in champion select waits for the end of the game, then installs with the window in the tray', async () => {
  const u = updater();
  const page = await openWith(u, { client: leagueClient({ phase: 'ChampSelect' }) });
  await firstTickDone(page);
  await page.until(() => page.callsOf(DOWNLOAD).length === 1);
  await page.idle();
  assert.deepEqual(page.callsOf(DOWNLOAD).map((c) => c.args.rid), [1]);
  assert.deepEqual(await button(page), {
    hidden: false,
    disabled: true,
    text: 'Actualización lista',
    title: 'Versión 1.5.0: se instala sola al terminar la partida',
  });
  const log = (await page.logTexts()).reverse();
  assert.deepEqual(log.filter((e) => e.includes('1.5.0')), ['Descargando la versión 1.5.0…', 'Versión 1.5.0 descargada']);
  for (const next of ['GameStart', 'InProgress']) await enter(page, next);
  assert.deepEqual(installSteps(page), []);
  // The header button does nothing while busy.
  await page.page.click('#update', { force: true });
  await page.idle();
  assert.deepEqual(installSteps(page), []);

  await enter(page, 'WaitingForStats');
  assert.deepEqual(installSteps(page), ['mark hidden', 'install 1', RESTART]);
  assert.deepEqual(await button(page), {
    hidden: false,
    disabled: true,
    text: 'Actualizando…',
    title: 'Versión 1.5.0: se instala sola al cerrar Tarvo. Clic para instalarla ya.',
  });
  assert.equal(page.callsOf('live').length, 1, 'the game was asked for before installing');
  assert.deepEqual(page.page.rigErrors, []);
});

test('no phase of champion select or a game installs an update, not even with the window in the tray; the Lobby does', async () => {
  for (const phase of ['ReadyCheck', 'ChampSelect', 'InProgress', 'GameStart', 'Reconnect']) {
    const u = updater();
    const page = await openWith(u, { windows: { main: { visible: false } }, client: leagueClient({ phase }) });
    await firstTickDone(page);
    await page.until(() => page.callsOf(DOWNLOAD).length === 1);
    await page.idle();
    // A later tick in the same phase changes nothing.
    await nextTick(page);
    assert.deepEqual(installSteps(page), [], phase);
    const shown = await button(page);
    assert.deepEqual([shown.hidden, shown.disabled], [false, true], phase);

    await enter(page, 'Lobby');
    assert.deepEqual(installSteps(page), ['mark hidden', 'install 1', RESTART], phase);
    await rig.close(page);
  }
});

test('the moment of an install: hidden window, the first 90 s untouched, never a used or later shown window', async () => {
  const cases = [
    { name: 'hidden in the tray', visible: false, before: null, steps: ['mark hidden', 'install 1', RESTART] },
    { name: 'shown, untouched, just started', visible: true, before: null, steps: ['mark visible', 'install 1', RESTART] },
    { name: 'shown and used', visible: true, before: touch, steps: [] },
    { name: 'shown, untouched, after 90 s', visible: true, before: (page) => page.clock.runFor(90000), steps: [] },
  ];
  for (const c of cases) {
    const u = updater(null);
    const page = await openWith(u, { windows: { main: { visible: c.visible } } });
    await firstTickDone(page);
    if (c.before) await c.before(page);
    u.offered = '1.5.0';
    // The tray's check: a manual one that does not touch the window.
    await page.emit('hotkey', 'tray:update');
    await page.until(() => page.callsOf(DOWNLOAD).length === 1);
    await page.idle();
    assert.deepEqual(installSteps(page), c.steps, c.name);
    await rig.close(page);
  }
});

test('a pending update installs once the used window goes to the tray, and the 6-hour check finds new ones', async () => {
  const u = updater(null);
  const page = await openWith(u, { windows: { main: { visible: true } } });
  await firstTickDone(page);
  assert.equal(page.callsOf(CHECK).length, 1, 'one check after the first tick');
  await touch(page);
  u.offered = '1.5.0';
  await page.clock.runFor(6 * 60 * 60 * 1000 - 5000);
  await page.idle();
  assert.equal(page.callsOf(CHECK).length, 1);
  await page.clock.runFor(5000);
  await page.until(() => page.callsOf(DOWNLOAD).length === 1);
  await page.idle();
  assert.equal(page.callsOf(CHECK).length, 2);
  assert.deepEqual(installSteps(page), []);
  assert.equal((await button(page)).disabled, false);

  // Hidden to the tray: the next phase change installs it.
  page.windows.main.visible = false;
  await enter(page, 'Matchmaking');
  assert.deepEqual(installSteps(page), ['mark hidden', 'install 1', RESTART]);
});

test('the header button and the tray\'s quit install at once; a running game stops both', async () => {
  for (const [name, trigger, gameRunning, steps] of [
    ['header button', (page) => page.page.click('#update'), false, ['mark visible', 'install 1', RESTART]],
    ['tray quit', (page) => page.emit('hotkey', 'tray:quit'), false, ['mark quit', 'install 1', RESTART]],
    ['header button during a game', (page) => page.page.click('#update'), true, []],
    ['tray quit during a game', (page) => page.emit('hotkey', 'tray:quit'), true, ['quit_app']],
  ]) {
    const u = updater(null);
    // The League client is closed; only the game's own interface tells.
    const host = gameRunning ? { live: () => ({ gameData: { gameTime: 300 } }) } : {};
    const page = await openWith(u, { windows: { main: { visible: true } }, client: leagueClient({ open: false }), host });
    await firstTickDone(page);
    await touch(page);
    u.offered = '1.5.0';
    await page.emit('hotkey', 'tray:update');
    await page.until(() => page.callsOf(DOWNLOAD).length === 1);
    await page.idle();
    assert.deepEqual(installSteps(page), [], `${name}: nothing before`);
    await trigger(page);
    await page.until(() => page.callsOf('live').length >= 1);
    await page.idle();
    assert.deepEqual(installSteps(page), steps, name);
    await rig.close(page);
  }
});

test('a failed install is logged, leaves the next start an ordinary one and the update pending', async () => {
  for (const [name, fail, steps] of [
    ['install fails', (u) => (u.installError = 'os error 13: Permiso denegado'), ['mark hidden', 'install 1', 'mark visible']],
    ['restart mode cannot be written', (u) => (u.markError = 'Sin carpeta de datos'), ['mark hidden']],
  ]) {
    const u = updater();
    fail(u);
    const page = await openWith(u);
    await firstTickDone(page);
    await page.until(() => page.callsOf(DOWNLOAD).length === 1);
    await page.idle();
    assert.deepEqual(installSteps(page), steps, name);
    assert.equal(page.callsOf(RESTART).length, 0, `${name}: no relaunch`);
    const error = u.installError || u.markError;
    assert.deepEqual((await page.logTexts()).filter((e) => e.startsWith('No se pudo')), [`No se pudo instalar: ${error}`], name);
    assert.deepEqual(await button(page), {
      hidden: false,
      disabled: false,
      text: 'Actualización lista',
      title: 'Versión 1.5.0: se instala sola al cerrar Tarvo. Clic para instalarla ya.',
    });
    // The next safe moment tries again.
    u.installError = null;
    u.markError = null;
    await enter(page, 'Matchmaking');
    assert.deepEqual(installSteps(page).slice(-3), ['mark hidden', 'install 1', RESTART], name);
    await rig.close(page);
  }
});

test('a newer version found while an install runs replaces it; when that install fails, the host frees the old one', async () => {
  const u = updater(null);
  let failInstall;
  const installFails = new Promise((resolve) => (failInstall = resolve));
  const page = await openWith(u, {
    windows: { main: { visible: true } },
    host: {
      [INSTALL]: async () => {
        await installFails;
        throw 'could not start the installer: Exec format error';
      },
    },
  });
  await firstTickDone(page);
  await touch(page);
  u.offered = '1.5.0';
  await page.emit('hotkey', 'tray:update');
  await page.until(() => page.callsOf(DOWNLOAD).length === 1);
  await page.idle();
  await page.page.click('#update');
  await page.until(() => page.callsOf(INSTALL).length === 1);
  u.offered = '1.6.0';
  await page.emit('hotkey', 'tray:update');
  // The install still runs, so the page does not settle: wait for the log.
  await page.until(async () => (await page.logTexts()).includes('Versión 1.6.0 descargada'));
  assert.deepEqual(page.callsOf(CLOSE), [], 'the download being installed stays');
  failInstall();
  await page.until(() => page.callsOf(CLOSE).length === 1);
  await page.idle();
  assert.deepEqual(page.callsOf(CLOSE).map((c) => c.args.rid), [1]);
  assert.equal((await button(page)).title, 'Versión 1.6.0: se instala sola al cerrar Tarvo. Clic para instalarla ya.');
  await rig.close(page);
});

test('one download of a version at a time: the checks that find it while it downloads wait for it', async () => {
  const u = updater(null);
  let finish;
  const finished = new Promise((resolve) => (finish = resolve));
  const page = await openWith(u, { windows: { main: { visible: true } }, host: { [DOWNLOAD]: () => finished } });
  await firstTickDone(page);
  await touch(page);
  u.offered = '1.5.0';
  await page.emit('hotkey', 'tray:update');
  await page.until(() => page.callsOf(DOWNLOAD).length === 1);
  // The tray again, the settings' button and the 6-hour timer, all while
  // 1.5.0 downloads.
  await page.emit('hotkey', 'tray:update');
  await page.page.click('text=Ajustes');
  await page.page.click('#update-check');
  await page.clock.runFor(6 * 60 * 60 * 1000);
  await page.until(() => page.callsOf(CHECK).length === 5);
  assert.deepEqual(page.callsOf(DOWNLOAD).map((c) => c.args.rid), [1]);
  // Each later check frees its own copy at once.
  await page.until(() => page.callsOf(CLOSE).length === 3);
  assert.deepEqual(page.callsOf(CLOSE).map((c) => c.args.rid), [2, 3, 4]);

  finish(null);
  await page.until(async () => (await page.logTexts()).includes('Versión 1.5.0 descargada'));
  await page.idle();
  const log = (await page.logTexts()).reverse();
  assert.deepEqual(log.filter((e) => e.includes('1.5.0')), ['Descargando la versión 1.5.0…', 'Versión 1.5.0 descargada']);
  assert.equal((await button(page)).title, 'Versión 1.5.0: se instala sola al cerrar Tarvo. Clic para instalarla ya.');
  // A later version is a download of its own, once 1.5.0 is done.
  u.offered = '1.6.0';
  await page.page.click('#update-check');
  await page.until(() => page.callsOf(DOWNLOAD).length === 2);
  assert.deepEqual(page.callsOf(DOWNLOAD).map((c) => c.args.rid), [1, 5]);
  await page.page.click('#update');
  await page.idle();
  assert.deepEqual(installSteps(page), ['mark visible', 'install 5', RESTART]);
  await rig.close(page);
});

// The update entries of the log, oldest first.
const updateEntries = async (page) =>
  (await page.logTexts()).filter((e) => !/^(Fase|Conectado|Panel|Cliente)/.test(e)).reverse();

test('checks: what a manual one logs, an automatic failure told once, and a newer version replacing the pending one', async () => {
  const u = updater(null);
  const failure = 'No se pudo consultar el servidor de actualizaciones (could not fetch https://descargas.example/tarvo/app/latest.json)';
  u.checkError = failure;
  const page = await openWith(u, { windows: { main: { visible: true } } });
  await firstTickDone(page);
  await touch(page);
  assert.deepEqual(await updateEntries(page), [`Actualizaciones: ${failure}`], 'an automatic failure is told');
  // The 6-hour checks that fail again add nothing.
  for (let i = 0; i < 2; ++i) {
    await page.clock.runFor(6 * 60 * 60 * 1000);
    await page.idle();
  }
  assert.equal(page.callsOf(CHECK).length, 3);
  assert.deepEqual(await updateEntries(page), [`Actualizaciones: ${failure}`]);

  await page.page.click('text=Ajustes');
  await page.page.click('#update-check');
  await page.idle();
  u.checkError = null;
  await page.page.click('#update-check');
  await page.idle();
  assert.deepEqual((await page.logTexts()).slice(0, 2).reverse(), [
    `Actualizaciones: ${failure}`,
    'Ya tienes la última versión',
  ]);

  u.offered = '1.5.0';
  await page.page.click('#update-check');
  await page.idle();
  await page.page.click('#update-check');
  await page.idle();
  assert.deepEqual(page.callsOf(DOWNLOAD).map((c) => c.args.rid), [1], 'the same version is not downloaded again');
  u.offered = '1.6.0';
  await page.page.click('#update-check');
  await page.idle();
  assert.deepEqual(page.callsOf(DOWNLOAD).map((c) => c.args.rid), [1, 3]);
  // The host frees what the page no longer keeps: the second check's copy
  // of 1.5.0, then the replaced download.
  assert.deepEqual(page.callsOf(CLOSE).map((c) => c.args.rid), [2, 1]);
  assert.equal((await button(page)).title, 'Versión 1.6.0: se instala sola al cerrar Tarvo. Clic para instalarla ya.');
  assert.deepEqual(installSteps(page), []);
  await page.page.click('#update');
  await page.idle();
  assert.deepEqual(installSteps(page), ['mark visible', 'install 3', RESTART]);
});

test('an automatic download that fails is told once, after its "Descargando", and the retries keep quiet until one goes through', async () => {
  const u = updater('1.5.0');
  const cut = 'No se pudo descargar la versión 1.5.0 (could not fetch https://descargas.example/tarvo-installer: transfer closed with 361886 bytes remaining to read)';
  u.downloadError = cut;
  const page = await openWith(u, { windows: { main: { visible: true } } });
  await firstTickDone(page);
  await touch(page);
  await page.until(() => page.callsOf(DOWNLOAD).length === 1);
  await page.idle();
  const told = ['Descargando la versión 1.5.0…', `Actualizaciones: ${cut}`];
  assert.deepEqual(await updateEntries(page), told);
  assert.equal((await button(page)).hidden, true);
  await page.clock.runFor(6 * 60 * 60 * 1000);
  await page.until(() => page.callsOf(DOWNLOAD).length === 2);
  await page.idle();
  assert.deepEqual(await updateEntries(page), told, 'a retry that fails the same way adds nothing');
  u.downloadError = null;
  await page.clock.runFor(6 * 60 * 60 * 1000);
  await page.until(() => page.callsOf(DOWNLOAD).length === 3);
  await page.idle();
  assert.deepEqual(await updateEntries(page), [...told, 'Versión 1.5.0 descargada']);
  assert.equal((await button(page)).hidden, false);
  await rig.close(page);
});

test('a version whose install failed is told once and not downloaded by itself; the player\'s check installs it, and a newer one installs by itself', async () => {
  const told = 'No se pudo instalar la versión 1.5.0: el instalador está dañado. «Buscar actualizaciones» la intenta de nuevo.';
  for (const [name, after, steps] of [
    ['the player checks', (page) => page.emit('hotkey', 'tray:update'), ['mark hidden', 'install 3', RESTART]],
    [
      'a newer version comes',
      (page) => {
        page.updater.offered = '1.6.0';
        return page.clock.runFor(6 * 60 * 60 * 1000);
      },
      ['mark hidden', 'install 3', RESTART],
    ],
  ]) {
    const u = updater('1.5.0');
    u.held = '1.5.0';
    u.failedReason = 'el instalador está dañado';
    // In the tray, where any downloaded update installs at once.
    const page = await openWith(u, { windows: { main: { visible: false } } });
    await firstTickDone(page);
    await page.idle();
    assert.deepEqual(await updateEntries(page), [told], name);
    // The 6-hour check finds it again: no download, nothing told again.
    await page.clock.runFor(6 * 60 * 60 * 1000);
    await page.idle();
    assert.equal(page.callsOf(CHECK).length, 2, name);
    assert.deepEqual(page.callsOf(DOWNLOAD), [], name);
    assert.deepEqual(page.callsOf(CLOSE).map((c) => c.args.rid), [1, 2], `${name}: each offer freed`);
    assert.deepEqual(await updateEntries(page), [told], name);
    assert.equal((await button(page)).hidden, true, name);
    assert.deepEqual(installSteps(page), [], name);

    await after(page);
    await page.until(() => page.callsOf(DOWNLOAD).length === 1);
    await page.idle();
    assert.deepEqual(page.callsOf(DOWNLOAD).map((c) => c.args.rid), [3], name);
    assert.deepEqual(installSteps(page), steps, name);
    await rig.close(page);
  }

  // A held version without a failure at the last run's end (its download
  // was refused, or the failure was told at an earlier start): nothing told.
  const u = updater('1.5.0');
  u.held = '1.5.0';
  const page = await openWith(u, { windows: { main: { visible: false } } });
  await firstTickDone(page);
  await page.idle();
  assert.deepEqual(await updateEntries(page), []);
  assert.deepEqual(page.callsOf(DOWNLOAD), []);
  await rig.close(page);
});

test('a copy that the system\'s package manager updates downloads nothing and says so, once per version unless asked', async () => {
  const u = updater('1.5.0');
  u.systemInstall = true;
  const page = await openWith(u, { windows: { main: { visible: false } } });
  await firstTickDone(page);
  await page.idle();
  const told = 'Hay una versión nueva, la 1.5.0: actualiza Tarvo con el gestor de paquetes del sistema';
  assert.deepEqual(await updateEntries(page), [told]);
  await page.clock.runFor(6 * 60 * 60 * 1000);
  await page.idle();
  assert.deepEqual(await updateEntries(page), [told]);
  await page.emit('hotkey', 'tray:update');
  await page.idle();
  assert.deepEqual(await updateEntries(page), [told, told], 'a check of the player\'s is answered');
  assert.equal(page.callsOf(CHECK).length, 3);
  assert.deepEqual(page.callsOf(DOWNLOAD), []);
  assert.deepEqual(installSteps(page), []);
  assert.equal((await button(page)).hidden, true);
  await rig.close(page);
});

test('start at login: on at the first run, then following its switch', async () => {
  let page = await rig.open('index.html');
  await page.until(() => page.callsOf('plugin:autostart|enable').length === 1);
  await page.idle();
  const stored = async () => JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings')));
  assert.equal((await stored()).autostart, true);
  assert.equal(page.state.autostart, true);
  assert.equal(await page.page.$eval('#opt-autostart', (e) => e.checked), true);

  await page.page.click('text=Ajustes');
  await page.page.uncheck('#opt-autostart');
  await page.until(() => page.callsOf('plugin:autostart|disable').length === 1);
  assert.equal((await stored()).autostart, false);
  assert.equal(page.state.autostart, false);
  await rig.close(page);

  // A later start with the entry off keeps it off.
  page = await rig.open('index.html', { storage: { settings: { autostart: false } } });
  await page.until(() => page.callsOf('plugin:autostart|is_enabled').length === 1);
  await page.idle();
  assert.equal(page.callsOf('plugin:autostart|enable').length + page.callsOf('plugin:autostart|disable').length, 0);
  assert.equal(await page.page.$eval('#opt-autostart', (e) => e.checked), false);
  await rig.close(page);

  // A facility that fails is logged; the switch still shows the setting.
  page = await rig.open('index.html', {
    host: {
      'plugin:autostart|is_enabled': () => {
        throw 'no se pudo leer la entrada';
      },
    },
  });
  await page.until(async () => (await page.logTexts()).includes('Arranque con Windows: no se pudo leer la entrada'));
  assert.equal(await page.page.$eval('#opt-autostart', (e) => e.checked), true);
});
