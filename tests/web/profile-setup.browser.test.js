// The main window's profile tab and first-run steps on the page rig: tab
// switching with the window's size at scale factors 1 and 2, the panel's
// pages in the frame (read from the frame page itself, which shows its own
// address), and the first-run checks against a League client with a
// region and game settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstTickDone, nextTick, usePageRig } from './support/pages.js';
import { GAME_SETTINGS, leagueClient, tierPanel } from './support/first-run.js';

const rig = usePageRig();

async function openMain({ client = leagueClient(), settings = {}, windows, host = {} } = {}) {
  const page = await rig.open('index.html', {
    clock: true,
    windows,
    storage: { settings: { base: rig.assets.origin, baseMode: 2, importMode: 2, ...settings } },
    host: { lcu: client.handler, panel: tierPanel().handler, ...host },
  });
  page.client = client;
  await firstTickDone(page);
  return page;
}

const frameSrc = (page) => page.page.$eval('#profile-frame', (f) => f.getAttribute('src'));

// The address the frame page reports for itself, once it has loaded.
async function frameAddress(page) {
  const handle = await page.page.$('#profile-frame');
  const frame = await handle.contentFrame();
  if (!frame) return null;
  return frame.$eval('#where', (e) => e.textContent).catch(() => null);
}

async function frameShows(page, expected) {
  let last = null;
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    last = await frameAddress(page);
    if (last === expected) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.equal(last, expected, 'the frame page reports another address');
}

async function clickTab(page, id) {
  await page.page.click(id);
  await page.idle();
}

const tabs = (page) =>
  page.page.evaluate(() => ({
    game: !document.getElementById('tab-game').hidden,
    profile: !document.getElementById('tab-profile').hidden,
    on: ['tab-game-btn', 'tab-profile-btn'].filter((id) => document.getElementById(id).classList.contains('on')),
  }));

const size = (page) => [page.windows.main.width, page.windows.main.height];

test('tabs: the profile tab widens a narrow window and the game tab gives its size back, at scale 1 and 2', async () => {
  const cases = [
    // scale, size before, with the profile tab, back on the game tab
    [1, [460, 760], [1120, 820], [460, 760]],
    [2, [460, 760], [1120, 820], [460, 760]],
    [1, [460, 900], [1120, 900], [460, 900]],
    [2, [460, 900], [1120, 900], [460, 900]],
    [1, [1300, 700], [1300, 700], [1300, 700]],
    [2, [1300, 700], [1300, 700], [1300, 700]],
    [2, [1120, 700], [1120, 700], [1120, 700]],
  ];
  for (const [scaleFactor, [width, height], wide, back] of cases) {
    const name = `scale ${scaleFactor}, ${width}x${height}`;
    const page = await openMain({ client: leagueClient({ open: false }), windows: { main: { scaleFactor, width, height } } });
    assert.deepEqual(await tabs(page), { game: true, profile: false, on: ['tab-game-btn'] }, name);
    await clickTab(page, '#tab-profile-btn');
    assert.deepEqual(await tabs(page), { game: false, profile: true, on: ['tab-profile-btn'] }, name);
    assert.deepEqual(size(page), wide, `${name}: profile`);
    // Shown again while widened: the size to give back stays the first one.
    await clickTab(page, '#tab-profile-btn');
    await clickTab(page, '#tab-game-btn');
    assert.deepEqual(await tabs(page), { game: true, profile: false, on: ['tab-game-btn'] }, name);
    assert.deepEqual(size(page), back, `${name}: game`);
    const resized = page.callsOf('plugin:window|set_size').length;
    assert.equal(resized, width < 1120 ? 2 : 0, `${name}: resizes`);
    await rig.close(page);
  }
});

