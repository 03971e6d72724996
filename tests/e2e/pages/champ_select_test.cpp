// Champion select in the real program against a League client with state:
// suggestions before the lock, the recommendation and its counters after
// it, the imports into the client (automatic at the lock, by a click, after
// a trade and past a full set of rune-page slots), two imports at once, and
// the preview of a champion with the client closed.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "page_data.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

using namespace draft_data;

// The player's pages beside the program's: only the program's deletable
// pages (a prefix alone, or a prefix and a blank) are recycled.
const json kPages = json::parse(R"([
  {"id": 11, "name": "Tarvo · Ahri", "isDeletable": true, "current": true},
  {"id": 12, "name": "Mi Ahri", "isDeletable": true, "current": false},
  {"id": 13, "name": "rinvel Ahri", "isDeletable": true, "current": false},
  {"id": 14, "name": "Tarvonia", "isDeletable": true, "current": false},
  {"id": 15, "name": "Tarvo's AP", "isDeletable": true, "current": false},
  {"id": 16, "name": "Tarvo", "isDeletable": false, "current": false}
])");
// The stored item-set document for account 1001. After an import the tests expect its other keys
// ("accountId", "extra") kept as they were, "timestamp" set anew, the player's sets kept whatever
// their titles (mine-2 shares a title with the program's), and the program's own set for a
// champion replaced rather than duplicated.
const json kSavedSets = json::parse(R"({
  "accountId": 9001,
  "itemSets": [
    {"uid": "mine-1", "title": "Mi set", "associatedChampions": [103]},
    {"uid": "tarvo-103-rift", "title": "Tarvo · Ahri", "associatedChampions": [103]},
    {"uid": "rinvel-103-rift", "title": "rinvel · Ahri", "associatedChampions": [103]},
    {"uid": "mine-2", "title": "Tarvo · Ahri", "associatedChampions": [238]}
  ],
  "timestamp": 5,
  "extra": {"kept": ["as", "stored"]}
})");

// Rows of texts, as the box reader gives them.
json rows(std::initializer_list<std::vector<std::string>> list) {
    // Turns a list of rows into a JSON array of arrays, e.g. {{"a", "b"}, {"c"}} gives
    // [["a","b"],["c"]], the shape kBox returns for cards, suggestions and counters.
    json out = json::array();
    for (const auto& row : list) out.push_back(row);
    return out;
}

// Wall-clock milliseconds since the epoch; two readings bracket the "timestamp" the import writes
// into the stored item sets.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds on ProgramPages, using its client_ (the fake League client), panel_ (the fake server) and
// program_; each helper reads what those fakes recorded.
class ChampSelect : public ProgramPages {
  protected:
    // The program connected to the client in the lobby (so the page the
    // fixture reloads never sees the select), then the draft begins.
    void enter_select(const json& settings = json::object(), const json& client = json::object(),
                      const json& draft = json::object()) {
        // The server's answers are in place before the program starts, so its first requests
        // already find them.
        serve_draft(panel_);
        // The client starts in the lobby; the switch to ChampSelect comes only after the
        // connection, so the log shows the phase change itself.
        client_.phase("Lobby");
        // An empty object adds nothing to the client's state.
        if (!client.empty()) client_.league(client);
        open_client();
        start(settings);
        // Without this wait the phase change below could land before the connection and the
        // transition entry would never be logged.
        ASSERT_TRUE(wait_for_entry("Conectado como Ana#LAN", 30s)) << context();
        client_.league({{"phase", "ChampSelect"}, {"draft", draft}});
        ASSERT_TRUE(wait_for_entry("Fase: Lobby → ChampSelect")) << context();
    }

    // The main page's champion box as kBox reads it (heading, cards, counters and so on).
    json box() { return program_->main_page().execute(kBox); }

