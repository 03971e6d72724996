// Global shortcuts on a real X server: set_hotkeys registers with XGrabKey,
// xdotool presses the keys, and the shortcut handler sends the action ids. A
// second X client grabs combinations first or proves that ours were released.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay_commands/hotkeys.hpp"
#include "x_test_env.hpp"

namespace {

using namespace std::chrono_literals;
using tarvo::overlay_commands::HotkeyPairs;
using tarvo::overlay_commands::Hotkeys;
using tarvo::overlay_commands::set_hotkeys;
using tarvo::platform::HotkeyFacility;
using tarvo::platform::Shortcut;
using tarvo::platform::ShortcutState;
using tarvo::testing::ChildProcess;
using tarvo::testing::pump_for;
using tarvo::testing::pump_until;
using tarvo::testing::read_line;
using tarvo::testing::run;
using tarvo::testing::XvfbServer;

// Five Ctrl+Shift pairs, each an accelerator as set_hotkeys parses it and the action id sent on
// its press. Later tests rely on this list: 5 entries when all register, 4 when the F2 pair is
// refused.
const HotkeyPairs kDefaults = {
    {"Ctrl+Shift+F1", "camp:ownBlue"},       {"Ctrl+Shift+F2", "camp:ownRed"},
    {"Ctrl+Shift+0", "overlay:interactive"}, {"Ctrl+Shift+L", "loading"},
    {"Ctrl+Shift+9", "overlay:compact"},
};

// Each test gets a fresh Xvfb server and a facility opened on it, so no grab or lock state carries
// over between tests.
class GlobalHotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler captures `this`. That works because the facility is a member and is
        // destroyed with the fixture.
        auto facility = HotkeyFacility::open(
            [this](const Shortcut& shortcut, ShortcutState state) {
                // Every state is recorded, releases included, before on_global_shortcut decides
                // whether anything is sent.
                states.push_back(state);
                tarvo::overlay_commands::on_global_shortcut(
                    hotkeys, shortcut, state, [this](const std::string& a) { sent.push_back(a); });
            },
            x.display());
        // An ASSERT in SetUp stops the test before its body runs, with the facility's error text
        // as the message.
        ASSERT_TRUE(facility) << facility.error();
        // Moves the owned facility out of the result; `facility` here is the local,
        // `this->facility` the member.
        this->facility = std::move(facility).value();
    }

    // Presses and releases a key sequence as xdotool writes it.
    void press(const std::string& keys) {
        ASSERT_EQ(run({"xdotool", "key", keys}, x.display()), 0) << keys;
    }

    // Waits until `count` actions were sent.
    bool wait_sent(std::size_t count) {
        // Uses >= rather than ==, so a duplicate send is not caught here; tests that care compare
        // `sent` after a later pump_for.
        return pump_until([&] { return sent.size() >= count; });
    }

    // Another X client tries the combination: 0 when the server grants it,
    // 3 when someone holds it.
    int grab_elsewhere(const std::string& keysym, const std::string& modifiers) {
        return run({TARVO_TEST_GRAB_KEY, keysym, modifiers}, x.display());
    }

    // Declared first, so it is destroyed last: the facility and its X connection go away while the
    // server still runs.
    XvfbServer x;
    Hotkeys hotkeys;
    std::unique_ptr<HotkeyFacility> facility;
    std::vector<std::string> sent;
    std::vector<ShortcutState> states;
};

