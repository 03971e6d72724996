// Shared widgets in Chromium: the DOM of the premade badge and the
// composition block, built from the real insight models, on a page whose
// policy refuses style attributes and inline scripts; panel texts that carry
// markup stay literal text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useRig } from './support/rig.js';

// A strict page: if a widget wrote a style attribute, Chromium would refuse
// it (and log a violation), and the sizes below would not apply.
const STRICT_PAGE = '/__widgets__/strict.html';
const rig = useRig({
  files: {
    [STRICT_PAGE]:
      '<!doctype html><html><head><meta charset="utf-8">' +
      `<meta http-equiv="Content-Security-Policy" content="default-src 'self'; style-src 'self'; script-src 'self'">` +
      '<title>widgets</title></head><body><main id="host"></main></body></html>',
  },
});

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>negrita</b>&amp;';

// Runs fn(widgets, insights, shape) in the page; shape turns an element into
// a plain tree of tag, classes, title, style values and children (texts as
// strings), which the test compares whole.
async function inPage(page, fn, arg) {
  const source = `async (arg) => {
    const widgets = await import('/widgets.js');
    const insights = await import('/insights.js');
    const shape = (n) => {
      if (n === null) return null;
      if (n.nodeType === Node.TEXT_NODE) return n.data;
      const out = { tag: n.localName };
      if (n.className) out.cls = n.className;
      if (n.title) out.title = n.title;
      if (n.style.flexGrow) out.grow = n.style.flexGrow;
      if (n.style.transform) out.transform = n.style.transform;
      const kids = [...n.childNodes].map(shape);
      if (kids.length) out.kids = kids;
      return out;
    };
    return (${fn.toString()})(widgets, insights, shape, arg);
  }`;
  return page.evaluate(`(${source})(${JSON.stringify(arg ?? null)})`);
}

const ALLY = {
  damage: { physical: 62, magic: 33, true: 5 },
  frontline: 4,
  cc: 3,
  engage: 4,
  poke: 1,
  scaling: 'medio',
  notes: ['Poco daño a distancia', 'Buen engage para pelear por objetivos'],
};
const ENEMY = {
  damage: { physical: 40, magic: 60, true: 0 },
  cc: 4.5,
  scaling: 'tardío',
  notes: ['Casi todo mágico: la armadura no ayuda'],
};

test('groupBadge: a detached span per badge, none without one', async () => {
  const page = await rig.newPage(STRICT_PAGE);
  const result = await inPage(page, (widgets, insights, shape) => {
    const badges = insights.premadeBadges({
      groups: [
        { puuids: ['a', 'b'], gamesTogether: 1 },
        { puuids: ['c', 'd', 'e'], gamesTogether: 0 },
        { puuids: ['f', 'g'] }, { puuids: ['h', 'i'] }, { puuids: ['j', 'k'] }, { puuids: ['l', 'm'] },
      ],
    });
    const dual = widgets.groupBadge(badges.get('c'));
    return {
      duo: shape(widgets.groupBadge(badges.get('a'))),
      trio: shape(dual),
      sixth: widgets.groupBadge(badges.get('l')).className,
      detached: dual.isConnected || dual.parentNode !== null,
      none: [widgets.groupBadge(null), widgets.groupBadge(undefined), widgets.groupBadge()],
    };
  });
  assert.deepEqual(result.duo, { tag: 'span', cls: 'tag tag-grp grp-0', title: 'Dúo: 1 partida juntos', kids: ['Dúo'] });
  assert.deepEqual(result.trio, {
    tag: 'span', cls: 'tag tag-grp grp-1', title: 'Grupo de 3 (sin partidas previas juntos)', kids: ['Grupo de 3'],
  });
  assert.equal(result.sixth, 'tag tag-grp grp-0');
  assert.equal(result.detached, false);
  assert.deepEqual(result.none, [null, null, null]);
  assert.deepEqual(page.rigErrors, []);
});