    // Polls the box until `shows` accepts it; false when the limit passes first.
    bool wait_for_box(const std::function<bool(const json&)>& shows,
                      std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return shows(box()); }, limit);
    }

    // Full targets (path and query) in the order the server got them, so the tests can compare
    // exact query strings.
    std::vector<std::string> panel_targets(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : panel_.requests(path)) out.push_back(r.target);
        return out;
    }

    // The imports' requests as "METHOD path", in the order the client got them.
    std::vector<std::string> writes() {
        // Keeps rune-page and item-set requests (any method, GETs included) and the exact
        // selection path; everything else the program asks of the client is left out.
        std::vector<std::string> out;
        for (const auto& r : client_.requests()) {
            if (r.path.rfind("/lol-perks/", 0) == 0 || r.path.rfind("/lol-item-sets/", 0) == 0 ||
                r.path == kSelection)
                out.push_back(r.method + " " + r.path);
        }
        return out;
    }

    // Only requests with that method; each body is parsed as JSON, so the tests compare structure
    // rather than text.
    std::vector<json> bodies(const std::string& method, const std::string& path) {
        std::vector<json> out;
        for (const auto& r : client_.requests(path))
            if (r.method == method) out.push_back(json::parse(r.body));
        return out;
    }

    // Counts by collecting the parsed bodies of matching requests.
    std::size_t count(const std::string& method, const std::string& path) {
        return bodies(method, path).size();
    }

    // `index` counts the option buttons in document order across all groups: 0 and 1 runes, 2 and
    // 3 spells, 4 items in the five-card layout.
    void click_option(int index) {
        program_->main_page().execute(
            "document.querySelectorAll('#champ button.option')[arguments[0]].click(); return true;",
            json::array({index}));
    }

    // Clicks the first element the selector matches.
    void click(const std::string& selector) {
        program_->main_page().execute("document.querySelector(arguments[0]).click(); return true;",
                                      json::array({selector}));
    }

    // The first cell of each card is its class string; "on" marks the card chosen in its group and
    // "done" one already imported.
    std::vector<std::string> card_classes() {
        std::vector<std::string> out;
        const json shown = box();
        for (const auto& card : shown.at("cards")) out.push_back(card.at(0));
        return out;
    }
};

