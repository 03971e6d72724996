// Stateful fakes for the main window's first-run steps, profile tab and
// tier list on the page rig: a League client with a region and game
// settings, and a panel with static data, totals and a tier list per role.
import { PHASE, routes, panelRoutes } from './pages.js';

export const GAME_SETTINGS = '/lol-game-settings/v1/game-settings';

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The client merges a PATCH into its settings object by object, as the
// League client does: members the body leaves out keep their values.
function merge(target, patch) {
  for (const [key, value] of Object.entries(patch)) {
    if (isPlainObject(value) && isPlainObject(target[key])) merge(target[key], value);
    else target[key] = value;
  }
}

/**
 * A League client with state. `region` null makes the region read fail;
 * `gameSettings` null makes the settings read fail; `patchError` and
 * `saveError` make those calls fail with that text. `saves` counts the
 * saves, each with a copy of the settings it saved.
 */
export function leagueClient(initial = {}) {
  const client = {
    open: true,
    phase: 'Lobby',
    summoner: { gameName: 'Ana', tagLine: 'LAN', summonerId: 11, accountId: 22 },
    region: 'LA1',
    gameSettings: { General: { WindowMode: 0, Width: 1920, Height: 1080 }, HUD: { MinimapScale: 1.5 } },
    patchError: null,
    saveError: null,
    patches: [],
    saves: [],
    ...initial,
  };
  const closed = () => {
    throw 'El cliente de LoL no está abierto';
  };
  const reach = () => {
    if (!client.open) closed();
  };
  client.handler = routes({
    [`GET ${PHASE}`]: () => (reach(), client.phase),
    'GET /lol-summoner/v1/current-summoner': () => (reach(), client.summoner),
    'GET /riotclient/region-locale': () => {
      reach();
      if (client.region === null) throw '404: "RPC_ERROR"';
      return { locale: 'es_MX', region: client.region, webLanguage: 'es', webRegion: 'la1' };
    },
    [`GET ${GAME_SETTINGS}`]: () => {
      reach();
      if (client.gameSettings === null) throw '503: "game settings not ready"';
      return structuredClone(client.gameSettings);
    },
    [`PATCH ${GAME_SETTINGS}`]: (args) => {
      reach();
      client.patches.push(args.body);
      if (client.patchError) throw client.patchError;
      merge(client.gameSettings, args.body);
      return structuredClone(client.gameSettings);
    },
    'POST /lol-game-settings/v1/save': () => {
      reach();
      if (client.saveError) throw client.saveError;
      client.saves.push(structuredClone(client.gameSettings));
      return null;
    },
  });
  return client;
}

export const STATIC = {
  version: '14.1.1',
  champions: {
    Zed: { key: '238', name: 'Zed' },
    Ahri: { key: '103', name: '<b>Ahri</b>' },
    Aatrox: { key: '266', name: 'Aatrox' },
    Zeri: { key: '221', name: 'Zeri' },
  },
  perks: {},
  styles: {},
  spells: {},
  items: {},
  itemGold: {},
};

const entry = (championId, tier, winrate, pickrate, banrate, games) => ({ championId, tier, winrate, pickrate, banrate, games });

export const TIERS = {
  TOP: {
    patch: '14.1',
    champions: [entry(266, 'S', 52.4, 9.1, 12.5, 15230), entry('238', 'B', 49.8, 6.2, 20.1, 8012)],
  },
  JUNGLE: { patch: '14.1', champions: [entry(221, 'A', 50, 3.3, 1.2, 2100)] },
  MIDDLE: {
    patch: '14.1',
    champions: [entry(103, 'A', 51.2, 8.8, 3.4, 12001), entry(238, 'C', 48.9, 7.7, 22.2, 9100), entry(999, 'D', 45, 0.4, 0.1, 120)],
  },
  ARAM: { patch: '14.1', champions: [entry(221, 'S', 55.5, 4.4, 0, 123456), entry(103, 'X', 47.5, 2.2, 0, 9876)] },
};

/**
 * A panel with static data, totals and the tier lists above; `tiers` maps
 * a role (or "ARAM") to its answer, `status` is the totals answer. The
 * answer of an unknown query is a 400, as the panel gives it.
 */
export function tierPanel({ tiers = TIERS, status = { matches: 1234567 } } = {}) {
  const panel = { tiers, status, queries: [] };
  panel.handler = panelRoutes({
    '/api/static': STATIC,
    '/api/global/status': () => panel.status,
    '/api/global/tierlist': (query) => {
      panel.queries.push(query.toString());
      const role = query.get('mode') === 'aram' ? 'ARAM' : query.get('position');
      const answer = panel.tiers[role];
      if (!answer) throw '400: "bad position"';
      return answer;
    },
  });
  return panel;
}

