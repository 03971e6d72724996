// Champion-select support for the page rig: a League client with state
// (phase, summoner, the champion-select session and its steps, rune pages
// with a slot limit, item-set documents per summoner) that records every
// request it gets, and a panel with the recommendation answers.
import { panelRoutes } from './pages.js';

const closedText = 'El cliente de LoL no está abierto';

/** A champion-select session in the client's shape, the player in cell 2. */
export function draftSession({ gameId = 7001, assigned = 'middle', aram = false } = {}) {
  return {
    gameId,
    localPlayerCellId: 2,
    myTeam: [
      { cellId: 0, championId: 0, assignedPosition: aram ? '' : 'top' },
      { cellId: 1, championId: 0, assignedPosition: aram ? '' : 'jungle' },
      { cellId: 2, championId: 0, assignedPosition: aram ? '' : assigned },
    ],
    theirTeam: [
      { cellId: 5, championId: 0 },
      { cellId: 6, championId: 0 },
    ],
    actions: aram
      ? []
      : [
          [
            { actorCellId: 0, type: 'ban', completed: false, championId: 0 },
            { actorCellId: 5, type: 'ban', completed: false, championId: 0 },
          ],
          [{ actorCellId: 2, type: 'pick', completed: false, championId: 0 }],
        ],
  };
}

/**
 * The League client. `client.handler` answers the rig's `lcu` command;
 * `client.record` holds every request as "METHOD path" with its body;
 * `client.fail["METHOD path"]` makes that request fail with its text; the
 * draft steps change the session the way the client does.
 */
export function leagueClient(initial = {}) {
  const client = {
    open: true,
    phase: 'ChampSelect',
    summoner: { gameName: 'Ana', tagLine: 'LAN', summonerId: 4001, accountId: 9001 },
    session: draftSession(),
    mapId: 11,
    pages: [],
    pageLimit: 20,
    nextPageId: 500,
    itemSets: {},
    fail: {},
    record: [],
    ...initial,
  };
  const me = () => client.session?.myTeam.find((m) => m.cellId === client.session.localPlayerCellId);
  const myPick = () => client.session?.actions.flat().find((a) => a.actorCellId === client.session.localPlayerCellId && a.type === 'pick');

  Object.assign(client, {
    hover(id) {
      me().championId = id;
      myPick().championId = id;
    },
    lock() {
      myPick().completed = true;
    },
    ban(id) {
      client.session.actions[0].find((a) => !a.completed).championId = id;
      client.session.actions[0].find((a) => !a.completed).completed = true;
    },
    allyPick(id) {
      client.session.myTeam[0].championId = id;
    },
    enemyLock(id) {
      client.session.theirTeam.find((t) => t.championId === 0).championId = id;
    },
    // A trade, or an ARAM reroll: the player's champion changes in place.
    swap(id) {
      me().championId = id;
      if (myPick()) myPick().championId = id;
    },
  });

  const table = [
    ['GET', /^\/lol-gameflow\/v1\/gameflow-phase$/, () => client.phase],
    ['GET', /^\/lol-summoner\/v1\/current-summoner$/, () => client.summoner],
    [
      'GET',
      /^\/lol-champ-select\/v1\/session$/,
      () => {
        // A dodge: the phase still says ChampSelect, the session is gone.
        if (!client.session) throw '404: "No active delegate"';
        return structuredClone(client.session);
      },
    ],
    ['GET', /^\/lol-gameflow\/v1\/session$/, () => ({ map: { id: client.mapId } })],
    ['PATCH', /^\/lol-champ-select\/v1\/session\/my-selection$/, () => null],
    ['GET', /^\/lol-perks\/v1\/pages$/, () => structuredClone(client.pages)],
    [
      'DELETE',
      /^\/lol-perks\/v1\/pages\/(\d+)$/,
      (body, [, id]) => {
        const at = client.pages.findIndex((p) => String(p.id) === id);
        if (at < 0) throw '404: "page not found"';
        client.pages.splice(at, 1);
        return null;
      },
    ],
    [
      'POST',
      /^\/lol-perks\/v1\/pages$/,
      (body) => {
        if (client.pages.length >= client.pageLimit) throw '400: "Max pages reached"';
        for (const p of client.pages) p.current = false;
        const page = { id: client.nextPageId++, isDeletable: true, ...body };
        client.pages.push(page);
        return page;
      },
    ],
    [
      'GET',
      /^\/lol-item-sets\/v1\/item-sets\/(\d+)\/sets$/,
      (body, [, id]) => {
        if (!Object.hasOwn(client.itemSets, id)) throw '404: "no item sets"';
        return structuredClone(client.itemSets[id]);
      },
    ],
    [
      'PUT',
      /^\/lol-item-sets\/v1\/item-sets\/(\d+)\/sets$/,
      (body, [, id]) => {
        client.itemSets[id] = structuredClone(body);
        return null;
      },
    ],
  ];
  client.handler = (args) => {
    if (!client.open) throw closedText;
    client.record.push({ method: args.method, path: args.path, body: args.body });
    for (const [method, form, answer] of table) {
      const match = args.method === method && form.exec(args.path);
      if (!match) continue;
      const refusal = client.fail[`${args.method} ${args.path}`];
      if (refusal) throw refusal;
      return answer(args.body, match);
    }
    throw `404: "No handler for ${args.method} ${args.path}"`;
  };
  /** The recorded requests of one method (and path start). */
  client.requests = (method, prefix = '') => client.record.filter((r) => r.method === method && r.path.startsWith(prefix));
  return client;
}

