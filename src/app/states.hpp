#pragma once
// Host-side states the shell keeps besides Bridge and Hotkeys.

#include <memory>

#include "platform/game_window.hpp"

namespace tarvo::app {

// Finds the game's window for game_rect; null when no display connection
// could be opened for it. Main thread.
struct GameWindows {
    std::unique_ptr<platform::WindowLocator> locator;
};

}  // namespace tarvo::app
