// Page rig: the real pages of ui/ in Chromium, under the content-security
// header the build sends with them, with the shell's real page scripts
// (src/shell/js/) injected before the pages' modules. Only the host is
// replaced: a test transport takes the place of the isolated-world bridge,
// so every __SHELL__ call reaches a table of host commands kept here in the
// test, which records the call, answers it (or holds the answer back), and
// through which the test sends host events.
//
//   const rig = usePageRig();
//   test('...', async () => {
//     const main = await rig.open('index.html', {
//       storage: { settings: {...} },         // web storage seeded before load
//       clock: true,                          // Playwright's fake clock
//       host: { lcu: routes({ 'GET /lol-gameflow/v1/gameflow-phase': () => 'Lobby' }) },
//     });
//     await main.waitForCall('lcu', (a) => a.path === '/lol-gameflow/v1/gameflow-phase');
//     await main.clock.runFor(2000);
//     await main.emit('hotkey', 'tray:overlay');
//   });
//
// A second loopback origin (`rig.assets`) serves images under /dd/ and the
// frame pages / and /legal.html, which show their own address.

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before } from 'node:test';
import { REPO_DIR, launchChromium, startStaticServer } from './rig.js';

const SCRIPT_DIR = path.join(REPO_DIR, 'src/shell/js');
// The order in which the shell injects its page scripts.
const PAGE_SCRIPTS = ['core', 'autostart', 'global-shortcut', 'opener', 'process', 'updater'];

// The program's own policy header per page, written by the build.
async function pagePolicies() {
  const candidates = [
    process.env.TARVO_PAGE_POLICY,
    path.join(REPO_DIR, 'build/ci/web/page-policy.json'),
    path.join(REPO_DIR, 'build/dev/web/page-policy.json'),
  ].filter(Boolean);
  for (const file of candidates) {
    try {
      return JSON.parse(await readFile(file, 'utf8')).pages;
    } catch {
      // Try the next build.
    }
  }
  throw new Error('no page policy file: build the program first (cmake --build --preset ci)');
}

// A 1x1 PNG for every image the second origin serves.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
);

function frameHtml(title) {
  // The page writes its own address into itself, so a test can read where
  // the frame went.
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    `<title>${title}</title></head><body><p id="where"></p>` +
    '<script>document.getElementById("where").textContent = location.href;</script></body></html>'
  );
}

/** Starts the second origin: images under /dd/ and two frame pages. */
async function startAssetServer() {
  const images = [];
  const server = await startStaticServer({
    files: {
      '/': { body: frameHtml('panel'), type: 'text/html; charset=utf-8' },
      '/legal.html': { body: frameHtml('legal'), type: 'text/html; charset=utf-8' },
    },
    fallback: (urlPath) => {
      if (!urlPath.startsWith('/dd/')) return null;
      images.push(urlPath);
      return { type: 'image/png', body: PIXEL };
    },
  });
  server.images = images;
  return server;
}

/** A host-command handler that answers by "METHOD /path" of the lcu arguments. */
export function routes(table, missing = (args) => `404: "No handler for ${args.method} ${args.path}"`) {
  return (args, call) => {
    const route = table[`${args.method} ${args.path}`];
    if (!route) throw missing(args);
    return typeof route === 'function' ? route(args, call) : route;
  };
}

/** A panel handler that answers by path without its query. */
export function panelRoutes(table) {
  return (args, call) => {
    const [pathOnly] = args.path.split('?');
    const route = table[pathOnly];
    if (!route) throw '404: "not found"';
    const query = new URLSearchParams(args.path.slice(pathOnly.length + 1));
    return typeof route === 'function' ? route(query, args, call) : route;
  };
}

