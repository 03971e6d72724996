#pragma once
// What the tray's entries and clicks do. The shell builds the icon from
// tray_entries() and routes its two callbacks here.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/start_and_tray/restart.hpp"

namespace tarvo::app {

struct TrayEntry {
    std::string id;
    std::string label;
};

inline constexpr std::string_view tray_id = "main";
inline constexpr std::string_view tray_tooltip = "Tarvo";
inline constexpr std::string_view tray_event = "hotkey";  // the event name of the tray's payloads

// The menu, in order: open, overlay, update, quit.
const std::vector<TrayEntry>& tray_entries();

// What the tray needs of the shell.
struct TrayHost {
    std::function<void()> show_main_window;  // main thread
    std::function<void(const std::string& payload)>
        emit;                            // `hotkey` to every window; failures ignored
    std::function<void()> request_exit;  // exit code 0; any thread
    Sleeper sleep;                       // empty: the real clock
    // The run's restart mode, which the delayed exit ends; none: left alone.
    RestartHandOff* hand_off = nullptr;
};

// Main thread. "open" shows main without an event; "quit" emits "tray:quit"
// and starts the delayed exit (which ends the run's hand-off first: an
// install that has not started by then never does, and leaves no mode);
// any other id emits "tray:" plus the id.
void on_tray_menu(const TrayHost& host, std::string_view id);

// Main thread. The left-button release on the icon (or the host's Activate).
void on_tray_activate(const TrayHost& host);

}  // namespace tarvo::app
