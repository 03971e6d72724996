#pragma once
// System-wide keyboard shortcuts: the accelerator parser and the facility
// that registers shortcuts with the window system and reports their presses.
//
// Thread affinity: a HotkeyFacility belongs to the thread that opened it and
// reports events from that thread's main context (the GTK main loop in the
// program). Every member must be called on that thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarvo::platform {

// Modifier bits of a shortcut.
enum Modifier : std::uint8_t {
    kCtrl = 1 << 0,
    kAlt = 1 << 1,
    kShift = 1 << 2,
};

// A set of modifiers and one main key. The key is held as the canonical name
// of a physical key of a standard keyboard, in the form of the web's keyboard
// `code` values ("KeyA", "Digit1", "F1", "Numpad5", "BracketLeft", ...), so a
// shortcut names the same physical key whatever layout is active.
struct Shortcut {
    std::uint8_t modifiers = 0;
    std::string key;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Parses accelerator text: modifier names ("Ctrl" or "Control", "Alt",
// "Shift"), each at most once and in any order, then one main key, joined by
// "+": "Ctrl+Shift+F1", "Alt+Numpad5", "Shift+9". The main key is a digit, a
// letter, F1 to F24 or a keyboard code name such as "Minus", "Numpad1" or
// "ArrowUp". Names are matched without regard to case. Fails with an English
// text that says what is wrong.
Result<Shortcut> parse_accelerator(std::string_view text);

// Writes a shortcut back as accelerator text, modifiers in the order Ctrl,
// Alt, Shift ("Ctrl+Shift+KeyA" comes out as "Ctrl+Shift+A").
std::string format_accelerator(const Shortcut& shortcut);

enum class ShortcutState { Pressed, Released };

class HotkeyFacility {
  public:
    // Called on the facility's thread for every press and release of a
    // registered shortcut. Holding a combination down gives one Pressed, and
    // one Released when the main key goes up. The handler may call
    // register_shortcut and unregister_all.
    using Handler = std::function<void(const Shortcut&, ShortcutState)>;

    // Connects to the display named by `display_name` (empty: the default
    // display) and starts reporting events through the calling thread's
    // main context.
    static Result<std::unique_ptr<HotkeyFacility>> open(Handler handler,
                                                        const std::string& display_name = {});

    ~HotkeyFacility();
    HotkeyFacility(const HotkeyFacility&) = delete;
    HotkeyFacility& operator=(const HotkeyFacility&) = delete;

    // Registers one shortcut with the system. Fails when another program
    // holds the combination, when this program already holds it, or when the
    // keyboard has no such key.
    Result<void> register_shortcut(const Shortcut& shortcut);

    // Releases every shortcut that this facility holds.
    Result<void> unregister_all();

    bool is_registered(const Shortcut& shortcut) const;

    struct Impl;

  private:
    explicit HotkeyFacility(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::platform
