"""The running game for the fake peer (peer.py --kind live): one match that
unfolds on a game clock.

Until a test sets a game the fake answers only what it scripts (404
otherwise), as the request-level tests expect; FakeLiveServer's snapshot,
answer and hang are scripts and faults, and they still come first once a
game runs. So a hang in the middle of a game ends with {"cmd": "clear"} and
the game answers again where its clock stands by then.

With a game set:

  GET /liveclientdata/allgamedata   the game at the clock's time t:
      activePlayer   the player's own record
      allPlayers     the ten players as at t: level, scores, items (their
                     latest keyframe at or before t), isDead and
                     respawnTimer (dead from a death's time until it ends)
      events         {"Events": every event with EventTime <= t, in the
                     order the game lists them}
      gameData       {gameMode, gameTime: t, mapNumber}
  any other path     404

Control command {"cmd": "live", ...} takes any of, in this order:
  preset     "early" (4:00), "mid" (17:00) or "late" (31:00): the fixed
             players with a whole game of keyframes, deaths and events, the
             clock seeked to that time and paused
  players    the allPlayers entries (riotId, summonerName, team, position,
             championName, rawChampionName; the rest takes defaults)
  active     the activePlayer record (default: the first player's names)
  events     the events of the match; each without an EventID gets one in
             listing order. A ChampionKill of each death is added by itself.
  deaths     [{"player": riotId, "at": t, "respawn": seconds, "killer"}]
  keyframes  {riotId: [[t, {"level", "creepScore", "items"}], ...]}
  noise      {"count": n, "seed": s}: n extra events of the kinds a game
             sends without meaning to the timers (kills, wards, first
             blood, multikills), some at equal times, listed out of order
  map_id     the map number (11 the Rift, 12 ARAM)
  omit       names of top-level members left out of every answer
             ("allPlayers", "gameData", ...), [] for none
  clock      {"at": t} seek (also backwards: a new game to the page),
             {"paused": bool} pause or play, {"rate": r} game seconds per
             real second (1 by default)
and answers {"time": t, "paused", "events": the count up to t}.
The clock stands paused at 0 until a test seeks or plays it; a seek keeps
it paused or running as it was.
"""

import json
import random
import time

import peer

GAME_PATH = "/liveclientdata/allgamedata"

# Ana (the player) and her team are ORDER, the blue side.
PLAYERS = [
    ("Ana#LAN", "ORDER", "TOP", "Garen"),
    ("Beto#LAN", "ORDER", "JUNGLE", "LeeSin"),
    ("Caro#LAN", "ORDER", "MIDDLE", "Ahri"),
    ("Dani#LAN", "ORDER", "BOTTOM", "Jinx"),
    ("Eli#LAN", "ORDER", "UTILITY", "Thresh"),
    ("Fer#LAN", "CHAOS", "TOP", "Darius"),
    ("Gabi#LAN", "CHAOS", "JUNGLE", "Vi"),
    ("Hugo#LAN", "CHAOS", "MIDDLE", "Zed"),
    ("Iris#LAN", "CHAOS", "BOTTOM", "Caitlyn"),
    ("Juan#LAN", "CHAOS", "UTILITY", "Leona"),
]


def player_entry(riot_id, team, position, champion):
    name = riot_id.split("#")[0]
    return {"riotId": riot_id, "riotIdGameName": name, "riotIdTagLine": riot_id.split("#")[1],
            "summonerName": name, "team": team, "position": position,
            "championName": champion, "rawChampionName": "game_character_displayname_" + champion,
            "isBot": False}


def fixed_players():
    return [player_entry(*p) for p in PLAYERS]


