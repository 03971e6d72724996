// One match as a player lives it, from the start at login to the tray's
// quit, in the real program under openbox with its tray: hidden in the tray
// at login, the client opens, the ready check is accepted once, champion
// select suggests, locks and imports, the loading screen and the overlay's
// card show the ten players, the overlay sits over the game window with a
// camp marked by the real shortcut and the next dragon after a kill, an
// update found in the game waits through it, the real end of the game draws
// the summary and its score, and the tray's quit installs the update and
// ends the program.
#include <filesystem>
#include <memory>
#include <thread>

#include "gui/game_window.hpp"
#include "overlay_view.hpp"
#include "page_data.hpp"
#include "program_updates.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

const std::string kAccept = "/lol-matchmaking/v1/ready-check/accept";
// The game's window on the 1280x1024 screen.
constexpr int kGameX = 200, kGameY = 80, kGameW = 960, kGameH = 640;

// The static data of both the draft and the game.
json match_static() {
    json merged = draft_data::kStatic;
    const json game = game_data::static_data();
    merged["champions"].update(game["champions"]);
    merged["items"].update(game["items"]);
    return merged;
}

// A player of the live game in the game's own shape.
json live_player(const std::string& riot_id, const char* team, const char* position,
                 const char* champion) {
    const std::string name = riot_id.substr(0, riot_id.find('#'));
    return {{"riotId", riot_id},
            {"riotIdGameName", name},
            {"riotIdTagLine", riot_id.substr(riot_id.find('#') + 1)},
            {"summonerName", name},
            {"team", team},
            {"position", position},
            {"championName", champion},
            {"rawChampionName", std::string("game_character_displayname_") + champion},
            {"isBot", false}};
}

// The panel's game (page_data.hpp) as the game itself has it: Ana plays
// Ahri in mid on the blue side; Beto, her jungler, takes the first dragon
// at 6:40.
json live_match() {
    return {{"players", json::array({live_player("Ana#LAN", "ORDER", "MIDDLE", "Ahri"),
                                     live_player("Beto#1", "ORDER", "JUNGLE", "LeeSin"),
                                     live_player("Caro#2", "ORDER", "TOP", "Aatrox"),
                                     live_player("Dani#3", "ORDER", "BOTTOM", "Ashe"),
                                     live_player("Eli#4", "ORDER", "UTILITY", "Thresh"),
                                     live_player("Zeta#9", "CHAOS", "MIDDLE", "Zed"),
                                     live_player("Yara#9", "CHAOS", "JUNGLE", "Graves"),
                                     live_player("Xul#9", "CHAOS", "TOP", "Garen"),
                                     live_player("Wen#9", "CHAOS", "BOTTOM", "Jinx"),
                                     live_player("Val#9", "CHAOS", "UTILITY", "Lux")})},
            {"active", {{"riotId", "Ana#LAN"}, {"riotIdGameName", "Ana"}, {"summonerName", "Ana"}}},
            {"events", json::array({{{"EventName", "GameStart"}, {"EventTime", 0.05}},
                                    {{"EventName", "DragonKill"},
                                     {"EventTime", 400.0},
                                     {"KillerName", "Beto"},
                                     {"DragonType", "Fire"},
                                     {"Stolen", "False"}}})},
            {"clock", {{"at", 2.0}, {"paused", true}}}};
}

class WholeMatch : public Updates {
  protected:
    void SetUp() override {
        Updates::SetUp();
        // Start at login: the autostart entry's command line, on a desktop
        // with a window manager and a tray host on the session bus.
        launch_.args = {"--minimized"};
        launch_.window_manager = true;
        launch_.session_bus = true;
    }

    bool main_mapped() {
        auto windows = find_windows(program_->display(), kMainTitle);
        return windows.size() == 1 && windows.front().mapped;
    }

    json main_page(const std::string& script) { return program_->main_page().execute(script); }

    bool shown(const char* id) {
        return main_page(std::string("return !document.getElementById('") + id + "').hidden;") ==
               json(true);
    }

