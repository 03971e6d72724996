// What one answer may cost: an answer past its command's bound fails with
// the host's text, and the host holds no more of it than the bound.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "bridge_fixture.hpp"

namespace tarvo::testing {
namespace {

constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// The peak resident memory starts again from what is resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(AnswerBounds, AnAnswerPastItsBoundFailsAndIsNotHeld) {
    const std::string zeros(31u << 20, '0');
    FakeLeagueClient league;
    league.answer("GET", kPhase, Answer{200, zeros, {}, 0});
    FakeLiveServer game;
    game.answer(Answer{200, zeros, {}, 0});
    FakePanel panel;
    panel.answer("/api/static", Answer{200, zeros, {}, 0});
    auto bridge = test_bridge();
    ASSERT_TRUE(bridge);
    bridge->credentials.value = LeagueCredentials{std::to_string(league.port()), league.token()};

    struct Case {
        const char* command;
        std::function<Outcome()> call;
        std::string error;
    } cases[] = {
        {"lcu", [&] { return call_lcu(*bridge, "GET", kPhase); },
         "La respuesta del cliente de LoL supera los 2 MiB"},
        {"live", [&] { return call_live(*bridge); }, "La respuesta de la partida supera los 2 MiB"},
        {"panel", [&] { return call_panel(*bridge, panel.base(), "/api/static"); },
         "La respuesta del panel supera los 4 MiB"},
    };
    for (const Case& c : cases) {
        reset_peak();
        const long before = status_kib("VmRSS");
        const Outcome got = c.call();
        const long grown = status_kib("VmHWM") - before;
        EXPECT_EQ(describe(got), "error " + c.error) << c.command;
        // The bound plus the client's own buffers, with room to spare; the
        // whole answer would be 31 MiB, and reading it as it stands twice that.
        EXPECT_LT(grown, 24 * 1024) << c.command << ": the peak grew by " << grown << " KiB";
    }
}

}  // namespace
}  // namespace tarvo::testing
