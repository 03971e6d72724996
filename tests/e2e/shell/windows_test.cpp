// The two windows at start, as the X server sees them, and the page side's
// view of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

XWindowInfo only_window(const Program& program, const std::string& title) {
    auto found = find_windows(program.display(), title);
    if (found.size() != 1) throw std::runtime_error("expected one window titled " + title);
    return found.front();
}

// With no game window the overlay page fits its window over the monitor
// (Xvfb's 1280x1024) at start; the manifest's 290x560 at 12,140 lasts only
// until then (the generated configuration's own test pins those figures).
// A hidden window moves at once and takes its new size when it is shown.
XWindowInfo fitted_overlay(const Program& program, bool shown) {
    XWindowInfo w;
    EXPECT_TRUE(wait_until(
        [&] {
            w = only_window(program, kOverlayTitle);
            return w.x == 0 && w.y == 0 && (!shown || (w.width == 1280 && w.height == 1024));
        },
        15s))
        << "the overlay stands at " << w.x << "," << w.y << " " << w.width << "x" << w.height;
    return w;
}

bool has_state(const XWindowInfo& w, const std::string& atom) {
    return std::find(w.net_wm_state.begin(), w.net_wm_state.end(), atom) != w.net_wm_state.end();
}

TEST(ShellWindows, BothExistAtStartMainShownOverlayHiddenButRealized) {
    Program program;
    XWindowInfo main = only_window(program, kMainTitle);
    XWindowInfo overlay = fitted_overlay(program, false);

    EXPECT_TRUE(main.mapped);
    EXPECT_EQ(main.width, 460);
    EXPECT_EQ(main.height, 760);
    ASSERT_TRUE(main.min_width.has_value());
    EXPECT_EQ(*main.min_width, 380);
    EXPECT_FALSE(main.max_width.has_value());
    EXPECT_NE(main.motif_decorations, std::optional<bool>(false));
    EXPECT_EQ(main.depth, 24);
    // The default window icon, at the standard size.
    ASSERT_FALSE(main.icon_sizes.empty());
    EXPECT_EQ(main.icon_sizes[0], (std::pair<long, long>(32, 32)));

    // Hidden, yet an X window from the start.
    EXPECT_FALSE(overlay.mapped);
    EXPECT_NE(overlay.id, 0u);
    EXPECT_EQ(overlay.motif_decorations, std::optional<bool>(false));
    EXPECT_EQ(overlay.depth, 32) << "transparent windows use an RGBA visual";
}