    // The imports' requests as "METHOD path", in the order the client got them.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const auto& r : client_.requests()) {
            if (r.path.rfind("/lol-perks/", 0) == 0 || r.path.rfind("/lol-item-sets/", 0) == 0 ||
                r.path == draft_data::kSelection)
                out.push_back(r.method + " " + r.path);
        }
        return out;
    }

    // A real click of the pointer on the element `id` of the main window,
    // once the window manager has put the window in its place; the page saw
    // it.
    void click_in_main(OverlayView& input, const std::string& id) {
        std::vector<XWindowInfo> windows;
        json last;
        ASSERT_TRUE(wait_until(
            [&] {
                windows = find_windows(program_->display(), kMainTitle);
                if (windows.size() != 1 || !windows.front().mapped) return false;
                json now = {windows.front().x, windows.front().y};
                bool settled = now == last;
                last = now;
                return settled;
            },
            10s));
        main_page(
            "window.__pressed = false; window.addEventListener('pointerdown', () => "
            "{ window.__pressed = true; }, {once: true}); return true;");
        json box = program_->main_page().execute(
            "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
            json::array({id}));
        input.click_at(windows.front().x + box[0].get<int>(),
                       windows.front().y + box[1].get<int>());
        EXPECT_TRUE(
            wait_until([&] { return main_page("return window.__pressed;") == json(true); }, 10s))
            << "the click did not reach the window";
    }

    std::string entry_file() const {
        return program_->home() + "/config/autostart/com.oskvarin.tarvo.desktop";
    }

    std::unique_ptr<FakeLiveServer> live_ = std::make_unique<FakeLiveServer>();
};

