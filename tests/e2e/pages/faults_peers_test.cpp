// Faults of the peers in the real program: the League client restarting on
// a new port and token in champion select, the client closing in a game
// while the overlay follows the live game, the panel down, slow past its
// time-out or answering garbage under the tier list, and the live game
// hanging under the overlay.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "overlay_view.hpp"
#include "page_data.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

using namespace draft_data;

const std::string kPhase = "/lol-gameflow/v1/gameflow-phase";
const std::string kLive = "/liveclientdata/allgamedata";

class FaultsPeers : public ProgramPages {
  protected:
    WebDriver& main_window() { return program_->main_page(); }
    WebDriver& overlay() { return program_->overlay_page(); }

    // What the champion box shows: its heading, the suggested champions and
    // the number of option cards.
    json box() {
        return main_window().execute(R"(
            const champ = document.getElementById('champ');
            return {
              heading: champ.querySelector(':scope > .small.muted')?.textContent ?? null,
              suggestions: [...champ.querySelectorAll('.suggestion b')].map((b) => b.textContent),
              head: champ.querySelector('.champ-head > div > div')?.textContent ?? null,
              cards: champ.querySelectorAll('button.option').length,
            };)");
    }

    bool wait_for_box(const std::function<bool(const json&)>& shows,
                      std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return shows(box()); }, limit);
    }

    std::size_t count_logged_starting(const std::string& prefix) {
        auto entries = log();
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(),
                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }

    // Returns a moment after a tick of the main window ended: the next one
    // starts two seconds after it.
    void wait_between_ticks() {
        const auto seen = client_.requests(kPhase).size();
        ASSERT_TRUE(wait_until([&] { return client_.requests(kPhase).size() > seen; }, 20s))
            << context();
        std::this_thread::sleep_for(300ms);
    }

    // Made anew on each call: a restart replaces the program.
    OverlayView view() { return OverlayView(*program_); }

    // The overlay's mode line.
    std::string overlay_mode() {
        return overlay().execute("return document.getElementById('mode').textContent;");
    }
    // The overlay's game clock ("—" without a game) past `seconds`.
    bool wait_for_clock_past(int seconds, std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return OverlayView::seconds_of(view().clock()) > seconds; }, limit);
    }

    // A camp shortcut as the host delivers it to the overlay.
    void press_camp(const std::string& camp) {
        json r = main_window().await("__SHELL__.event.emitTo('overlay', 'hotkey', 'camp:" + camp +
                                     "').then(() => true)");
        ASSERT_EQ(r, json({{"ok", true}})) << r.dump();
    }

    FakeLiveServer live_;
};

TEST_F(FaultsPeers, AClientRestartedOnANewPortAndTokenInChampionSelectIsFollowedByTheNextTick) {
    serve_draft(panel_);
    client_.phase("Lobby");
    open_client();
    start();
    ASSERT_TRUE(wait_for_entry("Conectado como Ana#LAN", 30s)) << context();
    client_.league({{"phase", "ChampSelect"}, {"draft", json::object()}});
    ASSERT_TRUE(wait_for_entry("Fase: Lobby → ChampSelect")) << context();
    client_.step({{"hover", 103}});
    ASSERT_TRUE(wait_for_box([](const json& b) {
        return b["heading"] ==
                   "Sugerencias para Mid · parche 14.1 · fija tu campeón para ver su build" &&
               b["suggestions"] == json({"Ahri", "Zed"});
    })) << context();

    // The client goes and comes back on a new port with a new token, between
    // two ticks. While the old process is gone its port still answers; the
    // new process stands before the next tick.
    const std::string stale = client_.authorization();
    wait_between_ticks();
    process_.reset();
    client_.restart();
    open_client();
    const std::size_t from = client_.requests().size();
    ASSERT_NE(client_.authorization(), stale);

    // The next tick finds the new client.
    ASSERT_TRUE(wait_until(
        [&] {
            auto all = client_.requests();
            return std::any_of(all.begin() + std::min(from, all.size()), all.end(),
                               [](const RecordedRequest& r) { return r.path == kPhase; });
        },
        20s))
        << context();
    // The draft goes on against the new client: a new situation is
    // suggested for, and the lock brings the recommendation.
    client_.step(json::array({{{"ban", 157}}, {{"enemy_lock", 238}}}));
    ASSERT_TRUE(wait_until([&] { return panel_.requests("/api/global/suggest").size() == 2; }, 20s))
        << context();
    EXPECT_EQ(panel_.requests("/api/global/suggest").back().query,
              "puuid=puuid-Ana%23LAN&position=MIDDLE&enemies=238&allies=&bans=157&mode=rift");
    ASSERT_TRUE(wait_for_box([](const json& b) {
        return b["suggestions"] == json({"Ahri", "Zed"});
    })) << context();
    client_.step({{"lock", true}});
    ASSERT_TRUE(wait_for_box([](const json& b) { return b["cards"] == 5 && b["head"] == "Ahri"; }))
        << box().dump() << "\n"
        << context();
    EXPECT_EQ(panel_.requests("/api/recommend").size(), 1u);

    // The old token never reached the new client.
    auto all = client_.requests();
    ASSERT_GT(all.size(), from);
    for (std::size_t i = from; i < all.size(); ++i) {
        EXPECT_EQ(all[i].header("authorization"), client_.authorization())
            << all[i].method << " " << all[i].target;
        EXPECT_TRUE(all[i].authorized) << all[i].method << " " << all[i].target;
    }
    // Nothing failed on the way: the player stays connected throughout.
    EXPECT_EQ(pill(), "Ana#LAN · ChampSelect");
    EXPECT_EQ(count_logged_starting("Cliente: "), 0u) << context();
    EXPECT_EQ(count_logged("Conectado como Ana#LAN"), 1u) << context();
    EXPECT_EQ(count_logged("Fase: Lobby → ChampSelect"), 1u) << context();
}

