#pragma once
// The pages' global hotkeys: the shared state `Hotkeys`, the `set_hotkeys`
// command body and the shortcut handler `on_global_shortcut`.
//
// Thread affinity: both functions run on the main thread (the facility's
// thread); the mutex is still taken for every use and is held only for the
// replacement of the list and for the search, never across a facility call or
// the sending of an event.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hotkeys.hpp"

namespace tarvo::overlay_commands {

// The registered shortcuts with their action ids, in the order of the last
// `set_hotkeys` list, failed pairs left out. Only `set_hotkeys` writes it,
// only `on_global_shortcut` reads it.
struct Hotkeys {
    struct Entry {
        platform::Shortcut shortcut;
        std::string action;
    };
    std::mutex mutex;  // guards entries; no other lock is taken while it is held
    std::vector<Entry> entries;
};

// Pairs as the page sends them: accelerator text, then action id.
using HotkeyPairs = std::vector<std::pair<std::string, std::string>>;

// Releases every shortcut the facility holds (a failure is ignored), then
// parses and registers each pair in order and replaces the whole `Hotkeys`
// list with the pairs that were registered. Answers one text per failed pair,
// in list order: the accelerator as received, ": ", and the parser's or the
// facility's error text.
std::vector<std::string> set_hotkeys(platform::HotkeyFacility& facility, Hotkeys& hotkeys,
                                     const HotkeyPairs& list);

// Sends the event `hotkey` to every window; the payload is the action id.
// The shell supplies it, and failures to send are its to ignore.
using EmitHotkey = std::function<void(const std::string& action)>;

// The facility's handler for every shortcut: on a press, the action id of the
// first entry whose shortcut equals the pressed one goes out through `emit`.
// A release, or a press that no entry holds, does nothing.
void on_global_shortcut(Hotkeys& hotkeys, const platform::Shortcut& shortcut,
                        platform::ShortcutState state, const EmitHotkey& emit);

}  // namespace tarvo::overlay_commands
