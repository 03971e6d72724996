// The overlay in the real program, with the live-data fake's game: a camp
// timer started and cancelled by the real global shortcut and dropped by a
// new game, and the next dragon's timer after a kill of the live game, with
// one beep when it is about to spawn.
#include <cmath>
#include <optional>
#include <thread>

#include "gui/game_window.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

// Where the game stands on the 1280x1024 screen; clear of the overlay's
// first place (12, 140, 290 x 560) so a fit shows.
constexpr int kGameX = 340, kGameY = 60, kGameW = 900, kGameH = 600;

// One chip of the minimap's pins.
struct Chip {
    std::string name, time, state;
};

class OverlayPage : public ProgramPages {
  protected:
    WebDriver& overlay() { return program_->overlay_page(); }

    std::optional<XWindowInfo> overlay_window() {
        auto windows = find_windows(program_->display(), kOverlayTitle);
        if (windows.empty()) return std::nullopt;
        return windows.front();
    }

    json overlay_geometry() {
        auto w = overlay_window();
        if (!w || !w->mapped) return nullptr;
        return json::array({w->x, w->y, w->width, w->height});
    }

    // The main window's own button, as the player would use it.
    void show_overlay() {
        program_->main_page().execute("document.getElementById('overlay-toggle').click();");
        ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    }

    bool wait_fitted(GameWindow& game, std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return overlay_geometry() == game.client_area(); }, limit);
    }

    // The real input of the display: XTest through xdotool.
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Child child(std::move(args), {{"DISPLAY", program_->display()}});
        auto code = child.wait_exit(30s);
        ASSERT_TRUE(code && *code == 0) << "xdotool failed";
    }

    void click_at(int x, int y) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        xdotool({"click", "1"});
    }

    // The main page registers the shortcuts in the step that draws its
    // hotkey rows.
    void wait_for_shortcuts() {
        ASSERT_TRUE(wait_until(
            [&] {
                return program_->main_page().execute(
                           "return document.querySelectorAll('#hotkeys > *').length;") == json(5);
            },
            20s))
            << context();
    }

    bool interactive() {
        return overlay().execute("return document.body.classList.contains('interactive');") ==
               json(true);
    }

    std::vector<Chip> chips() {
        json list = overlay().execute(
            "return [...document.querySelectorAll('#pins .obj')].map((o) => ({"
            "name: o.querySelector('.obj-name').textContent,"
            "time: o.querySelector('.obj-time').textContent,"
            "state: [...o.classList].find((c) => c !== 'obj') }));");
        std::vector<Chip> out;
        for (const auto& c : list) out.push_back({c["name"], c["time"], c["state"]});
        return out;
    }

    std::optional<Chip> chip(const std::string& name) {
        for (const auto& c : chips())
            if (c.name == name) return c;
        return std::nullopt;
    }

    // The seconds of an m:ss text; -1 for anything else ("vivo").
    static int seconds_of(const std::string& text) {
        auto colon = text.find(':');
        if (colon == std::string::npos) return -1;
        return std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
    }

    // Waits for the chip `name` whose time lies within [low, high] seconds.
    bool wait_for_chip(const std::string& name, int low, int high,
                       std::chrono::milliseconds limit = 20s) {
        return wait_until(
            [&] {
                auto c = chip(name);
                if (!c) return false;
                int left = seconds_of(c->time);
                return left >= low && left <= high;
            },
            limit);
    }

    std::string chips_text() {
        std::string text;
        for (const auto& c : chips()) text += c.name + " " + c.time + " (" + c.state + ")  ";
        return text;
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

    FakeLiveServer live_;
};

TEST_F(OverlayPage, TheCampShortcutStartsAndCancelsItsTimerAndANewGameClearsIt) {
    live_.live(json::object());  // Ana plays on the blue side (ORDER)
    live_.play_from(600);
    start();
    wait_for_shortcuts();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay().execute("return document.getElementById('clock').textContent;") !=
                   json("—");
        },
        20s))
        << context();

    // "Tu azul": the blue side's blue buff, 5:00.
    xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(wait_for_chip("Azul", 270, 300)) << chips_text() << "\n" << context();
    EXPECT_EQ(chip("Azul")->state, "camp");
    // Its timer runs with the game.
    auto first = seconds_of(chip("Azul")->time);
    EXPECT_TRUE(
        wait_until([&] { return chip("Azul") && seconds_of(chip("Azul")->time) < first; }, 10s))
        << chips_text();

    // Pressed again while it runs: cancelled.
    xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(wait_until([&] { return !chip("Azul"); }, 10s)) << chips_text();

    // Marked again, then the game clock goes back: a new game, no marks.
    xdotool({"key", "ctrl+shift+F1"});
    ASSERT_TRUE(wait_for_chip("Azul", 250, 300)) << chips_text();
    live_.live({{"clock", {{"at", 20.0}}}});
    EXPECT_TRUE(wait_until([&] { return !chip("Azul"); }, 10s)) << chips_text();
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
    ASSERT_TRUE(wait_until([&] { return chip("Dragón") && chip("Dragón")->time == "vivo"; }, 20s))
        << chips_text() << "\n"
        << context();
    live_.live({{"clock", {{"paused", false}}}});
    ASSERT_TRUE(wait_for_chip("Dragón", 260, 300, 30s)) << chips_text();
    EXPECT_EQ(chip("Dragón")->state, "wait");
    EXPECT_EQ(overlay().execute("return document.querySelectorAll('#dragons .drakes.ours "
                                ".drake:not(.drake-empty)').length;"),
              json(1));

    // Close to the spawn at 11:40: soon, with one beep for this spawn.
    live_.live({{"clock", {{"at", 680.0}}}});
    ASSERT_TRUE(wait_for_chip("Dragón", 1, 20)) << chips_text();
    EXPECT_EQ(chip("Dragón")->state, "soon");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(overlay().execute("return window.__beeps;"), json(1)) << chips_text();
}

}  // namespace
}  // namespace tarvo::testing::gui
