"""The League client's state for the fake peer (peer.py --kind league).

Until a test sets a state the fake answers only what it scripts (404
otherwise), as the request-level tests expect. Once the control command
`league` has run, the client answers its own routes from its state:

  GET  /lol-gameflow/v1/gameflow-phase      the phase, a JSON string
  GET  /lol-gameflow/v1/session             {phase, map: {id}}
  GET  /lol-summoner/v1/current-summoner    the signed-in summoner (404 with none)
  GET  /lol-champ-select/v1/session        in ChampSelect: the session (a lone
                                            player who has picked nothing,
                                            unless the test gives its own);
                                            else 404
  POST /lol-matchmaking/v1/ready-check/accept
       in ReadyCheck with ready_check "advance": 204, and the phase becomes
       ChampSelect; with "fail", or outside a ready check: an error status
  GET  /lol-end-of-game/v1/eog-stats-block
       once the game has ended (the phase is PreEndOfGame or EndOfGame):
       the end-of-game block; before that, or without one, 404
  GET  /riotclient/region-locale            {locale, region, webLanguage,
                                            webRegion}; 404 while region is null
  GET  /lol-game-settings/v1/game-settings  the game settings as they stand
                                            (503 while they are null)
  PATCH the same path                       merges the body object by object
                                            (members it leaves out keep their
                                            values) and answers the result;
                                            with patch_error set: that error,
                                            nothing changed
  PUT  the same path                        replaces the settings whole
  POST /lol-game-settings/v1/save           records a copy of the settings in
                                            saves; 204

Control command {"cmd": "league", ...} merges any of:
  phase        the phase now (drops a running timeline)
  timeline     [[phase, seconds], ...]: each phase in turn, each held for its
               seconds (the last one stays); starts now
  summoner     {gameName, tagLine, summonerId, accountId, puuid} or null
  map_id       the game-flow session's map id (11 the Rift, 12 ARAM)
  ready_check  "advance" or "fail"
  champ_select the champion-select session document
  end_of_game  the end-of-game stats block of the game ({gameId, ...}), or
               null
  region       the region text of region-locale ("LA1", "EUW"...) or null
  game_settings the game-settings document, or null
  patch_error  {status, message}: every PATCH of the game settings fails so;
               null: they succeed
  saves        [] forgets the saves recorded so far
  draft        {gameId, assigned, aram}, each optional: a fresh draft session
               in the client's shape (below)
  step         one draft step, or a list of them applied in order (below)
  pages        the rune pages, [{id, name, isDeletable, current}]
  page_limit   how many rune pages the client holds
  item_sets    {summonerId: document or null}, merged in
  delays       {"METHOD path": [ms, ...]}: the next calls of that method and
               path (without query) are held these in turn, then served: a
               held call reads and changes the state only when it is served
and answers the state as it stands ({"cmd": "league"} alone only reads it).
Scripts and faults still come first, so a test can break any route.

Champion select. A draft session has the player in cell 2 with two allies
(cells 0 and 1, roles top and jungle; the player's role is `assigned`,
default "middle"), two enemies (cells 5 and 6), nested `actions` (one list
of two bans, then one list of the player's pick) and a `gameId` (default
7001); with `aram` nobody has a role and there are no actions. The steps:
  {"hover": id}       the player's champion and pick action show `id`
  {"lock": true}      the player's pick is completed
  {"unlock": true}    the client takes the lock back
  {"ban": id}         the first open ban is completed with `id`
  {"ally_pick": id}   the first ally without a champion has `id`
  {"enemy_lock": id}  the first enemy without a champion has `id`
  {"swap": id}        a trade or an ARAM reroll (or the champion ARAM
                      assigns): the player's champion (and pick) becomes `id`
  {"dodge": bool}     while true the session answers 404 although the phase
                      still says ChampSelect
Its routes, besides the session itself:
  PATCH /lol-champ-select/v1/session/my-selection
       in champion select: 204, `spell1Id` and `spell2Id` of the body go on
       the player's myTeam entry; else 404
  GET    /lol-perks/v1/pages        the pages, in order
  POST   /lol-perks/v1/pages        200 with the new page (a new id,
                                    isDeletable true); with `current` true it
                                    alone is current; 400 once `page_limit`
                                    pages exist
  DELETE /lol-perks/v1/pages/{id}   204; 404 for an unknown id; 400 for a
                                    page that is not deletable
  GET  /lol-item-sets/v1/item-sets/{id}/sets
       the summoner's document (an empty body for null); 404 without one
  PUT  same path   204; the body is stored as sent, as the summoner's document
The state (snapshot) shows the session, the dodge, the pages and the item
sets, so a test reads what the imports left in the client.
"""

import base64
import copy
import json
import re
import time

import peer

