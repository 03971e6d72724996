// The command table as the pages meet it: exact names, arguments checked in
// order before any body runs, request commands answered independently, and
// the overlay served like the main window.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "gui/gui.hpp"
#include "peers/peers.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json invoke(WebDriver& page, const std::string& cmd, const json& args) {
    return page.await("__SHELL__.core.invoke(args[0], args[1])", json::array({cmd, args}));
}

LaunchOptions with_test_ca() {
    LaunchOptions o;
    o.env["TARVO_TEST_CA_FILE"] = TestCertificates::shared().ca_file;
    return o;
}

TEST(ShellCommands, NamesMatchExactlyFromBothWindows) {
    Program program;
    const char* unknown[] = {"LCU",   "Live", "GAME_RECT", "lcu ",       "live ",
                             " live", "quit", "game_rec",  "set_hotkey", "lcu\n"};
    for (bool overlay : {false, true}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        for (const char* name : unknown) {
            json r = invoke(page, name, json::object());
            EXPECT_EQ(r, json({{"rejected", std::string("Command ") + name + " not found"}}))
                << (overlay ? "overlay: " : "main: ") << r.dump();
        }
        // The same known calls answer the same from either window.
        EXPECT_EQ(invoke(page, "game_rect", json::object()), json({{"ok", nullptr}}));
        // Started without --minimized: false, never a rejection.
        EXPECT_EQ(invoke(page, "started_hidden", json::object()), json({{"ok", false}}));
        EXPECT_EQ(invoke(page, "set_hotkeys", {{"list", json::array()}}),
                  json({{"ok", json::array()}}));
        // Under this machine's software GL the transparent overlay is
        // painted: its host takes the opacity; the opaque main window's not.
        EXPECT_EQ(invoke(page, "window_opacity", {{"opacity", 0.85}}), json({{"ok", overlay}}));
        json failed =
            invoke(page, "set_hotkeys",
                   {{"list", json::array({json::array({"Ctrl+Shift+Nope", "camp:ownBlue"})})}});
        ASSERT_TRUE(failed.contains("ok")) << failed.dump();
        ASSERT_EQ(failed["ok"].size(), 1u);
        EXPECT_EQ(failed["ok"][0].get<std::string>().rfind("Ctrl+Shift+Nope: ", 0), 0u)
            << failed.dump();
    }
}

TEST(ShellCommands, IllTypedArgumentsAreRefusedNamingCommandAndKey) {
    Program program;
    WebDriver& page = program.main_page();
    struct Case {
        const char* cmd;
        json args;
        const char* key;
    };
    const Case cases[] = {
        {"lcu", {{"method", 5}, {"path", "/lol-gameflow/v1/gameflow-phase"}}, "method"},
        {"lcu", {{"path", "/lol-gameflow/v1/gameflow-phase"}}, "method"},
        {"lcu", {{"method", "GET"}}, "path"},
        // The first failing argument decides: method before path.
        {"lcu", {{"method", nullptr}, {"path", 7}}, "method"},
        {"panel", {{"base", "http://127.0.0.1:1"}, {"path", false}}, "path"},
        {"panel", {{"path", "/api/static"}}, "base"},
        {"set_hotkeys", json::object(), "list"},
        {"set_hotkeys", {{"list", "Ctrl+A"}}, "list"},
        {"set_hotkeys", {{"list", json::array({json::array({"Ctrl+A"})})}}, "list"},
        {"set_hotkeys", {{"list", json::array({json::array({"Ctrl+A", 3})})}}, "list"},
        {"set_hotkeys", {{"list", json::array({json::array({"Ctrl+A", "a", "b"})})}}, "list"},
        {"window_opacity", json::object(), "opacity"},
        {"window_opacity", {{"opacity", "0.5"}}, "opacity"},
    };
    for (const Case& c : cases) {
        json r = invoke(page, c.cmd, c.args);
        ASSERT_TRUE(r.contains("rejected")) << c.cmd << " " << c.args.dump() << " -> " << r.dump();
        std::string text = r["rejected"];
        EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("`") + c.cmd + "`"), std::string::npos) << text;
    }
}

// A League client that discovery finds; every request it gets is recorded.
TEST(ShellCommandsLeague, ArgumentsAreCheckedBeforeDiscoveryAndBodyAbsentIsNull) {
    FakeLeagueClient client;
    LeagueClientProcess process(client.port(), client.token());
    client.answer("POST", "/lol-matchmaking/v1/ready-check/accept", Answer{204, "", {}, 0});
    Program program(with_test_ca());
    WebDriver& page = program.main_page();

    json refused =
        invoke(page, "lcu", {{"method", 5}, {"path", "/lol-matchmaking/v1/ready-check/accept"}});
    ASSERT_TRUE(refused.contains("rejected")) << refused.dump();
    std::this_thread::sleep_for(300ms);
    const std::string accept = "/lol-matchmaking/v1/ready-check/accept";
    EXPECT_TRUE(client.requests(accept).empty()) << "no request may follow a refused argument";

    json absent = invoke(page, "lcu",
                         {{"method", "POST"}, {"path", "/lol-matchmaking/v1/ready-check/accept"}});
    json null_body = invoke(page, "lcu",
                            {{"method", "POST"},
                             {"path", "/lol-matchmaking/v1/ready-check/accept"},
                             {"body", nullptr}});
    EXPECT_EQ(absent, json({{"ok", nullptr}})) << absent.dump() << "\n" << program.log();
    EXPECT_EQ(null_body, absent);
    json with_body = invoke(page, "lcu",
                            {{"method", "POST"},
                             {"path", "/lol-matchmaking/v1/ready-check/accept"},
                             {"body", {{"a", 1}}}});
    EXPECT_EQ(with_body, json({{"ok", nullptr}}));

    auto requests = client.requests(accept);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[0].header("content-type"), requests[1].header("content-type"));
    EXPECT_EQ(json::parse(requests[2].body), json({{"a", 1}}));
    for (const auto& r : requests) EXPECT_TRUE(r.authorized);
}

