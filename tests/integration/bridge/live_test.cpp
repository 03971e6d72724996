// live against a fake live-data server on 127.0.0.1:2999.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "bridge_fixture.hpp"

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh bridge. Tests that need a live-data server start their own.
class Live : public ::testing::Test {
  protected:
    void SetUp() override {
        bridge = test_bridge();
        ASSERT_TRUE(bridge);
    }
    std::unique_ptr<Bridge> bridge;
};

TEST_F(Live, NothingListeningMeansNoGame) {
    // With nothing listening, the call reports that no game is running.
    EXPECT_EQ(describe(call_live(*bridge)), std::string("error ") + kNoGame);
}

TEST_F(Live, AnswersAndFailures) {
    FakeLiveServer game;
    const nlohmann::json snapshot = {{"gameData", {{"gameTime", 61.5}, {"mapNumber", 11}}},
                                     {"activePlayer", {{"riotId", "Ana#LAN"}}}};
    game.snapshot(snapshot);
    const Outcome got = call_live(*bridge);
    ASSERT_TRUE(got.ok()) << describe(got);
    // The snapshot comes back as it was sent, fetched from the all-game-data path with no
    // authorization header.
    EXPECT_EQ(got.value(), snapshot);
    EXPECT_EQ(game.requests().at(0).target, "/liveclientdata/allgamedata");
    EXPECT_EQ(game.requests().at(0).header("authorization"), "");

    game.answer(Answer{500, R"({"message":"loading"})", {}, 0});
    // A failing answer reads back as its status and its message.
    EXPECT_EQ(describe(call_live(*bridge)), "error 500: \"loading\"");

    game.answer(Answer{200, "", {}, 0});
    // An empty 200 reads back as null.
    EXPECT_EQ(describe(call_live(*bridge)), "value null");

    game.refuse();
    // A refused connection counts as no game, the same as when nothing is listening.
    EXPECT_EQ(describe(call_live(*bridge)), std::string("error ") + kNoGame);
}

TEST_F(Live, AHangingGameEndsWithTheTimeOut) {
    FakeLiveServer game;
    game.hang();
    const auto started = std::chrono::steady_clock::now();
    // A server that never answers still ends as "no game", after the time-out.
    EXPECT_EQ(describe(call_live(*bridge)), std::string("error ") + kNoGame);
    const auto took = std::chrono::steady_clock::now() - started;
    // The time-out is about 3 s. The upper bound shows the call does not wait much past it.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 10s);
}

TEST_F(Live, ASlowPanelAnswerDoesNotDelayALiveCall) {
    FakeLiveServer game;
    game.snapshot({{"gameData", {{"gameTime", 1}}}});
    FakePanel server;
    // The panel answer is held back 5000 ms.
    server.answer("/api/static", Answer{200, "{}", {}, 5000});

    Waiter slow;
    panel(*bridge, server.base(), "/api/static", slow.reply());
    // Give the panel request time to be in flight, then poll the game.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls for up to 10 s until the panel request has reached its server, so the live call is
    // sure to go out while it is still pending.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(server.requests().empty()) << "the panel request never reached its server";
    const Outcome got = call_live(*bridge);
    EXPECT_TRUE(got.ok()) << describe(got);
    // The live call has returned before the panel's held-back answer, so it did not wait behind
    // the panel request.
    EXPECT_FALSE(slow.ready()) << "the live answer came while the panel was still waiting";
    EXPECT_EQ(describe(slow.get()), "value {}");
}

}  // namespace
}  // namespace tarvo::testing
