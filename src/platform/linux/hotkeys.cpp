// X11 implementation of the global-shortcut facility.
//
// The facility keeps an X connection of its own rather than sharing GDK's:
// passive grabs belong to the connection that made them, so the key events
// come to this connection alone; detectable auto-repeat is a per-connection
// setting that then leaves GTK's own key handling untouched; and every X call
// runs inside an error trap scoped to this connection. The connection is
// watched by a GLib source on the main context of the thread that opened it.

#include "platform/hotkeys.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/x11_error_trap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace tarvo::platform {

namespace {

// One physical key: its canonical code name, the name the accelerator text
// uses for it, its XKB key name and its evdev scan code (the fallback when the
// server reports no key names; X keycodes are evdev codes plus 8).
struct KeyInfo {
    // code is the name Shortcut::key holds, text the name accelerator strings use; they differ for
    // letters and digits and are the same for every other key.
    const char* code;
    const char* text;
    const char* xkb;
    int evdev;
};

// Searched linearly by text and by code; read_keycodes maps every entry to the server's keycode
// once, when the facility opens.
constexpr KeyInfo kKeys[] = {
    {"Digit0", "0", "AE10", 11},
    {"Digit1", "1", "AE01", 2},
    {"Digit2", "2", "AE02", 3},
    {"Digit3", "3", "AE03", 4},
    {"Digit4", "4", "AE04", 5},
    {"Digit5", "5", "AE05", 6},
    {"Digit6", "6", "AE06", 7},
    {"Digit7", "7", "AE07", 8},
    {"Digit8", "8", "AE08", 9},
    {"Digit9", "9", "AE09", 10},
    {"KeyQ", "Q", "AD01", 16},
    {"KeyW", "W", "AD02", 17},
    {"KeyE", "E", "AD03", 18},
    {"KeyR", "R", "AD04", 19},
    {"KeyT", "T", "AD05", 20},
    {"KeyY", "Y", "AD06", 21},
    {"KeyU", "U", "AD07", 22},
    {"KeyI", "I", "AD08", 23},
    {"KeyO", "O", "AD09", 24},
    {"KeyP", "P", "AD10", 25},
    {"KeyA", "A", "AC01", 30},
    {"KeyS", "S", "AC02", 31},
    {"KeyD", "D", "AC03", 32},
    {"KeyF", "F", "AC04", 33},
    {"KeyG", "G", "AC05", 34},
    {"KeyH", "H", "AC06", 35},
    {"KeyJ", "J", "AC07", 36},
    {"KeyK", "K", "AC08", 37},
    {"KeyL", "L", "AC09", 38},
    {"KeyZ", "Z", "AB01", 44},
    {"KeyX", "X", "AB02", 45},
    {"KeyC", "C", "AB03", 46},
    {"KeyV", "V", "AB04", 47},
    {"KeyB", "B", "AB05", 48},
    {"KeyN", "N", "AB06", 49},
    {"KeyM", "M", "AB07", 50},
    {"F1", "F1", "FK01", 59},
    {"F2", "F2", "FK02", 60},
    {"F3", "F3", "FK03", 61},
    {"F4", "F4", "FK04", 62},
    {"F5", "F5", "FK05", 63},
    {"F6", "F6", "FK06", 64},
    {"F7", "F7", "FK07", 65},
    {"F8", "F8", "FK08", 66},
    {"F9", "F9", "FK09", 67},
    {"F10", "F10", "FK10", 68},
    {"F11", "F11", "FK11", 87},
    {"F12", "F12", "FK12", 88},
    {"F13", "F13", "FK13", 183},
    {"F14", "F14", "FK14", 184},
    {"F15", "F15", "FK15", 185},
    {"F16", "F16", "FK16", 186},
    {"F17", "F17", "FK17", 187},
    {"F18", "F18", "FK18", 188},
    {"F19", "F19", "FK19", 189},
    {"F20", "F20", "FK20", 190},
    {"F21", "F21", "FK21", 191},
    {"F22", "F22", "FK22", 192},
    {"F23", "F23", "FK23", 193},
    {"F24", "F24", "FK24", 194},
    {"Numpad0", "Numpad0", "KP0", 82},
    {"Numpad1", "Numpad1", "KP1", 79},
    {"Numpad2", "Numpad2", "KP2", 80},
    {"Numpad3", "Numpad3", "KP3", 81},
    {"Numpad4", "Numpad4", "KP4", 75},
    {"Numpad5", "Numpad5", "KP5", 76},
    {"Numpad6", "Numpad6", "KP6", 77},
    {"Numpad7", "Numpad7", "KP7", 71},
    {"Numpad8", "Numpad8", "KP8", 72},
    {"Numpad9", "Numpad9", "KP9", 73},
    {"NumpadAdd", "NumpadAdd", "KPAD", 78},
    {"NumpadSubtract", "NumpadSubtract", "KPSU", 74},
    {"NumpadMultiply", "NumpadMultiply", "KPMU", 55},
    {"NumpadDivide", "NumpadDivide", "KPDV", 98},
    {"NumpadDecimal", "NumpadDecimal", "KPDL", 83},
    {"NumpadEnter", "NumpadEnter", "KPEN", 96},
    {"Minus", "Minus", "AE11", 12},
    {"Equal", "Equal", "AE12", 13},
    {"BracketLeft", "BracketLeft", "AD11", 26},
    {"BracketRight", "BracketRight", "AD12", 27},
    {"Backslash", "Backslash", "BKSL", 43},
    {"Semicolon", "Semicolon", "AC10", 39},
    {"Quote", "Quote", "AC11", 40},
    {"Backquote", "Backquote", "TLDE", 41},
    {"Comma", "Comma", "AB08", 51},
    {"Period", "Period", "AB09", 52},
    {"Slash", "Slash", "AB10", 53},
    {"Space", "Space", "SPCE", 57},
    {"Enter", "Enter", "RTRN", 28},
    {"Tab", "Tab", "TAB", 15},
    {"Insert", "Insert", "INS", 110},
    {"Delete", "Delete", "DELE", 111},
    {"Home", "Home", "HOME", 102},
    {"End", "End", "END", 107},
    {"PageUp", "PageUp", "PGUP", 104},
    {"PageDown", "PageDown", "PGDN", 109},
    {"ArrowUp", "ArrowUp", "UP", 103},
    {"ArrowDown", "ArrowDown", "DOWN", 108},
    {"ArrowLeft", "ArrowLeft", "LEFT", 105},
    {"ArrowRight", "ArrowRight", "RGHT", 106},
    {"PrintScreen", "PrintScreen", "PRSC", 99},
    {"ScrollLock", "ScrollLock", "SCLK", 70},
    {"Pause", "Pause", "PAUS", 119},
    {"Escape", "Escape", "ESC", 1},
    {"Backspace", "Backspace", "BKSP", 14},
    {"CapsLock", "CapsLock", "CAPS", 58},
    {"NumLock", "NumLock", "NMLK", 69},
    {"ContextMenu", "ContextMenu", "COMP", 127},
    {"IntlBackslash", "IntlBackslash", "LSGT", 86},
    {"IntlRo", "IntlRo", "AB11", 89},
    {"IntlYen", "IntlYen", "AE13", 124},
    {"NumpadEqual", "NumpadEqual", "KPEQ", 117},
    {"NumpadComma", "NumpadComma", "KPPT", 121},
    {"Convert", "Convert", "HENK", 92},
    {"NonConvert", "NonConvert", "MUHE", 94},
    {"KanaMode", "KanaMode", "HKTG", 93},
    {"Lang1", "Lang1", "HNGL", 122},
    {"Lang2", "Lang2", "HJCV", 123},
    {"Help", "Help", "HELP", 138},
    {"AudioVolumeMute", "AudioVolumeMute", "MUTE", 113},
    {"AudioVolumeDown", "AudioVolumeDown", "VOL-", 114},
    {"AudioVolumeUp", "AudioVolumeUp", "VOL+", 115},
    {"MediaTrackNext", "MediaTrackNext", "I171", 163},
    {"MediaPlayPause", "MediaPlayPause", "I172", 164},
    {"MediaTrackPrevious", "MediaTrackPrevious", "I173", 165},
    {"MediaStop", "MediaStop", "I174", 166},
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // Bytes are cast to unsigned char before std::tolower, which is undefined for negative values;
    // strings of different sizes fail at once.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Case-insensitive, so "f5" and "numpadadd" match as well; the first entry with that text wins.
const KeyInfo* key_by_text(std::string_view text) {
    for (const KeyInfo& k : kKeys) {
        if (equals_ignoring_case(text, k.text)) return &k;
    }
    return nullptr;
}

// Exact and case-sensitive, as codes come from the table itself through parse_accelerator.
const KeyInfo* key_by_code(std::string_view code) {
    for (const KeyInfo& k : kKeys) {
        if (code == k.code) return &k;
    }
    return nullptr;
}

std::optional<Modifier> modifier_by_text(std::string_view text) {
    // Control is accepted as another spelling of Ctrl; format_accelerator always writes Ctrl back.
    if (equals_ignoring_case(text, "Ctrl") || equals_ignoring_case(text, "Control")) return kCtrl;
    if (equals_ignoring_case(text, "Alt")) return kAlt;
    if (equals_ignoring_case(text, "Shift")) return kShift;
    return std::nullopt;
}

const char* modifier_name(Modifier m) {
    switch (m) {
        case kCtrl:
            return "Ctrl";
        case kAlt:
            return "Alt";
        case kShift:
            return "Shift";
    }
    // Reached only for a value outside the three cases above.
    return "";
}

// Only spaces and tabs are trimmed, the blanks parse_accelerator allows around each part.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

using x11::ErrorTrap;

unsigned modifier_mask_of(Display* display, KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return 0;
    unsigned mask = 0;
    // Takes the first of the eight modifier rows (Shift, Lock, Control, Mod1 to Mod5) holding the
    // keysym's keycode: Alt_L in row 3 gives 1u << 3, Mod1Mask. 0 when the keysym has no keycode
    // or no modifier row holds it.
    for (int mod = 0; mod < 8 && mask == 0; ++mod) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[mod * map->max_keypermod + i] == code) {
                mask = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// Keycodes of the table's keys, found by their XKB key names (aliases
// included), else by their evdev scan codes.
std::map<std::string, KeyCode> read_keycodes(Display* display) {
    std::map<std::string, KeyCode> result;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    bool named = false;
    // XKB key names fill up to XkbKeyNameLength bytes without a terminating NUL when full, hence
    // strncmp; when the table's name is an alias in this keymap, the real name it stands for is
    // searched instead.
    if (xkb != nullptr &&
        XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success &&
        xkb->names != nullptr && xkb->names->keys != nullptr) {
        named = true;
        auto name_is = [](const char* stored, const char* wanted) {
            return std::strncmp(stored, wanted, XkbKeyNameLength) == 0;
        };
        for (const KeyInfo& k : kKeys) {
            const char* wanted = k.xkb;
            for (int i = 0; i < xkb->names->num_key_aliases; ++i) {
                if (name_is(xkb->names->key_aliases[i].alias, k.xkb)) {
                    wanted = xkb->names->key_aliases[i].real;
                    break;
                }
            }
            // A table key whose name no keycode carries is left out of the result, and the evdev
            // fallback below is not used for it.
            for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
                if (name_is(xkb->names->keys[code].name, wanted)) {
                    result[k.code] = static_cast<KeyCode>(code);
                    break;
                }
            }
        }
    }
    if (xkb != nullptr) XkbFreeKeyboard(xkb, 0, True);
    if (!named) {
        for (const KeyInfo& k : kKeys) {
            // Without key names every table key takes its evdev code plus 8 when the server's
            // keycode range holds it: Escape, evdev 1, becomes keycode 9.
            int code = k.evdev + 8;
            if (code >= min_code && code <= max_code) result[k.code] = static_cast<KeyCode>(code);
        }
    }
    return result;
}

}  // namespace

// Splits on every '+', trims each part, reads all parts but the last as modifiers and the last as
// the main key: "ctrl + Shift+f5" gives Ctrl|Shift with key F5. A '+' cannot be a main key, since
// "Ctrl++" leaves empty parts.
Result<Shortcut> parse_accelerator(std::string_view text) {
    // Blank-only text fails here; the empty-part checks below catch "Ctrl+" and "+A".
    if (trim(text).empty()) return fail("empty accelerator");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        parts.push_back(
            trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Shortcut shortcut;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) return fail("empty key name in the accelerator");
        std::optional<Modifier> mod = modifier_by_text(parts[i]);
        if (!mod) {
            return fail("unknown modifier \"" + std::string(parts[i]) +
                        "\": the modifiers are Ctrl, Alt and Shift, written before the main key");
        }
        // A repeated modifier fails, Control after Ctrl included, since both spellings give kCtrl.
        if (shortcut.modifiers & *mod) {
            return fail(std::string("modifier ") + modifier_name(*mod) + " given more than once");
        }
        shortcut.modifiers |= *mod;
    }
    std::string_view main = parts.back();
    if (main.empty()) return fail("empty key name in the accelerator");
    // "Ctrl+Alt" fails here rather than as an unknown key.
    if (modifier_by_text(main)) return fail("no main key after the modifiers");
    const KeyInfo* key = key_by_text(main);
    if (key == nullptr) return fail("unknown key \"" + std::string(main) + "\"");
    shortcut.key = key->code;
    return shortcut;
}

