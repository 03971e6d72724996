/*
 * Reports the game window's client area as [x, y, width, height], or nothing when there is no
 * usable window.
 */
#include "overlay_commands/game_rect.hpp"

namespace tarvo::overlay_commands {

std::optional<std::array<std::int32_t, 4>> game_rect(platform::WindowLocator* locator) {
    if (locator == nullptr) return std::nullopt;
    std::optional<platform::ScreenRect> area = locator->client_area_of(kGameWindowTitle);
    // A zero or negative size counts as no window.
    if (!area || area->width <= 0 || area->height <= 0) return std::nullopt;
    return std::array<std::int32_t, 4>{area->x, area->y, area->width, area->height};
}

}  // namespace tarvo::overlay_commands
