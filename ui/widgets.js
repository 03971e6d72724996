// Shared widgets: the premade-group badge and the two-team composition block,
// laid out from the models of insights.js. Both pages load the same
// stylesheet, so these look alike in the main window and over the game.
//
// Elements are built with createElement and text nodes only, so panel texts
// that carry markup stay literal text. Sizes go through the style object
// (flex-grow, scaleX), never through a style attribute.

import { NBSP, rateText } from './insights.js';

// Creates a detached element with the class text (when not empty) and the
// children in order; null, missing and false children are skipped, and
// texts and numbers become text nodes.
function node(tag, className, ...children) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    element.append(typeof child === 'object' ? child : document.createTextNode(String(child)));
  }
  return element;
}

// What a picture shows when its address fails (the image cache lacks it, or
// the panel is away): a plain tile in the surface colour, in place of the
// engine's broken-image mark and the name drawn over it.
export const MISSING_PICTURE =
  'data:image/svg+xml,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" rx="1" fill="#182532"/></svg>');

/** Gives `image` the plain tile once its own picture fails; returns it. */
export function guardPicture(image) {
  image.addEventListener('error', () => {
    if (image.getAttribute('src') !== MISSING_PICTURE) image.src = MISSING_PICTURE;
  });
  return image;
}

export function groupBadge(badge) {
  if (badge === null || badge === undefined) return null;
  const span = node('span', `tag tag-grp grp-${badge.color}`, badge.label);
  span.title = String(badge.title ?? '');
  return span;
}

function damageNodes(damage) {
  // Only shares above 0 are drawn; the split never makes a negative one.
  const shares = damage.filter((share) => share.pct > 0);
  const bar = node('div', 'dmg-bar');
  const legend = node('div', 'dmg-legend');
  for (const share of shares) {
    const segment = node('i', `dmg-seg dmg-${share.key}`);
    segment.style.flexGrow = String(share.pct);
    segment.title = `${share.label}: ${rateText(share.pct, 0)}`;
    bar.append(segment);
    // The kind stands in words beside its share: a tooltip never shows over
    // the click-through overlay, and a colour alone says nothing.
    legend.append(node('span', `dmg-key dmg-${share.key}`, `${share.label}${NBSP}${rateText(share.pct, 0)}`));
  }
  return [bar, legend];
}

function meterNode(meter) {
  const fill = node('i', '');
  fill.style.transform = `scaleX(${Number(meter.fill) || 0})`;
  const row = node(
    'div',
    'meter',
    node('span', 'meter-name', meter.label),
    node('span', 'meter-bar', fill),
  );
  row.title = `${meter.label}: ${meter.value} de 5`;
  return row;
}

function teamNode(label, tone, view) {
  if (!view) {
    return node(
      'div',
      'comp-team',
      node('div', `team-label ${tone}`, label),
      node('div', 'hint', 'Sin datos'),
    );
  }
  const head = node(
    'div',
    `team-label ${tone}`,
    label,
    view.scaling ? node('span', 'tag tag-scale', view.scaling.label) : null,
  );
  const damage = Array.isArray(view.damage) ? damageNodes(view.damage) : [];
  const meterList = Array.isArray(view.meters) ? view.meters : [];
  const noteList = Array.isArray(view.notes) ? view.notes : [];
  const meters = node('div', 'meters', ...meterList.map(meterNode));
  const notes = noteList.map((note) => node('div', 'comp-note', note));
  return node('div', 'comp-team', head, ...damage, meters, ...notes);
}

export function compositionNode(record) {
  if (!record || (!record.ally && !record.enemy)) return null;
  return node(
    'div',
    'comp',
    node(
      'div',
      'comp-head',
      node('b', '', 'Composición'),
      node('span', 'hint', 'aproximado, por las tablas del panel'),
    ),
    node(
      'div',
      'comp-grid',
      teamNode('Tu equipo', 'ok', record.ally),
      teamNode('Rivales', 'bad', record.enemy),
    ),
  );
}