TEST_F(FaultsPeers, AClientClosedInAGameLeavesTheOverlayOnTheLiveGameUntilItComesBack) {
    live_.live(json::object());  // Ana plays on the blue side
    live_.play_from(600);
    client_.phase("Lobby");
    open_client();
    start();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
    client_.phase("InProgress");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    ASSERT_TRUE(wait_for_clock_past(600)) << view().clock();
    press_camp("ownBlue");
    ASSERT_TRUE(view().wait_for_chip("Azul", 270, 300)) << view().chips_text();

    process_.reset();
    client_.refuse();
    ASSERT_TRUE(wait_for_pill("Cliente de LoL cerrado")) << context();
    EXPECT_TRUE(logged("Cliente: El cliente de LoL no está abierto")) << context();

    // The overlay follows the game on its own: shown, its clock running,
    // the mark counting down, and a new mark taken.
    const int at = OverlayView::seconds_of(view().clock());
    ASSERT_GT(at, 600);
    EXPECT_TRUE(wait_for_clock_past(at + 2)) << view().clock();
    EXPECT_TRUE(overlay_mapped());
    press_camp("ownRed");
    EXPECT_TRUE(view().wait_for_chip("Rojo", 270, 300)) << view().chips_text();
    EXPECT_TRUE(view().wait_for_chip("Azul", 250, 298)) << view().chips_text();
    EXPECT_EQ(overlay_mode(), "");

    // Back: found again by a later discovery, in the same game.
    client_.serve();
    open_client();
    ASSERT_TRUE(wait_until([&] { return count_logged("Conectado como Ana#LAN") == 2; }, 30s))
        << context();
    EXPECT_TRUE(wait_for_pill("Ana#LAN · InProgress")) << context();
    EXPECT_TRUE(overlay_mapped());
    EXPECT_EQ(count_logged_starting("Cliente: "), 1u) << context();
    EXPECT_TRUE(logged("Fase: — → InProgress")) << context();
    EXPECT_TRUE(view().wait_for_chip("Rojo", 200, 299)) << view().chips_text();

    // The game the page still knows ends as a game does.
    client_.phase("WaitingForStats");
    EXPECT_TRUE(wait_until([&] { return !overlay_mapped(); }, 20s)) << context();
    EXPECT_TRUE(program_->process().running());
}

// The tier list of Top as the fake panel serves it.
const json kTiers = json::parse(R"({
  "patch": "14.1",
  "champions": [
    {"championId": 103, "tier": "S", "winrate": 52.4, "pickrate": 9.1, "banrate": 12.5, "games": 15230},
    {"championId": 238, "tier": "B", "winrate": 49.8, "pickrate": 6.2, "banrate": 20.1, "games": 8012}
  ]
})");

