// Global hotkeys in the real program: keys pressed with xdotool reach both
// pages as `hotkey` with the action id, with NumLock on too and once per
// hold; a combination another X client holds gives one error text and no
// event; an empty list frees every key; a list of the wrong shape changes
// nothing.
#include <gtest/gtest.h>

#include <thread>

#include "plugin_calls.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (const auto& [accelerator, action] : list)
        out.push_back(json::array({accelerator, action}));
    return out;
}

// Collects every `hotkey` payload of a page in window.__hotkeys.
void listen_for_hotkeys(WebDriver& page) {
    json r = page.await(
        "(window.__hotkeys = [], __SHELL__.event.listen('hotkey', "
        "(e) => window.__hotkeys.push(e.payload)).then(() => true))");
    ASSERT_EQ(r, ok(true)) << r.dump();
}

json received(WebDriver& page) { return page.execute("return window.__hotkeys;"); }

class PluginHotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = std::make_unique<Program>();
        // The main page registers its own shortcuts at start, in the same
        // step that draws its hotkey rows; once the rows are there, every
        // call of the test reaches the host after the page's.
        ASSERT_TRUE(wait_until(
            [&] {
                return program_->main_page().execute(
                           "return document.querySelectorAll('#hotkeys > *').length;") == json(5);
            },
            20s));
        listen_for_hotkeys(program_->main_page());
        listen_for_hotkeys(program_->overlay_page());
    }

    json set_hotkeys(const json& list) {
        json r = invoke(program_->main_page(), "set_hotkeys", {{"list", list}});
        EXPECT_TRUE(r.contains("ok")) << r.dump();
        return r.value("ok", json());
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(run_on(program_->display(), args), 0);
    }

    // Waits until both pages hold `count` payloads, then a little longer so
    // that extra ones would show; answers what each page got.
    std::pair<json, json> both_pages(std::size_t count) {
        wait_until(
            [&] {
                return received(program_->main_page()).size() >= count &&
                       received(program_->overlay_page()).size() >= count;
            },
            10s);
        std::this_thread::sleep_for(700ms);
        return {received(program_->main_page()), received(program_->overlay_page())};
    }

    // The helper's verdict on grabbing a combination for itself: 0 when it
    // got the grab, 3 when someone holds it.
    int try_grab(const std::string& keysym, const std::string& modifiers) {
        return run_on(program_->display(), {TARVO_TEST_GRAB_KEY, keysym, modifiers});
    }

    std::unique_ptr<Program> program_;
};

TEST_F(PluginHotkeys, PressesReachBothPagesAlsoWithNumLockAndOncePerHold) {
    json failures = set_hotkeys(pairs({{"Ctrl+Shift+F1", "camp:ownBlue"},
                                       {"Ctrl+Shift+F2", "camp:ownRed"},
                                       {"Alt+Minus", "loading"},
                                       {"Ctrl+Foo", "nothing"},
                                       {"Ctrl+Shift+F1", "second"}}));
    ASSERT_EQ(failures.size(), 2u) << failures.dump();
    EXPECT_EQ(failures[0].get<std::string>().rfind("Ctrl+Foo: ", 0), 0u) << failures.dump();
    EXPECT_GT(failures[0].get<std::string>().size(), std::string("Ctrl+Foo: ").size());
    EXPECT_EQ(failures[1].get<std::string>().rfind("Ctrl+Shift+F1: ", 0), 0u) << failures.dump();

    xdotool({"key", "ctrl+shift+F1"});
    xdotool({"key", "alt+minus"});
    // With NumLock on the same combinations still count.
    xdotool({"key", "Num_Lock"});
    xdotool({"key", "ctrl+shift+F2"});
    xdotool({"key", "Num_Lock"});
    // A combination held down for a while is one press; a release sends
    // nothing.
    xdotool({"keydown", "ctrl+shift+F1"});
    std::this_thread::sleep_for(1500ms);
    xdotool({"keyup", "ctrl+shift+F1"});

    const json expected = {"camp:ownBlue", "loading", "camp:ownRed", "camp:ownBlue"};
    auto [main, overlay] = both_pages(expected.size());
    EXPECT_EQ(main, expected);
    EXPECT_EQ(overlay, expected);
}