test('the frame shows the player\'s page for the client\'s platform, and the legal link the privacy page', async () => {
  const base = () => rig.assets.origin;
  const cases = [
    ['LA1', 'Name', 'TAG', '', '#Name%23TAG'],
    [null, 'Name', 'TAG', '/', '#Name%23TAG'],
    ['EUW', 'Name', 'TAG', '/', '#euw1/Name%23TAG'],
    ['LA1', '<b>Ana</b>', 'L/A?N', '', '#%3Cb%3EAna%3C%2Fb%3E%23L%2FA%3FN'],
  ];
  for (const [region, gameName, tagLine, slash, hash] of cases) {
    const name = `${region} ${gameName}#${tagLine}`;
    const client = leagueClient({ region, summoner: { gameName, tagLine, summonerId: 1, accountId: 2 } });
    const page = await openMain({ client, settings: { base: base() + slash } });
    await clickTab(page, '#tab-profile-btn');
    await frameShows(page, `${base()}/${hash}`);
    await clickTab(page, '#tab-game-btn');
    const top = page.page.url();
    await page.page.click('#legal-link');
    await page.idle();
    assert.deepEqual(await tabs(page), { game: false, profile: true, on: ['tab-profile-btn'] }, name);
    await frameShows(page, `${base()}/legal.html`);
    assert.equal(page.page.url(), top, `${name}: the link's own navigation is cancelled`);
    assert.equal(await page.page.$$eval('#setup-steps b', (b) => b.length), 0, `${name}: markup stays text`);
    await rig.close(page);
  }
});

test('the frame keeps the page navigated to; a base change reloads it, also one whose port begins the old one\'s', async () => {
  const page = await openMain();
  const port = rig.assets.port;
  await clickTab(page, '#tab-profile-btn');
  await frameShows(page, `${rig.assets.origin}/#Ana%23LAN`);
  // The user follows a link inside the panel's page.
  const frame = await (await page.page.$('#profile-frame')).contentFrame();
  await frame.evaluate(() => location.assign('/legal.html'));
  await frameShows(page, `${rig.assets.origin}/legal.html`);
  await clickTab(page, '#tab-game-btn');
  await clickTab(page, '#tab-profile-btn');
  await frameShows(page, `${rig.assets.origin}/legal.html`);

  const changeBase = async (value) => {
    await clickTab(page, '#tab-game-btn');
    await page.page.evaluate((text) => {
      const input = document.getElementById('base');
      input.value = text;
      input.dispatchEvent(new Event('change'));
    }, value);
    await page.idle();
    await clickTab(page, '#tab-profile-btn');
  };
  await changeBase(`http://localhost:${port}`);
  await frameShows(page, `http://localhost:${port}/#Ana%23LAN`);
  // A server whose address is the old one's first characters is another.
  const shorter = `http://localhost:${String(port).slice(0, -1)}`;
  await changeBase(shorter);
  assert.equal(await frameSrc(page), `${shorter}/#Ana%23LAN`);
});

test('a base the host would not talk to never reaches the frame; names cannot move it off the base', async () => {
  const port = rig.assets.port;
  for (const base of [
    'https://evil.example',
    `http://127.0.0.1:${port}@evil.example`,
    `http://127.0.0.1:${port}.evil.example`,
    `http://127.0.0.1:${port}/panel`,
    `ftp://127.0.0.1:${port}`,
    'javascript:alert(1)//',
    `http://127.0.0.1:${port}#`,
  ]) {
    const page = await openMain({ settings: { base } });
    await clickTab(page, '#tab-profile-btn');
    assert.equal(await frameSrc(page), null, base);
    await clickTab(page, '#tab-game-btn');
    await page.page.click('#legal-link');
    await page.idle();
    assert.equal(await frameSrc(page), null, `${base}: legal`);
    await rig.close(page);
  }

  // A name with separators in it stays inside the fragment of the base.
  const client = leagueClient({ summoner: { gameName: '//evil.example/x?', tagLine: '@evil.example', summonerId: 1, accountId: 2 } });
  const page = await openMain({ client });
  await clickTab(page, '#tab-profile-btn');
  await frameShows(page, `${rig.assets.origin}/#%2F%2Fevil.example%2Fx%3F%23%40evil.example`);
  // A base changed to one the host refuses leaves no page of the old one.
  await clickTab(page, '#tab-game-btn');
  await page.page.evaluate(() => {
    const input = document.getElementById('base');
    input.value = 'https://evil.example';
    input.dispatchEvent(new Event('change'));
  });
  await page.idle();
  await clickTab(page, '#tab-profile-btn');
  assert.equal(await frameSrc(page), 'about:blank');
});

