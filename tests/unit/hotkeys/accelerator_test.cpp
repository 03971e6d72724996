// The accelerator parser: every text the pages write, the other forms it
// accepts, and a clear error for the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hotkeys.hpp"

namespace {

using tarvo::platform::format_accelerator;
using tarvo::platform::kAlt;
using tarvo::platform::kCtrl;
using tarvo::platform::kShift;
using tarvo::platform::parse_accelerator;
using tarvo::platform::Shortcut;

// Pairs the text a page writes for a main key with the key code the parser must return for it.
struct KeyCase {
    std::string text;
    std::string code;
};

// Every main key the pages can write: digits, letters, F1 to F24 and the
// keyboard code names.
std::vector<KeyCase> every_key() {
    std::vector<KeyCase> keys;
    // Digits are written bare but coded with a prefix, so "7" becomes "Digit7".
    for (char d = '0'; d <= '9'; ++d) keys.push_back({std::string(1, d), std::string("Digit") + d});
    // Letters are written as one capital and coded as "Key" plus the letter; lower case is also
    // taken, as a later test shows.
    for (char c = 'A'; c <= 'Z'; ++c) keys.push_back({std::string(1, c), std::string("Key") + c});
    // Function keys keep the same text and code from F1 to F24; F0 and F25 are refused further
    // down.
    for (int f = 1; f <= 24; ++f)
        keys.push_back({"F" + std::to_string(f), "F" + std::to_string(f)});
    // Numpad digits are written with their code name, so "Numpad1" and "1" are different keys.
    for (int n = 0; n <= 9; ++n) {
        keys.push_back({"Numpad" + std::to_string(n), "Numpad" + std::to_string(n)});
    }
    // The remaining keys are written by their code names unchanged.
    for (const char* name : {"NumpadAdd",
                             "NumpadSubtract",
                             "NumpadMultiply",
                             "NumpadDivide",
                             "NumpadDecimal",
                             "NumpadEnter",
                             "Minus",
                             "Equal",
                             "BracketLeft",
                             "BracketRight",
                             "Backslash",
                             "Semicolon",
                             "Quote",
                             "Backquote",
                             "Comma",
                             "Period",
                             "Slash",
                             "Space",
                             "Enter",
                             "Tab",
                             "Insert",
                             "Delete",
                             "Home",
                             "End",
                             "PageUp",
                             "PageDown",
                             "ArrowUp",
                             "ArrowDown",
                             "ArrowLeft",
                             "ArrowRight",
                             "PrintScreen",
                             "ScrollLock",
                             "Pause",
                             "Escape",
                             "Backspace",
                             "CapsLock",
                             "NumLock",
                             "ContextMenu",
                             "IntlBackslash",
                             "IntlRo",
                             "IntlYen",
                             "NumpadEqual",
                             "NumpadComma",
                             "Convert",
                             "NonConvert",
                             "KanaMode",
                             "Lang1",
                             "Lang2",
                             "Help",
                             "AudioVolumeMute",
                             "AudioVolumeDown",
                             "AudioVolumeUp",
                             "MediaTrackNext",
                             "MediaPlayPause",
                             "MediaTrackPrevious",
                             "MediaStop"}) {
        keys.push_back({name, name});
    }
    return keys;
}

// Crosses every key with six modifier prefixes written in Ctrl, Alt, Shift order. That is the
// order format_accelerator writes, so parsing then formatting must give back the exact text, e.g.
// "Ctrl+Shift+F1" parses to {kCtrl | kShift, "F1"} and formats to "Ctrl+Shift+F1" again.
TEST(AcceleratorParser, ParsesEveryMainKeyAloneAndWithEachModifierSet) {
    const struct {
        const char* prefix;
        std::uint8_t modifiers;
    } prefixes[] = {
        {"", 0},
        {"Ctrl+", kCtrl},
        {"Alt+", kAlt},
        {"Shift+", kShift},
        {"Ctrl+Shift+", kCtrl | kShift},
        {"Ctrl+Alt+Shift+", kCtrl | kAlt | kShift},
    };
    for (const KeyCase& key : every_key()) {
        for (const auto& p : prefixes) {
            std::string text = p.prefix + key.text;
            auto parsed = parse_accelerator(text);
            // ASSERT stops the test at the first refusal, so value() is never read from a failed
            // result.
            ASSERT_TRUE(parsed) << text << ": " << parsed.error();
            EXPECT_EQ(parsed.value(), (Shortcut{p.modifiers, key.code})) << text;
            EXPECT_EQ(format_accelerator(parsed.value()), text);
        }
    }
}

// Modifiers may come in any order, "Control" also means Ctrl, names are case-insensitive, and
// spaces around each part are ignored. Each spelling gives the same Shortcut as the canonical
// text.
TEST(AcceleratorParser, AcceptsOtherSpellingsOfTheSameShortcut) {
    const struct {
        const char* text;
        Shortcut expected;
    } cases[] = {
        {"Control+Shift+F1", {kCtrl | kShift, "F1"}},
        {"Shift+Ctrl+F1", {kCtrl | kShift, "F1"}},
        {"Shift+Alt+Control+9", {kCtrl | kAlt | kShift, "Digit9"}},
        {"ctrl+shift+l", {kCtrl | kShift, "KeyL"}},
        {"CTRL+ALT+numpad5", {kCtrl | kAlt, "Numpad5"}},
        {"f12", {0, "F12"}},
        {" Ctrl + Shift + 0 ", {kCtrl | kShift, "Digit0"}},
        {"arrowup", {0, "ArrowUp"}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value(), c.expected) << c.text;
    }
}

// A blank text, an empty part between plus signs, modifiers with no key after them, and a modifier
// given twice, aliases included, each have their own message. Every part but the last is read as a
// modifier, so "A+Ctrl" and "Ctrl+A+B" fail on "A". Code names such as "KeyA" and "Digit1" are not
// accepted as text, and the Numpad digits stop at 9.
TEST(AcceleratorParser, RefusesWhatItCannotParseWithAClearText) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty accelerator"},
        {"   ", "empty accelerator"},
        {"Ctrl+", "empty key name in the accelerator"},
        {"+A", "empty key name in the accelerator"},
        {"Ctrl++A", "empty key name in the accelerator"},
        {"Ctrl+Shift", "no main key after the modifiers"},
        {"Alt", "no main key after the modifiers"},
        {"Ctrl+Ctrl+A", "modifier Ctrl given more than once"},
        {"Control+Ctrl+A", "modifier Ctrl given more than once"},
        {"Shift+Alt+shift+A", "modifier Shift given more than once"},
        {"Meta+A",
         "unknown modifier \"Meta\": the modifiers are Ctrl, Alt and Shift, written before the "
         "main key"},
        {"A+Ctrl",
         "unknown modifier \"A\": the modifiers are Ctrl, Alt and Shift, written before the "
         "main key"},
        {"Ctrl+A+B",
         "unknown modifier \"A\": the modifiers are Ctrl, Alt and Shift, written before the "
         "main key"},
        {"Ctrl+Banana", "unknown key \"Banana\""},
        {"F0", "unknown key \"F0\""},
        {"F25", "unknown key \"F25\""},
        {"KeyA", "unknown key \"KeyA\""},
        {"Digit1", "unknown key \"Digit1\""},
        {"Ctrl+!", "unknown key \"!\""},
        {"Ctrl+Ñ", "unknown key \"Ñ\""},
        {"Numpad10", "unknown key \"Numpad10\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

// Equality compares both the modifier bits and the key code, so different spellings of the same
// keys are equal.
TEST(Shortcut, EqualOnlyWhenModifiersAndKeyAreEqual) {
    auto a = parse_accelerator("Ctrl+Shift+A").value();
    EXPECT_EQ(a, parse_accelerator("Shift+Control+a").value());
    EXPECT_NE(a, parse_accelerator("Ctrl+A").value());
    EXPECT_NE(a, parse_accelerator("Ctrl+Shift+B").value());
    // The digit row and the numpad digit have different codes, so these two never match.
    EXPECT_NE(parse_accelerator("Ctrl+1").value(), parse_accelerator("Ctrl+Numpad1").value());
}

}  // namespace
