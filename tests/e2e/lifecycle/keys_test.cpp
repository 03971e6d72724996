// The overlay outside the window manager's hands, as the player meets it on
// the desktops players run: after the clickable mode (a click on the
// overlay, then Escape or the shortcut) the next key press reaches the game
// again, and the overlay is seen only on the game's workspace and comes
// back with it. Each row runs a real window manager from Debian on the
// display; the game is the test's own X client, which records the keys and
// focus changes it receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "gui/desktop.hpp"
#include "gui/game_window.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

// A window manager owns the screen's WM_S0 selection.
bool managed(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool owned = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != None;
    XCloseDisplay(d);
    return owned;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A Wayland session as Plasma and GNOME start one, with the game and the
// program on its Xwayland: weston drawn into the desktop's Xvfb (its X11
// backend), so that the keys and clicks made there with XTest reach
// weston's seat as a keyboard's and a mouse's, and through it Xwayland's
// clients, as on a real desktop (a headless weston has no seat to focus).
class NestedWeston {
  public:
    explicit NestedWeston(const Desktop& outer) {
        runtime_ = outer.home() + "/weston-runtime";
        std::filesystem::create_directories(runtime_);
        chmod(runtime_.c_str(), 0700);
        // Xwayland listens in the folder every X server shares.
        if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
        const std::string log = runtime_ + "/weston.log";
        weston_ = std::make_unique<Child>(
            std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman",
                                     "--no-config", "--idle-time=0", "--socket=" + socket_,
                                     "--width=1280", "--height=1024", "--xwayland", "--log=" + log},
            std::map<std::string, std::string>{{"DISPLAY", outer.display()},
                                               {"XDG_RUNTIME_DIR", runtime_},
                                               {"WAYLAND_DISPLAY", ""}});
        const std::string mark = "xserver listening on display ";
        if (!wait_until([&] { return read_text(log).find(mark) != std::string::npos; }, 20s))
            throw std::runtime_error("weston started no Xwayland:\n" + read_text(log));
        const std::string text = read_text(log);
        const std::size_t at = text.find(mark) + mark.size();
        x_display_ = text.substr(at, text.find_first_not_of(":0123456789", at) - at);
        // The first connection starts Xwayland.
        if (!wait_until(
                [&] {
                    ::Display* d = XOpenDisplay(x_display_.c_str());
                    if (d) XCloseDisplay(d);
                    return d != nullptr;
                },
                30s))
            throw std::runtime_error("Xwayland did not start:\n" + read_text(log));
        // The display's keyboard goes to weston's window (no window manager
        // gives it there); weston hands it on to its own focused window.
        std::vector<XWindowInfo> windows;
        if (!wait_until(
                [&] {
                    windows = find_windows(outer.display(), "Weston Compositor - screen0");
                    return !windows.empty() && windows.front().mapped;
                },
                20s))
            throw std::runtime_error("weston's window did not show");
        ::Display* d = XOpenDisplay(outer.display().c_str());
        if (!d) throw std::runtime_error("cannot open " + outer.display());
        XSetInputFocus(d, windows.front().id, RevertToPointerRoot, CurrentTime);
        XCloseDisplay(d);
    }
    const std::string& x_display() const { return x_display_; }
    // The program's variables in the session: both displays, no GDK_BACKEND.
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", x_display_},
                {"WAYLAND_DISPLAY", socket_},
                {"XDG_RUNTIME_DIR", runtime_},
                {"GDK_BACKEND", ""}};
    }

  private:
    std::string runtime_, socket_ = "tarvo-keys-wayland", x_display_;
    std::unique_ptr<Child> weston_;
};