test('the panel\'s page cannot navigate the window around it, even on a click', async () => {
  const page = await openMain();
  await clickTab(page, '#tab-profile-btn');
  await frameShows(page, `${rig.assets.origin}/#Ana%23LAN`);
  const top = page.page.url();
  const frame = await (await page.page.$('#profile-frame')).contentFrame();
  const target = `${rig.assets.origin}/legal.html`;
  await frame.evaluate((to) => {
    document.body.style.minHeight = '200px';
    document.addEventListener('click', () => {
      try {
        window.top.location.href = to;
      } catch {
        // Refused by the frame's sandbox.
      }
    });
  }, target);
  // A real click, so the frame holds a user activation.
  const box = await (await page.page.$('#profile-frame')).boundingBox();
  await page.page.mouse.click(box.x + 20, box.y + 20);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(page.page.url(), top);
  assert.equal(await page.page.title(), 'Tarvo');
});

test('a game start opens the player\'s page in a widened profile tab; a failing resize changes nothing else', async () => {
  const client = leagueClient({ phase: 'Matchmaking', region: 'EUW' });
  const page = await openMain({ client });
  client.phase = 'InProgress';
  await nextTick(page);
  assert.deepEqual(await tabs(page), { game: false, profile: true, on: ['tab-profile-btn'] });
  await frameShows(page, `${rig.assets.origin}/#euw1/Ana%23LAN`);
  assert.deepEqual(size(page), [1120, 820]);

  const other = await openMain();
  other.set('plugin:window|set_size', () => {
    throw 'la ventana no responde';
  });
  await clickTab(other, '#tab-profile-btn');
  assert.deepEqual(await tabs(other), { game: false, profile: true, on: ['tab-profile-btn'] });
  await frameShows(other, `${rig.assets.origin}/#Ana%23LAN`);
  assert.deepEqual(size(other), [460, 760]);
  await clickTab(other, '#tab-game-btn');
  assert.equal(other.callsOf('plugin:window|set_size').length, 1, 'nothing to give back');
  assert.deepEqual(other.page.rigErrors, []);
});

// The steps as the user sees them: class, mark, text and buttons of each.
const steps = (page) =>
  page.page.evaluate(() => ({
    hidden: document.getElementById('setup').hidden,
    steps: [...document.querySelectorAll('#setup-steps > li')].map((li) => ({
      ok: li.className === 'ok',
      mark: li.firstElementChild.className === 'check-mark' ? li.firstElementChild.textContent : null,
      text: [...li.childNodes].slice(1).filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join(''),
      buttons: [...li.querySelectorAll('button')].map((b) => `${b.className}:${b.textContent}`),
    })),
  }));

const CALIBRATE = { ok: false, mark: '•', text: ' Calibra el minimapa una vez: ', buttons: ['inline:Abrir la calibración'] };

test('first-run check: the client\'s region, its platform, and a note for every region but LAN', async () => {
  const cases = [
    ['LA1', 'la1', null],
    ['LAN', 'la1', null],
    ['EUW', 'euw1', 'Tu cliente es de EUW: perfil y partidas de tu región; builds y tier list, de LAN Esmeralda+'],
    ['PBE', null, 'Región del cliente desconocida (PBE): se usa LAN'],
    [null, null, null],
  ];
  for (const [region, platform, note] of cases) {
    const page = await openMain({ client: leagueClient({ region }) });
    const shown = await steps(page);
    assert.equal(shown.hidden, false, String(region));
    assert.deepEqual(shown.steps[0], {
      ok: true,
      mark: '✓',
      text: region ? ` Cliente conectado como Ana#LAN (${region})` : ' Cliente conectado como Ana#LAN',
      buttons: [],
    });
    const log = await page.logTexts();
    const notes = log.filter((e) => e.startsWith('Tu cliente es de') || e.startsWith('Región del cliente'));
    assert.deepEqual(notes, note ? [note] : [], String(region));
    if (note) assert.equal(await page.page.$eval('#log li', (li) => li.className), 'bad');
    await clickTab(page, '#tab-profile-btn');
    const hash = platform && platform !== 'la1' ? `#${platform}/Ana%23LAN` : '#Ana%23LAN';
    assert.equal(await frameSrc(page), `${rig.assets.origin}/${hash}`, String(region));
    await rig.close(page);
  }
});