PHASE_PATH = "/lol-gameflow/v1/gameflow-phase"
END_OF_GAME_PATH = "/lol-end-of-game/v1/eog-stats-block"
GAME_OVER_PHASES = ("PreEndOfGame", "EndOfGame")
REGION_PATH = "/riotclient/region-locale"
SETTINGS_PATH = "/lol-game-settings/v1/game-settings"
SAVE_PATH = "/lol-game-settings/v1/save"


class LeagueState(peer.State):
    def __init__(self, kind, token):
        super().__init__(kind, token)
        self.active = False
        self.phase = "None"
        self.timeline = []  # [(phase, seconds)], from timeline_start
        self.timeline_start = 0.0
        self.summoner = {"gameName": "Ana", "tagLine": "LAN", "summonerId": 1001,
                         "accountId": 2001, "puuid": "client-puuid-ana"}
        self.map_id = 11
        self.ready_check = "advance"
        self.champ_select = {"localPlayerCellId": 0, "gameId": 1,
                             "myTeam": [{"cellId": 0, "championId": 0, "assignedPosition": ""}],
                             "theirTeam": [], "actions": []}
        self.end_of_game = None
        # The first-run steps read the region and the game's window mode, and
        # the borderless button changes and saves the mode.
        self.region = "LA1"
        self.game_settings = {"General": {"WindowMode": 0, "Width": 1920, "Height": 1080},
                              "HUD": {"MinimapScale": 1.5}}
        self.patch_error = None
        self.saves = []
        # Champion select beyond the session: the dodge, rune pages, item
        # sets and the delays of single calls.
        self.dodged = False
        self.pages = []
        self.page_limit = 20
        self.next_page_id = 500
        self.item_sets = {}  # summoner id as text -> document or None
        self.delays = {}  # "METHOD path" -> [ms, ...], the first is next

    # The phase of a running timeline moves on with the clock.
    def current_phase(self):
        if not self.timeline:
            return self.phase
        elapsed = time.monotonic() - self.timeline_start
        for phase, seconds in self.timeline:
            if elapsed < seconds:
                return phase
            elapsed -= seconds
        return self.timeline[-1][0]

    def set_phase(self, phase):
        self.timeline = []
        self.phase = phase

    def snapshot(self):
        return {"phase": self.current_phase(), "summoner": self.summoner,
                "map_id": self.map_id, "ready_check": self.ready_check,
                "region": self.region, "game_settings": copy.deepcopy(self.game_settings),
                "patch_error": self.patch_error, "saves": copy.deepcopy(self.saves),
                "champ_select": self.champ_select, "dodged": self.dodged,
                "pages": self.pages, "item_sets": self.item_sets}

    def command(self, request):
        if request.get("cmd") != "league":
            return None
        self.active = True
        if "timeline" in request:
            steps = request["timeline"] or []
            self.timeline = [(str(p), float(s)) for p, s in steps]
            self.timeline_start = time.monotonic()
            if self.timeline:
                self.phase = self.timeline[-1][0]
        if "phase" in request:
            self.set_phase(str(request["phase"]))
        if "summoner" in request:
            self.summoner = request["summoner"]
        if "map_id" in request:
            self.map_id = int(request["map_id"])
        if "champ_select" in request:
            self.champ_select = request["champ_select"]
        if "end_of_game" in request:
            self.end_of_game = request["end_of_game"]
        if "ready_check" in request:
            if request["ready_check"] not in ("advance", "fail"):
                raise ValueError("ready_check is advance or fail")
            self.ready_check = request["ready_check"]
        if "region" in request:
            self.region = request["region"]
        if "game_settings" in request:
            self.game_settings = request["game_settings"]
        if "patch_error" in request:
            self.patch_error = request["patch_error"]
        if "saves" in request:
            self.saves = list(request["saves"] or [])
        self.champ_select_command(request)
        return self.snapshot()

    # ---- champion select: the draft, its steps, rune pages, item sets ----

    def champ_select_command(self, request):
        if "draft" in request:
            self.champ_select = draft_session(**(request["draft"] or {}))
            self.dodged = False
        if "step" in request:
            steps = request["step"]
            for step in steps if isinstance(steps, list) else [steps]:
                self.draft_step(step)
        if "pages" in request:
            self.pages = [dict(page) for page in request["pages"]]
        if "page_limit" in request:
            self.page_limit = int(request["page_limit"])
        if "item_sets" in request:
            for summoner, document in request["item_sets"].items():
                self.item_sets[str(summoner)] = document
        if "delays" in request:
            for call, delays in request["delays"].items():
                self.delays[str(call)] = [int(ms) for ms in delays]

    def my_entry(self):
        cell = self.champ_select.get("localPlayerCellId")
        for entry in self.champ_select.get("myTeam", []):
            if entry.get("cellId") == cell:
                return entry
        raise ValueError("the session has no entry for the player's cell")

    def my_pick(self):
        cell = self.champ_select.get("localPlayerCellId")
        for action in flat_actions(self.champ_select):
            if action.get("actorCellId") == cell and action.get("type") == "pick":
                return action
        return None

    def draft_step(self, step):
        if not isinstance(step, dict) or len(step) != 1:
            raise ValueError("a step is one of hover, lock, unlock, ban, ally_pick, "
                             "enemy_lock, swap, dodge: %r" % (step,))
        (name, value), = step.items()
        session = self.champ_select
        if name in ("hover", "swap"):
            self.my_entry()["championId"] = int(value)
            pick = self.my_pick()
            if pick is not None:
                pick["championId"] = int(value)
            elif name == "hover":
                raise ValueError("the player has no pick action to hover with")
        elif name in ("lock", "unlock"):
            pick = self.my_pick()
            if pick is None:
                raise ValueError("the player has no pick action")
            pick["completed"] = name == "lock"
        elif name == "ban":
            open_bans = [a for a in flat_actions(session)
                         if a.get("type") == "ban" and not a.get("completed")]
            if not open_bans:
                raise ValueError("no open ban left")
            open_bans[0]["championId"] = int(value)
            open_bans[0]["completed"] = True
        elif name in ("ally_pick", "enemy_lock"):
            cell = session.get("localPlayerCellId")
            team = session.get("myTeam" if name == "ally_pick" else "theirTeam", [])
            free = [e for e in team if e.get("cellId") != cell and not e.get("championId")]
            if not free:
                raise ValueError("nobody left to pick for %s" % name)
            free[0]["championId"] = int(value)
        elif name == "dodge":
            self.dodged = bool(value)
        else:
            raise ValueError("unknown step %r" % name)

    def champ_select_route(self, method, path, body):
        """The answer of a champion-select, rune-page or item-set route, or
        None for any other path."""
        in_select = self.current_phase() == "ChampSelect" and not self.dodged
        if method == "GET" and path == "/lol-champ-select/v1/session":
            if not in_select:
                return client_error(404, "RPC_ERROR", "No active delegate")
            return peer.json_answer(200, self.champ_select)
        if method == "PATCH" and path == "/lol-champ-select/v1/session/my-selection":
            if not in_select:
                return client_error(404, "RPC_ERROR", "No active delegate")
            selection = json_body(body)
            if not isinstance(selection, dict):
                return client_error(400, "RPC_ERROR", "Invalid selection")
            entry = self.my_entry()
            for key in ("spell1Id", "spell2Id"):
                if key in selection:
                    entry[key] = selection[key]
            return empty_answer(204)
        if path == "/lol-perks/v1/pages":
            if method == "GET":
                return peer.json_answer(200, self.pages)
            if method == "POST":
                page = json_body(body)
                if not isinstance(page, dict):
                    return client_error(400, "RPC_ERROR", "Invalid page")
                if len(self.pages) >= self.page_limit:
                    return client_error(400, "RPC_ERROR", "Max pages reached")
                created = dict(page, id=self.next_page_id, isDeletable=True,
                               current=page.get("current") is True)
                self.next_page_id += 1
                if created["current"]:
                    for other in self.pages:
                        other["current"] = False
                self.pages.append(created)
                return peer.json_answer(200, created)
        page_id = re.fullmatch(r"/lol-perks/v1/pages/([^/]+)", path)
        if method == "DELETE" and page_id:
            for index, page in enumerate(self.pages):
                if str(page.get("id")) == page_id.group(1):
                    if page.get("isDeletable") is not True:
                        return client_error(400, "RPC_ERROR", "Page is not deletable")
                    del self.pages[index]
                    return empty_answer(204)
            return client_error(404, "RPC_ERROR", "Page not found")
        summoner = re.fullmatch(r"/lol-item-sets/v1/item-sets/([^/]+)/sets", path)
        if summoner:
            key = summoner.group(1)
            if method == "GET":
                if key not in self.item_sets:
                    return client_error(404, "RESOURCE_NOT_FOUND", "No item sets")
                document = self.item_sets[key]
                return empty_answer(200) if document is None else peer.json_answer(200, document)
            if method == "PUT":
                self.item_sets[key] = json_body(body)
                return empty_answer(204)
        return None

    def unscripted(self, request):
        if not self.active:
            return super().unscripted(request)
        method, path = request["method"], request["path"]
        body = base64.b64decode(request["body_b64"])
        delays = self.delays.get("%s %s" % (method, path))
        if delays:
            # Served when the delay is over: the call reads and changes the
            # state then, after the calls that came in meanwhile.
            return {"status": 500, "body": b"", "headers": {}, "delay_ms": delays.pop(0),
                    "late": lambda: self.route(request, method, path, body)}
        return self.route(request, method, path, body)

    def route(self, request, method, path, body):
        if method == "GET" and path == PHASE_PATH:
            return peer.json_answer(200, self.current_phase())
        if method == "GET" and path == "/lol-gameflow/v1/session":
            return peer.json_answer(200, {"phase": self.current_phase(),
                                          "map": {"id": self.map_id}})
        if method == "GET" and path == "/lol-summoner/v1/current-summoner":
            if self.summoner is None:
                return client_error(404, "RESOURCE_NOT_FOUND", "No summoner signed in")
            return peer.json_answer(200, self.summoner)
        answer = self.champ_select_route(method, path, body)
        if answer is not None:
            return answer
        if method == "POST" and path == "/lol-matchmaking/v1/ready-check/accept":
            if self.current_phase() != "ReadyCheck":
                return client_error(404, "RPC_ERROR", "No ready check is in progress")
            if self.ready_check == "fail":
                return client_error(500, "RPC_ERROR", "Ready check could not be accepted")
            self.set_phase("ChampSelect")
            return {"status": 204, "body": b"", "headers": {}, "delay_ms": 0}
        if method == "GET" and path == END_OF_GAME_PATH:
            # The client has the stats of a game only once it has ended.
            if self.end_of_game is None or self.current_phase() not in GAME_OVER_PHASES:
                return client_error(404, "RPC_ERROR", "No end of game stats available")
            return peer.json_answer(200, self.end_of_game)
        answer = self.first_run_route(method, path, request)
        if answer is not None:
            return answer
        return super().unscripted(request)

    def first_run_route(self, method, path, request):
        """The region and the game settings; None for other routes."""
        if method == "GET" and path == REGION_PATH:
            if self.region is None:
                return client_error(404, "RPC_ERROR", "Region not yet known")
            return peer.json_answer(200, {"locale": "es_MX", "region": self.region,
                                          "webLanguage": "es", "webRegion": "la1"})
        if path == SETTINGS_PATH and method in ("GET", "PATCH", "PUT"):
            if self.game_settings is None:
                return client_error(503, "RPC_ERROR", "Game settings not ready")
            if method == "GET":
                return peer.json_answer(200, self.game_settings)
            try:
                body = json.loads(base64.b64decode(request["body_b64"]) or b"null")
            except ValueError:
                body = None
            if not isinstance(body, dict):
                return client_error(400, "RPC_ERROR", "The body is not a JSON object")
            if method == "PUT":
                self.game_settings = body
                return peer.json_answer(200, self.game_settings)
            if self.patch_error:
                status = int(self.patch_error.get("status", 500))
                return client_error(status, "RPC_ERROR", self.patch_error.get("message", ""))
            merge(self.game_settings, body)
            return peer.json_answer(200, self.game_settings)
        if method == "POST" and path == SAVE_PATH:
            if self.game_settings is None:
                return client_error(503, "RPC_ERROR", "Game settings not ready")
            self.saves.append(copy.deepcopy(self.game_settings))
            return {"status": 204, "body": b"", "headers": {}, "delay_ms": 0}
        return None