// The sixth press repeats F1 to show that a pair fires again, not only once.
TEST_F(GlobalHotkeys, TheDefaultPairsRegisterAndEachPressSendsItsActionId) {
    EXPECT_EQ(set_hotkeys(*facility, hotkeys, kDefaults), std::vector<std::string>{});
    ASSERT_EQ(hotkeys.entries.size(), 5u);
    const struct {
        const char* keys;
        const char* action;
    } presses[] = {
        {"ctrl+shift+F1", "camp:ownBlue"},       {"ctrl+shift+F2", "camp:ownRed"},
        {"ctrl+shift+0", "overlay:interactive"}, {"ctrl+shift+l", "loading"},
        {"ctrl+shift+9", "overlay:compact"},     {"ctrl+shift+F1", "camp:ownBlue"},
    };
    // Incremented before each wait, so the n-th press must bring the total to n: wait_sent(1),
    // then wait_sent(2), and so on.
    std::size_t count = 0;
    for (const auto& p : presses) {
        press(p.keys);
        ASSERT_TRUE(wait_sent(++count)) << p.keys;
        EXPECT_EQ(sent.back(), p.action) << p.keys;
    }
    // A quiet 200 ms after the last press lets any late extra send show up in the size check.
    pump_for(200ms);
    EXPECT_EQ(sent.size(), count);
}

// The accelerator names differ from xdotool's keysyms: Numpad5 is pressed as KP_Begin, Backquote
// as grave, ContextMenu as Menu. A match therefore comes from the physical key.
TEST_F(GlobalHotkeys, KeysOfEveryKindAreCaughtByTheirPhysicalKey) {
    const struct {
        const char* accelerator;
        const char* keys;
    } cases[] = {
        {"Alt+Numpad5", "alt+KP_Begin"},
        {"Ctrl+NumpadAdd", "ctrl+KP_Add"},
        {"Shift+BracketLeft", "shift+bracketleft"},
        {"Ctrl+Minus", "ctrl+minus"},
        {"Ctrl+Alt+Delete", "ctrl+alt+Delete"},
        {"Ctrl+ArrowUp", "ctrl+Up"},
        {"Ctrl+Space", "ctrl+space"},
        {"Alt+Backquote", "alt+grave"},
        {"Shift+Pause", "shift+Pause"},
        {"Ctrl+Shift+Period", "ctrl+shift+period"},
        {"Shift+1", "shift+1"},
        {"F12", "F12"},
        {"Ctrl+Z", "ctrl+z"},
        {"Ctrl+Escape", "ctrl+Escape"},
        {"Alt+Backspace", "alt+BackSpace"},
        {"Ctrl+ContextMenu", "ctrl+Menu"},
    };
    HotkeyPairs list;
    // The action id is the accelerator itself, so sent.back() names which pair fired.
    for (const auto& c : cases) list.push_back({c.accelerator, c.accelerator});
    ASSERT_EQ(set_hotkeys(*facility, hotkeys, list), std::vector<std::string>{});
    std::size_t count = 0;
    for (const auto& c : cases) {
        press(c.keys);
        ASSERT_TRUE(wait_sent(++count)) << c.accelerator;
        EXPECT_EQ(sent.back(), c.accelerator);
    }
}

TEST_F(GlobalHotkeys, APressCountsWithNumLockAndCapsLockOn) {
    ASSERT_EQ(set_hotkeys(*facility, hotkeys, kDefaults), std::vector<std::string>{});
    const struct {
        const char* lock_key;
        const char* keys;
        const char* action;
    } steps[] = {
        {"Num_Lock", "ctrl+shift+F1", "camp:ownBlue"},     // NumLock on
        {"Caps_Lock", "ctrl+shift+l", "loading"},          // both on
        {"Num_Lock", "ctrl+shift+F2", "camp:ownRed"},      // CapsLock alone
        {"Caps_Lock", "ctrl+shift+9", "overlay:compact"},  // both off again
    };
    // Lock keys toggle and stay toggled from one step to the next, so the four steps go through
    // NumLock on, both on, CapsLock alone and both off.
    std::size_t count = 0;
    for (const auto& s : steps) {
        press(s.lock_key);
        press(s.keys);
        ASSERT_TRUE(wait_sent(++count)) << s.lock_key << " then " << s.keys;
        EXPECT_EQ(sent.back(), s.action);
    }
}

