#pragma once
// The `game_rect` command body: where the game window's client area lies on
// the screen. Main thread (the locator's thread); no state, no lock.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/game_window.hpp"

namespace tarvo::overlay_commands {

// The title of the game's window, matched exactly.
inline constexpr const char* kGameWindowTitle = "League of Legends (TM) Client";

// [x, y, width, height] of the client area in screen pixels, or nothing when
// the game window is missing, minimised, not shown or empty. Never fails;
// without a locator (no display could be opened) it answers nothing.
std::optional<std::array<std::int32_t, 4>> game_rect(platform::WindowLocator* locator);

}  // namespace tarvo::overlay_commands