std::string format_accelerator(const Shortcut& shortcut) {
    std::string out;
    // Modifiers come out in the order Ctrl, Alt, Shift whatever order the text used, so each
    // shortcut has one written form.
    for (Modifier m : {kCtrl, kAlt, kShift}) {
        if (shortcut.modifiers & m) {
            out += modifier_name(m);
            out += '+';
        }
    }
    const KeyInfo* key = key_by_code(shortcut.key);
    // A key code missing from the table is written as it stands.
    out += key != nullptr ? key->text : shortcut.key;
    return out;
}

// Holds the connection, the grabs made on it and the GLib source that feeds its events to
// handle(), which runs on the thread whose main context the source was attached to.
struct HotkeyFacility::Impl {
    struct Grab {
        // shortcut is what gets reported; keycode and modifiers are the X values that incoming key
        // events are matched against.
        Shortcut shortcut;
        KeyCode keycode;
        unsigned modifiers;  // X modifier mask, lock modifiers excluded
    };

    // A GSource over the connection's socket. Xlib may hold events in its
    // own queue after a reply was read, so prepare and check look at that
    // queue as well as at the socket.
    struct Source {
        // base must come first: GLib hands the callbacks a GSource*, which they cast back to
        // Source, and g_source_new allocates sizeof(Source) for it.
        GSource base;
        GPollFD poll;
        Impl* impl;
    };

