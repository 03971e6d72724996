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
and answers the state as it stands ({"cmd": "league"} alone only reads it).
Scripts and faults still come first, so a test can break any route.
"""

import base64
import copy
import json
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
                "patch_error": self.patch_error, "saves": copy.deepcopy(self.saves)}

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
        return self.snapshot()

    def unscripted(self, request):
        if not self.active:
            return super().unscripted(request)
        method, path = request["method"], request["path"]
        if method == "GET" and path == PHASE_PATH:
            return peer.json_answer(200, self.current_phase())
        if method == "GET" and path == "/lol-gameflow/v1/session":
            return peer.json_answer(200, {"phase": self.current_phase(),
                                          "map": {"id": self.map_id}})
        if method == "GET" and path == "/lol-summoner/v1/current-summoner":
            if self.summoner is None:
                return client_error(404, "RESOURCE_NOT_FOUND", "No summoner signed in")
            return peer.json_answer(200, self.summoner)
        if method == "GET" and path == "/lol-champ-select/v1/session":
            if self.current_phase() != "ChampSelect":
                return client_error(404, "RPC_ERROR", "No active delegate")
            return peer.json_answer(200, self.champ_select)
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


if __name__ == "__main__":
    raise SystemExit("run peer.py --kind league")