// Suggestions are asked only while hovering; after the lock the build, recommendation and counters
// are each asked once per lock.
TEST_F(ChampSelect, SuggestionsOncePerSituationThenTheLockGivesTheRecommendationAndCounters) {
    enter_select();
    client_.step({{"hover", 103}});
    ASSERT_TRUE(wait_for_box([](const json& b) {
        return b["heading"] ==
               "Sugerencias para Mid · parche 14.1 · fija tu campeón para ver su build";
    })) << context();
    auto shown = box();
    // The hovered champion's row carries the extra "hovered" class.
    EXPECT_EQ(shown["suggestions"], rows({{"suggestion hovered", "Ahri"}, {"suggestion", "Zed"}}));
    // With nothing banned or picked, the enemies, allies and bans fields go out empty; the '#' of
    // the riot id is encoded as %23.
    EXPECT_EQ(panel_targets("/api/global/suggest"),
              std::vector<std::string>{"/api/global/suggest?puuid=puuid-Ana%23LAN&position=MIDDLE"
                                       "&enemies=&allies=&bans=&mode=rift"});

    // The same situation on later passes asks nothing more; each change asks once.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(panel_.requests("/api/global/suggest").size(), 1u) << context();
    // Ban, enemy lock and ally pick arrive in a single step, so they count as one change: the
    // total reaches 2, not 4.
    client_.step(json::array({{{"ban", 157}}, {{"enemy_lock", 238}}, {{"ally_pick", 99}}}));
    ASSERT_TRUE(wait_until([&] { return panel_.requests("/api/global/suggest").size() == 2; }, 20s))
        << context();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(panel_targets("/api/global/suggest").back(),
              "/api/global/suggest?puuid=puuid-Ana%23LAN&position=MIDDLE&enemies=238&allies=99"
              "&bans=157&mode=rift");
    EXPECT_EQ(panel_.requests("/api/global/suggest").size(), 2u) << context();

    client_.step({{"lock", true}});
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"].size() == 5; })) << context();
    // Recommendation and build use the same query, with the player's puuid; the global build
    // leaves it out.
    const std::string own =
        "puuid=puuid-Ana%23LAN&champion=103&position=MIDDLE&mode=rift&options=3";
    EXPECT_EQ(panel_targets("/api/global/build"),
              std::vector<std::string>{
                  "/api/global/build?champion=103&position=MIDDLE&mode=rift&options=3"});
    EXPECT_EQ(panel_targets("/api/recommend"), std::vector<std::string>{"/api/recommend?" + own});
    EXPECT_EQ(panel_targets("/api/build"), std::vector<std::string>{"/api/build?" + own});
    // The counters come in a separate, later request, so they are awaited on their own.
    ASSERT_TRUE(
        wait_until([&] { return panel_.requests("/api/global/counters").size() == 1; }, 20s));
    EXPECT_EQ(panel_targets("/api/global/counters"),
              std::vector<std::string>{"/api/global/counters?champion=103&position=MIDDLE"});

    // The enemy picked before the lock is in the counters at once.
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["counters"].size() == 3; })) << context();
    auto view = box();
    EXPECT_EQ(view["className"], "");
    EXPECT_EQ(view["head"],
              json({"Ahri", "Mid · Grieta", "2,000 partidas de Esmeralda+ LAN · 57.1\u00a0%"}));
    EXPECT_EQ(view["groups"], json({"Runas", "Hechizos", "Objetos"}));
    // Five cards in three groups: global and own runes, global and own spells, one item build. The
    // global cards start chosen.
    EXPECT_EQ(view["cards"], rows({{"option on", "Esmeralda+57.1\u00a0% · 2,000"},
                                   {"option", "Tú12.5\u00a0% · 8"},
                                   {"option on", "Esmeralda+55.6\u00a0% · 1,800"},
                                   {"option", "Tú12.5\u00a0% · 8"},
                                   {"option on", "Esmeralda+57.1\u00a0% · 2,000"}}));
    EXPECT_EQ(view["counters"],
              rows({{"Le gana a", "counter|Yasuo: 54.6\u00a0% en 800|54.6\u00a0%"},
                    {"Sufre contra", "counter present|Zed: 45.2\u00a0% en 700|45.2\u00a0%"},
                    {"En esta partida", "counter present|Zed: 45.2\u00a0% en 700|45.2\u00a0%"}}));
    EXPECT_EQ(view["importDisabled"], false);

    // An enemy who locks while it is on show is marked; nothing is loaded
    // again, and with the automatic import off nothing reaches the client.
    client_.step({{"enemy_lock", 99}});
    ASSERT_TRUE(wait_for_box([](const json& b) {
        return b["counters"].size() == 3 && b["counters"][2].size() == 3;
    })) << context();
    EXPECT_EQ(box()["counters"][2],
              json({"En esta partida", "counter present|Zed: 45.2\u00a0% en 700|45.2\u00a0%",
                    "counter present|Lux: 51.5\u00a0% en 300|51.5\u00a0%"}));
    std::this_thread::sleep_for(3s);
    // One request each after the enemy's lock; suggest stays at the two it made before the lock.
    for (const char* path : {"/api/global/build", "/api/recommend", "/api/build",
                             "/api/global/counters", "/api/global/suggest"})
        EXPECT_EQ(panel_.requests(path).size(),
                  std::string(path) == "/api/global/suggest" ? 2u : 1u)
            << path;
    // With autoImport off by default, none of the import requests reach the client.
    EXPECT_TRUE(writes().empty()) << context();

    // A dodge: the session is gone while the phase still says ChampSelect;
    // the tick logs it and reads the client again.
    client_.step({{"dodge", true}});
    // The client answers 404 for the session while the phase still reads ChampSelect.
    ASSERT_TRUE(wait_for_entry("Cliente: 404: \"No active delegate\"")) << context();
    ASSERT_TRUE(wait_until(
        [&] {
            auto entries = log();
            // A second "Conectado" entry shows the program read the client again after the error.
            return std::count(entries.begin(), entries.end(), "Conectado como Ana#LAN") >= 2;
        },
        20s))
        << context();
    // Back in the session, the same lock is still on show and loads nothing.
    client_.step({{"dodge", false}});
    std::this_thread::sleep_for(5s);
    // After the dodge the box still shows the old lock, and the build count stays at one.
    EXPECT_EQ(box()["head"][0], "Ahri");
    EXPECT_EQ(panel_.requests("/api/global/build").size(), 1u) << context();
}