    Display* display = nullptr;
    Window root = 0;
    Handler handler;
    // The core masks are defaults; open() replaces alt_mask with the modifier the server binds
    // Alt_L to, when it binds one.
    unsigned ctrl_mask = ControlMask;
    unsigned shift_mask = ShiftMask;
    unsigned alt_mask = Mod1Mask;
    // Lock bits (none, Caps Lock, and Num Lock when it is bound) OR-ed into each grab, so a
    // shortcut fires whatever lock state is on.
    std::vector<unsigned> lock_combinations;
    // Table code to this server's keycode, read once in open().
    std::map<std::string, KeyCode> keycodes;
    std::vector<Grab> grabs;
    // Keys whose press was reported and whose release has not come yet,
    // with the shortcut that the press matched. Auto-repeat presses of a
    // held key are dropped here.
    std::map<KeyCode, Shortcut> held;
    Source* source = nullptr;  // owned by attached
    AttachedSourcePtr attached;

    ~Impl() {
        handler = nullptr;  // the owner may be tearing down what it reaches
        attached.reset();   // no dispatch may reach a closing display
        if (display != nullptr) {
            {
                // The inner block ends the trap before XCloseDisplay closes the connection it
                // watches.
                ErrorTrap trap(display);
                for (const Grab& g : grabs) ungrab(g.keycode, g.modifiers);
            }
            XCloseDisplay(display);
        }
    }

