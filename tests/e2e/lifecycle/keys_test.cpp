// The overlay outside the window manager's hands, as the player meets it on
// the desktops players run: after the clickable mode (a click on the
// overlay, then Escape or the shortcut) the next key press reaches the game
// again, and the overlay is seen only on the game's workspace and comes
// back with it. Each row runs a real window manager from Debian on the
// display; the game is the test's own X client, which records the keys and
// focus changes it receives.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gui/desktop.hpp"
#include "gui/game_window.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

// Where the window (or the window manager's frame around it) stands in the
// stacking order of the root's children, bottom first; -1 if nowhere.
int stacking_index(const std::string& display, unsigned long window) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return -1;
    Window root = DefaultRootWindow(d), top = window, parent = 0, unused = 0;
    Window* children = nullptr;
    unsigned count = 0;
    for (;;) {
        if (!XQueryTree(d, top, &unused, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    int index = -1;
    if (XQueryTree(d, root, &unused, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == top) index = int(i);
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return index;
}

// A window manager owns the screen's WM_S0 selection.
bool managed(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool owned = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != None;
    XCloseDisplay(d);
    return owned;
}

struct Row {
    const char* name;
    DesktopOptions options;
    // The window manager the test starts on the display (none: the
    // desktop's own).
    std::vector<std::string> manager;
    bool workspaces;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class LifecycleKeys : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        const Row& row = GetParam();
        desktop_ = std::make_unique<Desktop>(row.options);
        if (!row.manager.empty()) {
            manager_ = std::make_unique<Child>(row.manager, desktop_->environment());
        }
        ASSERT_TRUE(wait_until([&] { return managed(desktop_->display()); }, 20s))
            << row.name << " did not take the screen";
        game_ = std::make_unique<GameWindow>(desktop_->display(), 200, 187, 800, 600);
        desktop_->start();
        desktop_->main_page().execute(
            "document.getElementById('overlay-toggle').click(); return 1;");
        ASSERT_TRUE(wait_until([&] { return overlay_shown(); }, 20s)) << desktop_->log();
        // The main page registers the shortcuts as it draws their rows.
        ASSERT_TRUE(wait_until(
            [&] {
                return desktop_->main_page().execute(
                           "return document.querySelectorAll('#hotkeys > *').length;") == json(5);
            },
            20s));
        // The player is in the game.
        game_->activate();
        ASSERT_TRUE(wait_until([&] { return game_->focused(); }, 15s))
            << "focus on " << input_focus(desktop_->display());
    }

    void TearDown() override {
        game_.reset();
        desktop_.reset();
        manager_.reset();
    }

    bool overlay_shown() {
        auto overlay = desktop_->window(kOverlayTitle);
        return overlay && overlay->mapped;
    }
    bool overlay_above_game() {
        auto overlay = desktop_->window(kOverlayTitle);
        return overlay && overlay->mapped &&
               stacking_index(desktop_->display(), overlay->id) >
                   stacking_index(desktop_->display(), game_->id());
    }
    bool interactive() {
        return desktop_->overlay_page().execute(
                   "return document.body.classList.contains('interactive');") == json(true);
    }
    bool takes_clicks() {
        auto overlay = desktop_->window(kOverlayTitle);
        return overlay && overlay->mapped && !overlay->input_shape_empty;
    }
    // A key the player presses reaches the game.
    bool key_reaches_game(const std::string& key) {
        const std::size_t before = game_->keys().size();
        press_key(desktop_->display(), key);
        return game_->wait_key(key, before, 10s);
    }
    std::string where() {
        return "focus on " + std::to_string(input_focus(desktop_->display())) + ", game " +
               std::to_string(game_->id()) + ", active " +
               std::to_string(active_window(desktop_->display()).value_or(0));
    }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Child> manager_;
    std::unique_ptr<GameWindow> game_;
};

// Into the clickable mode by its shortcut, a click on the overlay (which
// takes the keyboard so that Escape reaches the page), out by Escape and by
// the shortcut: each time the game has the keyboard again at once, the
// next key reaches it, and the overlay is still above it.
TEST_P(LifecycleKeys, AfterTheClickableModeTheNextKeyReachesTheGame) {
    ASSERT_TRUE(key_reaches_game("q")) << where();
    const std::string display = desktop_->display();
    for (const std::string exit : {"Escape", "shortcut"}) {
        SCOPED_TRACE(exit);
        press_key(display, "0", {"Control_L", "Shift_L"});
        ASSERT_TRUE(wait_until([&] { return interactive() && takes_clicks(); }, 10s)) << where();
        run_command({"/usr/bin/xdotool", "mousemove", "600", "487", "click", "1"},
                    desktop_->environment());
        ASSERT_TRUE(wait_until([&] { return !game_->focused(); }, 10s))
            << "the click left the keyboard on the game; " << where();
        if (exit == "Escape")
            press_key(display, "Escape");
        else
            press_key(display, "0", {"Control_L", "Shift_L"});
        ASSERT_TRUE(wait_until([&] { return !interactive(); }, 10s)) << where();
        EXPECT_TRUE(wait_until([&] { return game_->focused(); }, 10s)) << where();
        EXPECT_TRUE(key_reaches_game("w")) << where();
        EXPECT_TRUE(overlay_above_game());
    }
    // Both clicks were the overlay's, none passed to the game.
    EXPECT_TRUE(game_->clicks().empty());
}

// The overlay is withdrawn while the workspace shown is not the game's and
// comes back, above the game, with it; a game moved to another workspace
// takes the overlay with it.
TEST_P(LifecycleKeys, TheOverlayKeepsToTheGamesWorkspace) {
    if (!GetParam().workspaces) GTEST_SKIP() << "no workspaces";
    const std::string display = desktop_->display();
    ASSERT_EQ(game_->workspace(), std::optional<long>(0));
    switch_workspace(display, 1);
    ASSERT_TRUE(wait_until([&] { return current_workspace(display) == 1; }, 10s));
    EXPECT_TRUE(wait_until([&] { return !overlay_shown(); }, 10s));
    switch_workspace(display, 0);
    ASSERT_TRUE(wait_until([&] { return current_workspace(display) == 0; }, 10s));
    EXPECT_TRUE(wait_until([&] { return overlay_above_game(); }, 10s));
    EXPECT_TRUE(desktop_->program().running()) << desktop_->log();

    // The game sent to workspace 1 leaves the overlay off here.
    game_->move_to_workspace(1);
    ASSERT_TRUE(wait_until([&] { return game_->workspace() == 1; }, 10s));
    EXPECT_TRUE(wait_until([&] { return !overlay_shown(); }, 10s));
    switch_workspace(display, 1);
    EXPECT_TRUE(wait_until([&] { return overlay_above_game(); }, 10s));
}

const Row kRows[] = {
    {"openbox", {.window_manager = true}, {}, true},
    {"xfwm4", {.session_bus = true}, {"xfwm4", "--compositor=off", "--sm-client-disable"}, true},
    {"mutter", {.session_bus = true}, {"mutter", "--x11", "--replace", "--sm-disable"}, true},
    {"weston", {.session = Session::wayland}, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Desktops, LifecycleKeys, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing::gui