TEST_F(ChampSelect, TheAutomaticImportAtTheLockAndOnceMoreAfterATrade) {
    enter_select({{"autoImport", true}},
                 {{"pages", kPages}, {"item_sets", {{"1001", kSavedSets}}}});
    // Taken before the lock so the written timestamp must fall between this and `after`.
    const auto before = now_ms();
    // Hover and lock in one step: the lock alone triggers the automatic import.
    client_.step(json::array({{{"hover", 103}}, {{"lock", true}}}));
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 1; }, 30s)) << context();
    ASSERT_TRUE(wait_for_box([](const json& b) {
        return b["cards"].size() == 5 && b["cards"][4][0] == "option on done";
    })) << context();
    const auto after = now_ms();

    // Only pages 11 and 13 go: 12 has another name, 14 and 15 carry the prefix but no blank after
    // it, and 16 is not deletable.
    EXPECT_EQ(writes(),
              (std::vector<std::string>{"GET /lol-perks/v1/pages", "DELETE /lol-perks/v1/pages/11",
                                        "DELETE /lol-perks/v1/pages/13", "POST /lol-perks/v1/pages",
                                        "PATCH " + kSelection, "GET " + kSets, "PUT " + kSets}))
        << context();
    // The new page takes the program's name for the champion and becomes the current one.
    EXPECT_EQ(bodies("POST", kPagesPath).at(0), json({{"name", "Tarvo · Ahri"},
                                                      {"primaryStyleId", 8100},
                                                      {"subStyleId", 8300},
                                                      {"selectedPerkIds", kGlobalPerks},
                                                      {"current", true}}));
    // The global pair [4, 12] goes on the player's keys (own pair [14, 4]).
    EXPECT_EQ(bodies("PATCH", kSelection).at(0), json({{"spell1Id", 12}, {"spell2Id", 4}}));

    json state = client_.league();
    std::vector<std::pair<std::string, bool>> pages;
    // The created page is appended last; the deleted pages' "current" flag has moved to it.
    for (const auto& page : state["pages"]) pages.emplace_back(page["name"], page["current"]);
    EXPECT_EQ(pages, (std::vector<std::pair<std::string, bool>>{{"Mi Ahri", false},
                                                                {"Tarvonia", false},
                                                                {"Tarvo's AP", false},
                                                                {"Tarvo", false},
                                                                {"Tarvo · Ahri", true}}));
    // The third entry of myTeam is the one the test checks as the player's.
    const json mine = state["champ_select"]["myTeam"][2];
    EXPECT_EQ(json({mine["spell1Id"], mine["spell2Id"]}), json({12, 4}));

    const json stored = state["item_sets"]["1001"];
    EXPECT_EQ(stored["extra"], kSavedSets["extra"]);
    EXPECT_EQ(stored["accountId"], 9001);
    // Four keys: accountId, itemSets, timestamp, extra; nothing is added.
    EXPECT_EQ(stored.size(), 4u) << stored.dump();
    const auto timestamp = stored["timestamp"].get<std::int64_t>();
    EXPECT_GE(timestamp, before);
    EXPECT_LE(timestamp, after);
    std::vector<std::string> uids;
    for (const auto& set : stored["itemSets"]) uids.push_back(set["uid"]);
    // rinvel's set for 103 is gone, the player's two are kept in place, and the program's set for
    // 103 is written once at the end.
    EXPECT_EQ(uids, (std::vector<std::string>{"mine-1", "mine-2", "tarvo-103-rift"}));
    EXPECT_EQ(stored["itemSets"][0], kSavedSets["itemSets"][0]);
    EXPECT_EQ(stored["itemSets"][2]["title"], "Tarvo · Ahri");

    // The three chosen cards are the ones imported.
    EXPECT_EQ(card_classes(),
              (std::vector<std::string>{"option on done", "option", "option on done", "option",
                                        "option on done"}));
    for (const char* entry :
         {"Runas de Ahri importadas (Esmeralda+)", "Hechizos puestos: Teleportar + Destello",
          "Set de objetos de Ahri en la tienda"})
        EXPECT_TRUE(logged(entry)) << entry << "\n" << context();

    // Later passes of the same lock import nothing; a trade imports once more.
    std::this_thread::sleep_for(5s);
    // Seven writes for the first import; after five more seconds no pass has added any.
    const auto first = writes();
    EXPECT_EQ(first.size(), 7u) << context();
    // A trade changes the player's champion to Zed, which counts as a new lock.
    client_.step({{"swap", 238}});
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 2; }, 30s)) << context();
    std::this_thread::sleep_for(5s);
    auto all = writes();
    // The second import deletes only the page the first one created, since every other page is the
    // player's or not deletable.
    EXPECT_EQ(std::vector<std::string>(all.begin() + first.size(), all.end()),
              (std::vector<std::string>{"GET /lol-perks/v1/pages", "DELETE /lol-perks/v1/pages/500",
                                        "POST /lol-perks/v1/pages", "PATCH " + kSelection,
                                        "GET " + kSets, "PUT " + kSets}))
        << context();
    EXPECT_EQ(bodies("POST", kPagesPath).at(1)["name"], "Tarvo · Zed");
    uids.clear();
    const json later = client_.league();
    for (const auto& set : later["item_sets"]["1001"]["itemSets"]) uids.push_back(set["uid"]);
    // The Ahri set stays; the new Zed set is appended.
    EXPECT_EQ(uids,
              (std::vector<std::string>{"mine-1", "mine-2", "tarvo-103-rift", "tarvo-238-rift"}));
    EXPECT_EQ(box()["head"][0], "Zed");
}