TEST_F(PluginHotkeys, ACombinationAnotherClientHoldsGivesOneErrorAndNoEvent) {
    const std::string log = program_->home() + "/grab.log";
    Child holder({TARVO_TEST_GRAB_KEY, "F3", "ctrl,shift", "hold"},
                 {{"DISPLAY", program_->display()}}, log);
    ASSERT_TRUE(
        wait_until([&] { return read_text(log).find("grabbed") != std::string::npos; }, 10s))
        << read_text(log);

    json failures =
        set_hotkeys(pairs({{"Ctrl+Shift+F3", "camp:ownBlue"}, {"Ctrl+Shift+F4", "camp:ownRed"}}));
    ASSERT_EQ(failures.size(), 1u) << failures.dump();
    EXPECT_EQ(failures[0].get<std::string>().rfind("Ctrl+Shift+F3: ", 0), 0u) << failures.dump();

    xdotool({"key", "ctrl+shift+F3"});
    xdotool({"key", "ctrl+shift+F4"});
    auto [main, overlay] = both_pages(1);
    EXPECT_EQ(main, json({"camp:ownRed"}));
    EXPECT_EQ(overlay, json({"camp:ownRed"}));
    // The press went to the client that holds the combination.
    EXPECT_TRUE(wait_until([&] { return read_text(log).find("press") != std::string::npos; }, 5s));
}

TEST_F(PluginHotkeys, AnEmptyListFreesEveryKey) {
    ASSERT_EQ(set_hotkeys(pairs({{"Ctrl+Shift+F5", "camp:ownBlue"}, {"Alt+Q", "loading"}})),
              json::array());
    // Held with every lock-modifier combination.
    for (const char* mods :
         {"ctrl,shift", "ctrl,shift,numlock", "ctrl,shift,capslock", "ctrl,shift,numlock,capslock"})
        EXPECT_EQ(try_grab("F5", mods), 3) << mods;
    EXPECT_EQ(try_grab("q", "alt"), 3);

    ASSERT_EQ(set_hotkeys(json::array()), json::array());
    for (const char* mods :
         {"ctrl,shift", "ctrl,shift,numlock", "ctrl,shift,capslock", "ctrl,shift,numlock,capslock"})
        EXPECT_EQ(try_grab("F5", mods), 0) << mods;
    EXPECT_EQ(try_grab("q", "alt"), 0);

    xdotool({"key", "ctrl+shift+F5"});
    xdotool({"key", "alt+q"});
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(received(program_->main_page()), json::array());
    EXPECT_EQ(received(program_->overlay_page()), json::array());
}

TEST_F(PluginHotkeys, AListOfTheWrongShapeIsRefusedAndTheShortcutsInForceStay) {
    ASSERT_EQ(set_hotkeys(pairs({{"Ctrl+Shift+F6", "camp:ownBlue"}})), json::array());
    const json bad_lists[] = {
        "Ctrl+Shift+F7",
        json::array({json::array({"Ctrl+Shift+F7", "camp:ownRed"}), json::array({"Ctrl+F8"})}),
        json::array({json::array({"Ctrl+Shift+F7", 7})}),
    };
    for (const json& list : bad_lists) {
        json r = invoke(program_->main_page(), "set_hotkeys", {{"list", list}});
        EXPECT_TRUE(r.contains("rejected")) << list.dump() << " -> " << r.dump();
    }
    // Nothing of the refused lists was registered, and the earlier shortcut
    // still holds its key and still reaches both pages.
    EXPECT_EQ(try_grab("F7", "ctrl,shift"), 0);
    EXPECT_EQ(try_grab("F6", "ctrl,shift"), 3);
    xdotool({"key", "ctrl+shift+F6"});
    auto [main, overlay] = both_pages(1);
    EXPECT_EQ(main, json({"camp:ownBlue"}));
    EXPECT_EQ(overlay, json({"camp:ownBlue"}));
}

}  // namespace
}  // namespace tarvo::testing::gui
