// Web test rig: a loopback static server over ui/ (plus fixture folders and
// generated files) and a headless Chromium driven by Playwright.
//
// Typical browser suite:
//
//   import { test } from 'node:test';
//   import { useRig } from './support/rig.js';
//   const rig = useRig({ mounts: { '/fixtures/': fixtureDir } });
//   test('...', async () => {
//     const page = await rig.newPage();            // blank page on the server's origin
//     const text = await page.evaluate(async () => {
//       const m = await import('/widgets.js');      // ui/ is served at the root
//       return m.something();
//     });
//   });
//
// Every page the rig opens records uncaught errors and console errors in
// `page.rigErrors`, so a suite can assert that a page ran cleanly.

import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';

export const REPO_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const UI_DIR = path.join(REPO_DIR, 'ui');

export const CHROMIUM = process.env.TARVO_CHROMIUM || '/usr/bin/chromium';

// The flags every page test runs Chromium with; the rig adds a fresh,
// empty user-data-dir of its own.
export const CHROMIUM_FLAGS = Object.freeze([
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]);

export const BLANK_PATH = '/__rig__/blank.html';
const BLANK_HTML = '<!doctype html><html><head><meta charset="utf-8"><title>rig</title></head><body></body></html>';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

function contentTypeOf(file) {
  return CONTENT_TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
}

// Maps a request path onto a file inside one of the mounted folders, or null.
// Longer mount prefixes win; a path that escapes its folder is refused.
function resolveMounted(mounts, urlPath) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  for (const prefix of prefixes) {
    if (!urlPath.startsWith(prefix)) continue;
    const root = path.resolve(mounts[prefix]);
    const rest = urlPath.slice(prefix.length);
    const file = path.resolve(root, '.' + path.posix.normalize('/' + rest));
    if (file !== root && !file.startsWith(root + path.sep)) return null;
    return file;
  }
  return null;
}

/**
 * Starts a static HTTP server on 127.0.0.1 with a free port.
 * mounts: URL prefix (ending in '/') -> folder; '/' defaults to ui/.
 * files:  URL path -> string body, or {body, type}; served before the mounts.
 * headers: (urlPath, type) -> extra response headers, for every 200 answer.
 * fallback: urlPath -> {type, body} or null; asked after the generated files.
 * Returns {origin, port, url(path), close()}.
 */
export async function startStaticServer({ mounts = {}, files = {}, headers = () => ({}), fallback = () => null } = {}) {
  const allMounts = { '/': UI_DIR, ...mounts };
  const generated = { [BLANK_PATH]: { body: BLANK_HTML, type: CONTENT_TYPES['.html'] } };
  for (const [p, v] of Object.entries(files)) {
    generated[p] = typeof v === 'string' ? { body: v, type: contentTypeOf(p) } : { type: contentTypeOf(p), ...v };
  }

  const server = createServer(async (req, res) => {
    const send = (status, type, body) => {
      const extra = status === 200 ? headers(urlPath, type) : {};
      res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...extra });
      res.end(body);
    };
    let urlPath;
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'text/plain', 'method not allowed');
    try {
      urlPath = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      return send(400, 'text/plain', 'bad path');
    }
    const gen = generated[urlPath];
    if (gen) return send(200, gen.type, req.method === 'HEAD' ? undefined : gen.body);
    const made = fallback(urlPath);
    if (made) return send(200, made.type, req.method === 'HEAD' ? undefined : made.body);
    let file = resolveMounted(allMounts, urlPath);
    if (!file) return send(404, 'text/plain', 'not found');
    try {
      // Browsers ask for an icon on their own; a missing one is not a page error.
      if (urlPath === '/favicon.ico') {
        try {
          await stat(file);
        } catch {
          res.writeHead(204, { 'Cache-Control': 'no-store' });
          return res.end();
        }
      }
      if ((await stat(file)).isDirectory()) file = path.join(file, 'index.html');
      const body = await readFile(file);
      send(200, contentTypeOf(file), req.method === 'HEAD' ? undefined : body);
    } catch {
      send(404, 'text/plain', 'not found');
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    port,
    url: (p = '/') => origin + p,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

/**
 * Launches headless Chromium with the project's flags and a fresh, empty
 * user-data-dir. Returns {context, userDataDir, close()}; close() also
 * removes the profile folder.
 */
export async function launchChromium({ viewport = { width: 1280, height: 800 } } = {}) {
  const { chromium } = await import('playwright-core');
  const userDataDir = await mkdtemp(path.join(tmpdir(), 'tarvo-web-profile-'));
  let context;
  try {
    // Playwright's own defaults are left out so that the browser runs with
    // exactly the project's flags; it still needs its control pipe and the
    // profile folder, which it otherwise adds itself.
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      ignoreDefaultArgs: true,
      args: [...CHROMIUM_FLAGS, `--user-data-dir=${userDataDir}`, '--remote-debugging-pipe', 'about:blank'],
      viewport,
    });
  } catch (err) {
    await rm(userDataDir, { recursive: true, force: true });
    throw err;
  }
  return {
    context,
    userDataDir,
    close: async () => {
      await context.close().catch(() => {});
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Server plus browser. newPage(path) opens a page on the server's origin
 * (the blank rig page by default) and returns it once loaded.
 */
export async function openRig(options = {}) {
  const server = await startStaticServer(options);
  let browser;
  try {
    browser = await launchChromium(options);
  } catch (err) {
    await server.close();
    throw err;
  }
  const pages = new Set();
  const rig = {
    server,
    browser,
    context: browser.context,
    origin: server.origin,
    url: server.url,
    async newPage(p = BLANK_PATH) {
      const page = await browser.context.newPage();
      pages.add(page);
      page.rigErrors = [];
      page.on('pageerror', (err) => page.rigErrors.push(String(err && err.stack ? err.stack : err)));
      page.on('console', (msg) => {
        if (msg.type() === 'error') page.rigErrors.push(msg.text());
      });
      await page.goto(server.url(p));
      return page;
    },
    async close() {
      for (const page of pages) await page.close().catch(() => {});
      await browser.close();
      await server.close();
    },
  };
  return rig;
}

/**
 * Registers before/after hooks of node:test that open one rig for the
 * whole file. The returned object forwards to the rig once it is open.
 */
export function useRig(options = {}) {
  let rig = null;
  before(async () => {
    rig = await openRig(options);
  });
  after(async () => {
    if (rig) await rig.close();
    rig = null;
  });
  const need = () => {
    if (!rig) throw new Error('the web rig is not open (use it inside a test)');
    return rig;
  };
  return {
    get origin() { return need().origin; },
    get context() { return need().context; },
    get server() { return need().server; },
    url: (p) => need().url(p),
    newPage: (p) => need().newPage(p),
  };
}
