// The hosted panel URL must agree wherever it stands: the default `base` of
// the settings, the placeholder of the #base input, the page policy's image
// and frame sources, and the host's panel allowlist. A place whose file does
// not exist yet is skipped; once it exists it must hold the URL, and no
// other panel-like address of the project's domain may appear beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { REPO_DIR } from './support/rig.js';

const PANEL_URL = 'https://tarvo.oskvarin.com';
const DOMAIN = 'oskvarin';
// The update manifest lives on the project's download host; it is no panel.
const OTHER_PROJECT_ORIGINS = new Set(['https://downloads.oskvarin.com']);

const TEXT_EXTENSIONS = new Set(['.js', '.mjs', '.html', '.css', '.json', '.toml', '.txt', '.conf', '.cmake', '.cpp', '.hpp', '.h', '.cc', '.in', '']);

async function filesUnder(dir) {
  let entries;
  try {
    entries = await readdir(dir, { withFileTypes: true });
  } catch {
    return [];
  }
  const out = [];
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await filesUnder(full)));
    else if (TEXT_EXTENSIONS.has(path.extname(entry.name).toLowerCase())) out.push(full);
  }
  return out;
}

async function readIfExists(file) {
  try {
    return await readFile(file, 'utf8');
  } catch {
    return null;
  }
}

