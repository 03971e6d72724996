// The discovery over the real process table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "bridge/discovery.hpp"
#include "bridge_fixture.hpp"
#include "peers.hpp"
#include "platform/process_list.hpp"

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// The scan, given five seconds, must list this very process with its arguments, the first naming
// the test binary; a deadline already a second past gives an empty list.
TEST(ProcessList, ListsThisProcessWithItsArguments) {
    const auto processes = platform::list_process_arguments(std::chrono::steady_clock::now() + 5s);
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, processes.end());
    ASSERT_FALSE(self->argv.empty());
    EXPECT_NE(self->argv[0].find("tarvo_bridge_discovery_tests"), std::string::npos);
    EXPECT_TRUE(platform::list_process_arguments(std::chrono::steady_clock::now() - 1s).empty());
}

TEST(Discovery, FindsAWineStyleClientWithEmptyAndBlankArguments) {
    // A Wine-style first argument, with empty arguments before and between the ones that matter
    // and an install directory holding a blank; only the port and token arguments feed the
    // credentials.
    auto client = LeagueClientProcess::with_arguments(
        {LeagueClientProcess::kWineArgv0, "", "--install-directory=C:/Riot Games/League",
         "--app-port=51234", "", "--remoting-auth-token=tok_EN-1"});
    EXPECT_EQ(discover_own_clients(), (LeagueCredentials{"51234", "tok_EN-1"}));
    // The program's own scan finds a client too (perhaps one of another test
    // run on this machine, listed first).
    EXPECT_TRUE(discover_league_client());
    client.stop();
    // Once the client has stopped, no child of this process matches, so the filtered discovery
    // finds nothing.
    EXPECT_EQ(discover_own_clients(), std::nullopt);
}

TEST(Discovery, IgnoresProcessesWithAnotherName) {
    // Neither process carries the client's name: one has another executable name, the other a path
    // whose file name has a suffix after the client's. Neither may be taken.
    auto other = LeagueClientProcess::with_arguments(
        {"LeagueClient.exe", "--app-port=1", "--remoting-auth-token=x"});
    auto lookalike = LeagueClientProcess::with_arguments(
        {"/tmp/LeagueClientUx.exe.old", "--app-port=2", "--remoting-auth-token=y"});
    EXPECT_EQ(discover_own_clients(), std::nullopt);
}

TEST(Discovery, PassesOverAnotherUsersClient) {
    // Starting a process under another user id needs root, so other users skip this test.
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    constexpr unsigned nobody = 65534;
    auto theirs = LeagueClientProcess::of_user(
        nobody, {LeagueClientProcess::kArgv0, "--app-port=51001", "--remoting-auth-token=theirs"});
    // The other user's client alone gives no credentials.
    EXPECT_EQ(discover_own_clients(), std::nullopt);
    // Ours is found beside it.
    auto ours = LeagueClientProcess::with_arguments(
        {LeagueClientProcess::kArgv0, "--app-port=51002", "--remoting-auth-token=ours"});
    // With both running, the result is ours: the other user's client is passed over, not taken and
    // not a reason to stop looking.
    EXPECT_EQ(discover_own_clients(), (LeagueCredentials{"51002", "ours"}));
}

}  // namespace
}  // namespace tarvo::testing