TEST(ShellWindows, OverlayShownFromMainKeepsItsFlags) {
    Program program;
    fitted_overlay(program, false);
    WebDriver& page = program.main_page();
    json shown = page.await(
        "__SHELL__.webviewWindow.WebviewWindow.getByLabel('overlay').then((w) => w.show().then(() "
        "=> w.isVisible()))");
    ASSERT_EQ(shown, json({{"ok", true}})) << shown.dump();
    ASSERT_TRUE(wait_until([&] { return only_window(program, kOverlayTitle).mapped; }, 10s));
    XWindowInfo overlay = fitted_overlay(program, true);
    EXPECT_TRUE(has_state(overlay, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(has_state(overlay, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has_state(overlay, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_EQ(overlay.user_time, std::optional<long>(0))
        << "the overlay must not take the focus when shown";
    EXPECT_TRUE(overlay.accepts_focus) << "but it stays focusable";
    EXPECT_EQ(overlay.x, 0);
    EXPECT_EQ(overlay.y, 0);
    EXPECT_EQ(overlay.width, 1280);
    EXPECT_EQ(overlay.height, 1024);
    // Not resizable by the user: its limits pin the size the page gave it.
    ASSERT_TRUE(overlay.min_width && overlay.max_width && overlay.min_height && overlay.max_height);
    EXPECT_EQ(*overlay.min_width, 1280);
    EXPECT_EQ(*overlay.max_width, 1280);
    EXPECT_EQ(*overlay.min_height, 1024);
    EXPECT_EQ(*overlay.max_height, 1024);

    XWindowInfo main = only_window(program, kMainTitle);
    EXPECT_FALSE(has_state(main, "_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(has_state(main, "_NET_WM_STATE_SKIP_TASKBAR"));

    json hidden = page.await(
        "__SHELL__.webviewWindow.WebviewWindow.getByLabel('overlay').then((w) => w.hide())");
    ASSERT_EQ(hidden, json({{"ok", nullptr}})) << hidden.dump();
    EXPECT_TRUE(wait_until([&] { return !only_window(program, kOverlayTitle).mapped; }, 10s));
}

TEST(ShellWindows, PagesSeeTheirOwnWindow) {
    Program program;
    struct Case {
        bool overlay;
        json expected;
    };
    const Case cases[] = {
        {false,
         {{"label", "main"},
          {"title", "Tarvo"},
          {"visible", true},
          {"decorated", true},
          {"resizable", true}}},
        {true,
         {{"label", "overlay"},
          {"title", "Tarvo \xC2\xB7 overlay"},
          {"visible", false},
          {"decorated", false},
          {"resizable", false}}},
    };
    for (const Case& c : cases) {
        WebDriver& page = c.overlay ? program.overlay_page() : program.main_page();
        json got = page.await(
            "(async () => { const w = __SHELL__.window.getCurrentWindow();"
            " return { label: w.label, title: await w.title(), visible: await w.isVisible(),"
            " decorated: await w.isDecorated(), resizable: await w.isResizable() }; })()");
        EXPECT_EQ(got, json({{"ok", c.expected}})) << got.dump();
    }
    // Sizes come back in physical pixels; the overlay's position is its own.
    fitted_overlay(program, false);
    WebDriver& overlay = program.overlay_page();
    ASSERT_EQ(overlay.await("__SHELL__.window.getCurrentWindow().show()"), json({{"ok", nullptr}}));
    fitted_overlay(program, true);
    json size = overlay.await("__SHELL__.window.getCurrentWindow().innerSize()");
    EXPECT_EQ(size["ok"]["width"], 1280);
    EXPECT_EQ(size["ok"]["height"], 1024);
    EXPECT_EQ(size["ok"]["type"], "Physical");
    json monitor = overlay.await("__SHELL__.window.currentMonitor()");
    EXPECT_EQ(monitor["ok"]["size"]["width"], 1280) << monitor.dump();
    EXPECT_EQ(monitor["ok"]["size"]["height"], 1024);
    EXPECT_EQ(monitor["ok"]["scaleFactor"], 1);
    json all =
        overlay.await("__SHELL__.window.getAllWindows().then((ws) => ws.map((w) => w.label))");
    EXPECT_EQ(all, json({{"ok", {"main", "overlay"}}}));
}

TEST(ShellWindows, OverlayMovesResizesAndLetsClicksThrough) {
    Program program;
    // The page's own first fit is over before the test moves the window.
    fitted_overlay(program, false);
    WebDriver& page = program.overlay_page();
    const char* move =
        "(async () => { const w = __SHELL__.window.getCurrentWindow(); const d = __SHELL__.dpi;"
        " await w.show();"
        " await w.setPosition(new d.PhysicalPosition(100, 50));"
        " await w.setSize(new d.LogicalSize(400, 300));"
        " await w.setIgnoreCursorEvents(true); return true; })()";
    json r = page.await(move);
    ASSERT_EQ(r, json({{"ok", true}})) << r.dump();
    XWindowInfo o;
    // The page fits a shown window over the monitor again once it reads its
    // place (there is no game); on a busy machine that fit may come before
    // the first look, so the move is asked again until the X server shows it.
    EXPECT_TRUE(wait_until(
        [&] {
            o = only_window(program, kOverlayTitle);
            const bool there = o.mapped && o.x == 100 && o.y == 50 && o.width == 400 &&
                               o.height == 300 && o.input_shape_empty;
            if (!there) page.await(move);
            return there;
        },
        20s))
        << "the program's own size and position calls work on a window the user cannot resize; got "
        << o.x << "," << o.y << " " << o.width << "x" << o.height << " mapped " << o.mapped
        << " click-through " << o.input_shape_empty;
    XWindowInfo main = only_window(program, kMainTitle);
    EXPECT_FALSE(main.input_shape_empty);
    // Clickable again.
    ASSERT_EQ(page.await("__SHELL__.window.getCurrentWindow().setIgnoreCursorEvents(false)"),
              json({{"ok", nullptr}}));
    EXPECT_TRUE(
        wait_until([&] { return !only_window(program, kOverlayTitle).input_shape_empty; }, 10s));
    json bad = page.await(
        "__SHELL__.window.getCurrentWindow().setSize({ type: 'Logical', width: 'wide', height: 3 "
        "})");
    ASSERT_TRUE(bad.contains("rejected")) << bad.dump();
    EXPECT_NE(bad["rejected"].get<std::string>().find("set_size"), std::string::npos) << bad.dump();
}

TEST(ShellWindows, ZoomKeysDoNotZoom) {
    Program program;
    WebDriver& page = program.main_page();
    json before = page.execute("return [window.devicePixelRatio, window.innerWidth];");
    // Ctrl with plus and minus, then Ctrl with the wheel, sent through X.
    Child keys({"xdotool", "search", "--name", "^Tarvo$", "windowfocus", "--sync", "key",
                "--clearmodifiers", "ctrl+plus", "ctrl+plus", "ctrl+minus", "ctrl+plus"},
               {{"DISPLAY", program.display()}});
    keys.wait_exit(10s);
    Child wheel({"xdotool", "search", "--name", "^Tarvo$", "mousemove", "--window", "%1", "100",
                 "100", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl"},
                {{"DISPLAY", program.display()}});
    wheel.wait_exit(10s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page.execute("return [window.devicePixelRatio, window.innerWidth];"), before);
}

// A desktop at GDK_SCALE=2 on a 2560x1440 screen has 1280x720 of GDK's
// pixels: the main window's 460x760, and the 1120x820 its profile tab asks
// for, would stand taller than the screen. With a window manager its frame
// counts too; the unframed overlay still covers the whole screen.
TEST(ShellWindows, NoWindowIsLargerThanTheMonitorsWorkArea) {
    for (bool manager : {false, true}) {
        SCOPED_TRACE(manager ? "with a window manager" : "without a window manager");
        LaunchOptions options;
        options.window_manager = manager;
        options.screen = {2560, 1440};
        options.env["GDK_SCALE"] = "2";
        Program program(options);
        auto fits = [&](const std::string& title, int width, int height) {
            XWindowInfo w;
            bool held = wait_until(
                [&] {
                    w = only_window(program, title);
                    return w.mapped && w.width > 0;
                },
                15s);
            EXPECT_TRUE(held) << title << " never mapped";
            EXPECT_LE(w.width, width) << title << " " << w.width << "x" << w.height;
            EXPECT_LE(w.height, height) << title << " " << w.width << "x" << w.height;
            return w;
        };
        fits(kMainTitle, 2560, 1440);
        json r = program.main_page().await(
            "__SHELL__.window.getCurrentWindow().setSize(new __SHELL__.dpi.LogicalSize(1120, "
            "820))");
        ASSERT_EQ(r, json({{"ok", nullptr}})) << r.dump();
        // The width is granted whole, and the height kept to the screen.
        XWindowInfo main;
        EXPECT_TRUE(wait_until(
            [&] {
                main = only_window(program, kMainTitle);
                return main.width == 2240;
            },
            10s))
            << main.width << "x" << main.height;
        fits(kMainTitle, 2560, 1440);
        WebDriver& overlay = program.overlay_page();
        ASSERT_EQ(overlay.await("__SHELL__.window.getCurrentWindow().show()"),
                  json({{"ok", nullptr}}));
        XWindowInfo o;
        EXPECT_TRUE(wait_until(
            [&] {
                o = only_window(program, kOverlayTitle);
                return o.mapped && o.width == 2560 && o.height == 1440;
            },
            15s))
            << "the overlay at " << o.width << "x" << o.height;
    }
}

}  // namespace
}  // namespace tarvo::testing::gui
