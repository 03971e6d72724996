// The overlay in the real program, with the live-data fake's game: a camp
// timer started and cancelled by the real global shortcut and dropped by a
// new game, and the next dragon's timer after a kill of the live game, with
// one beep when it is about to spawn. Under openbox with the game's
// stand-in window: the overlay over the game's client area through a move
// and a resize, clicks through it to the game outside the clickable mode
// and onto it inside, and the box calibrated per resolution across a
// restart of the program.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "overlay_view.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

// Where the game stands on the 1280x1024 screen; clear of the overlay's
// first place (12, 140, 290 x 560) so a fit shows.
constexpr int kGameX = 340, kGameY = 60, kGameW = 900, kGameH = 600;

class OverlayPage : public ProgramPages {
  protected:
    WebDriver& overlay() { return program_->overlay_page(); }

    // Made anew on each call: a restart replaces the program.
    OverlayView view() { return OverlayView(*program_); }

    // The main window's own button, as the player would use it.
    void show_overlay() {
        program_->main_page().execute("document.getElementById('overlay-toggle').click();");
        ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    }

    // The box on the page: {left, top, side} in CSS pixels, and the page size.
    json minimap() {
        return overlay().execute(
            "const r = document.getElementById('minimap').getBoundingClientRect();"
            "return {left: r.left, top: r.top, side: r.width, height: r.height,"
            "W: window.innerWidth, H: window.innerHeight};");
    }

    // The box a fraction record gives on a page of W x H.
    static bool box_is(const json& on_page, double x, double y, double s) {
        double W = on_page["W"], H = on_page["H"];
        return std::abs(on_page["left"].get<double>() - x * W) < 1.5 &&
               std::abs(on_page["top"].get<double>() - y * H) < 1.5 &&
               std::abs(on_page["side"].get<double>() - s * H) < 1.5 &&
               std::abs(on_page["height"].get<double>() - s * H) < 1.5;
    }

    static bool default_box(const json& on_page) {
        double W = on_page["W"], H = on_page["H"];
        return box_is(on_page, 1 - 0.27 * H / W, 0.73, 0.27);
    }

    // The overlay's input shape as the X server has it (not as the page
    // believes it), on the window and on the window manager's frame around
    // it, which takes the window's shape only once the manager has seen it
    // change: both empty while clicks pass through to what lies below.
    bool wait_click_through(bool on, std::chrono::milliseconds limit = 10s) {
        return wait_until(
            [&] {
                auto w = view().window();
                return w && w->mapped && w->input_shape_empty == on &&
                       w->frame_input_shape_empty == on;
            },
            limit);
    }

    // Counts the presses the overlay's page receives from now on.
    void count_presses() {
        overlay().execute(
            "window.__presses = 0; window.addEventListener('pointerdown', () => { "
            "window.__presses += 1; }, true); return true;");
    }
    int presses() { return overlay().execute("return window.__presses;").get<int>(); }

    // Where a click at (x, y) of the screen ends: "game" once the game
    // window reported it, "overlay" once the overlay's page did, "" when
    // neither did within the limit. The X server gives a press to one
    // window only, so the first report decides.
    std::string click_lands(GameWindow& game, int x, int y) {
        size_t clicked = game.clicks().size();
        int pressed = presses();
        view().click_at(x, y);
        std::string where;
        wait_until(
            [&] {
                if (game.clicks().size() > clicked)
                    where = "game";
                else if (presses() > pressed)
                    where = "overlay";
                return !where.empty();
            },
            10s);
        return where;
    }

    // A spot of the game's client area clear of the main window, which the
    // window manager may have put over a part of the game: a click there
    // that passes the overlay lands on the game.
    std::pair<int, int> clear_spot(GameWindow& game, int dx, int dy) {
        json area = game.client_area();
        int x = area[0].get<int>() + dx, y = area[1].get<int>() + dy;
        for (const auto& main : find_windows(program_->display(), kMainTitle)) {
            bool inside = main.mapped && x >= main.x - 20 && x < main.x + main.width + 20 &&
                          y >= main.y - 40 && y < main.y + main.height + 20;
            EXPECT_FALSE(inside) << "the main window covers " << x << "," << y;
        }
        return {x, y};
    }

