#pragma once
// The program's life cycle in the shell: one instance per user, the main
// window that hides instead of closing, the tray icon and the setup step that
// honours --minimized and the restart mode an update left behind.
//
// Thread affinity: everything here runs on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/start_and_tray/restart.hpp"
#include "common/result.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray.hpp"
#include "shell/shell.hpp"

namespace tarvo::app {

// What the life cycle keeps for the whole run, as managed state.
struct Lifecycle {
    // Held from the first plugin's setup on.
    std::optional<platform::SingleInstance> instance;
    // Built by the setup step; the icon goes when the process ends.
    std::optional<platform::Tray> tray;
    // Whether a tray host shows the icon; none until the tray knows.
    std::optional<bool> tray_shown;

    // A relaunch or an update's install: runs `start` so that the next
    // program becomes the running instance while this one ends; a failed
    // start leaves this one the running instance.
    // The tray's delayed exit may have ended the run first: then nothing
    // starts (the restart mode of the run is gone with it).
    Result<void> hand_over_instance(const std::function<Result<void>()>& start) {
        return restart_hand_off().start_successor(
            [&] { return instance ? instance->hand_over(start) : start(); });
    }
};

// Registers the Lifecycle state and the single-instance plugin. Call it
// before any other plugin: a later launch hands its argv, working folder and
// startup id to the running instance and ends with 0 in that plugin's setup,
// before any other plugin, the tray or the restart-mode file is touched.
void register_single_instance(shell::Builder& builder, platform::LaunchInfo self);

// The window-event listener: a close request on `main` hides it to the
// tray, or minimises it while no tray host shows the icon; any other window
// closes as usual. The overlay cut away or back again repeats `desktop`
// (the one listener the shell takes carries both).
void hide_main_on_close(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// What the desktop offers the pages, as `desktop_state` answers it and the
// event `desktop` repeats it on a change: {"x11": the windows are X11 ones,
// so the overlay can cover the game; "hotkeys": global shortcuts can be
// registered; "tray": a tray host shows the icon, null while unknown;
// "overlayCutAway": the overlay is kept from sight while no compositing
// manager runs, as it would cover the game in black}.
inline constexpr const char* desktop_event = "desktop";
nlohmann::json desktop_state(const shell::App& app);

// Shows, restores and raises `main`; `startup_id` is the launch's
// startup-notification id, if any. Does nothing without `main`.
void show_main_window(shell::App& app, const std::string& startup_id = {});

// Builds the tray icon with its menu into the Lifecycle state.
Result<void> build_tray(shell::App& app);

// The setup step: the restart mode, then the tray and main as it says.
Result<void> setup_app(shell::App& app, const std::vector<std::string>& args);

// The bodies of the life cycle's commands.
Result<void> mark_restart_command(const std::string& mode);
bool started_hidden_command(shell::App& app);
void quit_app_command(shell::App& app);

}  // namespace tarvo::app
