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