test('compositionNode lays out both teams in order, with sizes through the style object', async () => {
  const page = await rig.newPage(STRICT_PAGE);
  const result = await inPage(
    page,
    (widgets, insights, shape, { ally, enemy }) => {
      const block = widgets.compositionNode({
        ally: insights.compositionView(ally),
        enemy: insights.compositionView(enemy),
      });
      document.getElementById('host').append(block);
      const computed = (sel) => [...block.querySelectorAll(sel)].map((e) => getComputedStyle(e));
      return {
        tree: shape(block),
        grow: computed('.dmg-seg').map((s) => s.flexGrow),
        transform: computed('.meter-bar > i').map((s) => s.transform),
        styleAttrs: [...block.querySelectorAll('*')].filter((e) => e.hasAttribute('style')).length,
        attrs: [...new Set([...block.querySelectorAll('*')].flatMap((e) => e.getAttributeNames()))].sort(),
      };
    },
    { ally: ALLY, enemy: ENEMY },
  );
  const meter = (label, value, fill) => ({
    tag: 'div',
    cls: 'meter',
    title: `${label}: ${value} de 5`,
    kids: [
      { tag: 'span', cls: 'meter-name', kids: [label] },
      { tag: 'span', cls: 'meter-bar', kids: [{ tag: 'i', transform: `scaleX(${fill})` }] },
    ],
  });
  const seg = (key, label, pct) => ({ tag: 'i', cls: `dmg-seg dmg-${key}`, title: `${label}: ${pct}\u00a0%`, grow: String(pct) });
  // The legend names each kind beside its share, held to it by no-break
  // spaces: the tooltips never show over the click-through overlay.
  const LABELS = { physical: 'Físico', magic: 'Mágico', true: 'Verdadero' };
  const key = (k, pct) => ({ tag: 'span', cls: `dmg-key dmg-${k}`, kids: [`${LABELS[k]}\u00a0${pct}\u00a0%`] });
  assert.deepEqual(result.tree, {
    tag: 'div',
    cls: 'comp',
    kids: [
      {
        tag: 'div',
        cls: 'comp-head',
        kids: [
          { tag: 'b', kids: ['Composición'] },
          { tag: 'span', cls: 'hint', kids: ['aproximado, por las tablas del panel'] },
        ],
      },
      {
        tag: 'div',
        cls: 'comp-grid',
        kids: [
          {
            tag: 'div',
            cls: 'comp-team',
            kids: [
              { tag: 'div', cls: 'team-label ok', kids: ['Tu equipo', { tag: 'span', cls: 'tag tag-scale', kids: ['Medio'] }] },
              {
                tag: 'div',
                cls: 'dmg-bar',
                kids: [seg('physical', 'Físico', 62), seg('magic', 'Mágico', 33), seg('true', 'Verdadero', 5)],
              },
              { tag: 'div', cls: 'dmg-legend', kids: [key('physical', 62), key('magic', 33), key('true', 5)] },
              {
                tag: 'div',
                cls: 'meters',
                kids: [meter('Frontline', 4, 0.8), meter('CC', 3, 0.6), meter('Iniciación', 4, 0.8), meter('Poke', 1, 0.2)],
              },
              { tag: 'div', cls: 'comp-note', kids: ['Poco daño a distancia'] },
              { tag: 'div', cls: 'comp-note', kids: ['Buen engage para pelear por objetivos'] },
            ],
          },
          {
            tag: 'div',
            cls: 'comp-team',
            kids: [
              { tag: 'div', cls: 'team-label bad', kids: ['Rivales', { tag: 'span', cls: 'tag tag-scale', kids: ['Tardío'] }] },
              // A share of 0 % draws neither a segment nor a legend entry.
              { tag: 'div', cls: 'dmg-bar', kids: [seg('physical', 'Físico', 40), seg('magic', 'Mágico', 60)] },
              { tag: 'div', cls: 'dmg-legend', kids: [key('physical', 40), key('magic', 60)] },
              { tag: 'div', cls: 'meters', kids: [meter('CC', 4.5, 0.9)] },
              { tag: 'div', cls: 'comp-note', kids: ['Casi todo mágico: la armadura no ayuda'] },
            ],
          },
        ],
      },
    ],
  });
  // The policy refuses style attributes, so these values prove the style
  // object was used.
  assert.deepEqual(result.grow, ['62', '33', '5', '40', '60']);
  assert.deepEqual(result.transform, [
    'matrix(0.8, 0, 0, 1, 0, 0)', 'matrix(0.6, 0, 0, 1, 0, 0)', 'matrix(0.8, 0, 0, 1, 0, 0)',
    'matrix(0.2, 0, 0, 1, 0, 0)', 'matrix(0.9, 0, 0, 1, 0, 0)',
  ]);
  assert.deepEqual(result.attrs, ['class', 'style', 'title']);
  assert.ok(result.styleAttrs > 0);
  assert.deepEqual(page.rigErrors, []);
});