    // Translates Shortcut modifier bits into this server's masks: Ctrl|Alt gives ControlMask |
    // alt_mask.
    unsigned x_modifiers(std::uint8_t mods) const {
        unsigned out = 0;
        if (mods & kCtrl) out |= ctrl_mask;
        if (mods & kShift) out |= shift_mask;
        if (mods & kAlt) out |= alt_mask;
        return out;
    }

    void ungrab(KeyCode keycode, unsigned modifiers) {
        // Removes the grab in every lock combination it was made with.
        for (unsigned lock : lock_combinations) {
            XUngrabKey(display, keycode, modifiers | lock, root);
        }
    }

    const Grab* find_grab(KeyCode keycode, unsigned modifiers) const {
        for (const Grab& g : grabs) {
            // The mask must match exactly: a grab for Ctrl+F5 does not match a press carrying Ctrl
            // and Shift.
            if (g.keycode == keycode && g.modifiers == modifiers) return &g;
        }
        return nullptr;
    }

    void dispatch_pending() {
        // XPending flushes and reads what the socket holds, so the loop drains the socket as well
        // as Xlib's queue before control goes back to the main loop.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void handle(XEvent& event) {
        switch (event.type) {
            case KeyPress: {
                KeyCode keycode = static_cast<KeyCode>(event.xkey.keycode);
                // Lock bits and any other modifiers are masked off, so a press with Num Lock on
                // finds the same grab as one without.
                unsigned mods = event.xkey.state & (ctrl_mask | shift_mask | alt_mask);
                const Grab* grab = find_grab(keycode, mods);
                // With detectable auto-repeat the server sends repeated presses and no releases; a
                // key already in held is such a repeat and is dropped.
                if (grab == nullptr || held.count(keycode) != 0) return;
                Shortcut shortcut = grab->shortcut;
                // The shortcut is stored with the key so the release reports that same shortcut
                // even when a modifier was let go first.
                held.emplace(keycode, shortcut);
                report(shortcut, ShortcutState::Pressed);
                break;
            }
            case KeyRelease: {
                KeyCode keycode = static_cast<KeyCode>(event.xkey.keycode);
                auto it = held.find(keycode);
                // Releases are matched by keycode alone; a key that was never reported pressed is
                // ignored.
                if (it == held.end()) return;
                // Where the server cannot hide auto-repeat, each repeat is a
                // release followed at once by a press of the same key at the
                // same time stamp: such a release is no release.
                if (XEventsQueued(display, QueuedAfterReading) > 0) {
                    XEvent next;
                    XPeekEvent(display, &next);
                    if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode &&
                        next.xkey.time == event.xkey.time) {
                        // The skipped press that follows finds the key still in held and is
                        // dropped as well, so a held key reports one press and one release.
                        return;
                    }
                }
                Shortcut shortcut = std::move(it->second);
                held.erase(it);
                report(shortcut, ShortcutState::Released);
                break;
            }
            case MappingNotify:
                // Updates Xlib's own keyboard mapping after the keyboard changed.
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            default:
                break;
        }
    }

    // No exception may leave a GLib callback.
    void report(const Shortcut& shortcut, ShortcutState state) {
        // An empty handler, as ~Impl leaves it, reports nothing.
        if (!handler) return;
        try {
            handler(shortcut, state);
        } catch (...) {
        }
    }

    static gboolean source_prepare(GSource* base, gint* timeout) {
        auto* s = reinterpret_cast<Source*>(base);
        *timeout = -1;
        XFlush(s->impl->display);
        return XQLength(s->impl->display) > 0;
    }
    static gboolean source_check(GSource* base) {
        auto* s = reinterpret_cast<Source*>(base);
        // After the poll, either the socket has data or Xlib's queue holds events.
        return (s->poll.revents & G_IO_IN) != 0 || XQLength(s->impl->display) > 0;
    }
    static gboolean source_dispatch(GSource* base, GSourceFunc, gpointer) {
        auto* s = reinterpret_cast<Source*>(base);
        s->impl->dispatch_pending();
        // Keeps the source attached for the next events.
        return G_SOURCE_CONTINUE;
    }
    // No finalize function is set: Source holds nothing of its own to release.
    static inline GSourceFuncs source_funcs = {source_prepare, source_check, source_dispatch,
                                               nullptr,        nullptr,      nullptr};

    void attach_source() {
        source = reinterpret_cast<Source*>(g_source_new(&source_funcs, sizeof(Source)));
        // From here attached owns the source; its impl pointer is raw, so the source must not
        // outlive this Impl, which ~Impl ensures by resetting attached first.
        attached.reset(&source->base);
        source->impl = this;
        source->poll.fd = ConnectionNumber(display);
        source->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
        source->poll.revents = 0;
        g_source_add_poll(&source->base, &source->poll);
        g_source_set_name(&source->base, "tarvo global shortcuts");
        // g_main_context_get_thread_default returns NULL on a thread with no default context of
        // its own, and g_source_attach then uses the global default context.
        g_source_attach(&source->base, g_main_context_get_thread_default());
    }
};

