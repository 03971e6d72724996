// Settings store in Chromium: the real web storage shared by two pages of
// one origin, and the alert beep's audio contexts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useRig } from './support/rig.js';

const rig = useRig();

// What a context notes of its tones, in the page: its clock when made, its
// tones, and when the module closes it, its clock and how many tones had
// reported their end by then.
function installToneNotes() {
  window.toneNotes = {
    noteOf: (ctx) => ({ created: ctx.currentTime, tones: 0, ended: 0, closedAt: null, endedAtClose: null, sampleRate: ctx.sampleRate }),
    countTone(ctx, osc) {
      ctx.note.tones += 1;
      osc.addEventListener('ended', () => (ctx.note.ended += 1));
      return osc;
    },
    noteClose(ctx) {
      if (ctx.note.closedAt !== null) return;
      ctx.note.closedAt = ctx.currentTime;
      ctx.note.endedAtClose = ctx.note.ended;
    },
  };
}

// The engine plays, ends tones and moves the page's clock a render quantum
// (128 frames) at a time, and the page's clock may lag the audio thread: a
// tone's end can be reported while the clock still reads the start of the
// quantum it ended in. A close after every tone has reported its end, or on a
// clock within a quantum of the tones' end, comes after the tones.
const closedAfterTones = (ctx, end) => ctx.endedAtClose === ctx.tones || ctx.closedAt >= end - 128 / ctx.sampleRate;

test('loads, migrates and saves through the page storage; a second page sees the save', async () => {
  const main = await rig.newPage();
  const first = await main.evaluate(async () => {
    const { loadSettings } = await import('/settings.js');
    localStorage.clear();
    return loadSettings();
  });
  assert.equal(first.base, 'https://tarvo.oskvarin.com');
  assert.equal(first.importMode, 2);
  assert.equal(first.baseMode, 2);
  // Loading alone never writes: the migrations reach storage with the next save.
  assert.equal(await main.evaluate(() => localStorage.getItem('settings')), null);

  const saved = await main.evaluate(async () => {
    const { loadSettings, saveSettings } = await import('/settings.js');
    localStorage.setItem(
      'settings',
      JSON.stringify({ base: 'http://127.0.0.1:3078/', autoImport: true, show: null, hotkeys: { loading: '' }, retired: 1 }),
    );
    const record = loadSettings();
    record.opacity = 0.6;
    saveSettings(record);
    return JSON.parse(localStorage.getItem('settings'));
  });
  assert.equal(saved.base, 'https://tarvo.oskvarin.com');
  assert.equal(saved.autoImport, false);
  assert.equal(saved.opacity, 0.6);
  assert.equal(saved.retired, 1);
  assert.equal(saved.show.camps, true);
  assert.equal(saved.hotkeys.loading, '');

  // The overlay is another page of the same origin and reads what the main window saved.
  const overlay = await rig.newPage();
  const seen = await overlay.evaluate(async () => (await import('/settings.js')).loadSettings());
  assert.deepEqual(seen, saved);
  assert.deepEqual(main.rigErrors, []);
  assert.deepEqual(overlay.rigErrors, []);
});

test('every beep closes its audio context once its tones have played', async () => {
  const page = await rig.newPage();
  await page.evaluate(installToneNotes);
  const result = await page.evaluate(async () => {
    // Count the contexts the module opens; they are real engine contexts.
    // Each one notes its clock at creation, its tones and, when the module
    // closes it, its clock and how many tones had reported their end, so a
    // close that cuts the tones short shows up: the engine's clock may start
    // well after the context is made.
    const { noteOf, countTone, noteClose } = window.toneNotes;
    const made = [];
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        this.note = noteOf(this);
        made.push(this);
      }
      createOscillator() {
        return countTone(this, super.createOscillator());
      }
      close() {
        noteClose(this);
        return super.close();
      }
    };
    const { beep } = await import('/settings.js');
    for (let i = 0; i < 8; i++) beep();
    beep([440]);
    beep([]);
    const deadline = performance.now() + 20000;
    while (performance.now() < deadline && made.some((ctx) => ctx.state !== 'closed')) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    window.AudioContext = Real;
    return made.map((ctx) => ({ state: ctx.state, ...ctx.note }));
  });
  assert.equal(result.length, 10);
  assert.deepEqual(result.map((ctx) => ctx.state), Array(10).fill('closed'));
  assert.deepEqual(result.map((ctx) => ctx.tones), [2, 2, 2, 2, 2, 2, 2, 2, 1, 0]);
  for (const [i, ctx] of result.entries()) {
    // The last tone starts 0.18 s after the one before and lasts 0.17 s.
    const end = ctx.tones ? ctx.created + 0.18 * (ctx.tones - 1) + 0.17 : ctx.created;
    assert.ok(closedAfterTones(ctx, end), `context ${i} closed at ${ctx.closedAt} with ${ctx.endedAtClose} of ${ctx.tones} tones ended, its tones end at ${end}`);
  }
  assert.deepEqual(page.rigErrors, []);
});

