// Game insights: turns panel answers (premade groups, team composition,
// in-game benchmarks, impact score) and the live game's items into small
// display models. Pure and synchronous: no DOM, no bridge, nothing cached.
//
// Every field read here is optional; a missing or null field gives null, an
// empty list or 0, never an error.

// A field counts as a number when it is present, not null, and converts to a
// finite number (numeric text included); anything else counts as 0.
function isNumeric(value) {
  if (typeof value === 'number') return Number.isFinite(value);
  if (typeof value === 'string') return value.trim() !== '' && Number.isFinite(Number(value));
  return false;
}

function num(value) {
  return isNumeric(value) ? Number(value) : 0;
}

function clamp01(x) {
  return x > 1 ? 1 : x > 0 ? x : 0;
}

function has(table, key) {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key);
}

function isText(value) {
  return typeof value === 'string' && value !== '';
}

const ONE_DECIMAL = new Intl.NumberFormat('es-MX', {
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
});

// ---------------------------------------------------------------------------
// Number texts: the one way both windows write a count, a rate and a figure
// with a unit. Counts and figures are grouped as "es-MX" writes them; a
// rate keeps one precision wherever it shows, so 49 % never stands beside
// 49.9 %; a no-break space holds a number to its "%" or unit, so a line
// never ends between them.

export const NBSP = '\u00a0';

const FIXED_FORMATS = new Map();

function fixedFormat(decimals) {
  if (!FIXED_FORMATS.has(decimals)) {
    FIXED_FORMATS.set(
      decimals,
      new Intl.NumberFormat('es-MX', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }),
    );
  }
  return FIXED_FORMATS.get(decimals);
}

/** A figure grouped for "es-MX" with exactly `decimals` decimals: 12345.6 gives 12,346. */
export function figureText(value, decimals = 0) {
  return fixedFormat(decimals).format(num(value));
}

/** A count of games, points or LP: a whole number grouped for "es-MX", 3001 gives 3,001. */
export function countText(value) {
  return figureText(value, 0);
}

/** A rate in percent with one decimal (whole for shares): 52.17 gives "52.2 %". */
export function rateText(value, decimals = 1) {
  return `${figureText(value, decimals)}${NBSP}%`;
}

/** A figure and its unit, never split at a line end: "1,204 LP". */
export function unitText(number, unit) {
  return `${number}${NBSP}${unit}`;
}

// ---------------------------------------------------------------------------
// Constants

export const GROUP_COLORS = 5;

const GROUP_NAMES = Object.freeze({ 2: 'Dúo', 3: 'Grupo de 3', 4: 'Grupo de 4', 5: 'Grupo de 5' });

export const DAMAGE_KINDS = Object.freeze([
  Object.freeze({ key: 'physical', label: 'Físico' }),
  Object.freeze({ key: 'magic', label: 'Mágico' }),
  Object.freeze({ key: 'true', label: 'Verdadero' }),
]);

export const METERS = Object.freeze([
  Object.freeze({ key: 'frontline', label: 'Frontline' }),
  Object.freeze({ key: 'cc', label: 'CC' }),
  Object.freeze({ key: 'engage', label: 'Iniciación' }),
  Object.freeze({ key: 'poke', label: 'Poke' }),
]);

export const SCALING_LABELS = Object.freeze({
  temprano: 'Temprano',
  medio: 'Medio',
  tardío: 'Tardío',
});

const METER_MAX = 5;

export const BENCH_MINUTES = Object.freeze([5, 10, 15, 20, 25]);

// Relative gap from which a comparison is coloured; a smaller one is noise.
export const BENCH_GAP = 0.1;

// Before this game second the farm benchmark says nothing.
export const BENCH_MIN_SECONDS = 180;

export const SCORE_PARTS = Object.freeze([
  Object.freeze({ key: 'farm', label: 'Farm' }),
  Object.freeze({ key: 'vision', label: 'Visión' }),
  Object.freeze({ key: 'fight', label: 'Peleas' }),
  Object.freeze({ key: 'objectives', label: 'Objetivos' }),
  Object.freeze({ key: 'survival', label: 'Supervivencia' }),
]);

export const BAND_LABELS = Object.freeze({
  great: 'Partidazo',
  good: 'Buena',
  normal: 'Normal',
  weak: 'Floja',
  poor: 'Muy floja',
});

export const IMPACT_HELP =
  'Mide cuánto aportaste en esa partida contra la media Esmeralda+ del campeón y rol. ' +
  'No mide tu habilidad ni es una clasificación.';

// ---------------------------------------------------------------------------
// Premade groups

