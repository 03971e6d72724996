"""The panel server's state for the fake peer (peer.py --kind panel).

Scripted answers come first, as for every peer. Without a script the panel
answers from its state:

  GET /api/static                the static data (a small fixture, or the
                                 test's own through "panel" {static})
  GET /api/profile?riotId=R      {"puuid": "puuid-" + R}: one PUUID per Riot ID
  GET /dd/...                    a 1x1 PNG, any size or version (recorded as
                                 every request is)
  GET /  and  GET /legal.html    frame pages that write their own address
                                 into themselves (#where)
  GET /api/global/status         the totals given by "panel" {status}
                                 (404 until then)
  GET /api/global/tierlist?position=ROLE&mode=rift, ?mode=aram
                                 the answer given for ROLE (or "ARAM") by
                                 "panel" {tierlist}, after its delay; 400
                                 {"error": "bad position"} for a role
                                 without one
  any path with a sequence       the sequence's next answer (below)

Control command {"cmd": "panel", ...} takes any of:
  static       the /api/static document
  sequence     {path, answers: [answer, ...]}: the calls of that path (its
               target without the query) get the answers in turn, and the
               last one stays; an answer is {status, body (any JSON),
               delay_ms}
  status       the /api/global/status document
  tierlist     {ROLE: answer, ...} (an answer as in a sequence): merged into
               the answers per role, a null answer removes the role

The games it knows, from the loading screen to the end of a game: the same
command also takes any of (each replaces what was there)
  live          the live game {active, queueId, gameMode, players}, or null
  roles         {champion key: role id}, the panel's role table
  matchups      [{champion, opponent, position, games, wins, winrate}]
  premades      [{puuids, gamesTogether}], the groups of the live game
  compositions  {"key,key,...": team profile}: a team's champion keys as the
                query lists them, joined by ","
  match         {puuid, match, record_after}: a finished match of that player,
                a summary as /api/postgame answers it (with its matchId) plus
                an optional "score" ({impact, band, parts}). It is recorded
                at once, or only once its summary was asked for
                record_after times: until then the panel answers the
                player's latest recorded match instead, as the real panel
                does before a new match reaches it.
and answers, without a script or sequence:
  GET /api/live?puuid=P          the live game when P is one of its players,
                                 else {"active": false}
  GET /api/global/roles?champions=K,K&smite=S
                                 {"assignment"}: the asked keys the role
                                 table knows; the Smite holder S is JUNGLE
  GET /api/global/matchup?champion&opponent&position
                                 the figures of that matchup, else
                                 {"games": 0, "wins": 0}
  GET /api/premades?puuid=P      {"groups"} while P plays in the live game,
                                 else {"groups": []}
  GET /api/composition?ally&enemy
                                 {"ally", "enemy"}: each team's profile, or
                                 null for a team the table lacks
  GET /api/postgame?puuid=P&matchId=M
                                 P's recorded match M, else P's latest
                                 recorded match; 404 when P has none
  GET /api/score?puuid=P&matchId=M
                                 the score of P's recorded match M; 404
                                 without a match or without a score
  GET /api/matches?puuid=P&count=N
                                 P's latest N recorded matches, newest first:
                                 {matchId, me: {championId, win}}, and the
                                 score's band and impact when it has one
"""

import base64

import peer

PIXEL = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")

STATIC = {
    "version": "14.1.1",
    "champions": {
        "Ahri": {"key": "103", "name": "Ahri"},
        "Zed": {"key": "238", "name": "Zed"},
        "FiddleSticks": {"key": "9", "name": "Fiddlesticks"},
    },
    "perks": {"8112": {"icon": "perk-images/Styles/Domination/Electrocute.png",
                       "name": "Electrocutar"}},
    "styles": {"8100": {"icon": "perk-images/Styles/7200_Domination.png", "name": "Dominación"}},
    "spells": {"4": {"image": "SummonerFlash.png", "name": "Destello"}},
    "items": {"3157": "Reloj de arena de Zhonya"},
    "itemGold": {"3157": 3250},
}


def frame_page(title):
    return ("<!doctype html><html><head><meta charset=\"utf-8\"><title>%s</title></head>"
            "<body><p id=\"where\"></p><script>document.getElementById(\"where\")"
            ".textContent = location.href;</script></body></html>" % title).encode("utf-8")


class PanelState(peer.State):
    def __init__(self, kind, token):
        super().__init__(kind, token)
        self.static = STATIC
        self.sequences = {}  # path -> [answer, ...], the first is next
        self.games = Games()
        self.status = None  # the totals of the global data
        self.tierlists = {}  # role (or "ARAM") -> answer

    def command(self, request):
        if request.get("cmd") != "panel":
            return None
        if "static" in request:
            self.static = request["static"]
        if "sequence" in request:
            sequence = request["sequence"]
            answers = [json_answer_of(a) for a in sequence.get("answers", [])]
            if not answers:
                raise ValueError("a sequence needs at least one answer")
            self.sequences[str(sequence["path"])] = answers
        self.games.command(request)
        if "status" in request:
            self.status = request["status"]
        for role, answer in (request.get("tierlist") or {}).items():
            if answer is None:
                self.tierlists.pop(str(role), None)
            else:
                self.tierlists[str(role)] = json_answer_of(answer)
        return {}

    def unscripted(self, request):
        path = request["path"]
        if request["method"] not in ("GET", "HEAD"):
            return super().unscripted(request)
        if path in self.sequences:
            answers = self.sequences[path]
            return answers.pop(0) if len(answers) > 1 else answers[0]
        if path in Games.ROUTES:
            status, body = getattr(self.games, Games.ROUTES[path])(parse_query(request["query"]))
            return peer.json_answer(status, body)
        if path == "/api/static":
            return peer.json_answer(200, self.static)
        if path == "/api/global/status" and self.status is not None:
            return peer.json_answer(200, self.status)
        if path == "/api/global/tierlist":
            if query_value(request["query"], "mode") == "aram":
                role = "ARAM"
            else:
                role = query_value(request["query"], "position") or ""
            if role not in self.tierlists:
                return peer.json_answer(400, {"error": "bad position"})
            return self.tierlists[role]
        if path == "/api/profile":
            riot_id = query_value(request["query"], "riotId")
            if not riot_id:
                return peer.json_answer(400, {"error": "riotId required"})
            return peer.json_answer(200, {"puuid": "puuid-" + riot_id})
        if path.startswith("/dd/"):
            return {"status": 200, "body": PIXEL, "headers": {"Content-Type": "image/png"},
                    "delay_ms": 0}
        if path in ("/", "/legal.html"):
            title = "legal" if path == "/legal.html" else "panel"
            return {"status": 200, "body": frame_page(title),
                    "headers": {"Content-Type": "text/html; charset=utf-8"}, "delay_ms": 0}
        return super().unscripted(request)