/** Every http(s) address on the project's domain in a text: [{url, origin}]. */
function domainUrls(text) {
  const found = [];
  for (const m of text.matchAll(/https?:\/\/[^\s"'`<>;,)\]}\\]*/gi)) {
    const url = m[0];
    let host;
    try {
      host = new URL(url).hostname;
    } catch {
      host = url;
    }
    if (host.toLowerCase().includes(DOMAIN)) {
      let origin = url;
      try {
        origin = new URL(url).origin;
      } catch {
        // Kept whole: an address that does not parse cannot agree.
      }
      found.push({ url, origin });
    }
  }
  return found;
}

/** Attribute map of each <input> tag of an HTML text. */
function inputTags(html) {
  const tags = [];
  for (const m of html.replace(/<!--[\s\S]*?-->/g, '').matchAll(/<input\b([^>]*)>/gi)) {
    const attrs = {};
    for (const a of m[1].matchAll(/([\w:-]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s"'>]+))?/g)) {
      const value = a[2] === undefined ? '' : a[2].replace(/^["']|["']$/g, '');
      attrs[a[1].toLowerCase()] = value;
    }
    tags.push(attrs);
  }
  return tags;
}

/** Source lists of the img-src and frame-src directives in a policy file. */
function policySources(text) {
  const lists = { 'img-src': [], 'frame-src': [] };
  const addText = (s) => {
    for (const m of s.matchAll(/\b(img-src|frame-src)\b([^;"\n]*)/g)) lists[m[1]].push(m[2].trim().split(/\s+/).filter(Boolean));
  };
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    addText(text);
    return lists;
  }
  const walk = (value) => {
    if (Array.isArray(value)) {
      // A directive written as ["img-src", source, ...].
      if (typeof value[0] === 'string' && Object.hasOwn(lists, value[0])) {
        lists[value[0]].push(value.slice(1).filter((s) => typeof s === 'string'));
        return;
      }
      value.forEach(walk);
    } else if (value && typeof value === 'object') {
      for (const [key, inner] of Object.entries(value)) {
        const name = key.toLowerCase().replace('_', '-');
        if (Object.hasOwn(lists, name) && (typeof inner === 'string' || Array.isArray(inner))) {
          lists[name].push(typeof inner === 'string' ? inner.trim().split(/\s+/) : inner.filter((s) => typeof s === 'string'));
        } else {
          walk(inner);
        }
      }
    } else if (typeof value === 'string') {
      addText(value);
    }
  };
  walk(json);
  return lists;
}

/**
 * Reads every place of a project tree and returns {checked, problems}:
 * the places found and what disagrees with `expected`.
 */
export async function checkPanelUrl(root, expected = PANEL_URL) {
  const checked = [];
  const problems = [];
  const rel = (file) => path.relative(root, file);

  // Settings default: the module itself, imported.
  const settingsFile = path.join(root, 'ui', 'settings.js');
  if ((await readIfExists(settingsFile)) !== null) {
    checked.push('settings default');
    const settings = await import(pathToFileURL(settingsFile).href + `?t=${Date.now()}`);
    const base = settings.DEFAULTS?.base;
    if (base !== expected) problems.push(`ui/settings.js: DEFAULTS.base is ${JSON.stringify(base)}`);
    const loaded = settings.loadSettings?.(null)?.base;
    if (loaded !== expected) problems.push(`ui/settings.js: a first load gives base ${JSON.stringify(loaded)}`);
  }

  // Placeholder of #base in the main page.
  const indexFile = path.join(root, 'ui', 'index.html');
  const index = await readIfExists(indexFile);
  if (index !== null) {
    checked.push('#base placeholder');
    const inputs = inputTags(index).filter((attrs) => attrs.id === 'base');
    if (inputs.length !== 1) problems.push(`ui/index.html: ${inputs.length} inputs with id "base"`);
    for (const attrs of inputs) {
      if (attrs.placeholder !== expected) problems.push(`ui/index.html: #base placeholder is ${JSON.stringify(attrs.placeholder)}`);
    }
  }

  // Policy: the image and frame sources of every policy in manifest/.
  const policy = { 'img-src': 0, 'frame-src': 0 };
  for (const file of await filesUnder(path.join(root, 'manifest'))) {
    const lists = policySources(await readFile(file, 'utf8'));
    for (const [directive, sourceLists] of Object.entries(lists)) {
      for (const sources of sourceLists) {
        policy[directive]++;
        if (!sources.some((s) => s === expected || s === expected + '/')) {
          problems.push(`${rel(file)}: ${directive} lacks ${expected}: ${sources.join(' ')}`);
        }
      }
    }
  }
  for (const [directive, count] of Object.entries(policy)) if (count) checked.push(`policy ${directive}`);

  // Panel allowlist of the host: once src/bridge/ decides on panel requests,
  // its sources (header or implementation) hold the URL as one literal.
  const bridgeFiles = (await filesUnder(path.join(root, 'src', 'bridge'))).filter((f) => /\.(?:cpp|hpp|h|cc)$/.test(f));
  let decides = false;
  let literal = false;
  for (const file of bridgeFiles) {
    const text = await readFile(file, 'utf8');
    if ((/allow/i.test(path.basename(file)) && /panel/i.test(text)) || /is_allowed_panel_request/.test(text)) decides = true;
    if (text.includes(`"${expected}"`)) literal = true;
  }
  if (decides) {
    checked.push('panel allowlist');
    if (!literal) problems.push(`src/bridge: no panel URL literal "${expected}"`);
  }

  // No other panel-like address of the domain anywhere in the shipped trees.
  for (const dir of ['ui', 'manifest', 'src']) {
    for (const file of await filesUnder(path.join(root, dir))) {
      for (const { url, origin } of domainUrls(await readFile(file, 'utf8'))) {
        if (origin === expected || OTHER_PROJECT_ORIGINS.has(origin)) continue;
        problems.push(`${rel(file)}: ${url} differs from ${expected}`);
      }
    }
  }
  return { checked, problems };
}

test('the hosted panel URL agrees in every place that exists', async () => {
  const { checked, problems } = await checkPanelUrl(REPO_DIR);
  assert.deepEqual(problems, []);
  // The settings default exists in this tree, so the check read something.
  assert.ok(checked.includes('settings default'), checked.join(', '));
  const url = new URL(PANEL_URL);
  assert.equal(url.protocol, 'https:');
  assert.equal(url.origin, PANEL_URL, 'scheme and host only, no port, path or trailing slash');
});

test('the check reports each place that disagrees', async (t) => {
  const root = await mkdtemp(path.join(tmpdir(), 'tarvo-panel-url-'));
  t.after(() => rm(root, { recursive: true, force: true }));
  const put = async (rel, text) => {
    await mkdir(path.dirname(path.join(root, rel)), { recursive: true });
    await writeFile(path.join(root, rel), text);
  };
  const good = 'https://panel.oskvarin.test';
  await put(
    'ui/settings.js',
    `export const DEFAULTS = { base: 'https://panel.oskvarin.test/' };\nexport function loadSettings() { return { base: '${good}' }; }\n`,
  );
  await put('ui/index.html', `<input id="base" type="text" placeholder="http://panel.oskvarin.test">`);
  await put(
    'manifest/security.json',
    JSON.stringify({ csp: [['img-src', "'self'", good], ['frame-src', 'http://localhost:*']] }),
  );
  await put('manifest/policy.txt', `default-src 'self'; img-src 'self' ${good}; frame-src ${good}/;`);
  await put('src/bridge/allowlist.cpp', 'bool is_allowed_panel_request() { return base == "https://panel.oskvarin.test:8443"; }\n');
  await put('src/bridge/other.cpp', '// panel requests, nothing about the URL here\n');
  await put('src/app/links.cpp', `const char* legal = "${good}/legal.html"; const char* up = "https://downloads.oskvarin.com/x";\n`);

  const { checked, problems } = await checkPanelUrl(root, good);
  assert.deepEqual(checked, ['settings default', '#base placeholder', 'policy img-src', 'policy frame-src', 'panel allowlist']);
  const expectedProblems = [
    /^ui\/settings\.js: DEFAULTS\.base is "https:\/\/panel\.oskvarin\.test\/"$/,
    /^ui\/index\.html: #base placeholder is "http:\/\/panel\.oskvarin\.test"$/,
    /^manifest\/security\.json: frame-src lacks/,
    /^src\/bridge: no panel URL literal/,
    /^src\/bridge\/allowlist\.cpp: https:\/\/panel\.oskvarin\.test:8443 differs/,
    /^ui\/index\.html: http:\/\/panel\.oskvarin\.test differs/,
  ];
  for (const re of expectedProblems) assert.ok(problems.some((p) => re.test(p)), `${re} in\n${problems.join('\n')}`);
  assert.equal(problems.length, expectedProblems.length, problems.join('\n'));

  // A page without the #base input is a disagreement too, once the page exists.
  await put('ui/index.html', '<input id="other">');
  assert.ok((await checkPanelUrl(root, good)).problems.includes('ui/index.html: 0 inputs with id "base"'));
});