test('first-run steps: before the client, and for each window mode the game can be in', async () => {
  const closed = await openMain({ client: leagueClient({ open: false }) });
  assert.deepEqual(await steps(closed), {
    hidden: false,
    steps: [
      { ok: false, mark: '•', text: ' Abre el cliente de LoL', buttons: [] },
      { ok: false, mark: '•', text: ' Modo de ventana del juego: se revisa con el cliente abierto', buttons: [] },
      CALIBRATE,
    ],
  });
  await rig.close(closed);

  const cases = [
    [null, { ok: false, mark: '•', text: ' Modo de ventana del juego: se revisa con el cliente abierto', buttons: [] }],
    [0, { ok: false, mark: '•', text: ' El juego está en pantalla completa: el overlay solo se ve en modo sin bordes', buttons: ['inline:Poner sin bordes'] }],
    [1, { ok: false, mark: '•', text: ' El juego está en ventana: el overlay solo se ve en modo sin bordes', buttons: ['inline:Poner sin bordes'] }],
    [2, { ok: true, mark: '✓', text: ' El juego está en modo sin bordes', buttons: [] }],
    [3, { ok: false, mark: '•', text: ' El juego está en 3: el overlay solo se ve en modo sin bordes', buttons: ['inline:Poner sin bordes'] }],
  ];
  for (const [mode, step] of cases) {
    const gameSettings = mode === null ? null : { General: { WindowMode: mode } };
    const client = leagueClient({ gameSettings, summoner: { gameName: '<b>Ana</b>', tagLine: 'LAN', summonerId: 1, accountId: 2 } });
    const page = await openMain({ client });
    const shown = await steps(page);
    assert.equal(shown.steps[0].text, ' Cliente conectado como <b>Ana</b>#LAN (LA1)', String(mode));
    assert.deepEqual(shown.steps[1], step, String(mode));
    assert.deepEqual(shown.steps[2], CALIBRATE, String(mode));
    await rig.close(page);
  }
});

test('borderless: the client merges the change, saves it, and the steps show the mode read again', async () => {
  const page = await openMain();
  const from = page.calls.length;
  await page.page.click('button:has-text("Poner sin bordes")');
  await page.until(async () => (await steps(page)).steps[1].ok);
  assert.deepEqual(page.client.patches, [{ General: { WindowMode: 2 } }]);
  assert.deepEqual(page.client.gameSettings, { General: { WindowMode: 2, Width: 1920, Height: 1080 }, HUD: { MinimapScale: 1.5 } });
  assert.equal(page.client.saves.length, 1);
  assert.equal(page.client.saves[0].General.WindowMode, 2);
  const order = page.calls.slice(from).filter((c) => c.cmd === 'lcu' && c.args.path !== '/lol-gameflow/v1/gameflow-phase');
  assert.deepEqual(order.map((c) => `${c.args.method} ${c.args.path}`), [
    `PATCH ${GAME_SETTINGS}`,
    'POST /lol-game-settings/v1/save',
    'GET /riotclient/region-locale',
    `GET ${GAME_SETTINGS}`,
  ]);
  assert.equal((await page.logTexts())[0], 'Modo sin bordes guardado: aplica en la siguiente partida');
  assert.equal(await page.page.$eval('#log li', (li) => li.className), 'ok');
  assert.deepEqual((await steps(page)).steps[1], { ok: true, mark: '✓', text: ' El juego está en modo sin bordes', buttons: [] });
});

test('borderless refused: logged with the client\'s text, nothing saved, the steps redrawn; a failed save is ignored', async () => {
  const refused = await openMain({ client: leagueClient({ patchError: '500: "settings locked"' }) });
  const reads = () => refused.callsOf('lcu', (a) => a.method === 'GET' && a.path === GAME_SETTINGS).length;
  const before = reads();
  await refused.page.click('button:has-text("Poner sin bordes")');
  await refused.until(() => reads() > before);
  await refused.idle();
  assert.equal((await refused.logTexts())[0], 'No se pudo cambiar el modo de ventana (cámbialo en Opciones › Vídeo): 500: "settings locked"');
  assert.equal(await refused.page.$eval('#log li', (li) => li.className), 'bad');
  assert.equal(refused.callsOf('lcu', (a) => a.method === 'POST').length, 0);
  assert.equal(refused.client.gameSettings.General.WindowMode, 0);
  assert.equal((await steps(refused)).steps[1].buttons.length, 1);
  await rig.close(refused);

  const unsaved = await openMain({ client: leagueClient({ saveError: '500: "disk full"' }) });
  await unsaved.page.click('button:has-text("Poner sin bordes")');
  await unsaved.until(async () => (await steps(unsaved)).steps[1].ok);
  assert.equal((await unsaved.logTexts())[0], 'Modo sin bordes guardado: aplica en la siguiente partida');
  assert.equal(unsaved.client.saves.length, 0);
});

