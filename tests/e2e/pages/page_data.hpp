// The data the fake panel serves in the page suites that meet the same
// games: champion select before and after the lock, and a game from its
// loading screen to its summary.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "peers/peers.hpp"

namespace tarvo::testing::gui {

// Champion select: Ahri in mid against Zed, the panel's suggestions, its
// Emerald+ build, the player's own record and the counters.
namespace draft_data {

using nlohmann::json;

// Static data for champion select. Its four champions carry the keys that the suggestions and
// counters name by id: 103, 238, 99 and 157. Only perk 8112 and style 8100 have entries. The three
// spells cover both the global pair {4, 12} and the own pair {14, 4}. Of the items, 1056, 3020 and
// 6655 are named, while 2003, 4645, 3089 and 3135, which the global build also lists, have no
// entry. itemGold is empty.
inline const json kStatic = json::parse(R"({
  "version": "14.1.1",
  "champions": {"Ahri": {"key": "103", "name": "Ahri"}, "Zed": {"key": "238", "name": "Zed"},
                "Lux": {"key": "99", "name": "Lux"}, "Yasuo": {"key": "157", "name": "Yasuo"}},
  "perks": {"8112": {"icon": "perk/electrocute.png", "name": "Electrocutar"}},
  "styles": {"8100": {"icon": "style/domination.png", "name": "Dominación"}},
  "spells": {"4": {"image": "SummonerFlash.png", "name": "Destello"},
             "14": {"image": "SummonerDot.png", "name": "Prender"},
             "12": {"image": "SummonerTeleport.png", "name": "Teleportar"}},
  "items": {"1056": "Anillo de Doran", "3020": "Botas de hechicero", "6655": "Tormenta de Luden"},
  "itemGold": {}
})");

// Nine ids, with 5008 appearing twice. Only the first, 8112, has an entry in kStatic's perks
// table.
inline const json kGlobalPerks = {8112, 8139, 8138, 8135, 8345, 8347, 5008, 5008, 5002};
// None of these ids is in kStatic's perks. The page that holds them has primary style 8200, which
// kStatic's styles lacks, and sub style 8100, which it has.
inline const json kOwnPerks = {8229, 8226, 8210, 8237, 8139, 8135, 5008, 5008, 5002};

// 1141 of 2000 is 57.05 %, shown as 57.1; the own page's 1 of 8 is 12.5.
inline const json kGlobal = {
    {"games", 2000},
    {"wins", 1141},
    {"position", "MIDDLE"},
    {"page",
     {{"primaryStyleId", 8100},
      {"subStyleId", 8300},
      {"selectedPerkIds", kGlobalPerks},
      {"games", 2000},
      {"wins", 1141}}},
    {"spells", {{"ids", {4, 12}}, {"games", 1800}, {"wins", 1000}}},
    {"starting", {{"items", {1056, 2003, 2003}}, {"games", 1500}, {"wins", 800}}},
    {"boots", {{"id", 3020}, {"games", 1200}, {"wins", 650}}},
    {"core", {{"items", {6655, 4645, 3089}}, {"games", 900}, {"wins", 500}}},
    {"situational", {{{"id", 3135}}}},
    {"skills",
     {{"order", "QWEQQRQ"}, {"priority", {"Q", "W", "E"}}, {"games", 1000}, {"wins", 560}}},
};
// The player's own record holds only a page and spells. It has no position, starting items, boots,
// core or skills, unlike kGlobal. Its spells {14, 4} are both named in kStatic.
inline const json kOwnRec = {
    {"games", 8},
    {"wins", 1},
    {"page",
     {{"primaryStyleId", 8200},
      {"subStyleId", 8100},
      {"selectedPerkIds", kOwnPerks},
      {"games", 8},
      {"wins", 1}}},
    {"spells", {{"ids", {14, 4}}, {"games", 8}, {"wins", 1}}},
};
// Counters for 12000 games. The one strong entry (157) and the one weak entry (238) reappear in
// "all", which adds 99 at 51.5 over 300 games. All three ids have keys in kStatic.
inline const json kCounters = json::parse(R"({
  "games": 12000,
  "strong": [{"championId": 157, "winrate": 54.6, "games": 800}],
  "weak": [{"championId": 238, "winrate": 45.2, "games": 700}],
  "all": [{"championId": 157, "winrate": 54.6, "games": 800},
          {"championId": 238, "winrate": 45.2, "games": 700},
          {"championId": 99, "winrate": 51.5, "games": 300}]
})");
// Two suggestions. The first, 103, has three reasons and an own record of 12 games. The second,
// 238, has an own record of 0 games with winrate 0, so it is a suggestion the player has never
// played.
inline const json kSuggestions = json::parse(R"({
  "patch": "14.1",
  "suggestions": [
    {"championId": 103, "reasons": ["Fuerte contra Zed", "Buena en el parche", "tercera"],
     "global": {"tier": "S", "games": 900, "winrate": 53.1}, "own": {"games": 12, "winrate": 58.3}},
    {"championId": 238, "reasons": ["Counter"],
     "global": {"tier": "A", "games": 500, "winrate": 50.2}, "own": {"games": 0, "winrate": 0}}
  ]
})");

