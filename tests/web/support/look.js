// Support for the stylesheet's browser tests: sample content for the blocks
// the pages draw, a stand-alone overlay page that links the real
// stylesheet, the font pin for stable screenshots, and small readers of
// what the engine actually laid out and painted.

import { mkdir } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { REPO_DIR } from './rig.js';

// The computed styles both engines are held to (the real program's suite
// reads the same table and reader), and the page-side reader of a table.
const HERE = path.join(REPO_DIR, 'tests', 'web', 'support');
export const LOOK_TABLE = JSON.parse(readFileSync(path.join(HERE, 'look-table.json'), 'utf8'));
const LOOK_READER = readFileSync(path.join(HERE, 'look-reader.js'), 'utf8');

/** The rows of a look table that the page's computed styles contradict. */
export function lookMismatches(page, rows) {
  return page.evaluate(`(${LOOK_READER})(${JSON.stringify(rows)})`);
}

// Screenshots go to the build tree (not under version control), or to the
// folder the environment names.
export const SHOT_DIR = process.env.TARVO_SHOT_DIR || path.join(REPO_DIR, 'build', 'web-shots');

// Families the test machine has (fonts-dejavu-core); the tokens of the
// stylesheet are pointed at them so that shots do not depend on which
// system font a machine resolves first.
export const PINNED_FONTS = { ui: 'DejaVu Sans', mono: 'DejaVu Sans Mono' };

export async function pinFonts(page) {
  await page.addStyleTag({
    content: `:root { --font-ui: "${PINNED_FONTS.ui}"; --font-mono: "${PINNED_FONTS.mono}"; }`,
  });
  await page.evaluate(() => document.fonts.ready.then(() => 0));
}

/** The families the engine used to draw the text of the first element matching `selector`. */
export async function renderedFamilies(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((f) => f.familyName);
  } finally {
    await cdp.detach();
  }
}

export async function saveShot(page, name, options = {}) {
  await mkdir(SHOT_DIR, { recursive: true });
  const file = path.join(SHOT_DIR, `${name}.png`);
  await page.screenshot({ path: file, ...options });
  return file;
}

/** RGBA of the pixel at (x, y) of a PNG screenshot, decoded by the page itself. */
export async function pixelAt(page, png, x, y) {
  return page.evaluate(
    async ({ b64, x, y }) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(1, 1);
      const g = canvas.getContext('2d');
      g.drawImage(bitmap, -x, -y);
      return [...g.getImageData(0, 0, 1, 1).data];
    },
    { b64: png.toString('base64'), x, y },
  );
}

/**
 * Every selector of the stylesheet (also inside media blocks) whose rule
 * gives `display` a value other than none, as the element it applies to:
 * pseudo-elements and pointer states are taken off, since the hidden
 * attribute sits on the element itself.
 */
export function displaySelectors(page) {
  return page.evaluate(() => {
    const sheet = [...document.styleSheets].find((s) => s.href && s.href.endsWith('/styles.css'));
    const out = new Set();
    const split = (text) => {
      const parts = [];
      let depth = 0;
      let start = 0;
      for (let i = 0; i < text.length; i++) {
        if (text[i] === '(') depth++;
        else if (text[i] === ')') depth--;
        else if (text[i] === ',' && depth === 0) {
          parts.push(text.slice(start, i));
          start = i + 1;
        }
      }
      parts.push(text.slice(start));
      return parts.map((p) => p.trim());
    };
    const walk = (rules) => {
      for (const rule of rules) {
        if (rule.cssRules && !rule.selectorText) walk(rule.cssRules);
        if (!rule.selectorText) continue;
        const display = rule.style.getPropertyValue('display');
        if (!display || display === 'none') continue;
        for (const sel of split(rule.selectorText)) {
          out.add(sel.replace(/::[\w-]+/g, '').replace(/:(hover|active|focus|focus-visible)\b/g, '').trim());
        }
      }
    };
    walk(sheet.cssRules);
    return [...out];
  });
}

/**
 * For each selector, the elements of the page matching it that still show
 * once they carry the hidden attribute; and the selectors that matched
 * nothing on this page.
 */