TEST_F(WholeMatch, FromTheStartAtLoginToTheTraysQuit) {
    using namespace draft_data;
    using namespace game_data;
    serve_draft(panel_);
    panel_.static_data(match_static());
    panel_.games(game_tables());
    // The player's last game, graded: the recent strip's one game.
    panel_.finish_match(kMe, scored(summary("LA1_7000", false, 1), 4.2, "weak"));
    client_.league({{"phase", "Lobby"},
                    {"pages", json::array()},
                    {"item_sets", {{"1001", {{"itemSets", json::array()}}}}},
                    {"end_of_game", {{"gameId", 7001}}}});

    // 1. The login starts the program hidden: no window on screen, the tray
    // item registered, and the start-at-login entry holds this very launch.
    start(
        {{"base", panel_.base()}, {"openLive", false}, {"autoAccept", true}, {"autoImport", true}});
    TrayHost tray(program_->environment());
    OverlayView overlay(*program_);
    ASSERT_TRUE(wait_for_pill("Cliente de LoL cerrado")) << context();
    EXPECT_FALSE(main_mapped()) << context();
    EXPECT_FALSE(overlay_mapped());
    EXPECT_EQ(program_->main_page().await("__SHELL__.core.invoke('started_hidden')"),
              (json{{"ok", true}}));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(entry_file()); }, 20s));
    const auto entry = read_lines(entry_file());
    EXPECT_NE(std::find(entry.begin(), entry.end(),
                        "Exec=" + tarvo_test_binary() + " " + launch_.args.at(0)),
              entry.end())
        << read_text(entry_file());
    ASSERT_TRUE(overlay.wait_for_shortcuts()) << context();

    // 2. The client opens in the lobby; the ready check is accepted once.
    open_client();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
    client_.league({{"draft", json::object()}, {"phase", "ReadyCheck"}});
    ASSERT_TRUE(wait_for_entry("Partida aceptada")) << context();
    ASSERT_TRUE(wait_for_entry("Fase: ReadyCheck → ChampSelect")) << context();
    EXPECT_EQ(client_.requests(kAccept).size(), 1u);

    // 3. Champion select: suggestions while hovering, then the lock brings
    // the build and imports it into the client by itself.
    client_.step({{"hover", 103}});
    ASSERT_TRUE(wait_until(
        [&] {
            return main_page(kBox)["heading"] ==
                   "Sugerencias para Mid · parche 14.1 · fija tu campeón para ver su build";
        },
        20s))
        << context();
    EXPECT_EQ(main_page(kBox)["suggestions"],
              json::parse(R"([["suggestion hovered", "Ahri"], ["suggestion", "Zed"]])"));
    client_.step(json::array({{{"enemy_lock", 238}}, {{"lock", true}}}));
    ASSERT_TRUE(wait_until(
        [&] {
            json box = main_page(kBox);
            return box["cards"].size() == 5 && box["cards"][4][0] == "option on done";
        },
        30s))
        << context();
    EXPECT_EQ(writes(),
              (std::vector<std::string>{"GET " + kPagesPath, "POST " + kPagesPath,
                                        "PATCH " + kSelection, "GET " + kSets, "PUT " + kSets}))
        << context();
    json state = client_.league();
    ASSERT_EQ(state["pages"].size(), 1u) << state["pages"].dump();
    EXPECT_EQ(state["pages"][0]["name"], "Tarvo · Ahri");
    EXPECT_EQ(state["pages"][0]["selectedPerkIds"], kGlobalPerks);
    EXPECT_EQ(state["pages"][0]["current"], true);
    const json mine = state["champ_select"]["myTeam"][2];
    EXPECT_EQ(json({mine["spell1Id"], mine["spell2Id"]}), json({12, 4}));
    ASSERT_EQ(state["item_sets"]["1001"]["itemSets"].size(), 1u);
    EXPECT_EQ(state["item_sets"]["1001"]["itemSets"][0]["uid"], "tarvo-103-rift");
    // The rival who locked first is in the counters.
    ASSERT_TRUE(wait_until([&] { return main_page(kBox)["counters"].size() == 3; }, 20s))
        << context();
    EXPECT_EQ(main_page(kBox)["counters"][2],
              json({"En esta partida", "counter present|Zed: 45.2\u00a0% en 700|45.2\u00a0%"}));
    // Every tick since then was in champion select: still one accept.
    EXPECT_EQ(client_.requests(kAccept).size(), 1u) << context();

    // 4. The game starts: its window opens, the loading screen of the main
    // window and the overlay's card show the ten players.
    auto game = std::make_unique<GameWindow>(program_->display(), kGameX, kGameY, kGameW, kGameH);
    live_->live(live_match());
    client_.phase("InProgress");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    ASSERT_TRUE(wait_until([&] { return !overlay.card().hidden; }, 30s)) << context();
    EXPECT_EQ(overlay.card().clock, "0:02");
    ASSERT_TRUE(wait_until(
        [&] {
            return main_page(
                       "return document.querySelectorAll('#loading-comp .comp "
                       ".comp-team').length;") == json(2);
        },
        30s))
        << context();
    EXPECT_TRUE(shown("loading"));
    EXPECT_EQ(main_page("return document.getElementById('loading-matchup').textContent;"),
              "Tu línea (Mid) contra Zed: 55.5\u00a0% en 1,234 partidas de Esmeralda+");
    EXPECT_EQ(main_page("return [...document.querySelectorAll('#loading-allies > .player "
                        ".player-name')].map((n) => n.firstChild.textContent);"),
              json({"Ana", "Beto", "Caro", "Bot", "Oculto"}));
    ASSERT_TRUE(wait_until([&] { return overlay.card().names.size() == 10; }, 20s)) << context();
    EXPECT_EQ(overlay.card().names,
              (std::vector<std::string>{"Ana", "Beto", "Caro", "Bot", "Oculto", "Zeta", "Yara",
                                        "Xul", "Wen", "Val"}));
    EXPECT_FALSE(main_mapped()) << "the game's start leaves the window in the tray";

    // 5. The game runs: the overlay stands over the game's window, the card
    // goes by itself, the player marks the blue buff with the shortcut and
    // the jungler's dragon starts the next dragon's timer.
    live_->play_from(390);
    ASSERT_TRUE(overlay.wait_fitted(*game))
        << overlay.geometry().dump() << " vs " << game->client_area().dump() << "\n"
        << context();
    ASSERT_TRUE(wait_until([&] { return overlay.card().hidden; }, 20s)) << context();
    ASSERT_TRUE(wait_until([&] { return overlay.chip("Dragón").has_value(); }, 20s))
        << overlay.chips_text();
    EXPECT_EQ(overlay.chip("Dragón")->time, "vivo") << overlay.chips_text();
    overlay.xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(overlay.wait_for_chip("Azul", 270, 300)) << overlay.chips_text() << "\n"
                                                         << context();
    EXPECT_EQ(overlay.chip("Azul")->state, "camp");
    live_->live({{"clock", {{"at", 399.0}}}});
    ASSERT_TRUE(overlay.wait_for_chip("Dragón", 280, 300)) << overlay.chips_text();
    EXPECT_EQ(overlay.chip("Dragón")->state, "wait");
    EXPECT_EQ(overlay.page().execute("return document.querySelectorAll('#dragons .drakes.ours "
                                     ".drake:not(.drake-empty)').length;"),
              json(1));
    // The camp's timer runs on with the game.
    EXPECT_TRUE(overlay.chip("Azul").has_value()) << overlay.chips_text();

    // 6. An update turns up in the game (the tray's check): downloaded, and
    // held while the game runs.
    offer();
    ASSERT_TRUE(tray.click("Buscar actualizaciones"));
    ASSERT_TRUE(wait_for_entry("Versión 1.2.0 descargada", 30s)) << context();
    EXPECT_EQ(update_button(), kHeldForTheGame);
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(installer_ran());
    EXPECT_EQ(installer_downloads(), 1);

    // 7. The real end of the game. Waiting for the stats, the game still
    // answers: the overlay goes, nothing is installed.
    client_.phase("WaitingForStats");
    ASSERT_TRUE(wait_for_pill("Ana#LAN · WaitingForStats")) << context();
    ASSERT_TRUE(wait_until([&] { return !overlay_mapped(); }, 20s)) << context();
    EXPECT_FALSE(shown("loading"));
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(installer_ran());
    EXPECT_EQ(restart_mode(), std::nullopt);
    // The panel has the match now; the player opens the window from the
    // tray to see it and clicks in it.
    panel_.finish_match(kMe, scored(summary("LA1_7001", true, 7), 7.4, "great"));
    ASSERT_TRUE(tray.click("Abrir Tarvo"));
    ASSERT_TRUE(wait_until([&] { return main_mapped(); }, 20s)) << context();
    click_in_main(overlay, "status");
    // The game's process ends, and the client moves on to the game's end.
    live_.reset();
    game.reset();
    for (const char* next : {"PreEndOfGame", "EndOfGame"}) {
        client_.phase(next);
        ASSERT_TRUE(wait_for_pill(std::string("Ana#LAN · ") + next)) << context();
    }
    ASSERT_TRUE(wait_until(
        [&] {
            json s = main_page(kDrawnSummary);
            return s["shown"] == json(true) && s["score"][0] == json(false) &&
                   s["recent"].size() == 2;
        },
        20s))
        << main_page(kDrawnSummary).dump() << "\n"
        << context();
    json drawn = main_page(kDrawnSummary);
    EXPECT_EQ(drawn["name"], "Ahri Victoria");
    EXPECT_EQ(drawn["line"], "Mid · 7/2/9 · comparado con 15,234 partidas de Esmeralda+");
    EXPECT_EQ(drawn["score"], json::parse(R"x([false, "7.4Partidazo · impacto 0-10",
        ["Farm7.37.3 · media 7.5", "Visión3.520 · media 25"]])x"))
        << drawn.dump();
    EXPECT_EQ(drawn["recent"], json::parse(R"x([
        ["recent-game win", "Ahri · victoria · impacto 7.4 (Partidazo)"],
        ["recent-game loss", "Ahri · derrota · impacto 4.2 (Floja)"]])x"))
        << drawn.dump();
    auto postgame = panel_.requests("/api/postgame");
    ASSERT_EQ(postgame.size(), 1u);
    EXPECT_EQ(postgame[0].query, "puuid=puuid-Ana%23LAN&matchId=LA1_7001");
    // With the player in the window the update waits for the quit.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(update_button(), kReadyToInstall);
    EXPECT_FALSE(installer_ran());
    EXPECT_TRUE(program_->process().running());

    // 8. The tray's quit installs the update and ends the program, for no
    // start at all.
    ASSERT_TRUE(tray.click("Salir"));
    expect_installed_with("quit");
    EXPECT_EQ(installer_downloads(), 1);
}

}  // namespace
}  // namespace tarvo::testing::gui