// The panel's answers to the five routes of champion select, with the
// static data they name.
inline void serve_draft(FakePanel& panel) {
    // The static data goes in before the routes, whose answers name champions, spells and items by
    // id.
    panel.static_data(kStatic);
    // Each route is given a sequence of exactly one answer, a 200 with the body shown.
    panel.sequence("/api/global/suggest", {{200, kSuggestions}});
    panel.sequence("/api/global/build", {{200, kGlobal}});
    panel.sequence("/api/recommend", {{200, kOwnRec}});
    // The own-games build answers with scope "none" and 0 games, so this route has no data.
    // /api/recommend still answers with kOwnRec.
    panel.sequence("/api/build", {{200, {{"scope", "none"}, {"games", 0}}}});
    panel.sequence("/api/global/counters", {{200, kCounters}});
}

// The client routes of the imports.
inline const std::string kSets = "/lol-item-sets/v1/item-sets/1001/sets";
inline const std::string kPagesPath = "/lol-perks/v1/pages";
inline const std::string kSelection = "/lol-champ-select/v1/session/my-selection";

// What the box shows, by element.
inline const char* const kBox = R"(
  const champ = document.getElementById('champ');
  const texts = (sel) => [...champ.querySelectorAll(sel)].map((e) => e.textContent);
  return {
    className: champ.className,
    text: champ.textContent,
    heading: champ.querySelector(':scope > .small.muted')?.textContent ?? null,
    suggestions: [...champ.querySelectorAll('.suggestion')].map((r) =>
      [r.className, r.querySelector('.suggestion-main b').textContent]),
    head: texts('.champ-head > div > div'),
    groups: texts('.options > .small'),
    cards: [...champ.querySelectorAll('button.option')].map((b) =>
      [b.className, b.querySelector('.option-foot').textContent]),
    counters: [...champ.querySelectorAll('.counter-row')].map((r) =>
      [r.querySelector('.counter-label').textContent,
       ...[...r.querySelectorAll('.counter')].map((c) => c.className + '|' + c.title + '|' + c.textContent)]),
    importDisabled: document.getElementById('import').disabled,
  };)";

}  // namespace draft_data

// A ranked game of ten on the Rift, and the summary of the match it ends in.
namespace game_data {

using nlohmann::json;

// The panel's id of the fake client's summoner Ana#LAN.
inline const std::string kMe = "puuid-Ana#LAN";

// Static data for the live game. It holds ten champions keyed by id, where the key and the display
// name can differ ("LeeSin" against "Lee Sin"). Perks, styles and spells are empty objects, so the
// spell ids in live_game have no names here. The only items are 3089 and 3157, which are the
// player's core in summary().
inline json static_data() {
    json champions = json::object();
    // Each tuple is unpacked into id, key and name. For example, {"LeeSin", "64", "Lee Sin"} sets
    // champions["LeeSin"] to {"key": "64", "name": "Lee Sin"}.
    for (const auto& [id, key, name] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"Ahri", "103", "Ahri"},
                                                                        {"LeeSin", "64", "Lee Sin"},
                                                                        {"Aatrox", "266", "Aatrox"},
                                                                        {"Ashe", "22", "Ashe"},
                                                                        {"Thresh", "412", "Thresh"},
                                                                        {"Zed", "238", "Zed"},
                                                                        {"Graves", "104", "Graves"},
                                                                        {"Garen", "86", "Garen"},
                                                                        {"Jinx", "222", "Jinx"},
                                                                        {"Lux", "99", "Lux"}})
        champions[id] = {{"key", key}, {"name", name}};
    // Every inner pair starts with a string, so nlohmann builds this braced list as an object, not
    // an array.
    return {
        {"version", "14.1.1"},       {"champions", champions},
        {"perks", json::object()},   {"styles", json::object()},
        {"spells", json::object()},  {"items", {{"3089", "Sombrero"}, {"3157", "Reloj de arena"}}},
        {"itemGold", json::object()}};
}