TEST_F(GlobalHotkeys, HoldingACombinationDownSendsOnePress) {
    ASSERT_EQ(set_hotkeys(*facility, hotkeys, kDefaults), std::vector<std::string>{});
    // keydown leaves the combination held until the keyup below.
    ASSERT_EQ(run({"xdotool", "keydown", "ctrl+shift+F1"}, x.display()), 0);
    // The server repeats a held key about 25 times a second after a short
    // delay; well past that the handler must still have seen one press.
    pump_for(1500ms);
    EXPECT_EQ(sent, std::vector<std::string>{"camp:ownBlue"});
    EXPECT_EQ(states, std::vector<ShortcutState>{ShortcutState::Pressed});
    ASSERT_EQ(run({"xdotool", "keyup", "ctrl+shift+F1"}, x.display()), 0);
    // Exactly two states, one Pressed and one Released, show that auto-repeat produced neither
    // extra presses nor releases.
    ASSERT_TRUE(pump_until([&] { return states.size() == 2; }));
    EXPECT_EQ(states.back(), ShortcutState::Released);
    EXPECT_EQ(sent.size(), 1u);  // the release sends nothing

    press("ctrl+shift+F1");  // and the next press counts again
    ASSERT_TRUE(wait_sent(2));
}

TEST_F(GlobalHotkeys, ACombinationHeldByAnotherClientGetsOneErrorAndSendsNothing) {
    // The other client holds the bare combination, or only its NumLock
    // variant: either way the registration is refused as a whole.
    const struct {
        const char* modifiers;
        const char* lock_key;  // pressed before the combination, or empty
    } cases[] = {{"ctrl,shift", ""}, {"ctrl,shift,numlock", "Num_Lock"}};
    // Each case starts its own grabbing child, scoped to the iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        ChildProcess other({TARVO_TEST_GRAB_KEY, "F2", c.modifiers, "hold"}, x.display(), out[1]);
        close(out[1]);
        // The child reports "grabbed" only once its grab exists, so set_hotkeys below meets the
        // conflict.
        ASSERT_EQ(read_line(out[0], 10s), "grabbed");

        // The fixture is shared by both cases, so sends from the first case are dropped.
        sent.clear();
        std::vector<std::string> errors = set_hotkeys(*facility, hotkeys, kDefaults);
        EXPECT_EQ(errors, std::vector<std::string>{
                              "Ctrl+Shift+F2: this key combination is held by another program"});
        // Only the F2 pair is dropped; the other four of the five default pairs stay registered.
        ASSERT_EQ(hotkeys.entries.size(), 4u);
        EXPECT_FALSE(
            facility->is_registered(tarvo::platform::parse_accelerator("Ctrl+Shift+F2").value()));

        // An empty lock_key means the bare case; in the NumLock case, NumLock is turned on so the
        // press matches the other client's NumLock variant.
        if (*c.lock_key) press(c.lock_key);
        press("ctrl+shift+F2");
        if (*c.lock_key) {
            EXPECT_EQ(read_line(out[0], 5s), "press");  // the other client got it
        }
        // The refused registration left none of its partial grabs behind: a
        // third client may take the bare combination.
        if (*c.lock_key) {
            // The other client holds only the NumLock variant, yet the bare combination is free.
            // So the refused registration undid its grab of the bare key.
            EXPECT_EQ(grab_elsewhere("F2", "ctrl,shift"), 0);
        } else {
            // In the bare case, the other client's own grab receives the press.
            EXPECT_EQ(read_line(out[0], 5s), "press");
        }
        press("ctrl+shift+F1");  // the other pairs work
        ASSERT_TRUE(wait_sent(1));
        pump_for(200ms);
        EXPECT_EQ(sent, std::vector<std::string>{"camp:ownBlue"});
        // Turns NumLock off again so the next case starts from the same lock state.
        if (*c.lock_key) press(c.lock_key);
        close(out[0]);
    }
}