export function groupLabel(size) {
  return GROUP_NAMES[size] ?? `Grupo de ${size}`;
}

function groupTitle(label, gamesTogether) {
  const games = num(gamesTogether);
  if (games > 0) {
    return `${label}: ${countText(games)} ${games === 1 ? 'partida' : 'partidas'} juntos`;
  }
  return `${label} (sin partidas previas juntos)`;
}

// Player id -> badge, as a Map (the callers turn it into a plain object when
// they store it). Groups of both teams get badges; a group of fewer than two
// real ids takes no colour.
export function premadeBadges(answer) {
  const badges = new Map();
  const groups = Array.isArray(answer?.groups) ? answer.groups : [];
  let counter = 0;
  for (const group of groups) {
    const ids = (Array.isArray(group?.puuids) ? group.puuids : []).filter(
      (id) => id !== null && id !== undefined && id !== '',
    );
    if (ids.length < 2) continue;
    const label = groupLabel(ids.length);
    const badge = {
      group: counter,
      color: counter % GROUP_COLORS,
      size: ids.length,
      label,
      title: groupTitle(label, group.gamesTogether),
    };
    for (const id of ids) badges.set(id, badge);
    counter += 1;
  }
  return badges;
}

// ---------------------------------------------------------------------------
// Team composition

// Shares in whole percent that always sum to 100: the first two are rounded,
// the last takes the rest. When both rounded shares went up by a half and the
// last kind is 0, the rest would be -1; the missing point is then taken back
// from the second share so that no share is negative.
export function damageSplit(damage) {
  if (damage === null || damage === undefined) return null;
  const values = DAMAGE_KINDS.map((kind) => Math.max(0, num(damage[kind.key])));
  const sum = values[0] + values[1] + values[2];
  if (!(sum > 0)) return null;
  // Multiply before dividing so that an exact half stays exact.
  const pcts = [Math.round((values[0] * 100) / sum), Math.round((values[1] * 100) / sum)];
  let rest = 100 - pcts[0] - pcts[1];
  if (rest < 0) {
    pcts[1] += rest;
    rest = 0;
  }
  pcts.push(rest);
  return DAMAGE_KINDS.map((kind, i) => ({ key: kind.key, label: kind.label, pct: pcts[i] }));
}

export function meterFill(value) {
  return clamp01(num(value) / METER_MAX);
}

// One team profile -> its view, or null when it has neither a damage split nor
// a meter. A `notes` that is present but not a list is a malformed answer and
// raises, so that the caller drops the whole composition.
export function compositionView(profile) {
  if (profile === null || profile === undefined) return null;
  const damage = damageSplit(profile.damage);
  const meters = [];
  for (const meter of METERS) {
    const value = profile[meter.key];
    if (value === null || value === undefined) continue;
    meters.push({ key: meter.key, label: meter.label, value: num(value), fill: meterFill(value) });
  }
  if (!damage && meters.length === 0) return null;
  const key = profile.scaling;
  const scaling = isText(key)
    ? { key, label: has(SCALING_LABELS, key) ? SCALING_LABELS[key] : key }
    : null;
  let notes = [];
  if (profile.notes !== null && profile.notes !== undefined) {
    if (!Array.isArray(profile.notes)) {
      throw new TypeError('composición mal formada: notes no es una lista');
    }
    notes = profile.notes.filter(isText).slice(0, 2);
  }
  return { damage, meters, scaling, notes };
}

// ---------------------------------------------------------------------------
// In-game benchmarks

// The reference value of `field` at a game second: a straight line from 0 at
// the start to the first known minute, then between known minutes; nothing
// past the last known minute.
export function benchAt(byMinute, field, seconds) {
  if (!isNumeric(seconds)) return null;
  const t = Number(seconds) / 60;
  if (t < 0) return null;
  const points = [];
  for (const minute of BENCH_MINUTES) {
    const entry = byMinute?.[minute];
    const value = entry === null || entry === undefined ? undefined : entry[field];
    if (isNumeric(value)) points.push([minute, Number(value)]);
  }
  if (points.length === 0) return null;
  const [firstMinute, firstValue] = points[0];
  if (t <= firstMinute) return (firstValue * t) / firstMinute;
  for (let i = 1; i < points.length; i += 1) {
    const [m1, y1] = points[i];
    if (t <= m1) {
      const [m0, y0] = points[i - 1];
      return y0 + ((y1 - y0) * (t - m0)) / (m1 - m0);
    }
  }
  return null;
}

export function benchGap(own, reference) {
  if (!isNumeric(own)) return null;
  const ref = num(reference);
  if (!(ref > 0)) return null;
  return (Number(own) - ref) / ref;
}

