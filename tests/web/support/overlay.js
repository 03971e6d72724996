// Overlay page support on the page rig: a live game with state whose clock
// follows the page's fake clock, a window whose page size follows the size
// the page gives it, and counters for the alert beeps and the console.
//
//   const game = liveGame({ players: PLAYERS, events: [...] });
//   const page = await openOverlay(rig, { game, host: { game_rect: () => [0, 0, 1600, 900] } });
//   await seconds(page, 3);                  // the fake clock, and so the game
//   game.seek(100);                          // the game jumps (a new game when back)

/** The page's fake time in milliseconds. */
export const pageNow = (page) => page.page.evaluate(() => Date.now());

/**
 * A live game. `players`: the entries of allPlayers (or t -> entries);
 * `active`: the activePlayer record; `events`: all events of the match with
 * their EventTime, of which each answer holds those up to its game time;
 * `start`: the game time at the page's first `live` call; `map`: mapNumber.
 * The game clock runs with the page's clock from the first call on; `seek`
 * sets it, also backwards. `failNext` fails that many calls (no game
 * answers); `answer` replaces the whole next answer once.
 */
export function liveGame({ players = [], active = {}, events = [], start = 0, map = 11 } = {}) {
  const game = {
    players,
    active,
    events,
    map,
    failNext: 0,
    answer: undefined,
    calls: 0,
    origin: null,
    offset: start,
    times: [],
    // The game time at the page time `now` (ms).
    timeAt(now) {
      if (this.origin === null) this.origin = now;
      return this.offset + (now - this.origin) / 1000;
    },
    /** Sets the game clock to `t` seconds from the next answer on. */
    seek(t) {
      this.origin = null;
      this.offset = t;
    },
    snapshot(t) {
      const list = typeof this.players === 'function' ? this.players(t) : this.players;
      return {
        activePlayer: this.active,
        allPlayers: list,
        events: { Events: this.events.filter((e) => e.EventTime <= t) },
        gameData: { gameMode: 'CLASSIC', gameTime: t, mapNumber: this.map },
      };
    },
  };
  game.handler = async (args, call) => {
    game.calls += 1;
    const now = call.page ? await pageNow(call.page) : 0;
    const t = game.timeAt(now);
    if (game.failNext > 0) {
      game.failNext -= 1;
      throw 'error sending request for url (https://127.0.0.1:2999/liveclientdata/allgamedata)';
    }
    if (game.answer !== undefined) {
      const once = game.answer;
      game.answer = undefined;
      return once;
    }
    game.times.push(t);
    return game.snapshot(t);
  };
  return game;
}

/**
 * Opens overlay.html on the rig with the fake clock, the game's `live`
 * answers and the window's state kept by the host (see below); keeps the
 * page's console lines.
 */
export async function openOverlay(rig, { game = null, host = {}, storage = {}, ...options } = {}) {
  // The page calls the host from its first moment, before `open` returns:
  // these handlers wait for the handle.
  let handle = null;
  let opened;
  const ready = new Promise((resolve) => {
    opened = resolve;
  });
  const withHandle = (fn) => async (args, call) => {
    await ready;
    return fn(args, call);
  };
  // The window keeps its position, and its page is resized with it, as the
  // real window's web view is.
  const windowHost = {
    'plugin:window|set_size': withHandle(async (args) => {
      const win = handle.windows.overlay;
      const factor = args.value.type === 'Physical' ? 1 / win.scaleFactor : 1;
      win.width = args.value.width * factor;
      win.height = args.value.height * factor;
      await handle.page.setViewportSize({ width: Math.round(win.width), height: Math.round(win.height) });
      return null;
    }),
    'plugin:window|set_position': withHandle((args) => {
      const win = handle.windows.overlay;
      win.x = args.value.x;
      win.y = args.value.y;
      return null;
    }),
    'plugin:window|outer_position': withHandle(() => ({ x: handle.windows.overlay.x, y: handle.windows.overlay.y })),
  };
  if (game) windowHost.live = withHandle((args, call) => game.handler(args, { ...call, page: handle }));
  handle = await rig.open('overlay.html', {
    clock: 1_800_000_000_000,
    viewport: { width: 290, height: 560 },
    storage,
    ...options,
    host: { ...windowHost, ...host },
  });
  handle.windows.overlay.x = 12;
  handle.windows.overlay.y = 140;
  handle.consoleLines = [];
  handle.page.on('console', (msg) => handle.consoleLines.push(msg.text()));
  // The fake clock runs in real time once installed; stopped here, before
  // the first answer, every later step moves only with the test.
  await pauseSoon(handle);
  opened();
  await handle.idle();
  return handle;
}

// Pauses the page's clock a little ahead of its time; the real time that
// passes on the way may overtake that moment, then it tries again.
async function pauseSoon(handle) {
  for (let attempt = 0; ; attempt++) {
    try {
      await handle.clock.pauseAt((await pageNow(handle)) + 200);
      return;
    } catch (error) {
      if (attempt >= 20 || !/to the past/.test(String(error))) throw error;
    }
  }
}

/** Counts the alert beeps: every audio context the page makes from now on. */
export async function countBeeps(handle) {
  await handle.page.evaluate(() => {
    window.__beeps = 0;
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        window.__beeps += 1;
        super(...args);
      }
    };
  });
  return () => handle.page.evaluate(() => window.__beeps);
}

/**
 * Runs the page's clock by `s` seconds, one second at a time, letting the
 * page settle after each: a host answer arrives only between two runs.
 */
export async function seconds(handle, s) {
  for (let i = 0; i < s; i++) {
    await handle.clock.runFor(1000);
    await handle.idle();
  }
}