struct Row {
    const char* name;
    DesktopOptions options;
    // The window manager the test starts on the display (none: the
    // desktop's own).
    std::vector<std::string> manager;
    bool workspaces;
    bool wayland = false;  // in a nested weston's session
    bool managed = true;   // a window manager runs
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class LifecycleKeys : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        const Row& row = GetParam();
        desktop_ = std::make_unique<Desktop>(row.options);
        keyboard_ = x_ = desktop_->display();
        std::map<std::string, std::string> env;
        if (row.wayland) {
            weston_ = std::make_unique<NestedWeston>(*desktop_);
            x_ = weston_->x_display();
            env = weston_->environment();
        }
        if (!row.manager.empty()) {
            manager_ = std::make_unique<Child>(row.manager, desktop_->environment());
        }
        if (row.managed) {
            ASSERT_TRUE(wait_until([&] { return managed(x_); }, 20s))
                << row.name << " did not take the screen";
        }
        game_ = std::make_unique<GameWindow>(x_, 200, 187, 800, 600);
        desktop_->start({}, env);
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
        // The player is in the game: activated as a taskbar does, or where
        // the compositor heeds no such request, by a click into it (which
        // passes the overlay).
        game_->activate();
        if (row.wayland) {
            json area = game_->client_area();
            click(area[0].get<int>() + 650, area[1].get<int>() + 300);
        }
        ASSERT_TRUE(wait_until([&] { return game_->focused(); }, 15s)) << where();
    }

    void TearDown() override {
        game_.reset();
        desktop_.reset();
        manager_.reset();
        weston_.reset();
    }

    std::optional<XWindowInfo> overlay() {
        auto found = find_windows(x_, kOverlayTitle);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    bool overlay_shown() {
        auto w = overlay();
        return w && w->mapped;
    }
    bool overlay_above_game() {
        auto w = overlay();
        return w && w->mapped && stacking_index(x_, w->id) > stacking_index(x_, game_->id());
    }
    // A click of the player's mouse. Weston's X11 backend takes a motion
    // inside its window as relative and places the pointer only as it
    // enters, so there the pointer comes in from outside the session.
    void click(int x, int y) {
        auto env = desktop_->environment();
        env["DISPLAY"] = keyboard_;
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        if (weston_) argv.insert(argv.end(), {"mousemove", "1350", "1050", "sleep", "0.2"});
        argv.insert(argv.end(), {"mousemove", std::to_string(x), std::to_string(y)});
        if (weston_) argv.insert(argv.end(), {"sleep", "0.2"});
        argv.insert(argv.end(), {"click", "1"});
        run_command(argv, env);
    }
    bool interactive() {
        return desktop_->overlay_page().execute(
                   "return document.body.classList.contains('interactive');") == json(true);
    }
    bool takes_clicks() {
        auto w = overlay();
        return w && w->mapped && !w->input_shape_empty;
    }
    // A key the player presses reaches the game.
    bool key_reaches_game(const std::string& key) {
        const std::size_t before = game_->keys().size();
        press_key(keyboard_, key);
        return game_->wait_key(key, before, 10s);
    }
    std::string where() {
        return "focus on " + std::to_string(input_focus(x_)) + ", game " +
               std::to_string(game_->id()) + ", active " +
               std::to_string(active_window(x_).value_or(0));
    }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<NestedWeston> weston_;
    // The X display of the windows, and the one whose keyboard and pointer
    // the player uses (the same but in the nested session).
    std::string x_, keyboard_;
    std::unique_ptr<Child> manager_;
    std::unique_ptr<GameWindow> game_;
};