HotkeyFacility::HotkeyFacility(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HotkeyFacility::~HotkeyFacility() = default;

Result<std::unique_ptr<HotkeyFacility>> HotkeyFacility::open(Handler handler,
                                                             const std::string& display_name) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (impl->display == nullptr) {
        // XDisplayName(nullptr) gives the value of DISPLAY, empty when it is unset.
        std::string name = display_name.empty() ? XDisplayName(nullptr) : display_name;
        if (name.empty()) return fail("no X display to take shortcuts from (DISPLAY is not set)");
        return fail("cannot open the X display " + name);
    }
    impl->handler = std::move(handler);
    {
        ErrorTrap trap(impl->display);
        impl->root = DefaultRootWindow(impl->display);
        Bool supported = False;
        // Whether the server supports this is not checked: handle() treats a release followed by a
        // press of the same time stamp as a repeat for servers that do not.
        XkbSetDetectableAutoRepeat(impl->display, True, &supported);
        if (unsigned alt = modifier_mask_of(impl->display, XK_Alt_L); alt != 0)
            impl->alt_mask = alt;
        unsigned num_lock = modifier_mask_of(impl->display, XK_Num_Lock);
        // With Num Lock on Mod2 (0x10) and Lock being 0x02 the list is 0, 0x02, 0x10 and 0x12, so
        // each shortcut takes four grabs; Num Lock bound to no modifier, or to Lock itself, leaves
        // two.
        impl->lock_combinations = {0, LockMask};
        if (num_lock != 0 && num_lock != LockMask) {
            impl->lock_combinations.push_back(num_lock);
            impl->lock_combinations.push_back(num_lock | LockMask);
        }
        impl->keycodes = read_keycodes(impl->display);
    }
    impl->attach_source();
    return std::unique_ptr<HotkeyFacility>(new HotkeyFacility(std::move(impl)));
}