test('"Listo" hides the steps until the game is found in full-screen or windowed mode', async () => {
  const client = leagueClient({ gameSettings: { General: { WindowMode: 2 } } });
  const page = await openMain({ client });
  await page.page.click('#setup-done');
  assert.equal((await steps(page)).hidden, true);
  assert.equal(JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings'))).onboarded, true);
  assert.ok(page.callsOf('plugin:event|emit_to', (a) => a.event === 'settings').length >= 1);

  // Each new connection checks again.
  const reconnect = async () => {
    client.open = false;
    await nextTick(page);
    client.open = true;
    await nextTick(page);
  };
  await reconnect();
  assert.equal((await steps(page)).hidden, true, 'mode 2');
  client.gameSettings = null;
  await reconnect();
  assert.equal((await steps(page)).hidden, true, 'mode unread');
  client.gameSettings = { General: { WindowMode: 1 } };
  await reconnect();
  const shown = await steps(page);
  assert.equal(shown.hidden, false, 'mode 1');
  assert.equal(shown.steps[1].text, ' El juego está en ventana: el overlay solo se ve en modo sin bordes');
});

test('calibration: the overlay shows with its demo and clickable mode, the step is done and the shortcut named', async () => {
  const cases = [
    [{}, 'Arrastra el cuadro sobre tu minimapa y pulsa Ctrl+Shift+0 al terminar'],
    [{ hotkeys: { 'overlay:interactive': '' } }, 'Arrastra el cuadro sobre tu minimapa y pulsa el atajo «Overlay clicable» al terminar'],
  ];
  for (const [settings, message] of cases) {
    const page = await openMain({ settings });
    const from = page.calls.length;
    await page.page.click('button:has-text("Abrir la calibración")');
    await page.until(async () => (await steps(page)).steps[2].ok);
    assert.equal(page.windows.overlay.visible, true);
    const sent = page.calls
      .slice(from)
      .filter((c) => c.cmd === 'plugin:event|emit_to' && c.args.target === 'overlay')
      .map((c) => [c.args.event, c.args.payload]);
    assert.deepEqual(sent, [
      ['overlay:demo', null],
      ['hotkey', 'overlay:interactive'],
      ['settings', null],
    ]);
    assert.equal(JSON.parse(await page.page.evaluate(() => localStorage.getItem('settings'))).calibrated, true);
    assert.equal((await page.logTexts())[0], message);
    assert.deepEqual((await steps(page)).steps[2], { ...CALIBRATE, ok: true, mark: '✓' });
    await rig.close(page);
  }
});

test('calibration stops at a failing step: nothing marked done, nothing logged', async () => {
  const page = await openMain({
    host: {
      'plugin:event|emit_to': (args) => {
        if (args.event === 'overlay:demo') throw 'window not found';
        return null;
      },
    },
  });
  const before = (await page.logTexts()).length;
  await page.page.click('button:has-text("Abrir la calibración")');
  await page.waitForCall('plugin:event|emit_to', (a) => a.event === 'overlay:demo');
  await page.idle();
  assert.equal(page.callsOf('plugin:event|emit_to', (a) => a.event === 'hotkey').length, 0);
  assert.equal((await page.logTexts()).length, before);
  assert.deepEqual((await steps(page)).steps[2], CALIBRATE);
  assert.equal(storedCalibrated(await page.page.evaluate(() => localStorage.getItem('settings'))), false);
  assert.deepEqual(page.page.rigErrors, []);
});

function storedCalibrated(text) {
  return text === null ? false : JSON.parse(text).calibrated === true;
}