// Into the clickable mode by its shortcut, a click on the overlay (which
// takes the keyboard under X11), out by Escape, by the shortcut, by Escape
// with no click before it, and by the main window hiding the overlay: each
// time the game has the keyboard again at once, the next key reaches it,
// and the overlay is still above it.
TEST_P(LifecycleKeys, AfterTheClickableModeTheNextKeyReachesTheGame) {
    ASSERT_TRUE(key_reaches_game("q")) << where();
    const std::size_t clicked = game_->clicks().size();
    for (const std::string exit : {"Escape", "shortcut", "Escape unclicked", "hidden"}) {
        SCOPED_TRACE(exit);
        // Weston gives its keyboard to the main window as the overlay goes.
        if (exit == "hidden" && GetParam().wayland) continue;
        press_key(keyboard_, "0", {"Control_L", "Shift_L"});
        ASSERT_TRUE(wait_until([&] { return interactive() && takes_clicks(); }, 10s)) << where();
        // On the minimap box, which the overlay draws and takes the pointer
        // over also where no compositing manager runs.
        json box = desktop_->overlay_page().execute(
            "const r = document.getElementById('minimap').getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
        json area = game_->client_area();
        if (exit != "Escape unclicked")
            click(area[0].get<int>() + box[0].get<int>(), area[1].get<int>() + box[1].get<int>());
        if (GetParam().wayland || exit == "Escape unclicked") {
            // There the compositor keeps the keyboard; Escape is the
            // overlay's all the same.
            EXPECT_TRUE(game_->focused()) << where();
        } else {
            ASSERT_TRUE(wait_until([&] { return !game_->focused(); }, 10s))
                << "the click left the keyboard on the game; " << where();
        }
        if (exit == "hidden") {
            desktop_->main_page().execute(
                "document.getElementById('overlay-toggle').click(); return 1;");
            ASSERT_TRUE(wait_until([&] { return !overlay_shown(); }, 10s)) << where();
        } else if (exit == "shortcut") {
            press_key(keyboard_, "0", {"Control_L", "Shift_L"});
        } else {
            press_key(keyboard_, "Escape");
        }
        if (exit != "hidden") {
            ASSERT_TRUE(wait_until([&] { return !interactive(); }, 10s)) << where();
        }
        EXPECT_TRUE(wait_until([&] { return game_->focused(); }, 10s)) << where();
        EXPECT_TRUE(key_reaches_game("w")) << where();
        if (exit == "hidden") {
            // Shown again, it lets the clicks through.
            desktop_->main_page().execute(
                "document.getElementById('overlay-toggle').click(); return 1;");
            ASSERT_TRUE(wait_until([&] { return overlay_shown() && !interactive(); }, 10s));
            EXPECT_TRUE(key_reaches_game("e")) << where();
        }
        // Weston stacks the Xwayland windows in a scene of its own, where
        // the game it activated stands over the overlay.
        if (!GetParam().wayland) {
            EXPECT_TRUE(overlay_above_game());
        }
    }
    // Both clicks in the mode were the overlay's, none passed to the game.
    if (!GetParam().wayland) {
        EXPECT_EQ(game_->clicks().size(), clicked);
    }
}

// The overlay is withdrawn while the workspace shown is not the game's and
// comes back, above the game, with it; a game moved to another workspace
// takes the overlay with it.
TEST_P(LifecycleKeys, TheOverlayKeepsToTheGamesWorkspace) {
    if (!GetParam().workspaces) GTEST_SKIP() << "no workspaces";
    const std::string display = x_;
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

    // A minimised game leaves the overlay over the whole monitor.
    game_->iconify();
    std::optional<XWindowInfo> shown;
    EXPECT_TRUE(wait_until(
        [&] {
            shown = overlay();
            return shown && shown->mapped && shown->x == 0 && shown->y == 0 &&
                   shown->width == 1280 && shown->height == 1024;
        },
        15s))
        << (shown ? std::to_string(shown->mapped) + " " + std::to_string(shown->x) + "," +
                        std::to_string(shown->y) + " " + std::to_string(shown->width) + "x" +
                        std::to_string(shown->height)
                  : "no overlay")
        << " on " << current_workspace(display).value_or(-1) << ", game on "
        << game_->workspace().value_or(-1);
}

const Row kRows[] = {
    {"bare", {}, {}, false, false, false},
    {"openbox", {.window_manager = true}, {}, true},
    {"xfwm4", {.session_bus = true}, {"xfwm4", "--compositor=off", "--sm-client-disable"}, true},
    {"mutter", {.session_bus = true}, {"mutter", "--x11", "--replace", "--sm-disable"}, true},
    // The desktop's screen is larger than weston's, so that the pointer can
    // leave the session.
    {"weston", {.screen = {1400, 1100}}, {}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Desktops, LifecycleKeys, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing::gui
