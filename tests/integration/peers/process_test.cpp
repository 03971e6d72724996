// The process that stands in for a running League client (holds the
// league_client lock).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers.hpp"

namespace tarvo::testing {
namespace {

// In /proc cmdline, every argument ends in a NUL, so each one is pushed at its terminator. If the
// process is gone, the result is an empty vector.
std::vector<std::string> proc_cmdline(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::stringstream raw;
    raw << in.rdbuf();
    std::vector<std::string> argv;
    std::string arg;
    for (char c : raw.str()) {
        if (c == '\0') {
            argv.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return argv;
}

// Alive and not a zombie.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // The command name in parentheses may itself hold ')' or spaces, so the last ')' is used. The
    // state letter sits two characters after it: in "12 (a) b) S ...", that letter is 'S'.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(PeersLeagueClientProcess, ShowsTheCommandLineDiscoveryReads) {
    struct Case {
        const char* name;
        std::string argv0;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"plain", LeagueClientProcess::kArgv0, {}},
        {"wine path", LeagueClientProcess::kWineArgv0, {}},
        {"extra arguments, one with a blank",
         LeagueClientProcess::kArgv0,
         {"--riotclient-app-port=5000", "--install-directory=C:\\Riot Games\\League of Legends"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeagueClientProcess process(51234, "tok-en_1", c.extra, c.argv0);
        std::vector<std::string> expected = {c.argv0, "--app-port=51234",
                                             "--remoting-auth-token=tok-en_1"};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(proc_cmdline(process.pid()), expected);
        // argv() must report what the kernel shows in /proc.
        EXPECT_EQ(process.argv(), expected);
        // It ignores its arguments instead of rejecting them and leaving.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(running(process.pid()));
        pid_t pid = process.pid();
        process.stop();
        // Signal 0 only probes for existence. -1 shows the process was reaped, because a zombie
        // would still be found.
        EXPECT_EQ(kill(pid, 0), -1) << "stopped and reaped";
    }

    auto custom = LeagueClientProcess::with_arguments({"LeagueClientUx.exe", "--app-port", "1"});
    EXPECT_EQ(proc_cmdline(custom.pid()),
              (std::vector<std::string>{"LeagueClientUx.exe", "--app-port", "1"}));
}

TEST(PeersLeagueClientProcess, DiesWithTheProcessThatStartedIt) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The forked child plays the test process: it starts the client and waits forever.
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // The stand-in test process: start the client, tell its pid, wait.
        close(report[0]);
        pid_t child = -1;
        try {
            LeagueClientProcess process(4242, "t");
            child = process.pid();
            (void)!write(report[1], &child, sizeof child);
            for (;;) pause();
        } catch (...) {
            (void)!write(report[1], &child, sizeof child);
        }
        // _exit keeps the forked copy from running gtest's teardown and exit handlers.
        _exit(1);
    }
    close(report[1]);
    pid_t client = -1;
    ASSERT_EQ(read(report[0], &client, sizeof client), ssize_t(sizeof client));
    close(report[0]);
    ASSERT_GT(client, 0);
    EXPECT_TRUE(running(client));

    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    bool gone = false;
    // Polls for up to 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !running(client);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the client outlived the process that started it";
}

}  // namespace
}  // namespace tarvo::testing
