// The 10-second rule of discoveries while nothing is cached, with the clock
// moved by hand and the discovery counted (the real one would scan every
// process of the machine).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/requests.hpp"

namespace tarvo::bridge {
namespace {

using namespace std::chrono_literals;

// Swaps the bridge's clock and discovery for hooks, so time moves only when a test sets offset and
// each discovery is counted instead of scanning processes.
class DiscoveryRule : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = make_bridge();
        ASSERT_TRUE(made.ok()) << made.error();
        bridge = std::move(made.value());
        // The clock reads start + offset; offset and discoveries are atomic so the hooks can read
        // them from whichever thread runs them.
        bridge->now = [this] { return start + offset.load(); };
        // Each discovery returns whatever found holds at that moment, so a test decides what the
        // next discovery finds.
        bridge->discover = [this]() -> std::optional<LeagueCredentials> {
            ++discoveries;
            return found;
        };
    }

    // Blocks on the promise until the callback fires, so it works whether lcu_credentials answers
    // inline or from another thread.
    Result<LeagueCredentials> credentials(bool refresh) {
        std::promise<Result<LeagueCredentials>> promise;
        lcu_credentials(*bridge, refresh,
                        [&](Result<LeagueCredentials> got) { promise.set_value(std::move(got)); });
        return promise.get_future().get();
    }

    std::unique_ptr<Bridge> bridge;
    const MonotonicClock::time_point start = MonotonicClock::now();
    std::atomic<MonotonicClock::duration> offset{0s};
    std::atomic<int> discoveries{0};
    std::optional<LeagueCredentials> found;
};

// Finding nothing starts a 10-second hold: calls at 2, 4, 6 and 8 s and a refresh at 9.9 s run no
// discovery. At exactly 10 s a discovery runs again and last_discovery becomes start + 10s.
TEST_F(DiscoveryRule, NoClientHoldsBackDiscoveriesForTenSeconds) {
    auto first = credentials(false);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), kLeagueClientClosed);
    EXPECT_EQ(discoveries, 1);

    for (auto at : {2s, 4s, 6s, 8s}) {
        offset = at;
        auto got = credentials(false);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), kLeagueClientClosed);
    }
    // refresh is true here and is still held back, because nothing is cached.
    offset = 9900ms;
    EXPECT_FALSE(credentials(true).ok());
    EXPECT_EQ(discoveries, 1) << "no discovery within 10 s of the last start";

    offset = 10s;
    found = LeagueCredentials{"1234", "secret"};
    auto later = credentials(false);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ(later.value(), (LeagueCredentials{"1234", "secret"}));
    EXPECT_EQ(discoveries, 2);
    ASSERT_TRUE(bridge->last_discovery.value);
    EXPECT_EQ(*bridge->last_discovery.value, start + 10s);
}

// With a pair cached, plain calls reuse it, and a refresh discovers again even one second after
// the last discovery.
TEST_F(DiscoveryRule, CachedPairIsUsedWithoutDiscoveryAndRefreshIgnoresTheRule) {
    found = LeagueCredentials{"1", "a"};
    ASSERT_TRUE(credentials(false).ok());
    ASSERT_TRUE(credentials(false).ok());
    EXPECT_EQ(discoveries, 1);

    // With a pair cached, a refresh one second later still discovers.
    offset = 1s;
    found = LeagueCredentials{"2", "b"};
    auto refreshed = credentials(true);
    ASSERT_TRUE(refreshed.ok());
    EXPECT_EQ(refreshed.value().port, "2");
    EXPECT_EQ(discoveries, 2);

    // A discovery that finds nothing empties the cache.
    offset = 2s;
    // The next discovery finds nothing, which clears the cache; the plain call after it, within 10
    // s, fails without discovering.
    found.reset();
    EXPECT_FALSE(credentials(true).ok());
    EXPECT_FALSE(bridge->credentials.value);
    EXPECT_EQ(discoveries, 3);
    EXPECT_EQ(credentials(false).error(), kLeagueClientClosed);
    EXPECT_EQ(discoveries, 3);
}

// When the discovery throws, the error names the task and the exception text, and the cached pair
// stays. last_discovery is still set, so the 10-second hold applies as well.
TEST_F(DiscoveryRule, AFailingDiscoveryKeepsTheCacheAndNamesTheTask) {
    bridge->credentials.value = LeagueCredentials{"1", "a"};
    bridge->discover = []() -> std::optional<LeagueCredentials> {
        throw std::runtime_error("boom");
    };
    auto got = credentials(true);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "task discover_league_client panicked: boom");
    EXPECT_EQ(bridge->credentials.value, (LeagueCredentials{"1", "a"}));
    EXPECT_TRUE(bridge->last_discovery.value);
}

// The first discovery blocks on gate, so the second call overlaps it; the second fails at once and
// starts no discovery of its own.
TEST_F(DiscoveryRule, ASecondCallDuringARunningDiscoveryFailsAtOnce) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    bridge->discover = [this, gate]() -> std::optional<LeagueCredentials> {
        ++discoveries;
        gate.wait();
        return LeagueCredentials{"1", "a"};
    };
    std::promise<Result<LeagueCredentials>> first;
    lcu_credentials(*bridge, false,
                    [&](Result<LeagueCredentials> got) { first.set_value(std::move(got)); });
    // This returns while the first discovery is still waiting, which shows that the second call
    // does not wait for it.
    auto second = credentials(false);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), kLeagueClientClosed);
    release.set_value();
    auto got = first.get_future().get();
    ASSERT_TRUE(got.ok());
    // Found meanwhile: the next call uses the cache.
    EXPECT_TRUE(credentials(false).ok());
    EXPECT_EQ(discoveries, 1);
}

// A pair outside the allowlist is refused before any credentials are asked for: the error names
// the method and path, no discovery runs and last_discovery stays unset.
TEST_F(DiscoveryRule, RefusedRequestRunsNoDiscovery) {
    std::promise<Outcome> promise;
    lcu(*bridge, "POST", "/lol-gameflow/v1/gameflow-phase", nullptr,
        [&](Outcome got) { promise.set_value(std::move(got)); });
    auto got = promise.get_future().get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(),
              "Petición no permitida al cliente: POST /lol-gameflow/v1/gameflow-phase");
    EXPECT_EQ(discoveries, 0);
    EXPECT_FALSE(bridge->last_discovery.value);
}

}  // namespace
}  // namespace tarvo::bridge
