// A later launch of the real program by the same user: it hands over to the
// running instance and ends, and the running instance brings main to the
// front from wherever it was. Under openbox, which decides focus and
// stacking as a desktop would.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>

#include "gui/desktop.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

class LifecycleSecondLaunch : public ::testing::Test {
  protected:
    unsigned long main_id() { return desktop_.window(gui::kMainTitle).value().id; }

    std::string command(const std::vector<std::string>& argv) {
        return run_command(argv, desktop_.environment());
    }

    // 0 while there is none: before the window manager sets one, xdotool
    // prints an error text instead of a number.
    unsigned long active_window() {
        std::string out = command({"/usr/bin/xdotool", "getactivewindow"});
        if (out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))) return 0;
        return std::stoul(out);
    }

    // Ends with 0 on its own, without a window of its own.
    void launch_again(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) {
        auto second = desktop_.launch(args, env);
        EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << desktop_.log();
        EXPECT_EQ(gui::find_windows(desktop_.display(), gui::kOverlayTitle).size(), 1u);
    }

    // Shown, restored, focused and on top of the stack.
    void expect_in_front() {
        EXPECT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
        unsigned long id = main_id();
        EXPECT_TRUE(gui::wait_until([&] { return active_window() == id; }, 10s))
            << "active " << active_window() << ", main " << id;
        std::string stacking = command({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
        auto last = stacking.find_last_of(' ');
        ASSERT_NE(last, std::string::npos) << stacking;
        EXPECT_EQ(std::stoul(stacking.substr(last + 1), nullptr, 16), id) << stacking;
        EXPECT_TRUE(desktop_.program().running());
    }

    Desktop desktop_{{.window_manager = true}};
};

TEST_F(LifecycleSecondLaunch, ShowsAHiddenMainEvenWithMinimized) {
    desktop_.start({"--minimized"});
    ASSERT_FALSE(desktop_.main_on_screen());
    // A turned-away launch does not run the setup step: the file stays.
    desktop_.write_restart_mode("hidden");
    launch_again({"--minimized"});
    expect_in_front();
    EXPECT_EQ(desktop_.read_restart_mode(), std::optional<std::string>("hidden"));
}

TEST_F(LifecycleSecondLaunch, RestoresAMinimisedMain) {
    desktop_.start();
    ASSERT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
    command({"/usr/bin/xdotool", "windowminimize", std::to_string(main_id())});
    ASSERT_TRUE(desktop_.wait_main_on_screen(false));
    launch_again({}, {{"DESKTOP_STARTUP_ID", "launcher-1-tarvo_TIME0"}});
    expect_in_front();
    EXPECT_EQ(desktop_.await_in(desktop_.main_page(),
                                "__SHELL__.window.getCurrentWindow().isMinimized()"),
              (json{{"ok", false}}));
}

TEST_F(LifecycleSecondLaunch, RaisesMainFromBehindAnotherWindow) {
    desktop_.start();
    ASSERT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
    unsigned long id = main_id();
    gui::Child other({"/usr/bin/xmessage", "-geometry", "700x900+0+0", "another program"},
                     desktop_.environment());
    ASSERT_TRUE(gui::wait_until(
        [&] {
            unsigned long active = active_window();
            return active != 0 && active != id;
        },
        10s));
    launch_again({});
    expect_in_front();
}

// A running instance killed outright leaves its socket behind; the next
// launch becomes the running instance all the same.
TEST_F(LifecycleSecondLaunch, AStaleSocketAfterACrashIsHarmless) {
    desktop_.start();
    ASSERT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
    kill(desktop_.program().pid(), SIGKILL);
    ASSERT_TRUE(desktop_.program().wait_exit(10s).has_value());
    ASSERT_TRUE(gui::wait_until([&] { return !desktop_.window(gui::kMainTitle); }, 10s));
    std::filesystem::path socket =
        std::filesystem::path(desktop_.environment()["XDG_RUNTIME_DIR"]) / "com.oskvarin.tarvo" /
        "instance.sock";
    ASSERT_TRUE(std::filesystem::exists(socket));

    auto next = desktop_.launch();
    EXPECT_TRUE(desktop_.wait_main_on_screen(true, 30s)) << desktop_.log();
    EXPECT_TRUE(next->running());
}

}  // namespace
}  // namespace tarvo::testing::gui