def ramp(riot_id, until, step=60):
    """Keyframes of a steady game: a level every ~2 minutes, 7 cs a minute,
    an item every 5 minutes."""
    frames = []
    for t in range(0, int(until) + 1, step):
        minutes = t / 60.0
        items = [{"itemID": 1055 + k, "slot": k} for k in range(int(minutes // 5))][:6]
        frames.append([t, {"level": min(18, 1 + int(minutes // 2)),
                           "creepScore": int(7 * minutes), "items": items}])
    return {riot_id: frames}


def preset(name):
    """A whole game up to the preset's time."""
    times = {"early": 240, "mid": 1020, "late": 1860}
    if name not in times:
        raise ValueError("unknown preset %r" % name)
    at = times[name]
    events = [{"EventName": "GameStart", "EventTime": 0.05},
              {"EventName": "MinionsSpawning", "EventTime": 65.0},
              {"EventName": "FirstBlood", "EventTime": 190.4, "Recipient": "Hugo"}]
    deaths = [{"player": "Caro#LAN", "at": 190.4, "respawn": 12, "killer": "Hugo"}]
    if name in ("mid", "late"):
        events += [
            {"EventName": "DragonKill", "EventTime": 330.0, "KillerName": "Beto",
             "DragonType": "Fire", "Stolen": "False"},
            {"EventName": "HordeKill", "EventTime": 500.0, "KillerName": "Gabi"},
            {"EventName": "HordeKill", "EventTime": 500.0, "KillerName": "Gabi"},
            {"EventName": "HordeKill", "EventTime": 512.0, "KillerName": "Gabi"},
            {"EventName": "DragonKill", "EventTime": 700.0, "KillerName": "Gabi",
             "DragonType": "Water", "Stolen": "False"},
            {"EventName": "TurretKilled", "EventTime": 820.0, "KillerName": "Fer",
             "TurretKilled": "Turret_T1_L_03_A"},
            {"EventName": "HeraldKill", "EventTime": 960.0, "KillerName": "Beto"},
        ]
        deaths += [{"player": "Fer#LAN", "at": 990.0, "respawn": 28, "killer": "Ana"},
                   {"player": "Iris#LAN", "at": 1005.0, "respawn": 30, "killer": "Dani"}]
    if name == "late":
        events += [
            {"EventName": "DragonKill", "EventTime": 1060.0, "KillerName": "Beto",
             "DragonType": "Air", "Stolen": "False"},
            {"EventName": "DragonKill", "EventTime": 1400.0, "KillerName": "Beto",
             "DragonType": "Earth", "Stolen": "False"},
            {"EventName": "BaronKill", "EventTime": 1500.0, "KillerName": "Gabi",
             "Stolen": "False"},
            {"EventName": "InhibKilled", "EventTime": 1640.0, "KillerName": "Hugo",
             "InhibKilled": "Barracks_T1_L1"},
            {"EventName": "DragonKill", "EventTime": 1720.0, "KillerName": "Beto",
             "DragonType": "Chemtech", "Stolen": "False"},
        ]
        deaths += [{"player": "Gabi#LAN", "at": 1840.0, "respawn": 45, "killer": "Beto"},
                   {"player": "Ana#LAN", "at": 1850.0, "respawn": 40, "killer": "Fer"}]
    keyframes = {}
    for riot_id, _, _, _ in PLAYERS:
        keyframes.update(ramp(riot_id, at))
    return at, {"players": fixed_players(), "events": events, "deaths": deaths,
                "keyframes": keyframes}


NOISE_KINDS = ("ChampionKill", "Multikill", "Ace", "TurretKilled", "FirstBrick")


def noise(count, seed):
    """Events the timers have no rule for or that move no timer, some at
    equal times, listed out of time order."""
    rng = random.Random(seed)
    names = [p[0].split("#")[0] for p in PLAYERS]
    events = []
    t = 70.0
    for _ in range(count):
        if rng.random() > 0.2:
            t += round(rng.uniform(0.5, 12.0), 1)
        kind = rng.choice(NOISE_KINDS)
        event = {"EventName": kind, "EventTime": t, "KillerName": rng.choice(names)}
        if kind == "ChampionKill":
            event["VictimName"] = rng.choice(names)
        events.append(event)
    # Neighbours swapped here and there: the game lists by arrival.
    for i in range(0, len(events) - 1, 7):
        events[i], events[i + 1] = events[i + 1], events[i]
    return events


class LiveState(peer.State):
    def __init__(self, kind, token):
        super().__init__(kind, token)
        self.active = False
        self.players = fixed_players()
        self.active_player = None
        self.events = []
        self.noise_events = []
        self.deaths = []
        self.keyframes = {}
        self.map_id = 11
        self.omit = []
        self.rate = 1.0
        self.paused = True
        self.base_time = 0.0  # game time at base_wall
        self.base_wall = time.monotonic()

    def game_time(self):
        if self.paused:
            return self.base_time
        return self.base_time + (time.monotonic() - self.base_wall) * self.rate

    def set_clock(self, clock):
        now_time = self.game_time()
        if "at" in clock:
            now_time = float(clock["at"])
        if "rate" in clock:
            self.rate = float(clock["rate"])
        if "paused" in clock:
            self.paused = bool(clock["paused"])
        self.base_time = now_time
        self.base_wall = time.monotonic()

    def all_events(self):
        """The match's events as the game lists them, numbered."""
        listed = list(self.events)
        for death in self.deaths:
            listed.append({"EventName": "ChampionKill", "EventTime": float(death["at"]),
                           "KillerName": death.get("killer", ""),
                           "VictimName": death["player"].split("#")[0]})
        listed += self.noise_events
        out = []
        for number, event in enumerate(listed):
            numbered = dict(event)
            numbered.setdefault("EventID", number)
            out.append(numbered)
        return out

    def player_at(self, entry, t):
        riot_id = entry.get("riotId", "")
        player = {"isDead": False, "respawnTimer": 0.0, "level": 1, "items": [],
                  "scores": {"kills": 0, "deaths": 0, "assists": 0, "creepScore": 0,
                             "wardScore": 0.0}}
        player.update(entry)
        for frame_time, frame in self.keyframes.get(riot_id, []):
            if frame_time > t:
                break
            if "level" in frame:
                player["level"] = frame["level"]
            if "creepScore" in frame:
                player["scores"]["creepScore"] = frame["creepScore"]
            if "items" in frame:
                player["items"] = frame["items"]
        for death in self.deaths:
            at = float(death["at"])
            if death["player"] == riot_id and at <= t:
                player["scores"]["deaths"] += 1
                left = at + float(death["respawn"]) - t
                if left > 0:
                    player["isDead"] = True
                    player["respawnTimer"] = round(left, 2)
        return player

    def snapshot(self):
        t = round(self.game_time(), 3)
        active = self.active_player
        if active is None:
            first = self.players[0] if self.players else {}
            active = {"riotId": first.get("riotId", ""),
                      "riotIdGameName": first.get("riotIdGameName", ""),
                      "summonerName": first.get("summonerName", "")}
        document = {
            "activePlayer": dict(active, level=1),
            "allPlayers": [self.player_at(p, t) for p in self.players],
            "events": {"Events": [e for e in self.all_events() if e["EventTime"] <= t]},
            "gameData": {"gameMode": "CLASSIC", "gameTime": t, "mapNumber": self.map_id},
        }
        for name in self.omit:
            document.pop(name, None)
        return document

    def unscripted(self, request):
        if self.active and request["method"] == "GET" and request["path"] == GAME_PATH:
            return {"status": 200, "body": json.dumps(self.snapshot()).encode("utf-8"),
                    "headers": {}, "delay_ms": 0}
        return super().unscripted(request)

    def command(self, request):
        if request.get("cmd") != "live":
            return None
        self.active = True
        if "preset" in request:
            at, game = preset(request["preset"])
            self.players = game["players"]
            self.active_player = None
            self.events = game["events"]
            self.deaths = game["deaths"]
            self.keyframes = game["keyframes"]
            self.noise_events = []
            self.set_clock({"at": at, "paused": True})
        if "players" in request:
            self.players = list(request["players"])
        if "active" in request:
            self.active_player = request["active"]
        if "events" in request:
            self.events = list(request["events"])
        if "deaths" in request:
            self.deaths = list(request["deaths"])
        if "keyframes" in request:
            self.keyframes = {k: sorted(v, key=lambda f: f[0])
                              for k, v in request["keyframes"].items()}
        if "noise" in request:
            spec = request["noise"] or {}
            self.noise_events = noise(int(spec.get("count", 0)), spec.get("seed", 1))
        if "map_id" in request:
            self.map_id = request["map_id"]
        if "omit" in request:
            self.omit = list(request["omit"])
        if "clock" in request:
            self.set_clock(request["clock"])
        t = round(self.game_time(), 3)
        return {"time": t, "paused": self.paused,
                "events": sum(1 for e in self.all_events() if e["EventTime"] <= t)}
