// The main window in the real program against a League client with state:
// the client found, lost and found again; a ready check accepted once (or
// not at all); a game that shows the overlay and whose real end, through
// WaitingForStats, hides it again.
#include <thread>

#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

const std::string kAccept = "/lol-matchmaking/v1/ready-check/accept";

using MainPage = ProgramPages;

TEST_F(MainPage, ClientClosedThenOpenedThenLost) {
    client_.phase("Lobby");
    start();
    ASSERT_TRUE(wait_for_pill("Cliente de LoL cerrado")) << context();

    open_client();
    // A discovery is refused within 10 s of the previous one.
    ASSERT_TRUE(wait_for_entry("Conectado como Ana#LAN", 30s)) << context();
    EXPECT_TRUE(wait_for_pill("Ana#LAN · Lobby")) << context();

    process_.reset();
    client_.refuse();
    ASSERT_TRUE(wait_for_pill("Cliente de LoL cerrado")) << context();
    // Several more ticks go by while the client stays away.
    std::this_thread::sleep_for(5s);
    auto entries = log();
    auto lost = std::count_if(entries.begin(), entries.end(),
                              [](const std::string& e) { return e.rfind("Cliente: ", 0) == 0; });
    EXPECT_EQ(lost, 1) << context();
    auto connected = std::find(entries.begin(), entries.end(), "Conectado como Ana#LAN");
    auto first_lost = std::find_if(entries.begin(), entries.end(), [](const std::string& e) {
        return e.rfind("Cliente: ", 0) == 0;
    });
    EXPECT_LT(connected, first_lost) << context();
}

TEST_F(MainPage, ReadyCheckIsAcceptedExactlyOnceWithTheSettingOn) {
    for (bool auto_accept : {true, false}) {
        SCOPED_TRACE(auto_accept ? "autoAccept on" : "autoAccept off");
        client_.clear();
        client_.phase("Lobby");
        open_client();
        start({{"autoAccept", auto_accept}});
        // Count the beeps: every tone set opens an audio context.
        program_->main_page().execute(
            "window.__beeps = 0; const Real = window.AudioContext;"
            "window.AudioContext = class extends Real { constructor(...a) { super(...a); "
            "window.__beeps += 1; } }; return true;");
        client_.league({{"timeline", json::array({json::array({"Lobby", 3}),
                                                  json::array({"ReadyCheck", 600})})}});
        ASSERT_TRUE(wait_for_entry("Fase: Lobby → ReadyCheck", 30s)) << context();
        if (auto_accept) {
            ASSERT_TRUE(wait_for_entry("Partida aceptada")) << context();
            EXPECT_TRUE(wait_for_pill("Ana#LAN · ChampSelect")) << context();
        }
        // More ticks, in ReadyCheck or ChampSelect, accept nothing more.
        std::this_thread::sleep_for(5s);
        EXPECT_EQ(client_.requests(kAccept).size(), auto_accept ? 1u : 0u) << context();
        EXPECT_EQ(program_->main_page().execute("return window.__beeps;"), json(1)) << context();
        program_.reset();
        process_.reset();
    }
}

TEST_F(MainPage, AGameShowsTheOverlayAndItsRealEndHidesIt) {
    client_.phase("ChampSelect");
    open_client();
    start();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << context();
    EXPECT_FALSE(overlay_mapped());

    client_.phase("InProgress");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    EXPECT_EQ(program_->main_page().execute(
                  "return document.getElementById('overlay-toggle').textContent;"),
              json("Ocultar overlay"));

    // The client passes WaitingForStats on its way out: the game is over.
    client_.phase("WaitingForStats");
    ASSERT_TRUE(wait_until([&] { return !overlay_mapped(); }, 20s)) << context();
    for (const char* next : {"PreEndOfGame", "EndOfGame"}) {
        client_.phase(next);
        ASSERT_TRUE(wait_for_pill(std::string("Ana#LAN · ") + next)) << context();
        EXPECT_FALSE(overlay_mapped()) << next;
    }
    auto entries = log();
    for (const char* entry :
         {"Fase: ChampSelect → InProgress", "Fase: InProgress → WaitingForStats",
          "Fase: WaitingForStats → PreEndOfGame", "Fase: PreEndOfGame → EndOfGame"})
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry << "\n"
                                                                                   << context();
}

}  // namespace
}  // namespace tarvo::testing::gui
