// The rig itself: serves ui/ and fixtures on loopback, refuses paths that
// leave a mounted folder, and runs module code in Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startStaticServer, openRig } from './rig.js';

test('static server: mounts, generated files, traversal refused', async () => {
  const dir = await mkdtemp(path.join(tmpdir(), 'tarvo-rig-'));
  await writeFile(path.join(dir, 'data.json'), '{"a":1}');
  const server = await startStaticServer({ mounts: { '/fixtures/': dir }, files: { '/gen.js': 'export const x = 1;' } });
  try {
    assert.match(server.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    const cases = [
      ['/fixtures/data.json', 200, 'application/json', '{"a":1}'],
      ['/gen.js', 200, 'text/javascript', 'export const x = 1;'],
      ['/__rig__/blank.html', 200, 'text/html', null],
      ['/fixtures/missing.json', 404, 'text/plain', null],
      ['/fixtures/..%2f..%2fetc%2fpasswd', 404, 'text/plain', null],
      ['/../../etc/passwd', 404, 'text/plain', null],
    ];
    for (const [p, status, type, body] of cases) {
      const res = await fetch(server.url(p));
      assert.equal(res.status, status, p);
      assert.ok(res.headers.get('content-type').startsWith(type), p);
      const text = await res.text();
      if (body !== null) assert.equal(text, body, p);
    }
  } finally {
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
});

test('browser: a page imports a served module and reports its errors', async () => {
  const rig = await openRig({
    files: {
      '/__rig__/mod.js': 'export const twice = (n) => n * 2;',
      '/__rig__/broken.html': '<!doctype html><script type="module">throw new Error("boom")</script>',
    },
  });
  try {
    const page = await rig.newPage();
    assert.equal(await page.evaluate(async () => (await import('/__rig__/mod.js')).twice(21)), 42);
    assert.equal(await page.evaluate(() => location.origin), rig.origin);
    assert.deepEqual(page.rigErrors, []);
    const broken = await rig.newPage('/__rig__/broken.html');
    // The error reaches the rig by its own message, some time after the load.
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && !broken.rigErrors.some((e) => e.includes('boom'))) {
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.ok(broken.rigErrors.some((e) => e.includes('boom')), broken.rigErrors.join('\n'));
  } finally {
    await rig.close();
  }
});
