// Shared pieces of the page tests from the loading screen to the end of a
// game and between games: a League client with state (phase, summoner, the
// end-of-game block), a panel whose answers are tables of handlers that may
// change from call to call, the static data, and the tick helpers.
import { PHASE, nextTick, routes, panelRoutes } from './pages.js';

export const EOG = '/lol-end-of-game/v1/eog-stats-block';

/**
 * A League client: `phase`, `summoner`, `open`, `eog` (the end-of-game
 * block, or null while the client answers 404 for it), and the ready check:
 * each accept counts in `accepts` and moves on to ChampSelect, unless
 * `acceptFails`.
 */
export function leagueClient(initial = {}) {
  const client = {
    open: true,
    phase: 'Lobby',
    summoner: { gameName: 'Ana', tagLine: 'LAN', summonerId: 11, accountId: 22 },
    eog: null,
    acceptFails: false,
    accepts: 0,
    ...initial,
  };
  const closed = () => {
    throw 'El cliente de LoL no está abierto';
  };
  client.handler = routes({
    [`GET ${PHASE}`]: () => (client.open ? client.phase : closed()),
    'GET /lol-summoner/v1/current-summoner': () => (client.open ? client.summoner : closed()),
    'POST /lol-matchmaking/v1/ready-check/accept': () => {
      if (!client.open) closed();
      client.accepts += 1;
      if (client.acceptFails) throw '500: "no ready check"';
      client.phase = 'ChampSelect';
      return null;
    },
    // Champion select with nobody having picked yet.
    'GET /lol-champ-select/v1/session': () => (client.open ? { localPlayerCellId: 0, myTeam: [], theirTeam: [], actions: [] } : closed()),
    [`GET ${EOG}`]: () => {
      if (!client.open) closed();
      if (!client.eog) throw '404: "No end of game stats"';
      return client.eog;
    },
  });
  return client;
}

export const STATIC = {
  version: '14.1.1',
  champions: {
    Ahri: { key: '103', name: 'Ahri' },
    LeeSin: { key: '64', name: 'Lee Sin' },
    Aatrox: { key: '266', name: 'Aatrox' },
    Ashe: { key: '22', name: 'Ashe' },
    Lux: { key: '99', name: 'Lux' },
    Zed: { key: '238', name: 'Zed' },
    Graves: { key: '104', name: 'Graves' },
    Garen: { key: '86', name: 'Garen' },
    Jinx: { key: '222', name: 'Jinx' },
    Thresh: { key: '412', name: 'Thresh' },
  },
  perks: { 8112: { name: 'Electrocutar', icon: 'e.png' }, 8010: { name: 'Conquistador', icon: 'c.png' } },
  styles: {},
  spells: {},
  items: { 3089: 'Sombrero', 3157: 'Reloj de arena', 6655: 'Tormenta' },
  itemGold: {},
};

/**
 * The panel: `routes` maps a path (without its query) to a value or to
 * (query, args, call) => value; a throw answers with an error. A route may
 * be replaced between calls. Profile answers by Riot ID from `puuids`.
 */
export function panelServer(table = {}, puuids = { 'Ana#LAN': 'p-me' }) {
  const server = {
    puuids,
    routes: {
      '/api/static': STATIC,
      '/api/profile': (query) => {
        const id = server.puuids[query.get('riotId')];
        if (id === undefined) throw '404: "sin perfil"';
        return { puuid: id };
      },
      '/api/matches': [],
      ...table,
    },
  };
  server.handler = (args, call) => panelRoutes(server.routes)(args, call);
  return server;
}

/** The query of a panel call, as URLSearchParams. */
export const queryOf = (call) => new URLSearchParams(call.args.path.split('?')[1] || '');
export const pathOf = (call) => call.args.path.split('?')[0];

// Opens the main window with the panel base on the rig's image origin, so
// that every picture the page draws loads.
export async function openMain(rig, options = {}) {
  const client = options.client || leagueClient();
  const server = options.server || panelServer();
  const settings = { base: rig.assets.origin, baseMode: 2, importMode: 2, ...(options.storage?.settings || {}) };
  const page = await rig.open('index.html', {
    clock: true,
    ...options,
    storage: { ...(options.storage || {}), settings },
    host: { lcu: client.handler, panel: server.handler, ...(options.host || {}) },
  });
  page.client = client;
  page.server = server;
  return page;
}

/** Moves the client to `phase` and runs the tick that sees it. */
export async function enter(page, phase) {
  page.client.phase = phase;
  await nextTick(page);
}

/** Ticks until `fn()` holds (at most `max` ticks). */
export async function ticksUntil(page, fn, max = 200) {
  for (let i = 0; i < max; i++) {
    if (await fn()) return i;
    await nextTick(page);
  }
  throw new Error(`not reached within ${max} ticks`);
}