test('tones: sine waves at the given frequencies, 0.18 s apart, each 0.17 s long and fading out', async () => {
  const page = await rig.newPage();
  const calls = await page.evaluate(async () => {
    // Real engine nodes, with their scheduling calls noted on the way.
    const made = [];
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        this.tones = [];
        this.created = this.currentTime;
        made.push(this);
      }
      createOscillator() {
        const osc = super.createOscillator();
        const tone = { osc };
        this.tones.push(tone);
        const { start, stop, connect } = osc;
        osc.start = (t) => ((tone.start = t), start.call(osc, t));
        osc.stop = (t) => ((tone.stop = t), stop.call(osc, t));
        osc.connect = (node) => ((tone.into = node), connect.call(osc, node));
        return osc;
      }
      createGain() {
        const gain = super.createGain();
        const { setValueAtTime, exponentialRampToValueAtTime } = gain.gain;
        const { connect } = gain;
        gain.steps = [];
        gain.gain.setValueAtTime = (v, t) => (gain.steps.push(['set', v, t]), setValueAtTime.call(gain.gain, v, t));
        gain.gain.exponentialRampToValueAtTime = (v, t) =>
          (gain.steps.push(['ramp', v, t]), exponentialRampToValueAtTime.call(gain.gain, v, t));
        gain.connect = (node) => ((gain.into = node), connect.call(gain, node));
        return gain;
      }
    };
    const { beep } = await import('/settings.js');
    beep();
    beep([440, 550, 660]);
    window.AudioContext = Real;
    return made.map((ctx) => ({
      created: ctx.created,
      tones: ctx.tones.map(({ osc, start, stop, into }) => ({
        type: osc.type,
        frequency: osc.frequency.value,
        start,
        stop,
        gain: into?.steps,
        out: into?.into === ctx.destination,
      })),
    }));
  });
  // The first tone starts at once: at the context's clock when the beep ran.
  for (const { created, tones } of calls) {
    assert.ok(tones[0].start >= created && tones[0].start < created + 0.05, `${tones[0].start} against ${created}`);
  }
  const ms = (seconds) => Math.round(seconds * 1000) / 1000;
  const tone = (frequency, start) => ({
    type: 'sine',
    frequency,
    start,
    stop: ms(start + 0.17),
    gain: [['set', 0.2, start], ['ramp', 0.001, ms(start + 0.16)]],
    out: true,
  });
  // Times count from the first tone's start, which is the context's clock
  // when the beep began; audio parameters hold single-precision values.
  const near = (tones) =>
    tones.map((t) => {
      const at = (time) => ms(time - tones[0].start);
      return {
        ...t,
        frequency: Math.round(t.frequency),
        start: at(t.start),
        stop: at(t.stop),
        gain: t.gain?.map(([step, value, time]) => [step, ms(value), at(time)]),
      };
    });
  assert.deepEqual(near(calls[0].tones), [tone(880, 0), tone(1320, 0.18)]);
  assert.deepEqual(near(calls[1].tones), [tone(440, 0), tone(550, 0.18), tone(660, 0.36)]);
  assert.deepEqual(page.rigErrors, []);
});

test('a context whose clock starts late keeps its tones; one that never starts is released', async () => {
  const page = await rig.newPage();
  await page.evaluate(installToneNotes);
  const result = await page.evaluate(async () => {
    // The engine's own suspend and resume stand in for an output device that
    // opens slowly (the clock stands still for 1.5 s) or never (it stays).
    const { noteOf, countTone, noteClose } = window.toneNotes;
    const resumeAfter = [1500, null];
    const made = [];
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        const wait = resumeAfter[made.length];
        made.push(this);
        this.note = { resumeAfter: wait, ...noteOf(this) };
        this.suspend();
        if (wait !== null) setTimeout(() => this.resume(), wait);
      }
      createOscillator() {
        return countTone(this, super.createOscillator());
      }
      close() {
        noteClose(this);
        return super.close();
      }
    };
    const { beep } = await import('/settings.js');
    beep();
    beep();
    const deadline = performance.now() + 30000;
    while (performance.now() < deadline && made.some((ctx) => ctx.state !== 'closed')) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    window.AudioContext = Real;
    return made.map((ctx) => ({ state: ctx.state, ...ctx.note }));
  });
  assert.deepEqual(result.map((ctx) => ctx.state), ['closed', 'closed']);
  const [late, never] = result;
  const end = late.created + 0.18 + 0.17;
  assert.ok(closedAfterTones(late, end), `closed at ${late.closedAt} with ${late.endedAtClose} of ${late.tones} tones ended, the tones end at ${end}`);
  assert.ok(never.closedAt < 0.35, 'the never-started context is released without having played');
  assert.deepEqual(page.rigErrors, []);
});

test('a beep without audio support is silent', async () => {
  const page = await rig.newPage();
  const threw = await page.evaluate(async () => {
    const { beep } = await import('/settings.js');
    const Real = window.AudioContext;
    try {
      window.AudioContext = undefined;
      beep();
      window.AudioContext = class {
        constructor() {
          throw new Error('no audio device');
        }
      };
      beep();
      return false;
    } catch {
      return true;
    } finally {
      window.AudioContext = Real;
    }
  });
  assert.equal(threw, false);
  assert.deepEqual(page.rigErrors, []);
});