TEST_F(GlobalHotkeys, AnEmptyListFreesEveryKey) {
    ASSERT_EQ(set_hotkeys(*facility, hotkeys, kDefaults), std::vector<std::string>{});
    const struct {
        const char* keysym;
        const char* keys;
    } combos[] = {{"F1", "ctrl+shift+F1"},
                  {"F2", "ctrl+shift+F2"},
                  {"0", "ctrl+shift+0"},
                  {"l", "ctrl+shift+l"},
                  {"9", "ctrl+shift+9"}};
    for (const auto& c : combos) {
        // Exit code 3 for both the bare and the NumLock+CapsLock variants shows our registration
        // also covers the lock variants.
        EXPECT_EQ(grab_elsewhere(c.keysym, "ctrl,shift"), 3) << c.keysym << " should be ours";
        EXPECT_EQ(grab_elsewhere(c.keysym, "ctrl,shift,numlock,capslock"), 3) << c.keysym;
    }

    // An empty list is accepted without errors and clears every entry.
    EXPECT_EQ(set_hotkeys(*facility, hotkeys, {}), std::vector<std::string>{});
    EXPECT_TRUE(hotkeys.entries.empty());
    for (const auto& c : combos) {
        EXPECT_EQ(grab_elsewhere(c.keysym, "ctrl,shift"), 0) << c.keysym << " still held";
        EXPECT_EQ(grab_elsewhere(c.keysym, "ctrl,shift,numlock"), 0) << c.keysym;
        press(c.keys);
    }
    // Gives any stray send from the five presses time to arrive before checking that none came.
    pump_for(300ms);
    EXPECT_TRUE(sent.empty());
}

TEST_F(GlobalHotkeys, ANewListReplacesTheOldOne) {
    ASSERT_EQ(set_hotkeys(*facility, hotkeys, kDefaults), std::vector<std::string>{});
    ASSERT_EQ(set_hotkeys(*facility, hotkeys, {{"Alt+F5", "camp:ownBlue"}}),
              std::vector<std::string>{});
    press("ctrl+shift+F1");
    pump_for(300ms);
    EXPECT_TRUE(sent.empty());
    // The old Ctrl+Shift+F1 grab was released, not only ignored.
    EXPECT_EQ(grab_elsewhere("F1", "ctrl,shift"), 0);
    press("alt+F5");
    ASSERT_TRUE(wait_sent(1));
    EXPECT_EQ(sent.back(), "camp:ownBlue");
}

// The second pair repeats the text exactly. The third names the same combination in another
// spelling: Control, reversed order, lower-case f1.
TEST_F(GlobalHotkeys, TheSameCombinationTwiceKeepsTheFirstPair) {
    std::vector<std::string> errors = set_hotkeys(
        *facility, hotkeys,
        {{"Ctrl+Shift+F1", "first"}, {"Ctrl+Shift+F1", "second"}, {"Shift+Control+f1", "third"}});
    // Each error quotes the accelerator as given, not in a normalised form.
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "Ctrl+Shift+F1: this key combination is already registered by this program",
                  "Shift+Control+f1: this key combination is already registered by this program"}));
    // The first pair is kept; the later duplicates add no entry.
    ASSERT_EQ(hotkeys.entries.size(), 1u);
    press("ctrl+shift+F1");
    ASSERT_TRUE(wait_sent(1));
    pump_for(200ms);
    EXPECT_EQ(sent, std::vector<std::string>{"first"});
}

// Action ids are not checked against known ids; only the accelerator can fail.
TEST_F(GlobalHotkeys, AnUnparsableAcceleratorAmongValidOnesFailsAlone) {
    std::vector<std::string> errors = set_hotkeys(
        *facility, hotkeys,
        {{"Ctrl+Shift+F1", "camp:ownBlue"}, {"Ctrl+Banana", "x"}, {"Ctrl+Shift+9", "unknown:id"}});
    EXPECT_EQ(errors, std::vector<std::string>{"Ctrl+Banana: unknown key \"Banana\""});
    // With the Banana pair skipped, entries[1] is the third pair in the list.
    ASSERT_EQ(hotkeys.entries.size(), 2u);
    EXPECT_EQ(hotkeys.entries[1].action, "unknown:id");
    press("ctrl+shift+9");  // an id no page knows is sent like any other
    ASSERT_TRUE(wait_sent(1));
    EXPECT_EQ(sent.back(), "unknown:id");
}

}  // namespace