TEST(ShellCommandsLive, TwoCallsAtOnceAreBothAnsweredInEitherWindow) {
    FakeLiveServer game;
    json snapshot = {{"gameData", {{"gameTime", 754.25}, {"mapNumber", 11}}},
                     {"allPlayers", json::array()}};
    game.snapshot(snapshot);
    Program program(with_test_ca());
    for (bool overlay : {true, false}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        json both = page.await(
            "Promise.all([__SHELL__.core.invoke('live'), __SHELL__.core.invoke('live', { ignored: "
            "1 })])");
        EXPECT_EQ(both, json({{"ok", {snapshot, snapshot}}})) << both.dump() << "\n"
                                                              << program.log();
    }
    // One slow answer holds back nothing: the other call, sent later,
    // finishes first.
    game.hang();
    const std::string live_path = "/liveclientdata/allgamedata";
    const std::size_t asked = game.requests(live_path).size();
    WebDriver& page = program.main_page();
    page.execute(
        "window.__order = []; __SHELL__.core.invoke('live').then(() => __order.push('slow'), "
        "(e) => __order.push('slow:' + e));");
    // The slow call has reached the game before the game answers again.
    ASSERT_TRUE(wait_until([&] { return game.requests(live_path).size() > asked; }, 10s));
    game.snapshot(snapshot);
    json fast = page.await("__SHELL__.core.invoke('live').then((v) => (__order.push('fast'), v))");
    EXPECT_EQ(fast, json({{"ok", snapshot}}));
    ASSERT_TRUE(
        wait_until([&] { return page.execute("return window.__order.length;") == json(2); }, 10s));
    EXPECT_EQ(page.execute("return window.__order;"), json({"fast", "slow:Sin partida en curso"}));

    game.refuse();
    EXPECT_EQ(invoke(page, "live", json::object()), json({{"rejected", "Sin partida en curso"}}));
}

// The updater's checks (more than it has threads) wait on an update site
// that takes 20 s to answer. Meanwhile `live` answers at once, and so does
// an `lcu` call whose cached client has moved, with the discovery it needs.
TEST(ShellCommandsUnderLoad, RequestsNeverWaitBehindTheUpdater) {
    FakeLeagueClient client;
    client.answer("GET", "/lol-gameflow/v1/gameflow-phase", Answer{200, "\"Lobby\"", {}, 0});
    std::optional<LeagueClientProcess> process;
    process.emplace(client.port(), client.token());
    FakePanel site;  // plain http on loopback, which the test build's updater may use
    site.answer("/latest.json", Answer{200, "{}", {}, 20000});
    LaunchOptions options = with_test_ca();
    options.env["TARVO_TEST_UPDATER_ENDPOINT"] = site.base() + "/latest.json";
    Program program(options);
    WebDriver& page = program.main_page();
    // The page's own poll has found the client.
    ASSERT_TRUE(wait_until(
        [&] { return !client.requests("/lol-gameflow/v1/gameflow-phase").empty(); }, 20s));

    page.execute(
        "for (let i = 0; i < 6; i++) __SHELL__.updater.check().catch(() => null); return null;");
    ASSERT_TRUE(wait_until([&] { return site.requests("/latest.json").size() >= 4; }, 10s));
    client.restart();
    process.reset();
    process.emplace(client.port(), client.token());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(invoke(page, "live", json::object()), json({{"rejected", "Sin partida en curso"}}));
    EXPECT_EQ(invoke(page, "lcu", {{"method", "GET"}, {"path", "/lol-gameflow/v1/gameflow-phase"}}),
              json({{"ok", "Lobby"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << program.log();
}

// quit_app with 120 `lcu` calls waiting on a slow client ends the program
// cleanly: the calls in flight end before the host's state goes.
TEST(ShellCommandsUnderLoad, QuitWithRequestsInFlightEndsCleanly) {
    const std::string phase = "/lol-gameflow/v1/gameflow-phase";
    FakeLeagueClient client;
    client.answer("GET", phase, Answer{200, "\"Lobby\"", {}, 2500});
    LeagueClientProcess process(client.port(), client.token());
    Program program(with_test_ca());
    WebDriver& page = program.main_page();
    ASSERT_TRUE(wait_until([&] { return !client.requests(phase).empty(); }, 20s));
    page.execute(
        "for (let i = 0; i < 120; i++) __SHELL__.core.invoke('lcu', {method: 'GET', path: "
        "arguments[0]}).catch(() => null); return null;",
        json::array({phase}));
    ASSERT_TRUE(wait_until([&] { return client.requests(phase).size() >= 120; }, 20s));
    try {
        page.execute("__SHELL__.core.invoke('quit_app').catch(() => null); return null;");
    } catch (const std::exception&) {
        // The answer may never come back: the program is gone.
    }
    EXPECT_EQ(program.process().wait_exit(20s), std::optional<int>(0)) << program.log();
    EXPECT_EQ(program.log().find("Sanitizer"), std::string::npos) << program.log();
}

}  // namespace
}  // namespace tarvo::testing::gui