TEST_F(ChampSelect, EveryPageSlotTakenStillSetsTheSpellsAndTheItemSet) {
    // Two pages of the player's and a limit of two: no slot is free and nothing is the program's
    // to recycle.
    const json own = json::parse(R"([
      {"id": 21, "name": "Mía 1", "isDeletable": true, "current": true},
      {"id": 22, "name": "Mía 2", "isDeletable": true, "current": false}
    ])");
    // An empty stored document counts as one without fields.
    enter_select({{"autoImport", true}},
                 {{"pages", own}, {"page_limit", 2}, {"item_sets", {{"1001", nullptr}}}});
    client_.step(json::array({{{"hover", 103}}, {{"lock", true}}}));
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 1; }, 30s)) << context();
    ASSERT_TRUE(wait_for_box([](const json& b) {
        return b["cards"].size() == 5 && b["cards"][4][0] == "option on done";
    })) << context();
    // The client's 400 is logged with a hint, and the import goes on to spells and item sets.
    EXPECT_TRUE(
        logged("No se pudo crear la página (¿están todas ocupadas? borra una o llámala "
               "«Tarvo»): 400: \"Max pages reached\""))
        << context();
    json state = client_.league();
    // Unchanged: no page deleted, none added.
    EXPECT_EQ(state["pages"], own);
    EXPECT_EQ(count("PATCH", kSelection), 1u);
    const json stored = state["item_sets"]["1001"];
    // A null document becomes accountId, itemSets and timestamp.
    EXPECT_EQ(stored.size(), 3u) << stored.dump();
    // Without an account of its own the document takes the player's.
    EXPECT_EQ(stored["accountId"], 2001);
    EXPECT_EQ(stored["itemSets"].size(), 1u);
    // The rune card stays unmarked; spells and items are done.
    EXPECT_EQ(card_classes(), (std::vector<std::string>{"option on", "option", "option on done",
                                                        "option", "option on done"}));
}

TEST_F(ChampSelect, InAramTheAssignedChampionIsLockedAndARerollImportsOnceMore) {
    // map_id 12 and the aram draft make the mode "aram"; the stored document starts with no sets.
    enter_select({{"autoImport", true}},
                 {{"map_id", 12}, {"item_sets", {{"1001", {{"itemSets", json::array()}}}}}},
                 {{"aram", true}});
    // Before the assignment the box asks for a champion.
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["text"] == "Elige campeón…"; }))
        << context();
    // In ARAM the assigned champion counts as locked, so this swap imports at once.
    client_.step({{"swap", 103}});
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 1; }, 30s)) << context();
    // ARAM sends an empty position.
    EXPECT_EQ(
        panel_targets("/api/global/build"),
        std::vector<std::string>{"/api/global/build?champion=103&position=&mode=aram&options=3"});
    // The mode goes into the set's uid, and the client's map id into its associated maps.
    EXPECT_EQ(bodies("PUT", kSets).at(0)["itemSets"][0]["uid"], "tarvo-103-aram");
    EXPECT_EQ(bodies("PUT", kSets).at(0)["itemSets"][0]["associatedMaps"], json({12}));

    // A reroll to Lux is a new lock and imports once more.
    client_.step({{"swap", 99}});
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 2; }, 30s)) << context();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(count("POST", kPagesPath), 2u);
    EXPECT_EQ(count("PUT", kSets), 2u);
    std::vector<std::string> uids;
    const json state = client_.league();
    for (const auto& set : state["item_sets"]["1001"]["itemSets"]) uids.push_back(set["uid"]);
    // Different uids, so both sets stay.
    EXPECT_EQ(uids, (std::vector<std::string>{"tarvo-103-aram", "tarvo-99-aram"}));
    // Counters are never asked in ARAM.
    EXPECT_TRUE(panel_.requests("/api/global/counters").empty());
    EXPECT_EQ(box()["head"][0], "Lux");
}