TEST_F(FaultsPeers, ThePanelDownSlowOrAnsweringGarbageKeepsTheTierListAndSaysSo) {
    panel_.static_data(kStatic);
    panel_.global_status({{"matches", 1234567}});
    panel_.tierlist("TOP", kTiers);
    start({{"base", panel_.base()}});
    ASSERT_TRUE(wait_for_entry("Panel conectado")) << context();

    const char* kStatus = "return document.getElementById('tier-status').textContent;";
    const char* kTable =
        "return [...document.querySelectorAll('#tier-table > div')].map((r) => r.textContent);";
    const std::string loaded =
        "Parche 14.1 · 1,234,567 partidas en total · 2 campeones con muestra";
    // Every opening of the block loads the list again.
    auto reopen = [&] {
        main_window().execute("document.getElementById('tierlist').open = false; return true;");
        main_window().execute("document.getElementById('tierlist').open = true; return true;");
    };
    auto status_is = [&](const std::string& text, std::chrono::milliseconds limit) {
        return wait_until([&] { return main_window().execute(kStatus) == json(text); }, limit);
    };
    main_window().execute("document.getElementById('tierlist').open = true; return true;");
    ASSERT_TRUE(status_is(loaded, 20s)) << context();
    const json table = main_window().execute(kTable);
    ASSERT_EQ(table.size(), 3u) << table.dump();

    // The status line says it in words; the log keeps what went wrong.
    const std::string failed =
        "Sin datos globales: el panel no respondió. Vuelve a abrir la lista en un rato.";
    const std::string base = panel_.base();
    const std::string unreachable = "Tier list: No se pudo llegar al panel en " + base +
                                    ": error sending request for url (" + base;
    const std::string unexpected = "Tier list: Error: Respuesta inesperada del panel";
    auto once = [&](Answer answer) {
        return [this, answer] {
            panel_.fault("GET", "/api/global/tierlist", Fault::status_and_body, answer);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> fault;
        std::string logged;
        std::function<void()> mend;
        std::chrono::milliseconds limit = 20s;
    };
    const std::vector<Case> cases = {
        {"down", [&] { panel_.refuse(); }, unreachable + "/api/global/status)",
         [&] { panel_.serve(); }},
        // The host gives the panel 15 seconds; the answer comes a second later.
        {"slow", once(Answer{200, kTiers.dump(), {}, 16000}),
         unreachable + "/api/global/tierlist?position=TOP&mode=rift)", [] {}, 30s},
        {"not JSON",
         once(Answer{200, "<html>502 Bad Gateway</html>", {{"Content-Type", "text/html"}}}),
         unexpected, [] {}},
        {"a list", once(Answer{200, "[1, 2, 3]", {}, 0}), unexpected, [] {}},
        {"no list of champions", once(Answer{200, R"({"patch": "14.1", "champions": "S"})", {}, 0}),
         unexpected, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        const std::size_t before = count_logged(c.logged);
        reopen();
        EXPECT_TRUE(status_is(failed, c.limit)) << main_window().execute(kStatus) << "\n"
                                                << context();
        EXPECT_TRUE(wait_until([&] { return count_logged(c.logged) == before + 1; }, 5s))
            << c.logged << "\n"
            << context();
        EXPECT_EQ(main_window().execute(kTable), table);
        // The next opening, with the panel back, loads the list again.
        c.mend();
        reopen();
        EXPECT_TRUE(status_is(loaded, 20s)) << main_window().execute(kStatus) << "\n" << context();
        EXPECT_EQ(main_window().execute(kTable), table);
    }
}

TEST_F(FaultsPeers, ALiveGameThatHangsKeepsTheOverlaysMarksAndItsPollWaitsForEachCall) {
    live_.live(json::object());
    live_.play_from(600);
    start();
    ASSERT_TRUE(wait_for_clock_past(600)) << view().clock() << "\n" << context();
    press_camp("ownBlue");
    ASSERT_TRUE(view().wait_for_chip("Azul", 270, 300)) << view().chips_text();

    // Each call waits for the host's 3-second limit, and the next poll
    // follows a second after it: over 10 seconds a few calls, not ten.
    live_.hang();
    live_.clear();
    const auto hung = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return overlay_mode() == "Sin partida"; }, 10s)) << context();
    EXPECT_EQ(view().clock(), "—");
    std::this_thread::sleep_until(hung + 10s);
    const auto calls = live_.requests(kLive).size();
    EXPECT_GE(calls, 2u);
    EXPECT_LE(calls, 4u);

    // The game answers again where its clock stands: the mark ran on.
    live_.resume();
    EXPECT_TRUE(wait_for_clock_past(609)) << view().clock();
    EXPECT_EQ(overlay_mode(), "");
    EXPECT_TRUE(view().wait_for_chip("Azul", 260, 291)) << view().chips_text();
}

}  // namespace
}  // namespace tarvo::testing::gui