def merge(target, patch):
    """Merges `patch` into `target` object by object, as the client does."""
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(target.get(key), dict):
            merge(target[key], value)
        else:
            target[key] = copy.deepcopy(value)


def client_error(status, code, message):
    return peer.json_answer(status, {"errorCode": code, "httpStatus": status,
                                     "message": message})


def empty_answer(status):
    return {"status": status, "body": b"", "headers": {}, "delay_ms": 0}


def json_body(raw):
    try:
        return json.loads(raw.decode("utf-8")) if raw else None
    except (UnicodeDecodeError, ValueError):
        return None


def flat_actions(session):
    """The session's actions, a list of lists, taken flat in order."""
    return [action for group in session.get("actions", []) if isinstance(group, list)
            for action in group if isinstance(action, dict)]


def draft_session(gameId=7001, assigned="middle", aram=False):
    """A champion-select session in the client's shape: the player in cell 2."""
    role = (lambda r: "" if aram else r)
    return {
        "gameId": gameId,
        "localPlayerCellId": 2,
        "myTeam": [{"cellId": 0, "championId": 0, "assignedPosition": role("top")},
                   {"cellId": 1, "championId": 0, "assignedPosition": role("jungle")},
                   {"cellId": 2, "championId": 0, "assignedPosition": role(assigned)}],
        "theirTeam": [{"cellId": 5, "championId": 0}, {"cellId": 6, "championId": 0}],
        "actions": [] if aram else [
            [{"actorCellId": 0, "type": "ban", "completed": False, "championId": 0},
             {"actorCellId": 5, "type": "ban", "completed": False, "championId": 0}],
            [{"actorCellId": 2, "type": "pick", "completed": False, "championId": 0}],
        ],
    }


if __name__ == "__main__":
    raise SystemExit("run peer.py --kind league")