export function hiddenLeaks(page, selectors) {
  return page.evaluate((list) => {
    const leaks = [];
    const unmatched = [];
    for (const sel of list) {
      const found = [...document.querySelectorAll(sel)];
      if (!found.length) {
        unmatched.push(sel);
        continue;
      }
      for (const el of found) {
        const had = el.hasAttribute('hidden');
        el.setAttribute('hidden', '');
        const shown = getComputedStyle(el).display;
        if (!had) el.removeAttribute('hidden');
        if (shown !== 'none') leaks.push(`${sel} -> ${shown}`);
      }
    }
    return { leaks, unmatched };
  }, selectors);
}

/**
 * Everything on the page that moves: running animations, and elements or
 * pseudo-elements with an animation or a transition of non-zero length.
 */
export function motionOf(page) {
  return page.evaluate(() => {
    const seconds = (list) => list.split(',').reduce((sum, t) => sum + (parseFloat(t) || 0) * (t.trim().endsWith('ms') ? 0.001 : 1), 0);
    const moving = [];
    for (const el of document.querySelectorAll('*')) {
      for (const pseudo of [null, '::before', '::after']) {
        const cs = getComputedStyle(el, pseudo);
        const name = `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}${el.classList.length ? '.' + [...el.classList].join('.') : ''}${pseudo || ''}`;
        if (cs.animationName !== 'none' && seconds(cs.animationDuration) > 0) moving.push(`${name} animation ${cs.animationName}`);
        if (seconds(cs.transitionDuration) > 0) moving.push(`${name} transition ${cs.transitionProperty}`);
      }
    }
    return { running: document.getAnimations().map((a) => a.animationName || a.transitionProperty || 'animation'), moving };
  });
}

// A tiny picture for every face and icon of the samples.
const PIC = 'data:image/svg+xml,' + encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" fill="#3a5566"/><circle cx="16" cy="13" r="7" fill="#c8aa6e"/></svg>',
);

const ring = (fill) =>
  `<svg class="ring" viewBox="0 0 24 24"><circle class="ring-plate" cx="12" cy="12" r="11.5"></circle>` +
  `<circle class="ring-track" cx="12" cy="12" r="10.5"></circle>` +
  `<circle class="ring-fill" cx="12" cy="12" r="10.5" transform="rotate(-90 12 12)" stroke-dasharray="65.97" stroke-dashoffset="${(65.97 * (1 - fill)).toFixed(2)}"></circle>` +
  `<path class="ring-glyph" transform="translate(5.5 5.5) scale(.54)" d="M12 2 L21 12 L12 22 L3 12 Z"></path></svg>`;

const chip = (state, name, time, fill) =>
  `<div class="obj ${state}">${ring(fill)}<div class="obj-text"><span class="obj-name">${name}</span><span class="obj-time">${time}</span></div></div>`;

const glyph = '<svg class="glyph-icon" viewBox="0 0 24 24" aria-hidden="true"><path d="M12 2 L21 12 L12 22 L3 12 Z"></path></svg>';

const wrbar = (wr) => `<span class="wrbar" aria-hidden="true"><i class="${wr >= 50 ? 'up' : 'down'}" style="transform: scaleX(${wr / 100})"></i></span>`;

const emblem = (tier, text) => `<span class="emblem emb-${tier}" title="${tier}"><span class="emblem-txt">${text}</span></span>`;

const COMP =
  '<div class="comp"><div class="comp-head"><b>Composición</b><span class="hint">aproximado, por las tablas del panel</span></div>' +
  '<div class="comp-grid">' +
  '<div class="comp-team"><div class="team-label ok">Tu equipo<span class="tag tag-scale">Medio</span></div>' +
  '<div class="dmg-bar"><i class="dmg-seg dmg-physical" style="flex-grow: 62"></i><i class="dmg-seg dmg-magic" style="flex-grow: 33"></i><i class="dmg-seg dmg-true" style="flex-grow: 5"></i></div>' +
  '<div class="dmg-legend"><span class="dmg-key dmg-physical">62 %</span><span class="dmg-key dmg-magic">33 %</span><span class="dmg-key dmg-true">5 %</span></div>' +
  '<div class="meters"><div class="meter"><span class="meter-name">Frontline</span><span class="meter-bar"><i style="transform: scaleX(0.8)"></i></span></div>' +
  '<div class="meter"><span class="meter-name">CC</span><span class="meter-bar"><i style="transform: scaleX(0.6)"></i></span></div></div>' +
  '<div class="comp-note">Poco daño a distancia</div></div>' +
  '<div class="comp-team"><div class="team-label bad">Rivales<span class="tag tag-scale">Tardío</span></div>' +
  '<div class="dmg-bar"><i class="dmg-seg dmg-physical" style="flex-grow: 28"></i><i class="dmg-seg dmg-magic" style="flex-grow: 66"></i><i class="dmg-seg dmg-true" style="flex-grow: 6"></i></div>' +
  '<div class="dmg-legend"><span class="dmg-key dmg-physical">28 %</span><span class="dmg-key dmg-magic">66 %</span><span class="dmg-key dmg-true">6 %</span></div>' +
  '<div class="meters"><div class="meter"><span class="meter-name">Frontline</span><span class="meter-bar"><i style="transform: scaleX(0.4)"></i></span></div></div>' +
  '<div class="comp-note">Casi todo mágico: la armadura no ayuda</div></div>' +
  '</div></div>';