test('compositionNode: a missing side reads "Sin datos"; no views, no block', async () => {
  const page = await rig.newPage(STRICT_PAGE);
  const result = await inPage(
    page,
    (widgets, insights, shape, { enemy }) => {
      const view = insights.compositionView(enemy);
      return {
        allyMissing: shape(widgets.compositionNode({ ally: null, enemy: view })),
        enemyMissing: shape(widgets.compositionNode({ ally: view }).querySelector('.comp-grid').lastChild),
        meterless: shape(widgets.compositionNode({ ally: insights.compositionView({ damage: { magic: 1 } }) }).querySelector('.comp-team')),
        none: [
          widgets.compositionNode(null),
          widgets.compositionNode(undefined),
          widgets.compositionNode({}),
          widgets.compositionNode({ ally: null, enemy: null }),
        ],
      };
    },
    { enemy: ENEMY },
  );
  const grid = result.allyMissing.kids[1];
  assert.deepEqual(grid.kids[0], {
    tag: 'div',
    cls: 'comp-team',
    kids: [
      { tag: 'div', cls: 'team-label ok', kids: ['Tu equipo'] },
      { tag: 'div', cls: 'hint', kids: ['Sin datos'] },
    ],
  });
  assert.deepEqual(grid.kids[1].kids.map((k) => k.cls), ['team-label bad', 'dmg-bar', 'dmg-legend', 'meters', 'comp-note']);
  assert.deepEqual(result.enemyMissing, {
    tag: 'div',
    cls: 'comp-team',
    kids: [
      { tag: 'div', cls: 'team-label bad', kids: ['Rivales'] },
      { tag: 'div', cls: 'hint', kids: ['Sin datos'] },
    ],
  });
  // No scaling: a bare label; no meter: the meters box is still there, empty.
  assert.deepEqual(result.meterless.kids.map((k) => [k.cls, k.kids?.length ?? 0]), [
    ['team-label ok', 1],
    ['dmg-bar', 1],
    ['dmg-legend', 1],
    ['meters', 0],
  ]);
  assert.deepEqual(result.none, [null, null, null, null]);
  assert.deepEqual(page.rigErrors, []);
});

test('panel texts that carry markup stay literal text', async () => {
  const page = await rig.newPage(STRICT_PAGE);
  const result = await inPage(
    page,
    (widgets, insights, shape, { markup }) => {
      const view = insights.compositionView({ cc: 2, scaling: markup, notes: [markup] });
      const block = widgets.compositionNode({ ally: view, enemy: null });
      const badge = widgets.groupBadge({ group: 0, color: 3, size: 2, label: markup, title: markup });
      const host = document.getElementById('host');
      host.append(block, badge);
      return {
        elements: [...host.querySelectorAll('img, b')].map((e) => e.textContent),
        scale: block.querySelector('.tag-scale').textContent,
        note: block.querySelector('.comp-note').textContent,
        badge: shape(badge),
        pwned: window.__pwned === 1,
      };
    },
    { markup: MARKUP },
  );
  // The one b element is the block's own head.
  assert.deepEqual(result.elements, ['Composición']);
  assert.equal(result.scale, MARKUP);
  assert.equal(result.note, MARKUP);
  assert.deepEqual(result.badge, { tag: 'span', cls: 'tag tag-grp grp-3', title: MARKUP, kids: [MARKUP] });
  assert.equal(result.pwned, false);
  assert.deepEqual(page.rigErrors, []);
});