// What a page gets from the host when a test says nothing else: the shell's
// operations succeed and keep the windows' state; data requests fail as
// they do with the League client closed and no game running.
function defaultHost(windows, state) {
  const windowOp = (op) => (args) => {
    const win = windows[args.label];
    if (!win) throw `no window ${args.label}`;
    return op(win, args);
  };
  return {
    'plugin:event|listen': () => null,
    'plugin:event|unlisten': () => null,
    'plugin:event|emit': () => null,
    'plugin:event|emit_to': () => null,
    'plugin:app|version': () => state.version,
    'plugin:window|get_all_windows': () => Object.keys(windows),
    'plugin:window|show': windowOp((w) => {
      w.visible = true;
      return null;
    }),
    'plugin:window|hide': windowOp((w) => {
      w.visible = false;
      return null;
    }),
    'plugin:window|is_visible': windowOp((w) => w.visible),
    'plugin:window|scale_factor': windowOp((w) => w.scaleFactor),
    'plugin:window|inner_size': windowOp((w) => ({ width: w.width * w.scaleFactor, height: w.height * w.scaleFactor })),
    'plugin:window|set_size': windowOp((w, args) => {
      const v = args.value;
      const factor = v.type === 'Physical' ? 1 / w.scaleFactor : 1;
      w.width = v.width * factor;
      w.height = v.height * factor;
      return null;
    }),
    'plugin:window|set_position': windowOp(() => null),
    'plugin:window|set_ignore_cursor_events': windowOp((w, args) => {
      w.ignoreCursor = args.value;
      return null;
    }),
    'plugin:window|current_monitor': () => state.monitor,
    'plugin:autostart|is_enabled': () => state.autostart,
    'plugin:autostart|enable': () => {
      state.autostart = true;
      return null;
    },
    'plugin:autostart|disable': () => {
      state.autostart = false;
      return null;
    },
    'plugin:updater|check': () => null,
    started_hidden: () => !windows.main.visible,
    desktop_state: () => ({ x11: true, hotkeys: true, tray: true }),
    quit_app: () => null,
    mark_restart: () => null,
    set_hotkeys: () => [],
    window_opacity: () => false,
    game_rect: () => null,
    lcu: () => {
      throw 'El cliente de LoL no está abierto';
    },
    live: () => {
      throw 'error sending request for url (https://127.0.0.1:2999/liveclientdata/allgamedata)';
    },
    panel: () => {
      throw '404: "not found"';
    },
  };
}

// The main window's tick: its first host request, every 2 seconds.
export const PHASE = '/lol-gameflow/v1/gameflow-phase';
export const isPhase = (args) => args.path === PHASE;

/** Waits for the main window's first tick and the work it started. */
export async function firstTickDone(page) {
  await page.waitForCall('lcu', isPhase);
  await page.idle();
}

/** Runs the fake clock to the next tick and waits until it has ended. */
export async function nextTick(page) {
  const from = page.calls.length;
  await page.clock.runFor(2000);
  await page.waitForCall('lcu', isPhase, { from });
  await page.idle();
}

/**
 * What `run` changed in the page's document: one line per change a
 * MutationObserver saw (a node added or removed, an attribute or a text
 * set, even to the value it had), none when nothing was touched.
 */