Result<void> HotkeyFacility::register_shortcut(const Shortcut& shortcut) {
    Impl& d = *impl_;
    auto code = d.keycodes.find(shortcut.key);
    if (code == d.keycodes.end()) {
        // Shortcut{0, key} formats just the key's name, without modifiers.
        return fail("this keyboard has no key " + format_accelerator(Shortcut{0, shortcut.key}));
    }
    unsigned mods = d.x_modifiers(shortcut.modifiers);
    // Duplicates are found by X keycode and mask, so a different Shortcut value that maps to the
    // same grab is refused too.
    if (d.find_grab(code->second, mods) != nullptr) {
        return fail("this key combination is already registered by this program");
    }
    ErrorTrap trap(d.display);
    for (unsigned lock : d.lock_combinations) {
        // XGrabKey reports failure asynchronously, so an error shows up only at trap.sync() below.
        XGrabKey(d.display, code->second, mods | lock, d.root, False, GrabModeAsync, GrabModeAsync);
    }
    // A non-zero result is the X error code the trap caught, compared with BadAccess below.
    int error = trap.sync();
    if (error != 0) {
        // Only this connection's own grabs are released, so a combination
        // that another program holds stays that program's.
        d.ungrab(code->second, mods);
        // Syncs again so the ungrab requests reach the server, and any errors they raise are
        // caught, while this trap is still in scope.
        trap.sync();
        if (error == BadAccess) return fail("this key combination is held by another program");
        return fail("the window system refused this key combination (X error " +
                    std::to_string(error) + ")");
    }
    // Recorded only once every lock combination was grabbed without error.
    d.grabs.push_back(Impl::Grab{shortcut, code->second, mods});
    return {};
}

Result<void> HotkeyFacility::unregister_all() {
    Impl& d = *impl_;
    ErrorTrap trap(d.display);
    for (const Impl::Grab& g : d.grabs) d.ungrab(g.keycode, g.modifiers);
    // The list is emptied even when the server reports an error.
    d.grabs.clear();
    if (int error = trap.sync(); error != 0) {
        return fail("the window system failed to release the shortcuts (X error " +
                    std::to_string(error) + ")");
    }
    return {};
}

bool HotkeyFacility::is_registered(const Shortcut& shortcut) const {
    // Compares whole Shortcut values, not the X keycode and mask that register_shortcut checks for
    // duplicates.
    return std::any_of(impl_->grabs.begin(), impl_->grabs.end(),
                       [&](const Impl::Grab& g) { return g.shortcut == shortcut; });
}

}  // namespace tarvo::platform
