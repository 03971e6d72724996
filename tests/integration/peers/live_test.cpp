// The fake live-data server on 127.0.0.1:2999 (holds the live_port lock).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "http_client.hpp"
#include "peers.hpp"

namespace tarvo::testing {
namespace {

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

    live.answer({503, "not json", {{"Content-Type", "text/plain"}}, 0});
    got = client.fetch(live_get(live));
    EXPECT_EQ(got.status, 503);
    EXPECT_EQ(got.body, "not json");

    live.hang();
    EXPECT_EQ(client.fetch(live_get(live)).code, CURLE_OPERATION_TIMEDOUT);

    live.snapshot(game);
    EXPECT_EQ(client.fetch(live_get(live)).status, 200) << "a snapshot ends the hang";

    live.refuse();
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

TEST(PeersLive, WaitsForATakenPortThenFailsClearly) {
    auto first = std::make_unique<FakeLiveServer>();
    try {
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
    EXPECT_NO_THROW(next = std::make_unique<FakeLiveServer>());
    freeing.join();
    ASSERT_TRUE(next);
    next->snapshot({{"gameData", {{"gameTime", 1.0}}}});
    EXPECT_EQ(HttpClient().fetch(live_get(*next)).status, 200);
}

}  // namespace
}  // namespace tarvo::testing