TEST_F(ChampSelect, ClicksOnOptionsImportTheirBlockAndOverlappingImportsAreSweptByTheNext) {
    // No autoImport here: every import comes from a click.
    enter_select({}, {{"pages", kPages}, {"item_sets", {{"1001", kSavedSets}}}});
    client_.step(json::array({{{"hover", 103}}, {{"lock", true}}}));
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"].size() == 5; })) << context();

    // The own rune page (second card) replaces the program's pages.
    click_option(1);
    ASSERT_TRUE(wait_until([&] { return count("POST", kPagesPath) == 1; }, 20s)) << context();
    EXPECT_EQ(bodies("POST", kPagesPath).at(0)["selectedPerkIds"], kOwnPerks);
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"][1][0] == "option on done"; }))
        << context();
    // Choosing the own rune card turns the global one off; only the runes group changes.
    EXPECT_EQ(card_classes(), (std::vector<std::string>{"option", "option on done", "option on",
                                                        "option", "option on"}));
    EXPECT_TRUE(logged("Runas de Ahri importadas (Tú)")) << context();

    // The own spell pair, in the player's order; the build as an item set.
    click_option(3);
    ASSERT_TRUE(wait_until([&] { return count("PATCH", kSelection) == 1; }, 20s)) << context();
    // Own pair [14, 4] stays in the player's order.
    EXPECT_EQ(bodies("PATCH", kSelection).at(0), json({{"spell1Id", 14}, {"spell2Id", 4}}));
    click_option(4);
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 1; }, 20s)) << context();
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"][4][0] == "option on done"; }))
        << context();
    // Each group keeps one chosen card; all three are now done.
    EXPECT_EQ(card_classes(), (std::vector<std::string>{"option", "option on done", "option",
                                                        "option on done", "option on done"}));

    // Two rune imports at once: the card's new page is held in the client
    // while the import button's import reads the pages, finds none of the
    // program's left and creates its own. Both pages stay; the next rune
    // import removes every page of the program again.
    // (Held for less than the host's 3-second limit, past which it would
    // send the call again.)
    client_.league({{"delays", {{"POST " + kPagesPath, {2000}}}}});
    // The card's import starts and its POST is held.
    click_option(0);
    ASSERT_TRUE(wait_until([&] { return count("POST", kPagesPath) == 2; }, 20s)) << context();
    // The button's import runs while that POST waits, so it finds no program page to delete.
    click("#import");
    ASSERT_TRUE(wait_until([&] { return client_.league()["pages"].size() == 6; }, 20s))
        << ::testing::PrintToString(writes()) << client_.league()["pages"].dump() << context();
    auto names = [&] {
        std::vector<std::string> out;
        const json state = client_.league();
        for (const auto& page : state["pages"])
            out.push_back(page["name"].get<std::string>() + (page["current"] == true ? " *" : ""));
        return out;
    };
    // Both program pages stay; the later one is current.
    EXPECT_EQ(names(), (std::vector<std::string>{"Mi Ahri", "Tarvonia", "Tarvo's AP", "Tarvo",
                                                 "Tarvo · Ahri", "Tarvo · Ahri *"}))
        << context();
    // The button's import also writes the item set.
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 2; }, 20s)) << context();
    // A new rune import from the card, with no overlap this time.
    click_option(0);
    ASSERT_TRUE(wait_until([&] { return count("POST", kPagesPath) == 4; }, 20s)) << context();
    // This import deletes both program pages and creates one: five pages in all.
    ASSERT_TRUE(wait_until([&] { return client_.league()["pages"].size() == 5; }, 20s))
        << context();
    EXPECT_EQ(names(), (std::vector<std::string>{"Mi Ahri", "Tarvonia", "Tarvo's AP", "Tarvo",
                                                 "Tarvo · Ahri *"}))
        << context();
}

