// Source check of every file in ui/: pages build their DOM by hand and
// reach the network only through the host, so markup parsing, code from
// text, the page's own network APIs and style attributes set from script
// are not allowed anywhere. Comments are ignored; strings are not (so
// el['innerHTML'] is caught too).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { UI_DIR } from './support/rig.js';

const RULES = [
  ['innerHTML', /\binnerHTML\b/],
  ['outerHTML', /\bouterHTML\b/],
  ['insertAdjacentHTML', /\binsertAdjacentHTML\b/],
  ['document.write', /\bdocument\s*(?:\.\s*|\[\s*['"`])write(?:ln)?\b/],
  ['eval', /\beval\b/],
  ['new Function', /\bnew\s+Function\b|(?<![\w$.])Function\s*\(/],
  ['fetch', /\bfetch\b/],
  ['XMLHttpRequest', /\bXMLHttpRequest\b/],
  ['WebSocket', /\bWebSocket\b/],
  ['style attribute', /\bsetAttribute(?:NS)?\s*\([^)]*?['"`]style['"`]/],
  ['style attribute', /(?:\.\s*style|\[\s*['"`]style['"`]\s*\])\s*(?:=(?!=)|\+=)/],
  ['style attribute', /\bcssText\s*(?:=(?!=)|\+=)/],
  ['style attribute', /\.\s*attributes\s*(?:\.\s*style\b|\[\s*['"`]style)/],
];

// Whether a '/' at this point starts a regular expression rather than a
// division: after an operator, an opening bracket, a keyword or nothing.
function slashStartsRegex(code, i) {
  let j = i - 1;
  while (j >= 0 && /\s/.test(code[j])) j--;
  if (j < 0) return true;
  const c = code[j];
  if (/[(,=:[!&|?{};+\-*%<>~^]/.test(c)) return true;
  if (/[\w$]/.test(c)) {
    let k = j;
    while (k >= 0 && /[\w$]/.test(code[k])) k--;
    return ['return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw', 'case', 'do', 'else', 'yield', 'await'].includes(
      code.slice(k + 1, j + 1),
    );
  }
  return false;
}

/** Script text with comments blanked out (line breaks kept for line numbers). */
export function stripComments(code) {
  let out = '';
  let i = 0;
  const templateDepth = [];
  const blank = (text) => text.replace(/[^\n]/g, ' ');
  while (i < code.length) {
    const c = code[i];
    const next = code[i + 1];
    if (c === '/' && next === '/') {
      const end = code.indexOf('\n', i);
      const stop = end < 0 ? code.length : end;
      out += blank(code.slice(i, stop));
      i = stop;
    } else if (c === '/' && next === '*') {
      const end = code.indexOf('*/', i + 2);
      const stop = end < 0 ? code.length : end + 2;
      out += blank(code.slice(i, stop));
      i = stop;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < code.length && code[j] !== c && code[j] !== '\n') j += code[j] === '\\' ? 2 : 1;
      out += code.slice(i, j + 1);
      i = j + 1;
    } else if (c === '`' || (c === '}' && templateDepth.length && templateDepth.at(-1) === 0)) {
      // Template text up to its end or the next substitution.
      if (c === '}') templateDepth.pop();
      let j = i + 1;
      while (j < code.length && code[j] !== '`' && !(code[j] === '$' && code[j + 1] === '{')) j += code[j] === '\\' ? 2 : 1;
      if (code[j] === '$') {
        templateDepth.push(0);
        out += code.slice(i, j + 2);
        i = j + 2;
      } else {
        out += code.slice(i, j + 1);
        i = j + 1;
      }
    } else if (c === '/' && slashStartsRegex(code, i)) {
      let j = i + 1;
      let inClass = false;
      while (j < code.length && code[j] !== '\n' && (inClass || code[j] !== '/')) {
        if (code[j] === '\\') j++;
        else if (code[j] === '[') inClass = true;
        else if (code[j] === ']') inClass = false;
        j++;
      }
      out += code.slice(i, j + 1);
      i = j + 1;
    } else {
      if (templateDepth.length) {
        if (c === '{') templateDepth[templateDepth.length - 1]++;
        else if (c === '}') templateDepth[templateDepth.length - 1]--;
      }
      out += c;
      i++;
    }
  }
  return out;
}

/** The scripts of an HTML file: inline script bodies, other text blanked. */
function scriptsOfHtml(html) {
  const noComments = html.replace(/<!--[\s\S]*?-->/g, (m) => m.replace(/[^\n]/g, ' '));
  let out = '';
  let last = 0;
  const re = /<script\b[^>]*>([\s\S]*?)<\/script\s*>/gi;
  for (let m; (m = re.exec(noComments)); ) {
    const bodyStart = m.index + m[0].indexOf('>') + 1;
    out += noComments.slice(last, bodyStart).replace(/[^\n]/g, ' ');
    out += stripComments(m[1]);
    last = bodyStart + m[1].length;
  }
  out += noComments.slice(last).replace(/[^\n]/g, ' ');
  // Inline event handler attributes are script too.
  for (const h of noComments.matchAll(/\son\w+\s*=\s*("[^"]*"|'[^']*')/gi)) out += '\n' + h[1].slice(1, -1);
  return out;
}

/** Rule violations of one file's text: [{rule, line, text}]. */
export function violations(name, text) {
  const ext = path.extname(name).toLowerCase();
  let code;
  if (ext === '.js' || ext === '.mjs') code = stripComments(text);
  else if (ext === '.html' || ext === '.htm') code = scriptsOfHtml(text);
  else return [];
  const found = [];
  const lines = code.split('\n');
  lines.forEach((line, n) => {
    for (const [rule, re] of RULES) {
      if (re.test(line)) found.push({ rule, line: n + 1, text: line.trim() });
    }
  });
  return found;
}

async function filesUnder(dir) {
  const out = [];
  let entries;
  try {
    entries = await readdir(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await filesUnder(full)));
    else out.push(full);
  }
  return out;
}

test('no file in ui/ parses markup, runs text as code, opens its own connections or sets style attributes', async () => {
  const files = await filesUnder(UI_DIR);
  assert.ok(files.some((f) => f.endsWith('settings.js')), 'ui/ is where the check looks');
  const report = [];
  for (const file of files) {
    const text = await readFile(file, 'utf8');
    for (const v of violations(file, text)) report.push(`ui/${path.relative(UI_DIR, file)}:${v.line}: ${v.rule}: ${v.text}`);
  }
  assert.deepEqual(report, []);
});

test('the check flags each forbidden use and passes the allowed forms', () => {
  const flagged = [
    ['el.innerHTML = text;', 'innerHTML'],
    ["el['innerHTML'] = text;", 'innerHTML'],
    ['const h = node.outerHTML;', 'outerHTML'],
    ["el.insertAdjacentHTML('beforeend', s);", 'insertAdjacentHTML'],
    ['document.write(x);', 'document.write'],
    ['document.writeln(x);', 'document.write'],
    ["document['write'](x);", 'document.write'],
    ['eval(code);', 'eval'],
    ['window.eval(code);', 'eval'],
    ["const f = new Function('a', 'return a');", 'new Function'],
    ["const f = Function('return 1');", 'new Function'],
    ["fetch('/api');", 'fetch'],
    ["window.fetch('/api');", 'fetch'],
    ['const x = new XMLHttpRequest();', 'XMLHttpRequest'],
    ["const ws = new WebSocket('ws://x');", 'WebSocket'],
    ["el.setAttribute('style', 'color: red');", 'style attribute'],
    ['el.setAttribute("style", css);', 'style attribute'],
    ['el.setAttribute(`style`, css);', 'style attribute'],
    ["el.setAttributeNS(null, 'style', css);", 'style attribute'],
    ["el.style = 'width: 3px';", 'style attribute'],
    ["el.style.cssText = 'width: 3px';", 'style attribute'],
    ["el.style.cssText += 'width: 3px';", 'style attribute'],
    ["el['style'] = 'width: 3px';", 'style attribute'],
    ["el.attributes.style.value = 'x';", 'style attribute'],
    ["const s = `${a}` + fetch(b);", 'fetch'],
  ];
  for (const [code, rule] of flagged) {
    const found = violations('x.js', code).map((v) => v.rule);
    assert.ok(found.includes(rule), `${code} -> ${found.join(', ') || 'nothing'}`);
  }
  const allowed = [
    'el.textContent = text;',
    "el.style.width = '3px';",
    "bar.style.transform = `scaleX(${wr / 100})`;",
    "el.style.setProperty('--fill', '0.4');",
    'if (el.style === other) {}',
    'el.className = "style";',
    "el.setAttribute('aria-hidden', 'true');",
    '// el.innerHTML would parse markup, so it is not used',
    '/* fetch() is the host\'s job */ const x = 1;',
    'const prefetched = evaluate(retrieval);',
    'const rate = wins / games; const r2 = a / b; // fetch',
    "const re = /\\/api\\// ; const y = 'ok';",
    'const t = `a ${b} c`; // innerHTML',
  ];
  for (const code of allowed) assert.deepEqual(violations('x.js', code), [], code);
  // HTML: inline scripts and handler attributes count, text and comments do not.
  assert.deepEqual(violations('x.html', '<p>innerHTML is not used</p><!-- <script>eval(1)</script> -->'), []);
  assert.deepEqual(violations('x.html', '<script>el.innerHTML = s</script>').map((v) => v.rule), ['innerHTML']);
  assert.deepEqual(violations('x.html', '<button onclick="fetch(1)">x</button>').map((v) => v.rule), ['fetch']);
  assert.deepEqual(violations('x.css', '.a { } /* innerHTML */'), []);
});
