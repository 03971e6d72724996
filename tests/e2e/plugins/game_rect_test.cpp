// game_rect in the real program: the top-level window with the game's exact
// title, followed as it moves and resizes under openbox, null while it is
// minimised or unmapped, and null for near-miss titles or no window.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>

#include "gui/game_window.hpp"
#include "plugin_calls.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json game_rect(Program& program) {
    json r = invoke(program.overlay_page(), "game_rect");
    EXPECT_TRUE(r.contains("ok")) << r.dump();
    return r.value("ok", json());
}

// Waits until game_rect answers something for which `accept` holds.
json wait_for_rect(Program& program, const std::function<bool(const json&)>& accept) {
    json last;
    wait_until(
        [&] {
            last = game_rect(program);
            return accept(last);
        },
        10s);
    return last;
}

TEST(PluginGameRect, FollowsTheGameWindowUnderAWindowManager) {
    LaunchOptions options;
    options.window_manager = true;
    Program program(options);
    EXPECT_EQ(game_rect(program), nullptr);

    GameWindow game(program.display(), 100, 120, 640, 480);
    // The window manager may still place the window after it is mapped:
    // each step waits until the answer matches what the X server says.
    json first = wait_for_rect(program, [&](const json& r) { return r == game.client_area(); });
    ASSERT_TRUE(first.is_array()) << first.dump();
    EXPECT_EQ(first, game.client_area());
    EXPECT_EQ(first[2], 640);
    EXPECT_EQ(first[3], 480);

    // Moved: the client area moves by the same amount.
    game.move(160, 160);
    json moved = wait_for_rect(
        program, [&](const json& r) { return r != first && r == game.client_area(); });
    ASSERT_TRUE(moved.is_array()) << moved.dump();
    EXPECT_EQ(moved, game.client_area());
    EXPECT_EQ(moved[0].get<int>() - first[0].get<int>(), 60);
    EXPECT_EQ(moved[1].get<int>() - first[1].get<int>(), 40);

    game.resize(800, 600);
    json resized = wait_for_rect(program, [&](const json& r) {
        return r.is_array() && r[2] == 800 && r == game.client_area();
    });
    EXPECT_EQ(resized, game.client_area());
    EXPECT_EQ(resized[3], 600);

    game.iconify();
    EXPECT_EQ(wait_for_rect(program, [](const json& r) { return r.is_null(); }), nullptr);
    // Restored, it answers again.
    game.map();
    json restored = wait_for_rect(program, [&](const json& r) { return r == game.client_area(); });
    EXPECT_EQ(restored, game.client_area());

    game.unmap();
    EXPECT_EQ(wait_for_rect(program, [](const json& r) { return r.is_null(); }), nullptr);
}

TEST(PluginGameRect, OnlyTheExactTitleIsTheGame) {
    Program program;
    std::vector<std::unique_ptr<GameWindow>> near_misses;
    for (const char* title :
         {"League of Legends (TM) Client - Copy", "league of legends (tm) client",
          "League of Legends (TM) Clien", " League of Legends (TM) Client", "League of Legends"})
        near_misses.push_back(
            std::make_unique<GameWindow>(program.display(), 10, 10, 300, 200, title));
    // Give the program time to see the windows it must ignore.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(game_rect(program), nullptr);

    // Without a window manager the window stands where it was put.
    GameWindow game(program.display(), 30, 40, 320, 200);
    json rect = wait_for_rect(program, [](const json& r) { return r.is_array(); });
    EXPECT_EQ(rect, json::array({30, 40, 320, 200}));
}

}  // namespace
}  // namespace tarvo::testing::gui
