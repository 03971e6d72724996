// The fake live-data server on 127.0.0.1:2999 (holds the live_port lock).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http_client.hpp"
#include "peers.hpp"

namespace tarvo::testing {
namespace {

// Verifies TLS against the shared test CA. The 2000 ms timeout makes a hung request fail after 2 s
// instead of 10 s.
Fetch live_get(const FakeLiveServer& live) {
    Fetch f;
    f.url = live.url();
    f.ca_file = TestCertificates::shared().ca_file;
    f.timeout_ms = 2000;
    return f;
}

TEST(PeersLive, ServesSnapshotsStatusesHangsAndRefusals) {
    FakeLiveServer live;
    EXPECT_EQ(live.port(), 2999);
    EXPECT_EQ(live.url(), "https://127.0.0.1:2999/liveclientdata/allgamedata");
    HttpClient client;
    // Until a snapshot is set, the fake answers 404.
    EXPECT_EQ(client.fetch(live_get(live)).status, 404) << "no game before a snapshot";

    nlohmann::json game = {{"gameData", {{"gameTime", 421.5}, {"mapNumber", 11}}},
                           {"activePlayer", {{"riotId", "Ana#EUW"}}},
                           {"allPlayers", nlohmann::json::array()},
                           {"events", {{"Events", nlohmann::json::array()}}}};
    live.snapshot(game);
    auto got = client.fetch(live_get(live));
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(nlohmann::json::parse(got.body), game);

    // A scripted answer replaces the game JSON with any status, body and headers.
    live.answer({503, "not json", {{"Content-Type", "text/plain"}}, 0});
    got = client.fetch(live_get(live));
    EXPECT_EQ(got.status, 503);
    EXPECT_EQ(got.body, "not json");

    live.hang();
    // The hung request ends only through the client's own 2000 ms timeout.
    EXPECT_EQ(client.fetch(live_get(live)).code, CURLE_OPERATION_TIMEDOUT);

    live.snapshot(game);
    EXPECT_EQ(client.fetch(live_get(live)).status, 200) << "a snapshot ends the hang";

    live.refuse();
    // The refusal holds even though this client keeps its connection alive between fetches.
    EXPECT_EQ(client.fetch(live_get(live)).code, CURLE_COULDNT_CONNECT)
        << "even over the kept-alive connection";
    live.serve();
    EXPECT_EQ(live.port(), 2999);
    EXPECT_EQ(client.fetch(live_get(live)).status, 200);

    auto recorded = live.requests();
    ASSERT_EQ(recorded.size(), 6u);
    for (const auto& r : recorded) {
        EXPECT_EQ(r.target, "/liveclientdata/allgamedata");
        EXPECT_TRUE(r.header("authorization").empty());
    }
}

nlohmann::json game_now(const FakeLiveServer& live) {
    auto got = HttpClient().fetch(live_get(live));
    EXPECT_EQ(got.status, 200) << got.body;
    // With allow_exceptions false, a non-JSON body gives a discarded value instead of throwing,
    // and the status check above reports the failure.
    return nlohmann::json::parse(got.body, nullptr, false);
}

std::vector<std::string> event_names(const nlohmann::json& game) {
    std::vector<std::string> names;
    for (const auto& e : game["events"]["Events"]) names.push_back(e["EventName"]);
    return names;
}

const nlohmann::json& player(const nlohmann::json& game, const std::string& riot_id) {
    for (const auto& p : game["allPlayers"])
        if (p["riotId"] == riot_id) return p;
    // Throwing makes a missing player fail the test with the player's name.
    throw std::runtime_error("no player " + riot_id);
}

// A game with a dragon at 330, a baron at 1500 and a death at 400 for 30 s.
nlohmann::json small_game() {
    using nlohmann::json;
    // The keyframes give Ana level 1 from time 0 and level 6 from 300.
    return {
        {"events", json::array({
                       {{"EventName", "GameStart"}, {"EventTime", 0.05}},
                       {{"EventName", "DragonKill"},
                        {"EventTime", 330.0},
                        {"KillerName", "Beto"},
                        {"DragonType", "Fire"}},
                       {{"EventName", "BaronKill"}, {"EventTime", 1500.0}, {"KillerName", "Gabi"}},
                   })},
        {"deaths",
         json::array({{{"player", "Fer#LAN"}, {"at", 400.0}, {"respawn", 30}, {"killer", "Ana"}}})},
        {"keyframes",
         {{"Ana#LAN", json::array({json::array({0, {{"level", 1}}}),
                                   json::array({300, {{"level", 6}, {"creepScore", 40}}})})}}}};
}

TEST(PeersLive, TheGameUnfoldsOnItsClock) {
    FakeLiveServer live;
    auto state = live.live(small_game());
    EXPECT_EQ(state["time"], 0.0) << "paused at 0 until played";
    EXPECT_EQ(state["paused"], true);

    // Worked case: Fer dies at 400 with a 30 s respawn, so at 410 Fer is dead with 400 + 30 - 410
    // = 20 s left, and alive again at 430. The death shows up as a ChampionKill, which the
    // expected lists place after the scripted events.
    const struct {
        double at;
        std::vector<std::string> events;
        bool fer_dead;
        double fer_respawn;
        int ana_level;
    } cases[] = {
        {0.0, {}, false, 0, 1},
        {329.9, {"GameStart"}, false, 0, 6},
        {410.0, {"GameStart", "DragonKill", "ChampionKill"}, true, 20, 6},
        {430.0, {"GameStart", "DragonKill", "ChampionKill"}, false, 0, 6},
        {1600.0, {"GameStart", "DragonKill", "BaronKill", "ChampionKill"}, false, 0, 6},
        // Back in time: a new game as the page sees it.
        {100.0, {"GameStart"}, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        live.live({{"clock", {{"at", c.at}}}});
        auto game = game_now(live);
        EXPECT_EQ(game["gameData"]["gameTime"], c.at);
        EXPECT_EQ(game["gameData"]["mapNumber"], 11);
        EXPECT_EQ(event_names(game), c.events);
        // small_game names no players, yet ten are expected, Ana and Fer among them.
        ASSERT_EQ(game["allPlayers"].size(), 10u);
        EXPECT_EQ(player(game, "Fer#LAN")["isDead"], c.fer_dead);
        EXPECT_EQ(player(game, "Fer#LAN")["respawnTimer"], c.fer_respawn);
        EXPECT_EQ(player(game, "Ana#LAN")["level"], c.ana_level);
        EXPECT_EQ(game["activePlayer"]["riotId"], "Ana#LAN");
        std::set<int> ids;
        for (const auto& e : game["events"]["Events"]) ids.insert(e["EventID"].get<int>());
        // The set has as many ids as there are events only if no two events share an id.
        EXPECT_EQ(ids.size(), c.events.size()) << "every event has its own id";
    }

    // Played, the clock runs with real time (generous bounds).
    live.play_from(500.0);
    // From 500, 1.2 s of real time should pass 501. The upper bound of 560 is loose on purpose.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    double t = game_now(live)["gameData"]["gameTime"];
    EXPECT_GT(t, 501.0);
    EXPECT_LT(t, 560.0);
    auto paused = live.live({{"clock", {{"paused", true}}}});
    // Pausing returns the frozen time, and later answers must report exactly that time.
    EXPECT_EQ(game_now(live)["gameData"]["gameTime"], paused["time"]);
}

TEST(PeersLive, AHangOrAScriptMidGameLeavesTheGameRunning) {
    FakeLiveServer live;
    live.live(small_game());
    live.play_from(320.0);
    // Played from 320, only GameStart has happened, since the dragon falls at 330.
    EXPECT_EQ(game_now(live)["events"]["Events"].size(), 1u);

    live.hang();
    // A fresh client each time, so no kept-alive connection carries over.
    EXPECT_EQ(HttpClient().fetch(live_get(live)).code, CURLE_OPERATION_TIMEDOUT);
    live.answer({200, "not json", {{"Content-Type", "text/plain"}}, 0});
    EXPECT_EQ(HttpClient().fetch(live_get(live)).body, "not json");
    // The clock went on meanwhile: the dragon is down by now.
    live.live({{"clock", {{"at", 340.0}}}});
    live.resume();
    auto game = game_now(live);
    // GE, because the clock keeps running after it is set to 340.
    EXPECT_GE(game["gameData"]["gameTime"].get<double>(), 340.0);
    EXPECT_EQ(event_names(game), (std::vector<std::string>{"GameStart", "DragonKill"}));

    // Answers without a part of the snapshot, and another map.
    live.live({{"omit", {"allPlayers"}}, {"map_id", 12}});
    game = game_now(live);
    EXPECT_FALSE(game.contains("allPlayers"));
    EXPECT_EQ(game["gameData"]["mapNumber"], 12);
}

TEST(PeersLive, PresetsAndNoiseMakeWholeGames) {
    FakeLiveServer live;
    const struct {
        const char* preset;
        double time;
        std::size_t dragons;
    } cases[] = {{"early", 240, 0}, {"mid", 1020, 2}, {"late", 1860, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        live.live({{"preset", c.preset}});
        auto game = game_now(live);
        EXPECT_EQ(game["gameData"]["gameTime"], c.time);
        auto names = event_names(game);
        EXPECT_EQ(std::size_t(std::count(names.begin(), names.end(), "DragonKill")), c.dragons);
        EXPECT_GT(player(game, "Ana#LAN")["scores"]["creepScore"].get<int>(), 0);
    }

    // Noise adds 300 events to the preset's own, seeded with 7 so each run gets the same ones.
    live.live({{"preset", "late"}, {"noise", {{"count", 300}, {"seed", 7}}}});
    auto events = game_now(live)["events"]["Events"];
    EXPECT_GT(events.size(), 300u);
    bool out_of_order = false, equal_times = false;
    // Adjacent pairs are scanned for at least one decreasing time and at least one repeated time,
    // both of which the noise must produce.
    for (std::size_t i = 1; i < events.size(); ++i) {
        double before = events[i - 1]["EventTime"], now = events[i]["EventTime"];
        out_of_order |= now < before;
        equal_times |= now == before;
    }
    EXPECT_TRUE(out_of_order);
    EXPECT_TRUE(equal_times);
}

TEST(PeersLive, WaitsForATakenPortThenFailsClearly) {
    auto first = std::make_unique<FakeLiveServer>();
    try {
        // A second server on 2999 while the first holds it must end with an error that names the
        // port.
        FakeLiveServer second(TestCertificates::shared(), 2999, 0);
        FAIL() << "two fakes bound 2999";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("2999"), std::string::npos) << error.what();
    }

    // Freed while the next one waits: that one gets the port.
    std::thread freeing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first->stop();
    });
    std::unique_ptr<FakeLiveServer> next;
    // Construction must wait for the port rather than throw.
    EXPECT_NO_THROW(next = std::make_unique<FakeLiveServer>());
    freeing.join();
    ASSERT_TRUE(next);
    next->snapshot({{"gameData", {{"gameTime", 1.0}}}});
    EXPECT_EQ(HttpClient().fetch(live_get(*next)).status, 200);
}

}  // namespace
}  // namespace tarvo::testing