const lrow = (cls, name, tier, div, wr, tags = '') =>
  `<div class="lrow${cls}"><img class="lface" src="${PIC}" alt="">${emblem(tier, div)}` +
  `<div class="lname"><div class="lname-top"><b>${name}</b>${tags}</div><span class="hint">${tier} ${div}</span></div>` +
  `<div class="lwr"><div class="lwr-top"><b class="${wr >= 50 ? 'ok' : 'bad'}">${wr} %</b><span class="hint"> 40 p.</span></div>${wrbar(wr)}</div></div>`;

/**
 * The overlay page as its script lays it out: every block the stylesheet
 * styles, with the positions the script would set through the style object
 * written here as attributes. The minimap box reaches past the window's
 * right and bottom edges, as a stored box may.
 */
export const OVERLAY_PAGE = `<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>overlay sample</title>
<link rel="stylesheet" href="/styles.css"></head>
<body class="overlay">
<div id="minimap" style="left: calc(100vw - 240px); top: calc(100vh - 250px); width: 280px; height: 280px">
  <div id="camps"><button class="camp-spot" title="Azul" style="left: 30%; top: 45%"></button><button class="camp-spot" title="Rojo" style="left: 55%; top: 70%"></button></div>
  <div id="pins">
    <div class="pin" id="pin-dragon" style="left: 66%; top: 70%">${chip('soon', 'Dragón', '0:12', 0.1)}${chip('wait', 'Ancestral', '5:50', 0.6)}</div>
    <div class="pin" id="pin-baron" style="left: 34%; top: 30%">${chip('alive', 'Larvas', 'vivo', 1)}${chip('wait', 'Barón', '8:20', 0.4)}</div>
    <div class="pin" id="pin-camp" style="left: 20%; top: 50%">${chip('camp', 'Azul', '3:20', 0.66)}</div>
  </div>
  <div id="handle" title="Arrastra para cambiar el tamaño"></div>
</div>
<div id="side" class="card" style="right: 248px; bottom: 20px; transform-origin: bottom right">
  <div class="side-head"><span class="gem sm"></span><span class="brand-name">Tarvo</span><span id="clock" class="time">10:48</span></div>
  <div id="mode" class="hint">Demo · Ctrl+Shift+9 compacto/expandido</div>
  <div id="banner">
    <div class="deaths-line"><span class="bad">2</span><span class="hint"> rivales muertos · </span><span class="ok">0</span><span class="hint"> de tu equipo</span></div>
    <div class="buff theirs buff-baron">${glyph}<span class="buff-name">Barón<span class="buff-side"> · rival</span></span><span class="time">1:32</span><span class="buff-bar"><i style="transform: scaleX(0.5)"></i></span></div>
    <div class="buff ours buff-elder">${glyph}<span class="buff-name">Ancestral<span class="buff-side"> · tuyo</span></span><span class="time">2:02</span><span class="buff-bar"><i style="transform: scaleX(0.8)"></i></span></div>
  </div>
  <div id="enemies">
    <div class="foe dead"><span class="num">1</span><span class="face"><img class="face-img" src="${PIC}" alt=""><span class="lvl">11</span><span class="respawn">13</span></span><div class="foe-info"><div class="foe-name">Aatrox</div><div class="foe-sub">Revive en 13 s</div></div></div>
    <div class="foe"><span class="num">2</span><span class="face"><span class="face-txt">Le</span><span class="lvl">9</span></span><div class="foe-info"><div class="foe-name">Lee Sin</div><div class="foe-sub">Jungla</div></div></div>
  </div>
  <div id="dragons">
    <div class="drakes ours"><span class="drakes-side">Tú</span><span class="drake-slots"><i class="drake" style="--el: #e8613c"></i><i class="drake drake-empty"></i><i class="drake drake-empty"></i><i class="drake drake-empty"></i></span><span class="drakes-soul">1/4</span></div>
    <div class="drakes theirs soul"><span class="drakes-side">Rival</span><span class="drake-slots"><i class="drake" style="--el: #3fa7d6"></i><i class="drake" style="--el: #47e1d3"></i><i class="drake" style="--el: #47e1d3"></i><i class="drake" style="--el: #47e1d3"></i></span><span class="drakes-soul">Alma Hextech</span></div>
  </div>
  <div id="bench">
    <div class="bench-chip down"><div class="bench-main"><span class="bench-k">CS</span><b>6,2/min</b><span class="hint"> · media 7,9</span></div><div class="bench-sub hint">CS 65 vs 83 al 10:30</div></div>
    <div class="bench-chip up"><div class="bench-main bench-gold"><span class="bench-k">Oro en objetos</span><b>+1,2k</b></div><div class="bench-bar"><i style="transform: scaleX(0.56)"></i></div><div class="bench-sub hint">estimado (objetos)</div></div>
  </div>
</div>
<div id="loading-card" class="card">
  <div class="lhead"><span class="gem sm"></span><b class="gold">Pantalla de carga</b><span class="hint">Ctrl+Shift+L la oculta</span></div>
  <div class="lmatch"><div class="lmatch-faces"><img class="mface" src="${PIC}" alt=""><span class="vs">VS</span><span class="mface blank"></span></div>
    <div class="lmatch-text"><span class="hint">Tu línea · Top contra Darius</span><div><b class="lmatch-wr ok">53.4 %</b><span class="hint"> en 412 partidas</span></div></div></div>
  <div class="lteam ally"><div class="team-label ok">Tu equipo</div>
    ${lrow(' me lane', 'Tú', 'gold', 'II', 54, '<span class="tag tag-grp grp-0">Dúo</span>')}
    ${lrow('', 'Aliado', 'silver', 'I', 48, '<span class="tag tag-streak">racha</span><span class="tag tag-grp grp-0">Dúo</span>')}
    ${lrow('', 'Aliado', 'none', '–', 0, '<span class="tag tag-new">nuevo</span>')}
  </div>
  <div class="lteam enemy"><div class="team-label bad">Rivales</div>
    ${lrow(' lane', 'Rival1', 'diamond', 'II', 51)}
    ${lrow('', 'Rival2', 'master', '✦', 57)}
    ${lrow('', 'Rival3', 'challenger', '✦', 61, '<span class="tag tag-streak">racha</span>')}
  </div>
  ${COMP}
</div>
</body></html>`;