export async function documentChanges(page, run) {
  await page.page.evaluate(() => {
    const seen = (window.__documentChanges = []);
    window.__documentObserver = new MutationObserver((records) => seen.push(...records));
    window.__documentObserver.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await run();
  return page.page.evaluate(() => {
    const records = [...window.__documentChanges, ...window.__documentObserver.takeRecords()];
    window.__documentObserver.disconnect();
    const name = (node) => (node.id ? `#${node.id}` : node.nodeName.toLowerCase());
    return records.map((r) => `${r.type} ${name(r.target)}${r.attributeName ? ` [${r.attributeName}]` : ''}`);
  });
}

/** Runs the clock to the next tick without waiting for what it starts (answers may be held). */
export async function tickOnly(page) {
  const from = page.calls.length;
  await page.clock.runFor(2000);
  // The previous tick may still be ending (a held answer keeps the page
  // from settling): give it real time, then a little more fake time, until
  // the next tick asks for the phase.
  for (let i = 0; i < 50 && !page.callsOf('lcu', isPhase).some((c) => page.calls.indexOf(c) >= from); i++) {
    await new Promise((r) => setTimeout(r, 50));
    await page.clock.runFor(100);
  }
  await page.waitForCall('lcu', isPhase, { from });
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The transport: in the page's own world, in place of the shell's bridge.
// It forwards each call's JSON text to the test and dispatches the reply.
const TRANSPORT = `(() => {
  if (window !== window.top) return;
  document.addEventListener('__shell:call', (event) => {
    if (typeof event.detail !== 'string') return;
    window.__rigHost(event.detail).then((reply) => {
      document.dispatchEvent(new CustomEvent('__shell:reply', { detail: reply }));
    });
  });
})();`;

class PageHandle {
  constructor(page, { label, windows, state }) {
    this.page = page;
    this.label = label;
    this.windows = windows;
    this.state = state;
    this.calls = [];
    this.handlers = defaultHost(windows, state);
    this.holds = [];
    this.waiters = [];
    this.pending = 0;
  }

  /**
   * Resolves once the page's work that waits on the host has run out: no
   * host call is in flight, and a round trip through the page's event loop
   * (which runs every reaction to the last answer first) starts none.
   */
  async idle({ timeout = 10000 } = {}) {
    const deadline = Date.now() + timeout;
    let quietRounds = 0;
    while (quietRounds < 2) {
      if (Date.now() > deadline) throw new Error(`the page did not settle within ${timeout} ms; calls: ${this.describeCalls()}`);
      if (this.pending !== 0) {
        quietRounds = 0;
        await new Promise((r) => setTimeout(r, 5));
        continue;
      }
      const count = this.calls.length;
      await this.page.evaluate(() => 0);
      quietRounds = this.pending === 0 && this.calls.length === count ? quietRounds + 1 : 0;
    }
  }

  get clock() {
    return this.page.clock;
  }

  /** Replaces the answer of one host command: a value, or (args, call) => value | Promise; a throw rejects. */
  set(cmd, handler) {
    this.handlers[cmd] = typeof handler === 'function' ? handler : () => handler;
  }

  /**
   * Holds back the answer of the next call of `cmd` whose arguments match.
   * The returned object: `arrived` (a promise of the call), `release(value)`,
   * `fail(text)`, and `pass()` to answer it from the table after all.
   */
  hold(cmd, match = () => true) {
    const arrived = deferred();
    const answer = deferred();
    const hold = { cmd, match, arrived: arrived.promise, arrive: arrived.resolve, answer };
    hold.release = (value) => answer.resolve({ ok: true, value });
    hold.fail = (text) => answer.resolve({ ok: false, error: text });
    hold.pass = () => answer.resolve(null);
    this.holds.push(hold);
    return hold;
  }

  callsOf(cmd, match = () => true) {
    return this.calls.filter((c) => c.cmd === cmd && match(c.args));
  }

  /** Resolves with the first call (past or future) of `cmd` matching, counting from `from`. */
  waitForCall(cmd, match = () => true, { from = 0, timeout = 10000 } = {}) {
    const found = this.calls.slice(from).find((c) => c.cmd === cmd && match(c.args));
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const waiter = { cmd, match, resolve };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no call of ${cmd} within ${timeout} ms; calls: ${this.describeCalls()}`));
      }, timeout);
      waiter.resolve = (call) => {
        clearTimeout(timer);
        resolve(call);
      };
      this.waiters.push(waiter);
    });
  }

  describeCalls() {
    return this.calls.map((c) => (c.cmd === 'lcu' ? `lcu ${c.args.method} ${c.args.path}` : c.cmd === 'panel' ? `panel ${c.args.path}` : c.cmd)).join(', ');
  }

  async receive(text) {
    this.pending += 1;
    try {
      return await this.answer(JSON.parse(text));
    } finally {
      this.pending -= 1;
    }
  }

  async answer(message) {
    const call = { cmd: message.cmd, args: message.args || {}, at: Date.now() };
    this.calls.push(call);
    for (const waiter of [...this.waiters]) {
      if (waiter.cmd === call.cmd && waiter.match(call.args)) {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        waiter.resolve(call);
      }
    }
    let outcome = null;
    const holdIndex = this.holds.findIndex((h) => h.cmd === call.cmd && h.match(call.args));
    if (holdIndex >= 0) {
      const [hold] = this.holds.splice(holdIndex, 1);
      hold.arrive(call);
      outcome = await hold.answer.promise;
    }
    if (!outcome) {
      const handler = this.handlers[call.cmd];
      try {
        if (!handler) throw `unknown command ${call.cmd}`;
        const value = await handler(call.args, call);
        outcome = { ok: true, value: value === undefined ? null : value };
      } catch (error) {
        outcome = { ok: false, error: error instanceof Error ? error.message : String(error) };
      }
    }
    return JSON.stringify({ id: message.id, ...outcome });
  }

  /** Sends a host event to this page. */
  emit(event, payload = null) {
    return this.page.evaluate(
      (text) => document.dispatchEvent(new CustomEvent('__shell:event', { detail: text })),
      JSON.stringify({ event, payload }),
    );
  }

  /** Whether the page registered a listener for `event` with the host. */
  listens(event) {
    return this.callsOf('plugin:event|listen', (a) => a.event === event).length > 0;
  }

  /** The texts of the page's log, newest first. */
  logTexts() {
    return this.page.$$eval('#log li', (items) => items.map((li) => li.textContent.replace(/^.*? · /, '')));
  }

  /**
   * Polls `fn(page)` in real time (so a fake clock in the page does not
   * stop it) until it returns a truthy value, which it resolves with.
   */
  async until(fn, { timeout = 10000, what = 'condition' } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      last = await fn(this.page);
      if (last) return last;
      if (Date.now() > deadline) throw new Error(`${what} not met within ${timeout} ms (last: ${JSON.stringify(last)})`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** The text of the first element matching `selector`, or null. */
  text(selector) {
    return this.page.$eval(selector, (e) => e.textContent).catch(() => null);
  }
}

/**
 * Opens the page rig: the page server, the second origin and one browser.
 * `open(page, options)` loads a page of ui/ in a new tab, `close(handle)`
 * closes one and `stop()` ends it all. A test file uses `usePageRig`
 * below; a script (a benchmark) opens and stops the rig itself.
 */
export async function openPageRig({ viewport = { width: 460, height: 760 } } = {}) {
  const policies = await pagePolicies();
  const scripts = await Promise.all(PAGE_SCRIPTS.map((name) => readFile(path.join(SCRIPT_DIR, `${name}.js`), 'utf8')));
  let server = null;
  let assets = null;
  let browser = null;
  const pages = new Set();
  const shutdown = async () => {
    for (const page of pages) await page.close().catch(() => {});
    if (browser) await browser.close();
    if (server) await server.close();
    if (assets) await assets.close();
  };
  try {
    server = await startStaticServer({
      headers: (urlPath) => (policies[urlPath] ? { 'Content-Security-Policy': policies[urlPath] } : {}),
    });
    assets = await startAssetServer();
    browser = await launchChromium({ viewport });
  } catch (error) {
    await shutdown();
    throw error;
  }

  return {
    get origin() {
      return server.origin;
    },
    get assets() {
      return assets;
    },
    /** The browser context that every page of the rig opens in. */
    get context() {
      return browser.context;
    },
    /**
     * options: label ('main' for index.html, 'overlay' for overlay.html);
     * storage (key -> value, objects as JSON); clock (true, or the start
     * time); host (command -> handler); windows (label -> state overrides);
     * monitor; viewport; init (scripts run in the page before its own, as
     * the shell's are).
     */
    async open(file, options = {}) {
      const label = options.label || (file.startsWith('overlay') ? 'overlay' : 'main');
      const windows = {
        main: { visible: false, width: 460, height: 760, scaleFactor: 1, ...(options.windows?.main || {}) },
        overlay: { visible: false, width: 290, height: 560, scaleFactor: 1, ...(options.windows?.overlay || {}) },
      };
      const state = {
        version: options.version || '1.4.0',
        autostart: false,
        monitor: options.monitor || {
          name: 'rig',
          position: { x: 0, y: 0 },
          size: { width: 1920, height: 1080 },
          scaleFactor: windows[label].scaleFactor,
        },
      };
      const page = await browser.context.newPage();
      pages.add(page);
      if (options.viewport) await page.setViewportSize(options.viewport);
      const handle = new PageHandle(page, { label, windows, state });
      for (const [cmd, handler] of Object.entries(options.host || {})) handle.set(cmd, handler);
      page.rigErrors = [];
      page.on('pageerror', (err) => page.rigErrors.push(String(err && err.stack ? err.stack : err)));
      page.on('console', (msg) => {
        if (msg.type() === 'error') page.rigErrors.push(msg.text());
      });
      await page.exposeBinding('__rigHost', (source, text) => {
        // Only the top document of the page gets the transport.
        if (source.frame !== page.mainFrame()) throw new Error('host call from a frame');
        return handle.receive(text);
      });
      await page.addInitScript(
        `if (window === window.top) Object.defineProperty(window, '__SHELL_WINDOW__', {value: Object.freeze({label: ${JSON.stringify(label)}})});`,
      );
      await page.addInitScript(TRANSPORT);
      for (const script of scripts) await page.addInitScript(`if (window === window.top) {\n${script}\n}`);
      for (const script of [options.init ?? []].flat()) await page.addInitScript(script);
      // Every page starts from the storage the test gives, nothing else.
      await page.goto(server.url('/__rig__/blank.html'));
      await page.evaluate(
        (entries) => {
          localStorage.clear();
          for (const [key, value] of entries) localStorage.setItem(key, value);
        },
        Object.entries(options.storage || {}).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]),
      );
      if (options.clock) {
        // Installed, the fake clock still follows real time until paused;
        // paused, it moves only when the test runs it.
        const start = options.clock === true ? Date.now() : new Date(options.clock).getTime();
        await page.clock.install({ time: start });
        await page.clock.pauseAt(start + 1000);
      }
      await page.goto(server.url(`/${file}`));
      return handle;
    },
    async close(handle) {
      pages.delete(handle.page);
      await handle.page.close();
    },
    stop: shutdown,
  };
}

/**
 * Opens the page rig for one test file, in before/after hooks of node:test.
 * The returned object forwards to the rig once it is open.
 */
export function usePageRig(options = {}) {
  let rig = null;
  before(async () => {
    rig = await openPageRig(options);
  });
  after(async () => {
    if (rig) await rig.stop();
    rig = null;
  });
  return {
    get origin() {
      return rig.origin;
    },
    get assets() {
      return rig.assets;
    },
    open: (file, options) => rig.open(file, options),
    close: (handle) => rig.close(handle),
  };
}
