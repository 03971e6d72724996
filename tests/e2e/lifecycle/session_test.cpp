// The program in the Wayland sessions desktops start by default: with
// Xwayland at hand it covers an X11 game as under X11, and without it the
// main window still comes and says why the overlay is off. And under X11,
// the overlay over a focused full-screen game.
#include <gtest/gtest.h>

#include "gui/desktop.hpp"
#include "gui/game_window.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

json area_of(const XWindowInfo& w) { return json::array({w.x, w.y, w.width, w.height}); }

// The session's own variables (WAYLAND_DISPLAY and DISPLAY, no
// GDK_BACKEND), as GNOME and Plasma set them: the overlay shown from the
// main page covers the game's client area exactly, and follows its move.
TEST(LifecycleWaylandSession, TheOverlayCoversTheX11GameAndFollowsIt) {
    Desktop desktop({.session = Session::wayland});
    GameWindow game(desktop.display(), 200, 187, 800, 600);
    desktop.start();
    desktop.main_page().execute("document.getElementById('overlay-toggle').click(); return 1;");

    json overlay_area, game_area;
    auto covers_the_game = [&] {
        auto overlay = desktop.window(kOverlayTitle);
        if (!overlay || !overlay->mapped) return false;
        overlay_area = area_of(*overlay);
        game_area = game.client_area();
        return overlay_area == game_area;
    };
    ASSERT_TRUE(wait_until(covers_the_game, 20s))
        << "overlay " << overlay_area.dump() << ", game " << game_area.dump() << "\n"
        << desktop.log();

    // The compositor settles where the game goes; the overlay follows it.
    const json before = game_area;
    game.move(420, 330);
    ASSERT_TRUE(wait_until([&] { return game.client_area() != before; }, 10s));
    EXPECT_TRUE(wait_until(covers_the_game, 15s))
        << "overlay " << overlay_area.dump() << ", game " << game_area.dump();
}

// WAYLAND_DISPLAY alone: the program starts, shows its main window, the
// page says in the overlay section and in the log that the overlay needs
// Xwayland, and offers «Salir» as no tray can show the icon. No overlay
// window comes in its place, even when asked for.
TEST(LifecycleWaylandOnly, MainShowsAndThePageSaysWhyTheOverlayIsOff) {
    Desktop desktop({.session_bus = true, .session = Session::wayland_only});
    desktop.start();
    WebDriver& page = desktop.main_page();
    EXPECT_EQ(desktop.await_in(page, "__SHELL__.core.invoke('started_hidden')"),
              (json{{"ok", false}}));
    EXPECT_EQ(desktop.await_in(page, "__SHELL__.window.getCurrentWindow().isVisible()"),
              (json{{"ok", true}}));

    const std::string why =
        "Overlay desactivado: el overlay sobre el juego y los atajos globales necesitan X11, y "
        "esta sesión de Wayland no tiene Xwayland.";
    json note;
    ASSERT_TRUE(wait_until(
        [&] {
            note = page.execute(
                "const p = document.getElementById('overlay-off');"
                "const log = [...document.querySelectorAll('#log li')].map((li) => li.textContent);"
                "return { shown: !p.hidden, text: p.textContent,"
                " toggle: document.getElementById('overlay-toggle').disabled,"
                " logged: log.filter((line) => line.endsWith(' · ' + arguments[0])).length };",
                json::array({why}));
            return note["shown"] == true;
        },
        15s))
        << note.dump();
    EXPECT_EQ(note, (json{{"shown", true}, {"text", why}, {"toggle", true}, {"logged", 1}}));

    // No tray shows an icon without X11: the page learns it and offers its
    // own «Salir».
    EXPECT_EQ(desktop.await_in(page, "__SHELL__.core.invoke('desktop_state')")["ok"]["tray"],
              json(false));
    EXPECT_TRUE(wait_until(
        [&] {
            return page.execute("return !document.getElementById('quit').hidden;") == json(true);
        },
        10s));

    // The tray's entry for the overlay finds no overlay to show.
    page.execute("__SHELL__.event.emit('hotkey', 'tray:overlay'); return 1;");
    EXPECT_EQ(desktop.await_in(page,
                               "__SHELL__.webviewWindow.WebviewWindow.getByLabel('overlay')"
                               ".then((w) => w === null)"),
              (json{{"ok", true}}));
    EXPECT_TRUE(desktop.program().running()) << desktop.log();
}

// A Wayland session with Xwayland where the user chose Wayland by
// GDK_BACKEND: the page names that choice as the reason, not a missing
// Xwayland.
TEST(LifecycleWaylandChosen, ThePageNamesTheChosenBackendAsTheOverlaysReason) {
    Desktop desktop({.session = Session::wayland});
    desktop.start({}, {{"GDK_BACKEND", "wayland"}});
    WebDriver& page = desktop.main_page();
    const std::string why =
        "Overlay desactivado: el overlay sobre el juego necesita X11, y "
        "GDK_BACKEND abrió Tarvo en Wayland.";
    json note;
    ASSERT_TRUE(wait_until(
        [&] {
            note = page.execute(
                "const p = document.getElementById('overlay-off');"
                "return { shown: !p.hidden, text: p.textContent };");
            return note["shown"] == true;
        },
        15s))
        << note.dump();
    EXPECT_EQ(note, (json{{"shown", true}, {"text", why}}));
    // The shortcuts may still be had through the X server at hand.
    json state = desktop.await_in(page, "__SHELL__.core.invoke('desktop_state')");
    EXPECT_EQ(state["ok"]["x11"], false) << state.dump();
    EXPECT_EQ(state["ok"]["backend"], "wayland") << state.dump();
}

// A window manager puts a keep-above window under the focused full-screen
// game (openbox and KWin do); the overlay stays above it and covers it.
TEST(LifecycleOverlayStacking, StaysAboveAFocusedFullScreenGame) {
    Desktop desktop({.window_manager = true});
    GameWindow game(desktop.display(), 200, 187, 800, 600);
    desktop.start();
    desktop.main_page().execute("document.getElementById('overlay-toggle').click(); return 1;");
    auto env = desktop.environment();
    const std::string id = std::to_string(game.id());
    run_command({"/usr/bin/wmctrl", "-i", "-r", id, "-b", "add,fullscreen"}, env);
    run_command({"/usr/bin/xdotool", "windowactivate", id}, env);

    json overlay_area;
    int overlay_at = -1, game_at = -1;
    bool above = wait_until(
        [&] {
            auto overlay = desktop.window(kOverlayTitle);
            if (!overlay || !overlay->mapped) return false;
            overlay_area = area_of(*overlay);
            overlay_at = stacking_index(desktop.display(), overlay->id);
            game_at = stacking_index(desktop.display(), game.id());
            return overlay_area == json::array({0, 0, 1280, 1024}) && overlay_at > game_at;
        },
        20s);
    EXPECT_TRUE(above) << "overlay " << overlay_area.dump() << " at " << overlay_at
                       << " of the stack, game at " << game_at;
}

}  // namespace
}  // namespace tarvo::testing::gui
