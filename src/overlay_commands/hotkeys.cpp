/*
 * Rebuilds the hotkey table from the page's pairs and looks up pressed shortcuts in it.
 * set_hotkeys clears the facility's registrations, builds a new list unlocked and swaps it in at
 * the end; on_global_shortcut copies the matching action under the lock and emits it after
 * releasing the lock.
 */
#include "overlay_commands/hotkeys.hpp"

#include <optional>

namespace tarvo::overlay_commands {

std::vector<std::string> set_hotkeys(platform::HotkeyFacility& facility, Hotkeys& hotkeys,
                                     const HotkeyPairs& list) {
    (void)facility.unregister_all();
    // Built outside the lock, so the mutex is held only for the swap; a pair that fails to parse
    // or register never enters it.
    std::vector<Hotkeys::Entry> kept;
    std::vector<std::string> errors;
    for (const auto& [accelerator, action] : list) {
        Result<platform::Shortcut> shortcut = platform::parse_accelerator(accelerator);
        if (!shortcut) {
            errors.push_back(accelerator + ": " + shortcut.error());
            continue;
        }
        // No pair is compared with the others here: the facility itself
        // refuses a combination that an earlier pair already holds.
        if (Result<void> registered = facility.register_shortcut(shortcut.value()); !registered) {
            errors.push_back(accelerator + ": " + registered.error());
            continue;
        }
        kept.push_back(Hotkeys::Entry{std::move(shortcut).value(), action});
    }
    {
        std::lock_guard lock(hotkeys.mutex);
        hotkeys.entries = std::move(kept);
    }
    return errors;
}

void on_global_shortcut(Hotkeys& hotkeys, const platform::Shortcut& shortcut,
                        platform::ShortcutState state, const EmitHotkey& emit) {
    // Releases are dropped, so holding a combination down emits only once.
    if (state != platform::ShortcutState::Pressed) return;
    std::optional<std::string> action;
    {
        std::lock_guard lock(hotkeys.mutex);
        for (const Hotkeys::Entry& entry : hotkeys.entries) {
            if (entry.shortcut == shortcut) {
                // Copied out, so the lock is released before emit runs.
                action = entry.action;
                break;
            }
        }
    }
    // An empty emit function is skipped rather than called.
    if (action && emit) emit(*action);
}

}  // namespace tarvo::overlay_commands
