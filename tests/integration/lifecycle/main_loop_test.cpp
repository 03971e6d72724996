// The main loop's edges, without a display: where work posted from another
// thread runs before the loop starts and after it has ended, and the
// signals that end it. The loop runs once per process, so each case runs in
// a process of its own.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/webview.hpp"

namespace tarvo::platform {
namespace {

const char* where(std::thread::id ran, std::thread::id main_thread) {
    return ran == std::thread::id() ? "nowhere" : ran == main_thread ? "main" : "poster";
}

// Work posted before the loop runs waits for it; work posted after it has
// ended never runs, not on the posting thread, nor on the main thread when
// something iterates the loop's context again.
void post_around_the_loop() {
    const std::thread::id main_thread = std::this_thread::get_id();
    std::thread::id before, after;
    std::thread([&] {
        post_to_main([&] {
            before = std::this_thread::get_id();
            request_exit(7);
        });
    }).join();
    std::fprintf(stderr, "early: %s\n", where(before, main_thread));
    const int code = run_main_loop();
    std::thread([&] { post_to_main([&] { after = std::this_thread::get_id(); }); }).join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::fprintf(stderr, "before: %s, code %d, after: %s\n", where(before, main_thread), code,
                 where(after, main_thread));
    std::exit(0);
}

TEST(MainLoopDeathTest, WorkFromAnotherThreadRunsOnlyInsideTheLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(post_around_the_loop(), ::testing::ExitedWithCode(0),
                "early: nowhere\nbefore: main, code 7, after: nowhere\n");
}

// A logout's SIGTERM, or an interrupt, ends the loop with the code given, as
// an exit request does.
void end_by(int signal) {
    exit_on_termination_signals(0);
    std::thread([signal] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(getpid(), signal);
    }).detach();
    std::fprintf(stderr, "loop ended with %d\n", run_main_loop());
    std::exit(0);
}

TEST(MainLoopDeathTest, TerminationSignalsEndTheLoopCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(end_by(signal), ::testing::ExitedWithCode(0), "loop ended with 0\n")
            << strsignal(signal);
    }
}

}  // namespace
}  // namespace tarvo::platform