// Static data: one champion name carries markup, so it must reach the page as text.
export const STATIC = {
  version: '14.1.1',
  champions: {
    Ahri: { key: '103', name: 'Ahri' },
    Zed: { key: '238', name: '<b>Zed</b>' },
    Lux: { key: '99', name: 'Lux' },
    Yasuo: { key: '157', name: 'Yasuo' },
  },
  perks: {
    8112: { icon: 'perk/electrocute.png', name: 'Electrocutar' },
    8229: { icon: 'perk/comet.png', name: 'Cometa' },
  },
  styles: { 8100: { icon: 'style/domination.png', name: 'Dominación' }, 8200: { icon: 'style/sorcery.png', name: 'Brujería' } },
  spells: { 4: { image: 'SummonerFlash.png', name: 'Destello' }, 14: { image: 'SummonerDot.png', name: 'Prender' }, 12: { image: 'SummonerTeleport.png', name: 'Teleportar' } },
  items: { 1056: 'Anillo de Doran', 3020: 'Botas de hechicero', 6655: 'Tormenta de Luden' },
  itemGold: {},
};

export const GLOBAL_PAGE = { primaryStyleId: 8100, subStyleId: 8300, selectedPerkIds: [8112, 8139, 8138, 8135, 8345, 8347, 5008, 5008, 5002], games: 2000, wins: 1141 };
export const OWN_PAGE = { primaryStyleId: 8200, subStyleId: 8100, selectedPerkIds: [8229, 8226, 8210, 8237, 8139, 8135, 5008, 5008, 5002], games: 8, wins: 1 };

/** The global answer for one champion, with one rune page, spell pair and build. */
export function globalAnswer(extra = {}) {
  return {
    games: 2000,
    wins: 1141,
    position: 'MIDDLE',
    page: GLOBAL_PAGE,
    spells: { ids: [4, 12], games: 1800, wins: 1000 },
    starting: { items: [1056, 2003, 2003], games: 1500, wins: 800 },
    boots: { id: 3020, games: 1200, wins: 650 },
    core: { items: [6655, 4645, 3089], games: 900, wins: 500 },
    situational: [{ id: 3135 }],
    skills: { order: 'QWEQQRX', priority: ['Q', 'W', 'E'], games: 1000, wins: 560 },
    ...extra,
  };
}

export const OWN_REC = { games: 8, wins: 1, page: OWN_PAGE, spells: { ids: [14, 4], games: 8, wins: 1 } };
export const OWN_BUILD = { scope: 'none', games: 0 };

export const COUNTERS = {
  games: 12000,
  strong: [{ championId: 157, winrate: 54.6, games: 800 }],
  weak: [{ championId: 238, winrate: 45.2, games: 700 }],
  all: [
    { championId: 157, winrate: 54.6, games: 800 },
    { championId: 238, winrate: 45.2, games: 700 },
    { championId: 99, winrate: 51.5, games: 300 },
  ],
};

export const SUGGESTIONS = {
  patch: '14.1',
  suggestions: [
    { championId: 103, reasons: ['Fuerte contra Zed', 'Buena en el parche', 'tercera'], global: { tier: 'S', games: 900, winrate: 53.1 }, own: { games: 12, winrate: 58.3 } },
    { championId: 238, reasons: ['<i>Counter</i>'], global: { tier: '<x>', games: 500, winrate: 50.2 }, own: { games: 0, winrate: 0 } },
  ],
};

/** A panel with the recommendation answers; `overrides` replaces routes by path. */
export function panel(overrides = {}) {
  return panelRoutes({
    '/api/static': STATIC,
    '/api/profile': { puuid: 'panel-puuid' },
    '/api/global/build': () => globalAnswer(),
    '/api/recommend': OWN_REC,
    '/api/build': OWN_BUILD,
    '/api/global/counters': COUNTERS,
    '/api/global/suggest': SUGGESTIONS,
    ...overrides,
  });
}