class Games:
    """The live game, the tables behind the loading screen, and each
    player's finished matches (the lock of the state is held)."""

    ROUTES = {
        "/api/live": "live_answer",
        "/api/global/roles": "roles_answer",
        "/api/global/matchup": "matchup_answer",
        "/api/premades": "premades_answer",
        "/api/composition": "composition_answer",
        "/api/postgame": "postgame_answer",
        "/api/score": "score_answer",
        "/api/matches": "matches_answer",
    }
    TABLES = ("live", "roles", "matchups", "premades", "compositions")

    def __init__(self):
        self.live = None
        self.roles = {}
        self.matchups = []
        self.premades = []
        self.compositions = {}
        self.recorded = {}  # puuid -> [match, ...], newest first
        self.pending = []  # [{"puuid", "match", "left"}], in order of arrival

    def command(self, request):
        for table in self.TABLES:
            if table in request:
                setattr(self, table, request[table])
        if "match" in request:
            entry = request["match"]
            puuid, match = str(entry["puuid"]), dict(entry["match"])
            if "matchId" not in match:
                raise ValueError("a match needs its matchId")
            left = int(entry.get("record_after", 0))
            if left > 0:
                self.pending.append({"puuid": puuid, "match": match, "left": left})
            else:
                self.record(puuid, match)

    def record(self, puuid, match):
        self.recorded.setdefault(puuid, []).insert(0, match)

    def playing(self, puuid):
        players = self.live.get("players") if isinstance(self.live, dict) else None
        return any(isinstance(p, dict) and p.get("puuid") == puuid for p in players or [])

    def live_answer(self, query):
        if self.playing(query.get("puuid")):
            return 200, self.live
        return 200, {"active": False}

    def roles_answer(self, query):
        keys = [k for k in (query.get("champions") or "").split(",") if k]
        assignment = {k: self.roles[k] for k in keys if k in self.roles}
        smite = query.get("smite")
        if smite in keys:
            assignment[smite] = "JUNGLE"
        return 200, {"assignment": assignment}

    def matchup_answer(self, query):
        for entry in self.matchups:
            if all(str(entry.get(k)) == query.get(k) for k in ("champion", "opponent", "position")):
                return 200, {k: entry[k] for k in ("games", "wins", "winrate") if k in entry}
        return 200, {"games": 0, "wins": 0}

    def premades_answer(self, query):
        return 200, {"groups": self.premades if self.playing(query.get("puuid")) else []}

    def composition_answer(self, query):
        return 200, {side: self.compositions.get(query.get(side) or "") for side in ("ally", "enemy")}

    def matches_of(self, puuid):
        return self.recorded.get(puuid, [])

    def postgame_answer(self, query):
        puuid, match_id = query.get("puuid"), query.get("matchId")
        for entry in list(self.pending):
            if entry["puuid"] == puuid and entry["match"]["matchId"] == match_id:
                if entry["left"] > 0:
                    entry["left"] -= 1
                else:
                    self.pending.remove(entry)
                    self.record(puuid, entry["match"])
        matches = self.matches_of(puuid)
        if not matches:
            return 404, {"error": "sin partidas"}
        chosen = next((m for m in matches if m["matchId"] == match_id), matches[0])
        return 200, {k: v for k, v in chosen.items() if k != "score"}

    def score_answer(self, query):
        match_id = query.get("matchId")
        match = next((m for m in self.matches_of(query.get("puuid")) if m["matchId"] == match_id), None)
        if match is None or match.get("score") is None:
            return 404, {"error": "sin puntuación"}
        return 200, match["score"]

    def matches_answer(self, query):
        try:
            count = int(query.get("count") or 0)
        except ValueError:
            return 400, {"error": "count"}
        listed = []
        for match in self.matches_of(query.get("puuid"))[:count]:
            entry = {"matchId": match["matchId"],
                     "me": {"championId": match.get("championId"), "win": match.get("win")}}
            score = match.get("score")
            if isinstance(score, dict):
                entry.update({k: score[k] for k in ("band", "impact") if k in score})
            listed.append(entry)
        return 200, listed


def parse_query(query):
    """The first value of each key of a raw query."""
    from urllib.parse import parse_qs
    return {key: values[0] for key, values in parse_qs(query, keep_blank_values=True).items()}


def json_answer_of(spec):
    answer = peer.json_answer(int(spec.get("status", 200)), spec.get("body"))
    answer["delay_ms"] = int(spec.get("delay_ms", 0))
    return answer


def query_value(query, key):
    from urllib.parse import parse_qs
    values = parse_qs(query, keep_blank_values=True).get(key)
    return values[0] if values else None


if __name__ == "__main__":
    raise SystemExit("run peer.py --kind panel")
