// One poll of the overlay in Chromium: the real overlay page on the page rig
// (the shell's page scripts over the test transport, Playwright's fake
// clock), answering each `live` call with the late game one second further
// on, as a running game does (35:00 is the first measured poll). Each run of
// the fake clock by one second makes the page's own poll loop take one
// snapshot and draw it; the time from the moment the page is
// handed the answer to the end of its render is measured inside the page,
// from outside the page's code. Beside it, the same snapshot's timers.js
// pass alone (the pure functions the render calls), in the same page.
//
//   node bench/overlay/poll.bench.js      (bench/run runs it too)
//
// Needs the ci build (for the pages' content-security headers) and
// `npm ci`. Run it through the isolation wrapper like every benchmark.
import os from 'node:os';
import { openPageRig, panelRoutes } from '../../tests/web/support/pages.js';
import { openOverlay } from '../../tests/web/support/overlay.js';
import { GAME_TIME, lateGame } from './late-game.js';

const WARMUP_POLLS = 50;
const POLLS = 300;
const TIMER_BATCH = 20;
const TIMER_WARMUP = 50;
const TIMER_SAMPLES = 300;

// Runs in the page before any of its scripts, and before the fake clock,
// which replaces performance.now (and the marks) with its own time: the
// engine's clock is kept here first. A `live` call is noted as it leaves;
// its answer is taken as handed to the page when the reply event starts
// (a capture listener on the window runs before the shell's listener on
// the document, so the reply's parse is counted). The game clock moves at
// every poll, so the render writes at least the clock's text, and the first
// mutation records arrive in a microtask right after the render returns:
// that is the end of the draw; a forced layout there adds the engine's
// style and layout of what changed.
function instrument() {
  if (window !== window.top) return;
  const perf = window.performance;
  // Whether the clock kept is the engine's (the fake one is a script).
  const engineClock = /\[native code\]/.test(String(perf.now));
  const now = perf.now.bind(perf);
  const samples = [];
  let liveId = null;
  let handedAt = null;
  window.addEventListener(
    '__shell:call',
    (event) => {
      const call = typeof event.detail === 'string' ? /^\{"id":(\d+),"cmd":"live"/.exec(event.detail) : null;
      if (call) liveId = call[1];
    },
    true,
  );
  window.addEventListener(
    '__shell:reply',
    (event) => {
      if (liveId !== null && typeof event.detail === 'string' && event.detail.startsWith(`{"id":${liveId},`)) {
        handedAt = now();
        liveId = null;
      }
    },
    true,
  );
  new MutationObserver(() => {
    if (handedAt === null) return;
    const drawn = now();
    void document.body.offsetHeight;
    const laidOut = now();
    samples.push([drawn - handedAt, laidOut - handedAt]);
    handedAt = null;
  }).observe(document, { childList: true, characterData: true, subtree: true });
  Object.defineProperty(window, '__pollBench', { value: Object.freeze({ samples, now, engineClock }) });
}

// The timers.js pass of one render, in the page: the calls render() makes
// for one snapshot, on the module the page itself loaded.
async function timersAlone({ snapshot, batch, warmup, count }) {
  const t = await import('/timers.js');
  const { now } = window.__pollBench;
  // The smallest step of the page's clock (the engine coarsens it).
  let step = Infinity;
  for (let last = now(), seen = 0, tries = 0; seen < 20 && tries < 1e8; tries++) {
    const value = now();
    if (value === last) continue;
    step = Math.min(step, value - last);
    last = value;
    seen += 1;
  }
  // The answer's text as the transport hands it, parsed alone.
  const text = JSON.stringify({ id: 1, ok: true, value: snapshot });
  const parse = [];
  for (let i = 0; i < warmup + count; i++) {
    const from = now();
    for (let k = 0; k < batch; k++) if (JSON.parse(text).value.allPlayers.length !== snapshot.allPlayers.length) throw new Error('parse');
    const to = now();
    if (i >= warmup) parse.push((to - from) / batch);
  }
  const pass = (s) => {
    const time = s.gameData.gameTime;
    const result = t.objectives(s);
    const team = t.myTeam(s);
    let sink = t.clock(time).length;
    for (const objective of result.list) {
      if (objective.at === null) continue;
      const at = t.minimapSpot(objective.id);
      if (!at) continue;
      const left = objective.at - time;
      sink += t.fraction(left, t.spawnWindow(objective)) + t.clock(left).length + at.x;
    }
    sink += Object.keys(t.ownCamps(team)).length;
    for (const buff of result.buffs) sink += t.clock(buff.until - time).length + t.fraction(buff.until - time, t.BUFFS[buff.id]);
    sink += t.enemies(s).length + t.deaths(s).enemies + (t.selfOf(s) ? 1 : 0);
    return sink;
  };
  const out = [];
  let sink = 0;
  for (let i = 0; i < warmup + count; i++) {
    const from = now();
    for (let k = 0; k < batch; k++) sink += pass(snapshot);
    const to = now();
    if (i >= warmup) out.push((to - from) / batch);
  }
  return { out, parse, step, sink };
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(p * sorted.length) - 1)];
}

