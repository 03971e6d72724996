// The shortcut handler: a press sends the action id of the first equal
// entry; a release, or a press no entry holds, sends nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay_commands/hotkeys.hpp"

namespace {

using tarvo::overlay_commands::Hotkeys;
using tarvo::overlay_commands::on_global_shortcut;
using tarvo::platform::parse_accelerator;
using tarvo::platform::ShortcutState;

TEST(ShortcutHandler, SendsTheFirstEqualEntryOnPressOnly) {
    Hotkeys hotkeys;
    // The third entry is written with other modifier names and other letter case, yet only the
    // first entry's id may be sent for that chord, because the handler stops at the first equal
    // entry. The bare F1 entry shows that modifiers take part in the match.
    hotkeys.entries = {
        {parse_accelerator("Ctrl+Shift+F1").value(), "camp:ownBlue"},
        {parse_accelerator("Ctrl+Shift+F2").value(), "camp:ownRed"},
        {parse_accelerator("Shift+Control+f1").value(), "second"},
        {parse_accelerator("F1").value(), "bare"},
    };
    const struct {
        const char* pressed;
        ShortcutState state;
        std::vector<std::string> sent;
    } cases[] = {
        {"Ctrl+Shift+F1", ShortcutState::Pressed, {"camp:ownBlue"}},
        {"Ctrl+Shift+F2", ShortcutState::Pressed, {"camp:ownRed"}},
        {"F1", ShortcutState::Pressed, {"bare"}},
        {"Ctrl+Shift+F1", ShortcutState::Released, {}},
        {"Ctrl+F1", ShortcutState::Pressed, {}},
        {"Ctrl+Shift+F3", ShortcutState::Pressed, {}},
    };
    // Each case gets a fresh list, so an extra send shows up as a second element. The pressed text
    // is streamed into any failure message so it names the failing case.
    for (const auto& c : cases) {
        std::vector<std::string> sent;
        on_global_shortcut(hotkeys, parse_accelerator(c.pressed).value(), c.state,
                           [&](const std::string& action) { sent.push_back(action); });
        EXPECT_EQ(sent, c.sent) << c.pressed;
    }
}

TEST(ShortcutHandler, APressBeforeAnyListSendsNothing) {
    // A default Hotkeys holds no entries, so the press finds nothing and the counting callback
    // must never run.
    Hotkeys hotkeys;
    int sent = 0;
    on_global_shortcut(hotkeys, parse_accelerator("Ctrl+Shift+F1").value(), ShortcutState::Pressed,
                       [&](const std::string&) { ++sent; });
    EXPECT_EQ(sent, 0);
}

}  // namespace