/**
 * Sample content for the main window's blocks, put into the real page's
 * skeleton: the champion box with a recommendation, suggestions, the
 * loading screen, the post-game summary, the first-run steps, the tier
 * list, the hotkeys, recent games and the log. Every block is shown.
 */
export function fillMainSamples(page) {
  const img = (cls) => `<img class="${cls}" src="${PIC}" alt="">`;
  const player = (cls, name, tier, div, wr) =>
    `<div class="player${cls}">${img('player-icon')}${emblem(tier, div)}<div class="player-main"><div class="player-name"><span class="player-nick">${name}</span><span class="player-tags"><span class="tag tag-streak">racha</span><span class="tag tag-new">nuevo</span><span class="tag tag-grp grp-1">Grupo de 3</span></span></div><div class="small muted player-rank">${tier} ${div}</div></div>` +
    `<div class="player-stats small"><div><b class="${wr >= 50 ? 'ok' : 'bad'}">${wr} %</b><span class="muted player-games"><span class="sep"> · </span>40</span></div>${wrbar(wr)}</div></div>`;
  const blocks = {
    '#champ': `<div class="champ-head">${img('champ-icon')}<div><div class="champ-name">Aatrox</div><div class="small muted">Top · Grieta</div><div class="small">1.204 partidas de Esmeralda+ LAN · <span class="ok">52.3 %</span></div></div></div>
      <div class="tabs" role="group" aria-label="Origen de las opciones"><button class="tab on" aria-pressed="true">Todas</button><button class="tab">Global</button><button class="tab">Tus partidas</button></div>
      <div class="tip">Con tu página ganas 58.1 % en 31 partidas, contra 52.3 % de la global: mira «Tus partidas».</div>
      <div class="tip bad">No se pudieron cargar los datos globales. <button class="inline">Reintentar</button></div>
      <div class="options"><div class="small muted">Runas</div><div class="option-list">
        <button class="option on done" aria-pressed="true"><div class="runes"><div class="rune-row">${img('rune-style')}${img('keystone')}${img('rune')}${img('rune')}${img('rune')}</div><div class="rune-row">${img('rune-style')}${img('rune')}${img('rune')}<span class="shards">${img('shard')}${img('shard')}<span class="shard pic-blank" title="Runa"></span></span></div></div><div class="option-foot small"><span class="option-source muted">Esmeralda+ y tú</span><span class="ok">52.3 %</span><span class="muted"> · 1.204</span><span class="option-done ok">Importada</span></div></button>
        <button class="option on"><div class="spells-row">${img('spell-icon')}${img('spell-icon')}</div><div class="option-foot small"><span class="option-source muted">Tú</span><span class="bad">47.0 %</span><span class="muted"> · 83</span></div></button>
        <button class="option"><div class="items">${img('item-icon')}${img('item-icon')}${img('item-icon')}</div><div class="option-foot small"><span class="option-source muted">Esmeralda+</span><span class="ok">51.0 %</span><span class="muted"> · 640</span></div></button>
      </div></div>
      <div class="skeleton"></div><div class="skeleton"></div>
      <div class="build"><div class="build-group"><div class="small muted">Iniciales</div><div class="items">${img('item-icon')}${img('item-icon')}</div></div><div class="build-group"><div class="small muted">Núcleo · 55.0 % en 300</div><div class="items">${img('item-icon')}${img('item-icon')}${img('item-icon')}</div></div></div>
      <div class="skills"><div class="small muted">Habilidades · <b class="gold">Q › E › W</b></div><div class="skill-grid">${'QWEQQRQEQEREEWWRWW'
        .split('')
        .map((k, i) => `<div class="skill skill-${k}" title="Nivel ${i + 1}"><small class="skill-level">${i + 1}</small><span class="skill-key">${k}</span></div>`)
        .join('')}</div></div>
      <div class="counters"><div class="small muted">Contra quién, en su línea (900 partidas)</div><div class="counter-row"><span class="small muted counter-label">Le gana a</span><span class="counter present">${img('counter-icon')}<span class="ok">56</span></span><span class="counter">${img('counter-icon')}<span class="ok">54</span></span></div></div>`,
    '#loading-matchup': 'Tu línea (Top) contra Darius: <b class="ok">53.4 %</b><span class="muted"> en 412 partidas de Esmeralda+</span>',
    '#loading-allies': player(' me lane', 'ElReyDeLaGrieta1', 'gold', 'II', 54) + player('', 'MuchoTextoAquí16', 'platinum', 'IV', 47),
    '#loading-enemies': player(' lane', 'MMMMMMMMMMMMMMMM', 'emerald', 'III', 51) + player('', 'CazadorNocturno7', 'iron', 'III', 44),
    '#loading-comp': COMP,
    '#postgame-body': `<div class="champ-head">${img('champ-icon small')}<div><div class="champ-name">Aatrox <span class="result win">Victoria</span></div><div class="small muted">Top · 7/2/5 · comparado con 1.204 partidas de Esmeralda+</div></div></div>
      <div id="postgame-score" class="pg-score"><div class="pg-grade tone-gold"><b>8.4</b><span class="pg-score-num">Partidazo<small> · impacto 0-10</small></span></div>
        <div class="pg-parts"><div class="pg-part"><span class="pg-part-name">Farm</span><span class="pg-part-bar"><i class="ok" style="transform: scaleX(0.72)"></i></span><span class="pg-part-val ok">7.2</span><span class="pg-part-cmp muted">7,9 · media 6,8</span></div>
        <div class="pg-part"><span class="pg-part-name">Visión</span><span class="pg-part-bar"><i class="bad" style="transform: scaleX(0.3)"></i></span><span class="pg-part-val bad">3.0</span><span class="pg-part-cmp muted">12 · media 21</span></div></div></div>
      <div class="pg-grid"><div class="pg-stat ok"><span class="pg-label muted">CS al 15</span><b class="ok">128<span class="pg-arrow" aria-hidden="true"> ▲</span></b><span class="muted">media 112</span></div><div class="pg-stat bad"><span class="pg-label muted">Visión</span><b class="bad">12<span class="pg-arrow" aria-hidden="true"> ▼</span></b><span class="muted">media 21</span></div><div class="pg-stat"><span class="pg-label muted">Daño/min</span><b>—</b><span class="muted">media 640</span></div></div>
      <div class="pg-core"><div class="small muted">Tu núcleo</div><div class="items">${img('item-icon small-item')}${img('item-icon small-item')}</div></div>
      <ul class="tips"><li>Compra un centinela de control antes del minuto 10.</li><li>Tu farm al 15 está por encima de la media.</li></ul>`,
    '#setup-steps':
      '<li class="ok"><span class="check-mark">✓</span> Cliente de LoL encontrado</li><li><span class="check-mark">•</span> El juego está en Ventana: el overlay solo se ve en modo sin bordes <button class="inline">Poner sin bordes</button></li>',
    '#recent-strip':
      `<div class="recent-game win">${img('recent-icon')}<b class="recent-grade tone-cyan">7.1</b></div>` +
      `<div class="recent-game loss">${img('recent-icon')}<b class="recent-grade tone-red">3.2</b></div>` +
      `<div class="recent-game">${img('recent-icon')}<b class="recent-grade tone-none">—</b></div>`,
    '#tier-status': 'Parche 14.1',
    '#tier-table':
      '<div class="tier-row head"><span></span><span></span><span>Campeón</span><span>Victoria</span><span>Elección</span><span>Veto</span></div>' +
      ['S', 'A', 'B', 'C', 'D']
        .map((t) => `<div class="tier-row"><span class="tier tier-${t}">${t}</span><img src="${PIC}" alt=""><span>Campeón ${t}</span><span class="ok">52.1 %</span><span>8.4 %</span><span class="muted">3.0 %</span></div>`)
        .join(''),
    '#hotkeys':
      '<div class="hotkey"><span class="small">Overlay clicable</span><button class="key">Ctrl+Shift+0</button></div>' +
      '<div class="hotkey"><span class="small">Pantalla de carga</span><button class="key capturing">Pulsa la combinación…</button></div>',
    '#log': '<li class="ok">12:00:01 · Conectado como Ana#LAN</li><li class="bad">12:00:00 · Cliente: no está abierto</li><li>11:59:58 · Fase: — → Lobby</li>',
    '#sections': '<label class="check small"><input type="checkbox" checked> Timers de objetivos</label><label class="check small"><input type="checkbox"> Campamentos</label>',
  };
  const suggestions = `<section id="look-suggestions"><h2>Sugerencias</h2><div class="small muted">Sugerencias para Top · parche 14.1</div>
    <div class="suggestion hovered">${img('suggestion-icon')}<div class="suggestion-main"><b>Aatrox</b><span class="tier tier-S tier-mini">S</span><div class="small muted">Gana a tus rivales · Buena en el parche</div></div><div class="small suggestion-wr"><span class="ok">Tú 58 %</span><span class="muted">Global 52 %</span></div></div>
    <div class="suggestion">${img('suggestion-icon')}<div class="suggestion-main"><b>Darius</b><span class="tier tier-B tier-mini">B</span><div class="small muted">Fuerte contra tanques</div></div><div class="small suggestion-wr"><span class="muted">Global 50 %</span></div></div>
  </section>`;
  return page.evaluate(
    ({ blocks, suggestions }) => {
      for (const [selector, html] of Object.entries(blocks)) {
        const el = document.querySelector(selector);
        el.replaceChildren();
        el.insertAdjacentHTML('beforeend', html);
      }
      document.querySelector('#champ').classList.remove('empty');
      document.querySelector('#loading-matchup').classList.add('on');
      document.querySelector('#import').disabled = false;
      document.querySelector('.hero').insertAdjacentHTML('afterend', suggestions);
      for (const id of ['#update', '#loading', '#postgame', '#setup', '#recent']) document.querySelector(id).hidden = false;
      document.querySelector('#tierlist').open = true;
      for (const d of document.querySelectorAll('details')) d.open = true;
    },
    { blocks, suggestions },
  );
}
