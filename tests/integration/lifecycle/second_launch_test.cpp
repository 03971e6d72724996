// A later launch brings the running instance's window back, under a real
// window manager: from hidden, from minimised and from behind another window.
// The window probe stands in for the desktop program.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testkit.hpp"

using nlohmann::json;
using tarvo::testkit::Child;
using namespace std::chrono_literals;

namespace {

// Path of the window probe program, supplied at build time.
const std::string probe = TARVO_WINDOW_PROBE;

// Runs a command to its end; answers its output.
std::string run(std::vector<std::string> argv) {
    // Reads lines until read_line returns nothing (up to 10 s each), then waits for the exit. Each
    // line comes back ending in "\n".
    Child child(std::move(argv));
    std::string out;
    while (auto line = child.read_line(10s)) out += *line + "\n";
    child.wait(10s);
    return out;
}

std::string active_window() {
    std::string out = run({"/usr/bin/xdotool", "getactivewindow"});
    // Keeps the first line without its newline; returns an empty string when xdotool printed
    // nothing.
    return out.empty() ? "" : out.substr(0, out.find('\n'));
}

class SecondLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test runs its own window manager on the fixture's display, declared after home_ and
        // display_.
        wm_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
        // The window manager is up once it names its check window on the root.
        ASSERT_TRUE(tarvo::testkit::poll_until(
            [] {
                // The window manager is ready once xprop's output contains "window id".
                return run({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                           .find("window id") != std::string::npos;
            },
            20s));
    }

    void start(bool shown) {
        std::vector<std::string> argv = {probe};
        if (shown) argv.push_back("--show");
        primary_.emplace(argv);
        auto line = primary_->read_line(20s);
        // rfind with position 0 is a prefix test: the probe's first line must start with "primary
        // ".
        ASSERT_TRUE(line && line->rfind("primary ", 0) == 0) << line.value_or("<nothing>");
        // Skips the 8 characters of "primary ". The rest is the window id in decimal, as the check
        // at the end of RaisesAWindowBehindAnother reads it.
        xid_ = line->substr(8);
    }

    json state() {
        primary_->write_line("state");
        auto line = primary_->read_line(10s);
        // No reply gives a null json, which never equals an expected state, so wait_state keeps
        // polling.
        return line ? json::parse(*line) : json();
    }

    bool wait_state(const json& expected) {
        return tarvo::testkit::poll_until([&] { return state() == expected; }, 10s);
    }

    void launch_again(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), probe);
        Child second(args, env);
        // A later launch must report "forwarded" and exit with 0. The running probe must then
        // report "shown".
        EXPECT_EQ(second.read_line(20s), std::optional<std::string>("forwarded"));
        EXPECT_EQ(second.wait(10s), std::optional<int>(0));
        EXPECT_EQ(primary_->read_line(10s), std::optional<std::string>("shown"));
    }

    tarvo::testkit::TempHome home_;
    tarvo::testkit::Display display_;
    std::optional<Child> wm_;
    std::optional<Child> primary_;
    std::string xid_;
};

// Visible, not minimised and focused: the state every test expects after the later launch.
const json in_front = {{"visible", true}, {"iconified", false}, {"active", true}};

}  // namespace

TEST_F(SecondLaunch, ShowsAHiddenWindowEvenWithMinimized) {
    start(/*shown=*/false);
    ASSERT_EQ(state()["visible"], false);
    launch_again({"--minimized"});
    EXPECT_TRUE(wait_state(in_front)) << state().dump();
    EXPECT_EQ(active_window(), xid_);
}

TEST_F(SecondLaunch, RestoresAMinimisedWindow) {
    start(/*shown=*/true);
    ASSERT_TRUE(wait_state(in_front)) << state().dump();
    run({"/usr/bin/xdotool", "windowminimize", xid_});
    ASSERT_TRUE(tarvo::testkit::poll_until([&] { return state()["iconified"] == true; }, 10s));
    launch_again({}, {{"DESKTOP_STARTUP_ID", "launcher-1-probe_TIME0"}});
    EXPECT_TRUE(wait_state(in_front)) << state().dump();
    EXPECT_EQ(active_window(), xid_);
}

TEST_F(SecondLaunch, RaisesAWindowBehindAnother) {
    start(/*shown=*/true);
    ASSERT_TRUE(wait_state(in_front)) << state().dump();
    // A 600x400 window at the top-left corner takes focus and covers ours.
    Child other({"/usr/bin/xmessage", "-geometry", "600x400+0+0", "another program"});
    ASSERT_TRUE(tarvo::testkit::poll_until(
        [&] {
            std::string active = active_window();
            return !active.empty() && active != xid_;
        },
        10s));
    ASSERT_EQ(state()["active"], false);
    launch_again({});
    EXPECT_TRUE(wait_state(in_front)) << state().dump();
    EXPECT_EQ(active_window(), xid_);
    // On top of the stack, not only focused.
    std::string stacking = run({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    // xprop lists the stack from bottom to top, so the last space-separated token is the top
    // window. std::stoul with base 16 accepts its "0x" prefix and is compared with the decimal
    // xid_.
    auto last = stacking.find_last_of(' ');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(std::stoul(stacking.substr(last + 1), nullptr, 16), std::stoul(xid_));
}