export function gapTone(own, reference, threshold = BENCH_GAP) {
  const gap = benchGap(own, reference);
  if (gap === null) return null;
  // Six decimals, so that a gap of exactly 10 % counts even when the
  // division lands on 0.0999…
  const rounded = Math.round(gap * 1e6) / 1e6;
  if (rounded >= threshold) return 'up';
  if (rounded <= -threshold) return 'down';
  return null;
}

export function csBench(byMinute, cs, seconds) {
  if (!isNumeric(seconds) || Number(seconds) < BENCH_MIN_SECONDS || !isNumeric(cs)) return null;
  const ref = benchAt(byMinute, 'cs', seconds);
  if (ref === null || !(ref > 0)) return null;
  const minutes = Number(seconds) / 60;
  const own = Number(cs);
  return {
    perMin: own / minutes,
    refPerMin: ref / minutes,
    cs: own,
    refCs: Math.round(ref),
    tone: gapTone(own, ref),
  };
}

// The live interface does not tell the other players' gold, so teams are
// compared by the value of the items they carry.
export function teamItemGold(players, team, itemGold) {
  let total = 0;
  if (!Array.isArray(players) || itemGold === null || typeof itemGold !== 'object') return total;
  for (const player of players) {
    if (player?.team !== team || !Array.isArray(player.items)) continue;
    for (const item of player.items) {
      if (item === null || typeof item !== 'object') continue;
      const id = item.itemID;
      const value = id === null || id === undefined ? 0 : num(itemGold[id]);
      if (!(value > 0)) continue;
      total += value * Math.max(1, num(item.count));
    }
  }
  return total;
}

export function itemGoldDiff(players, team, itemGold) {
  if (!isText(team) || itemGold === null || typeof itemGold !== 'object') return null;
  const other = team === 'ORDER' ? 'CHAOS' : 'ORDER';
  const mine = teamItemGold(players, team, itemGold);
  const theirs = teamItemGold(players, other, itemGold);
  if (mine === 0 && theirs === 0) return null;
  return { mine, theirs, diff: mine - theirs, share: mine / (mine + theirs) };
}

// Short gold text: "1.2 k", "850", "−1.5 k" (U+2212), "+500" when signed.
// An amount that rounds to 0 is written "0": a signed zero would read as a
// lead or a deficit that is not there.
export function formatGold(amount, signed = false) {
  const value = num(amount);
  const magnitude = Math.round(Math.abs(value));
  let sign = '';
  if (magnitude > 0 && value < 0) sign = '\u2212';
  else if (magnitude > 0 && signed) sign = '+';
  if (magnitude < 1000) return sign + String(magnitude);
  // Whole tenths of a thousand: an integer divided by 100 is exact at the
  // halves, so they round up as they should.
  const tenths = Math.round(magnitude / 100);
  return `${sign}${unitText(`${Math.floor(tenths / 10)}.${tenths % 10}`, 'k')}`;
}

// ---------------------------------------------------------------------------
// Impact score

export function bandTone(band) {
  switch (band) {
    case 'great':
      return 'gold';
    case 'good':
      return 'cyan';
    case 'normal':
      return 'plain';
    case 'weak':
    case 'poor':
      return 'red';
    default:
      return 'none';
  }
}

export function impactText(value) {
  return ONE_DECIMAL.format(Number(value));
}

function orNull(value) {
  return value === undefined ? null : value;
}

export function scoreParts(answer) {
  const parts = answer?.parts;
  if (parts === null || typeof parts !== 'object') return [];
  const list = [];
  for (const part of SCORE_PARTS) {
    const entry = has(parts, part.key) ? parts[part.key] : null;
    if (entry === null || entry === undefined) continue;
    // Only an absent score is null; one that is present reads by the number
    // rule, like every other figure of the answer.
    const raw = typeof entry === 'object' ? entry.score : undefined;
    const score = raw === null || raw === undefined ? null : Math.min(100, Math.max(0, num(raw)));
    let tone = null;
    if (score !== null) tone = score >= 60 ? 'ok' : score < 40 ? 'bad' : null;
    list.push({
      key: part.key,
      label: part.label,
      score,
      fill: score === null ? 0 : score / 100,
      tone,
      value: orNull(entry.value),
      avg: orNull(entry.avg),
      detail: orNull(entry.label),
    });
  }
  return list;
}

export function hasScore(answer) {
  return (
    answer !== null &&
    typeof answer === 'object' &&
    answer.impact !== null &&
    answer.impact !== undefined &&
    isText(answer.band)
  );
}