// Builds one ranked entry in the shape the panel serves. The winrate is derived here, so callers
// pass only the record.
inline json league_entry(const char* tier, const char* rank, int lp, int wins, int losses,
                         bool hot_streak = false) {
    // A record with no games gets winrate 0 instead of a division by zero. Worked values: 30 wins
    // and 20 losses give 60.0; 10 and 15 give 40.0; 60 and 40 give 60.0; the flex entry's 0 and 0
    // give 0.
    double winrate = wins + losses ? 100.0 * wins / (wins + losses) : 0;
    return {{"tier", tier},           {"rank", rank},     {"lp", lp},
            {"wins", wins},           {"losses", losses}, {"winrate", winrate},
            {"hotStreak", hot_streak}};
}

// Ten players: the signed-in one (Ahri in mid, on a streak and new on the
// champion), a Smite jungler of Master tier, a flex-only player without
// games, a bot and a hidden unranked player; five rivals with Zed in mid.
inline json live_game() {
    // The players vary in which fields they carry. The bot has no puuid and no riotId. p5 has a
    // puuid but no riotId, ranked entry or mastery. e2 to e5 have mastery but no ranked entry. The
    // players holding spell 11 are p2 (64) and e2 (104), the two champions that game_tables' roles
    // omit.
    json players = json::array({
        {{"puuid", kMe},
         {"teamId", 100},
         {"riotId", "Ana#LAN"},
         {"championId", 103},
         {"spells", {4, 14}},
         {"solo", league_entry("GOLD", "II", 40, 30, 20, true)},
         {"mastery", {{"points", 9999}}}},
        {{"puuid", "p2"},
         {"teamId", 100},
         {"riotId", "Beto#1"},
         {"championId", 64},
         {"spells", {4, 11}},
         {"solo", league_entry("MASTER", "I", 230, 10, 15)},
         {"mastery", {{"points", 50000}}}},
        {{"puuid", "p3"},
         {"teamId", 100},
         {"riotId", "Caro#2"},
         {"championId", 266},
         {"spells", {4, 12}},
         {"flex", league_entry("PLATINUM", "IV", 0, 0, 0)},
         {"mastery", {{"points", 10000}}}},
        {{"teamId", 100}, {"bot", true}, {"championId", 22}, {"spells", {4, 7}}},
        {{"puuid", "p5"}, {"teamId", 100}, {"championId", 412}, {"spells", {4, 3}}},
        {{"puuid", "e1"},
         {"teamId", 200},
         {"riotId", "Zeta#9"},
         {"championId", 238},
         {"spells", {4, 14}},
         {"solo", league_entry("DIAMOND", "I", 75, 60, 40)},
         {"mastery", {{"points", 120000}}}},
        {{"puuid", "e2"},
         {"teamId", 200},
         {"riotId", "Yara#9"},
         {"championId", 104},
         {"spells", {4, 11}},
         {"mastery", {{"points", 20000}}}},
        {{"puuid", "e3"},
         {"teamId", 200},
         {"riotId", "Xul#9"},
         {"championId", 86},
         {"spells", {4, 12}},
         {"mastery", {{"points", 20000}}}},
        {{"puuid", "e4"},
         {"teamId", 200},
         {"riotId", "Wen#9"},
         {"championId", 222},
         {"spells", {4, 7}},
         {"mastery", {{"points", 20000}}}},
        {{"puuid", "e5"},
         {"teamId", 200},
         {"riotId", "Val#9"},
         {"championId", 99},
         {"spells", {4, 3}},
         {"mastery", {{"points", 20000}}}},
    });
    // The game is marked active, with the players attached under "players".
    return {{"active", true}, {"queueId", 420}, {"gameMode", "CLASSIC"}, {"players", players}};
}