    // The real pointer: a press at (x, y), moves to (to_x, to_y) in steps,
    // the release there.
    void drag(int x, int y, int to_x, int to_y) {
        view().xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        view().xdotool({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step)
            view().xdotool({"mousemove", std::to_string(x + (to_x - x) * step / 4),
                            std::to_string(y + (to_y - y) * step / 4)});
        view().xdotool({"mouseup", "1"});
    }

    json stored_box(const std::string& key) {
        json text =
            overlay().execute("return localStorage.getItem(arguments[0]);", json::array({key}));
        return text.is_string() ? json::parse(text.get<std::string>()) : json();
    }

    // The game's window (under openbox when the test asked for it), and
    // the overlay shown and fitted over it.
    std::unique_ptr<GameWindow> open_game() {
        auto game =
            std::make_unique<GameWindow>(program_->display(), kGameX, kGameY, kGameW, kGameH);
        show_overlay();
        EXPECT_TRUE(view().wait_fitted(*game))
            << view().geometry() << " vs " << game->client_area();
        return game;
    }

    // Waits until the page is `width` x `height` and `wanted` holds for the
    // box on it (as minimap() reads it).
    bool wait_box(int width, int height, const std::function<bool(const json&)>& wanted,
                  std::chrono::milliseconds limit = 10s) {
        return wait_until(
            [&] {
                json m = minimap();
                return m["W"] == width && m["H"] == height && wanted(m);
            },
            limit);
    }

    FakeLiveServer live_;
};

TEST_F(OverlayPage, TheCampShortcutStartsAndCancelsItsTimerAndANewGameClearsIt) {
    live_.live(json::object());  // Ana plays on the blue side (ORDER)
    live_.play_from(600);
    start();
    ASSERT_TRUE(view().wait_for_shortcuts()) << context();
    ASSERT_TRUE(wait_until([&] { return view().clock() != "—"; }, 20s)) << context();

    // "Tu azul": the blue side's blue buff, 5:00.
    view().xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(view().wait_for_chip("Azul", 270, 300)) << view().chips_text() << "\n" << context();
    EXPECT_EQ(view().chip("Azul")->state, "camp");
    // Its timer runs with the game.
    auto first = OverlayView::seconds_of(view().chip("Azul")->time);
    EXPECT_TRUE(wait_until(
        [&] {
            return view().chip("Azul") &&
                   OverlayView::seconds_of(view().chip("Azul")->time) < first;
        },
        10s))
        << view().chips_text();

    // Pressed again while it runs: cancelled.
    view().xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(wait_until([&] { return !view().chip("Azul"); }, 10s)) << view().chips_text();

    // Marked again, then the game clock goes back: a new game, no marks.
    view().xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(view().wait_for_chip("Azul", 250, 300)) << view().chips_text();
    live_.live({{"clock", {{"at", 20.0}}}});
    EXPECT_TRUE(wait_until([&] { return !view().chip("Azul"); }, 10s)) << view().chips_text();
}

TEST_F(OverlayPage, ADragonKillOfTheLiveGameShowsTheNextDragonAndItsAlertBeepsOnce) {
    live_.live({{"events", json::array({{{"EventName", "GameStart"}, {"EventTime", 0.05}},
                                        {{"EventName", "DragonKill"},
                                         {"EventTime", 400.0},
                                         {"KillerName", "Beto"},
                                         {"DragonType", "Fire"},
                                         {"Stolen", "False"}}})},
                {"clock", {{"at", 390.0}, {"paused", true}}}});
    start({{"alertSeconds", 30}, {"alertSound", true}});
    overlay().execute(
        "window.__beeps = 0; const Real = window.AudioContext;"
        "window.AudioContext = class extends Real { constructor(...a) { super(...a); "
        "window.__beeps += 1; } }; return true;");

    // Up since 5:00 until the kill at 6:40; then 5:00 to the next one.
    ASSERT_TRUE(wait_until(
        [&] { return view().chip("Dragón") && view().chip("Dragón")->time == "vivo"; }, 20s))
        << view().chips_text() << "\n"
        << context();
    live_.live({{"clock", {{"paused", false}}}});
    ASSERT_TRUE(view().wait_for_chip("Dragón", 260, 300, 30s)) << view().chips_text();
    EXPECT_EQ(view().chip("Dragón")->state, "wait");
    EXPECT_EQ(overlay().execute("return document.querySelectorAll('#dragons .drakes.ours "
                                ".drake:not(.drake-empty)').length;"),
              json(1));

    // Close to the spawn at 11:40: soon, with one beep for this spawn.
    live_.live({{"clock", {{"at", 680.0}}}});
    ASSERT_TRUE(view().wait_for_chip("Dragón", 1, 20)) << view().chips_text();
    EXPECT_EQ(view().chip("Dragón")->state, "soon");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(overlay().execute("return window.__beeps;"), json(1)) << view().chips_text();
}

// Escape, as a WebDriver key.
constexpr const char* kEscape = "\uE00C";

TEST_F(OverlayPage, CoversTheGameWindowThroughAMoveAndAResizeWithTheBoxOfEachSize) {
    launch_.window_manager = true;
    start();
    // Calibrated on an earlier day for the size the game takes later.
    overlay().execute("localStorage.setItem('minimap:1000x700', arguments[0]); return true;",
                      json::array({json{{"x", 0.1}, {"y", 0.2}, {"s", 0.15}}.dump()}));
    auto game = open_game();
    EXPECT_TRUE(wait_box(kGameW, kGameH, default_box)) << minimap();

    json before = game->client_area();
    game->move(200, 120);
    ASSERT_TRUE(wait_until([&] { return game->client_area() != before; }, 10s));
    EXPECT_TRUE(view().wait_fitted(*game)) << view().geometry() << " vs " << game->client_area();
    EXPECT_TRUE(wait_box(kGameW, kGameH, default_box)) << minimap();

    game->resize(1000, 700);
    ASSERT_TRUE(wait_until([&] { return game->client_area()[2] == 1000; }, 10s));
    EXPECT_TRUE(view().wait_fitted(*game)) << view().geometry() << " vs " << game->client_area();
    EXPECT_TRUE(wait_box(1000, 700, [](const json& m) { return box_is(m, 0.1, 0.2, 0.15); }))
        << minimap();
    // The new size keeps the window click-through.
    count_presses();
    EXPECT_TRUE(wait_click_through(true));
    auto [x, y] = clear_spot(*game, 900, 600);
    EXPECT_EQ(click_lands(*game, x, y), "game");

    // Back to the first size: its default box again, laid out for it.
    game->resize(kGameW, kGameH);
    ASSERT_TRUE(wait_until([&] { return game->client_area()[2] == kGameW; }, 10s));
    EXPECT_TRUE(view().wait_fitted(*game)) << view().geometry() << " vs " << game->client_area();
    EXPECT_TRUE(wait_box(kGameW, kGameH, default_box)) << minimap();
    EXPECT_EQ(stored_box("minimap:900x600"), nullptr);
}

TEST_F(OverlayPage, ClicksPassThroughToTheGameOutsideTheClickableModeAndReachTheOverlayInsideIt) {
    launch_.window_manager = true;
    // With a compositing manager the whole window is the overlay's; without
    // one it is cut to what it draws, and a clear spot is the game's in
    // either mode (the desktops and keys suites hold that case).
    launch_.compositor = true;
    start();
    ASSERT_TRUE(view().wait_for_shortcuts()) << context();
    auto game = open_game();
    count_presses();
    auto [x, y] = clear_spot(*game, 600, 200);

    // The page asks for click-through at its start; a click passes only
    // once the X server has the empty input shape.
    ASSERT_TRUE(wait_click_through(true)) << context();
    ASSERT_EQ(click_lands(*game, x, y), "game");
    auto click = game->clicks().back();
    EXPECT_EQ(click.button, 1);
    EXPECT_EQ(click.x, 600);
    EXPECT_EQ(click.y, 200);

    // Into the clickable mode by its shortcut, out by the visible control
    // (a real click on it), and again in and out by Escape.
    for (std::string exit : {"control", "Escape"}) {
        SCOPED_TRACE(exit);
        view().xdotool({"key", "ctrl+shift+0"});
        ASSERT_TRUE(wait_until([&] { return view().interactive(); }, 10s)) << context();
        ASSERT_TRUE(wait_click_through(false));
        EXPECT_EQ(click_lands(*game, x, y), "overlay");
        EXPECT_EQ(overlay().execute("return document.getElementById('calib-done').hidden;"),
                  json(false));
        if (exit == "control") {
            json done = overlay().execute(
                "const r = document.getElementById('calib-done').getBoundingClientRect();"
                "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
            json area = game->client_area();
            EXPECT_EQ(click_lands(*game, area[0].get<int>() + done[0].get<int>(),
                                  area[1].get<int>() + done[1].get<int>()),
                      "overlay");
        } else {
            // A real key press: it reaches the overlay only if the click on
            // it gave it the keyboard, which no window manager does for it.
            view().xdotool({"key", "Escape"});
        }
        ASSERT_TRUE(wait_until([&] { return !view().interactive(); }, 10s));
        ASSERT_TRUE(wait_click_through(true));
        EXPECT_EQ(click_lands(*game, x, y), "game");
    }
    EXPECT_EQ(game->clicks().size(), 3u);
}

TEST_F(OverlayPage, ABoxCalibratedAtOneSizeIsStoredUnderItAndShownAgainAfterARestart) {
    launch_.window_manager = true;
    start();
    ASSERT_TRUE(view().wait_for_shortcuts()) << context();
    auto game = open_game();
    ASSERT_TRUE(wait_box(kGameW, kGameH, default_box)) << minimap();
    view().xdotool({"key", "ctrl+shift+0"});
    ASSERT_TRUE(wait_until([&] { return view().interactive(); }, 10s)) << context();
    ASSERT_TRUE(wait_click_through(false));

    // Dragged by its middle up and left, then grown by its corner handle
    // (top left), with the real pointer.
    json area = game->client_area();
    int ox = area[0], oy = area[1];
    json m = minimap();
    double left = m["left"], top = m["top"], side = m["side"];
    int cx = ox + int(left + side / 2), cy = oy + int(top + side / 2);
    drag(cx, cy, cx - 300, cy - 200);
    ASSERT_TRUE(wait_box(kGameW, kGameH, [&](const json& now) {
        return std::abs(now["left"].get<double>() - (left - 300)) < 1.5 &&
               std::abs(now["top"].get<double>() - (top - 200)) < 1.5;
    })) << minimap();
    m = minimap();
    left = m["left"], top = m["top"];
    drag(ox + int(left), oy + int(top), ox + int(left) - 40, oy + int(top) - 40);
    ASSERT_TRUE(wait_box(kGameW, kGameH, [&](const json& now) {
        return std::abs(now["side"].get<double>() - (side + 40)) < 1.5;
    })) << minimap();
    overlay().press_keys({kEscape});
    ASSERT_TRUE(wait_until([&] { return !view().interactive(); }, 10s));

    // Stored under this resolution, as the page shows it.
    json saved = stored_box("minimap:900x600");
    ASSERT_TRUE(saved.is_object()) << saved;
    double x = saved["x"], y = saved["y"], s = saved["s"];
    EXPECT_TRUE(box_is(minimap(), x, y, s)) << minimap() << " vs " << saved;
    EXPECT_NEAR(s * kGameH, side + 40, 1.5);

    // The player quits (as the tray's entry does) and starts the program
    // again: the overlay fitted to this size shows the box.
    try {
        program_->main_page().execute(
            "__SHELL__.core.invoke('quit_app').catch(() => null); return null;");
    } catch (const std::exception&) {
        // The answer may never come back: the program is gone.
    }
    ASSERT_EQ(program_->process().wait_exit(20s), std::optional<int>(0)) << program_->log();
    program_->restart();
    show_overlay();
    EXPECT_TRUE(view().wait_fitted(*game)) << view().geometry() << " vs " << game->client_area();
    EXPECT_TRUE(wait_box(kGameW, kGameH, [&](const json& now) { return box_is(now, x, y, s); }))
        << minimap() << " vs " << saved;

    // Another resolution has a box of its own, the default until calibrated.
    game->resize(1000, 700);
    ASSERT_TRUE(wait_until([&] { return game->client_area()[2] == 1000; }, 10s));
    EXPECT_TRUE(view().wait_fitted(*game)) << view().geometry() << " vs " << game->client_area();
    EXPECT_TRUE(wait_box(1000, 700, default_box)) << minimap();
    EXPECT_EQ(stored_box("minimap:1000x700"), nullptr);
    game->resize(kGameW, kGameH);
    ASSERT_TRUE(wait_until([&] { return game->client_area()[2] == kGameW; }, 10s));
    EXPECT_TRUE(view().wait_fitted(*game)) << view().geometry() << " vs " << game->client_area();
    EXPECT_TRUE(wait_box(kGameW, kGameH, [&](const json& now) { return box_is(now, x, y, s); }))
        << minimap();
    EXPECT_EQ(stored_box("minimap:900x600"), saved);
}

}  // namespace
}  // namespace tarvo::testing::gui