const ms = (value, digits = 2) => `${value.toFixed(digits)} ms`;

async function main() {
  const { snapshot, staticData, benchmark } = lateGame();
  // One snapshot per poll, a second apart; the warm-up ends at 35:00.
  const snapshots = Array.from({ length: WARMUP_POLLS + POLLS }, (_, i) => lateGame({ t: GAME_TIME - WARMUP_POLLS + 1 + i }).snapshot);
  const rig = await openPageRig();
  try {
    await rig.context.addInitScript(instrument);
    let liveCalls = 0;
    const game = {
      handler: () => snapshots[Math.min(liveCalls++, snapshots.length - 1)],
    };
    const page = await openOverlay(rig, {
      game,
      storage: { settings: { baseMode: 2, importMode: 2, base: rig.assets.origin } },
      host: { panel: panelRoutes({ '/api/static': staticData, '/api/global/benchmarks': benchmark }) },
    });
    if (!(await page.page.evaluate(() => window.__pollBench.engineClock))) {
      throw new Error("the fake clock was in the page before the benchmark kept the engine's clock");
    }
    // The own blue and red camps run, as after the player's shortcuts.
    await page.emit('hotkey', 'camp:ownBlue');
    await page.emit('hotkey', 'camp:ownRed');
    await page.idle();
    const poll = async () => {
      await page.clock.runFor(1000);
      await page.idle();
    };
    // The page's first poll took the first snapshot as it started.
    while (liveCalls < WARMUP_POLLS) await poll();
    const drawn = await page.page.evaluate(() => {
      const count = (selector) => document.querySelectorAll(selector).length;
      return {
        clock: document.getElementById('clock').textContent,
        chips: count('#pins .obj'),
        pins: count('#pins .pin'),
        rivals: count('#enemies .foe'),
        faces: count('#enemies img.face-img'),
        deaths: count('#banner .deaths-line'),
        buffs: count('#banner .buff'),
        dragons: count('#dragons .drakes'),
        bench: count('#bench .bench-chip'),
      };
    });
    // The figures count only if every part of the column and the map drew.
    const expected = { clock: '35:00', chips: 7, pins: 7, rivals: 5, faces: 5, deaths: 1, buffs: 2, dragons: 2, bench: 1 };
    for (const [key, value] of Object.entries(expected)) {
      if (drawn[key] !== value) throw new Error(`the overlay drew ${key} ${drawn[key]}, not ${value}: ${JSON.stringify(drawn)}`);
    }
    while (liveCalls < WARMUP_POLLS + POLLS) await poll();
    const all = await page.page.evaluate(() => window.__pollBench.samples);
    if (all.length !== liveCalls) throw new Error(`${liveCalls} polls but ${all.length} measured draws`);
    if (page.page.rigErrors.length) throw new Error(`page errors: ${page.page.rigErrors.join('; ')}`);

    const polls = all.slice(-POLLS);
    const render = polls.map(([toDrawn]) => toDrawn);
    const layout = polls.map(([, toLaidOut]) => toLaidOut);
    const timers = await page.page.evaluate(timersAlone, { snapshot, batch: TIMER_BATCH, warmup: TIMER_WARMUP, count: TIMER_SAMPLES });

    const row = (label, values, digits, note) =>
      `${label.padEnd(44)} p50 ${ms(percentile(values, 0.5), digits).padStart(9)}   p95 ${ms(percentile(values, 0.95), digits).padStart(9)}   ${note}`;
    const ratio = (p) => percentile(render, p) / percentile(timers.out, p);
    const [load1] = os.loadavg();
    console.log(
      `overlay poll in Chromium, late game from 35:00, one second a poll: ${snapshot.allPlayers.length} players, ${snapshot.events.Events.length} events ` +
        `(${drawn.pins} pins, ${drawn.rivals} rivals, ${drawn.buffs} buffs, ${drawn.dragons} dragon rows, ${drawn.bench} benchmark chip)`,
    );
    console.log(row('poll: snapshot handed -> render done', render, 2, `${POLLS} polls after ${WARMUP_POLLS} warm-up`));
    console.log(row('poll: snapshot handed -> style and layout', layout, 2, `${POLLS} polls`));
    console.log(row('timers.js pass alone, same page', timers.out, 3, `${TIMER_SAMPLES} batches of ${TIMER_BATCH} passes`));
    console.log(row("(the answer's JSON parse alone, same page)", timers.parse, 3, `${TIMER_SAMPLES} batches of ${TIMER_BATCH}`));
    console.log(`vs_timers (poll render / timers alone)  p50 ${ratio(0.5).toFixed(1)}   p95 ${ratio(0.95).toFixed(1)}`);
    console.log(`clock step in the page ${ms(timers.step, 3)}; load average ${load1.toFixed(1)} on ${os.cpus().length} cores`);
  } finally {
    await rig.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