// The ally team's damage splits 60/40/0 across physical, magic and true, which sums to 100, and it
// has a frontline of 3.
inline const json kAllyProfile = {{"damage", {{"physical", 60}, {"magic", 40}, {"true", 0}}},
                                  {"frontline", 3}};
// The enemy profile has no "true" damage key. It carries "engage" where the ally profile carries
// "frontline".
inline const json kEnemyProfile = {{"damage", {{"physical", 20}, {"magic", 80}}}, {"engage", 4}};

// Everything the panel knows of the game. The junglers are found by their
// Smite, so the role table leaves them out.
inline json game_tables() {
    // Each composition key is one team's champion ids, joined by commas in the order of the
    // players list. Team 100 gives "103,64,266,22,412" and team 200 gives "238,104,86,222,99". The
    // matchup's 685 wins of 1234 games is 55.5 %. The first premade pairs the signed-in player
    // with p2 over 3 games. The second groups three rivals with 0 games together.
    return {{"live", live_game()},
            {"roles",
             {{"103", "MIDDLE"},
              {"266", "TOP"},
              {"22", "BOTTOM"},
              {"412", "UTILITY"},
              {"238", "MIDDLE"},
              {"86", "TOP"},
              {"222", "BOTTOM"},
              {"99", "UTILITY"}}},
            {"matchups", json::array({{{"champion", 103},
                                       {"opponent", 238},
                                       {"position", "MIDDLE"},
                                       {"games", 1234},
                                       {"wins", 685},
                                       {"winrate", 55.5}}})},
            {"premades", json::array({{{"puuids", {kMe, "p2"}}, {"gamesTogether", 3}},
                                      {{"puuids", {"e1", "e2", "e3"}}, {"gamesTogether", 0}}})},
            {"compositions",
             {{"103,64,266,22,412", kAllyProfile}, {"238,104,86,222,99", kEnemyProfile}}}};
}

// The summary of a game as the panel records it, and its impact score.
inline json summary(const std::string& match_id, bool win, int kills) {
    // Only the match id, the win and the kills vary between calls. Every other figure of the
    // player's line and of the global averages is fixed, so two summaries differ only in those
    // three. The player's core {3089, 3157} is fully named in static_data's items, and the global
    // core {3089} is a subset of it.
    return {{"matchId", match_id},
            {"championId", 103},
            {"win", win},
            {"position", "MIDDLE"},
            {"me",
             {{"kills", kills},
              {"deaths", 2},
              {"assists", 9},
              {"cs15", 130},
              {"gold15", 12345.6},
              {"csPerMin", 7.25},
              {"damagePerMin", 800},
              {"vision", 20},
              {"core", {3089, 3157}}}},
            {"global",
             {{"games", 15234},
              {"cs15", 130},
              {"gold15", 6000},
              {"csPerMin", 7.5},
              {"damagePerMin", 900},
              {"vision", 25},
              {"core", {3089}}}},
            {"tips", json::array({"Compra más visión"})}};
}

inline json scored(json match, double impact, const char* band) {
    match["score"] = {{"impact", impact},
                      {"band", band},
                      {"parts",
                       {{"farm", {{"score", 73}, {"value", 7.25}, {"avg", 7.5}}},
                        {"vision", {{"score", 35}, {"value", 20}, {"avg", 25}}}}}};
    return match;
}

// What the main window draws of the post-game summary and the recent games.
inline const char* const kDrawnSummary = R"x(
    const body = document.getElementById('postgame-body');
    const score = document.getElementById('postgame-score');
    return {
      shown: !document.getElementById('postgame').hidden,
      name: body.querySelector('.champ-name')?.textContent ?? null,
      line: body.querySelector('.champ-head .small.muted')?.textContent ?? null,
      figures: [...body.querySelectorAll('.pg-stat')].map((f) => f.textContent),
      tips: [...body.querySelectorAll('.tips li')].map((li) => li.textContent),
      score: score ? [score.hidden, score.querySelector('.pg-grade')?.textContent ?? '',
                      [...score.querySelectorAll('.pg-part')].map((p) => p.textContent)] : null,
      recent: document.getElementById('recent').hidden ? null
        : [...document.querySelectorAll('#recent-strip .recent-game')].map((g) => [g.className, g.title]),
    };)x";

}  // namespace game_data
}  // namespace tarvo::testing::gui
