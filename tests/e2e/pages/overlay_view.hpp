// The overlay of the real program as a player sees it: its window under the
// X server (fitted over the game's or not), the real keyboard and pointer of
// the display (XTest through xdotool), the minimap's objective chips and the
// loading card of the ten players.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/game_window.hpp"
#include "gui/gui.hpp"

namespace tarvo::testing::gui {

// One chip of the minimap's pins.
struct Chip {
    std::string name, time, state;
};

// What the overlay shows of the loading card and its column.
struct CardView {
    bool hidden = true;
    std::vector<std::string> names;
    std::vector<std::string> badges;
    std::string clock;
    std::string mode;
};

inline const char* const kReadCard = R"(
    const card = document.getElementById('loading-card');
    return {
      hidden: card.hidden,
      names: [...card.querySelectorAll('.lrow .lname-top > b')].map((b) => b.textContent),
      badges: [...card.querySelectorAll('.lrow .tag-grp')].map((t) => t.textContent),
      clock: document.getElementById('clock').textContent,
      mode: document.getElementById('mode').textContent,
    };)";

class OverlayView {
  public:
    explicit OverlayView(Program& program) : program_(program) {}

    WebDriver& page() { return program_.overlay_page(); }

    std::optional<XWindowInfo> window() {
        auto windows = find_windows(program_.display(), kOverlayTitle);
        if (windows.empty()) return std::nullopt;
        return windows.front();
    }

    // [x, y, width, height] of the mapped window; null while it is hidden.
    nlohmann::json geometry() {
        auto w = window();
        if (!w || !w->mapped) return nullptr;
        return nlohmann::json::array({w->x, w->y, w->width, w->height});
    }

    bool wait_fitted(GameWindow& game, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return wait_until([&] { return geometry() == game.client_area(); }, limit);
    }

    // The real input of the display: XTest through xdotool.
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Child child(std::move(args), {{"DISPLAY", program_.display()}});
        auto code = child.wait_exit(std::chrono::seconds(30));
        ASSERT_TRUE(code && *code == 0) << "xdotool failed";
    }

    void click_at(int x, int y) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        xdotool({"click", "1"});
    }

    // The main page registers the global shortcuts in the step that draws
    // its hotkey rows.
    bool wait_for_shortcuts() {
        return wait_until(
            [&] {
                return program_.main_page().execute(
                           "return document.querySelectorAll('#hotkeys > *').length;") ==
                       nlohmann::json(5);
            },
            std::chrono::seconds(20));
    }

    bool interactive() {
        return page().execute("return document.body.classList.contains('interactive');") ==
               nlohmann::json(true);
    }

    std::string clock() {
        return page().execute("return document.getElementById('clock').textContent;");
    }

    std::vector<Chip> chips() {
        nlohmann::json list = page().execute(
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
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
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

    CardView card() {
        nlohmann::json view = page().execute(kReadCard);
        return {view["hidden"].get<bool>(), view["names"].get<std::vector<std::string>>(),
                view["badges"].get<std::vector<std::string>>(), view["clock"].get<std::string>(),
                view["mode"].get<std::string>()};
    }

  private:
    Program& program_;
};

}  // namespace tarvo::testing::gui