TEST_F(ChampSelect, APreviewWithTheClientClosedShowsTheGlobalDataAndImportsNoSpells) {
    // The server is set up by hand; the client stays closed, so no draft is served.
    panel_.static_data(kStatic);
    panel_.sequence("/api/global/build", {{200, kGlobal}});
    panel_.sequence("/api/global/counters", {{200, kCounters}});
    client_.league({{"phase", "Lobby"}, {"pages", kPages}, {"item_sets", {{"1001", kSavedSets}}}});
    start();
    ASSERT_TRUE(wait_for_pill("Cliente de LoL cerrado")) << context();

    // Blanks around the name and mixed case still resolve to champion 103 in the request below.
    program_->main_page().execute(
        "document.getElementById('test-champ').value = '  aHRI '; return true;");
    click("#test-go");
    // Three cards only: with no client the player's own cards have no data.
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"].size() == 3; })) << context();
    EXPECT_EQ(
        panel_targets("/api/global/build"),
        std::vector<std::string>{"/api/global/build?champion=103&position=&mode=rift&options=3"});
    // Without a role asked, the counters use the role the server chose.
    ASSERT_TRUE(
        wait_until([&] { return panel_.requests("/api/global/counters").size() == 1; }, 20s));
    // The build was asked with no role, so the counters use the MIDDLE the server chose.
    EXPECT_EQ(panel_targets("/api/global/counters"),
              std::vector<std::string>{"/api/global/counters?champion=103&position=MIDDLE"});
    auto view = box();
    EXPECT_EQ(view["head"],
              json({"Ahri", "Mid · Grieta", "2,000 partidas de Esmeralda+ LAN · 57.1\u00a0%"}));
    // The spells group says they can only change inside the selection.
    EXPECT_EQ(view["groups"],
              json({"Runas", "Hechizos · se cambian dentro de la selección", "Objetos"}));
    // Both own-data requests fail before any request, since the client gives no summoner.
    EXPECT_TRUE(logged("Recomendación: Error: Sin invocador del cliente")) << context();
    EXPECT_TRUE(logged("Build: Error: Sin invocador del cliente")) << context();
    EXPECT_TRUE(panel_.requests("/api/recommend").empty());

    // The import fails with the host's text alone; nothing reached the client.
    click("#import");
    // The button's failure leaves just the host's text as the last log entry.
    ASSERT_TRUE(
        wait_until([&] { return log().back() == "El cliente de LoL no está abierto"; }, 20s))
        << context();
    // No card becomes done after the failed import.
    EXPECT_EQ(card_classes(), (std::vector<std::string>{"option on", "option on", "option on"}));
    EXPECT_TRUE(writes().empty());

    // The client opens in the lobby: the preview stays, and its import sets
    // the rune page and the item set, never the spells.
    open_client();
    ASSERT_TRUE(wait_for_entry("Conectado como Ana#LAN", 30s)) << context();
    EXPECT_EQ(box()["head"][0], "Ahri");
    click("#import");
    ASSERT_TRUE(wait_until([&] { return count("PUT", kSets) == 1; }, 20s)) << context();
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"][2][0] == "option on done"; }))
        << context();
    // The same page recycling as the automatic import, with no selection PATCH.
    EXPECT_EQ(writes(),
              (std::vector<std::string>{"GET /lol-perks/v1/pages", "DELETE /lol-perks/v1/pages/11",
                                        "DELETE /lol-perks/v1/pages/13", "POST /lol-perks/v1/pages",
                                        "GET " + kSets, "PUT " + kSets}))
        << context();
    // The spells card stays chosen but not imported.
    EXPECT_EQ(card_classes(),
              (std::vector<std::string>{"option on done", "option on", "option on done"}));
}

}  // namespace
}  // namespace tarvo::testing::gui
