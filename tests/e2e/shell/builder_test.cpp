// The application builder and handle on a real display, without the host:
// states by type, plugins in order, the windows before the setup hook, exit
// requests from any thread, start-up failures, and states that go finding
// none through the app.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/context/build_context.hpp"
#include "gui/gui.hpp"
#include "shell/shell.hpp"

namespace tarvo::shell {
namespace {

using namespace std::chrono_literals;

class ShellBuilder : public ::testing::Test {
  protected:
    virtual bool window_manager() const { return false; }
    void SetUp() override {
        display_ = std::make_unique<testing::gui::Display>(window_manager());
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        setenv("XDG_CACHE_HOME", home_.path().c_str(), 1);
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(platform::init_toolkit(argc, argv).ok());
    }
    AppContext context() {
        auto c = app::build_context(app::embedded_assets());
        if (!c) throw std::runtime_error(c.error());
        return std::move(c.value());
    }
    std::unique_ptr<testing::gui::Display> display_;
    testing::gui::TempDir home_;
};

class ShellBuilderWithWindowManager : public ShellBuilder {
  protected:
    bool window_manager() const override { return true; }
};

struct Recorder : Plugin {
    Recorder(std::string name, std::vector<std::string>& log, bool fails = false)
        : name_(std::move(name)), log_(log), fails_(fails) {}
    std::string name() const override { return name_; }
    Result<void> setup(App&) override {
        log_.push_back(name_);
        if (fails_) return fail("cannot start");
        return {};
    }
    std::string name_;
    std::vector<std::string>& log_;
    bool fails_;
};

struct Counter {
    int value = 0;
};

TEST_F(ShellBuilder, StatesByTypePluginsInOrderAndExitFromAnyThread) {
    std::vector<std::string> order;
    Builder builder;
    EXPECT_TRUE(builder.manage(Counter{4}));
    EXPECT_FALSE(builder.manage(Counter{5})) << "a second state of one type is refused";
    EXPECT_TRUE(builder.manage(std::string("text")));
    builder.plugin(std::make_unique<Recorder>("first", order))
        .plugin(std::make_unique<Recorder>("second", order));
    bool windows_in_setup = false;
    builder.setup([&](App& app) -> Result<void> {
        windows_in_setup = app.window("main") && app.window("overlay") && !app.window("nothing");
        // The exit request comes from another thread while the loop runs.
        std::thread([&app] {
            std::this_thread::sleep_for(200ms);
            app.request_exit(7);
        }).detach();
        return {};
    });
    auto app = builder.build(context());
    ASSERT_TRUE(app.ok()) << app.error();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    ASSERT_NE(app.value()->state<Counter>(), nullptr);
    EXPECT_EQ(app.value()->state<Counter>()->value, 4);
    EXPECT_EQ(*app.value()->state<std::string>(), "text");
    EXPECT_EQ(app.value()->state<double>(), nullptr);
    EXPECT_EQ(app.value()->run(), 7);
    EXPECT_TRUE(windows_in_setup);
}

// A state whose teardown runs a callback into the app (a tray icon that
// reports it is gone, a window's last event) finds no state, rather than
// the states half torn down.
struct LooksUpStatesAsItGoes {
    App** app = nullptr;
    std::vector<bool>* found = nullptr;
    ~LooksUpStatesAsItGoes() {
        if (app && *app)
            found->push_back((*app)->state<Counter>() != nullptr ||
                             (*app)->state<LooksUpStatesAsItGoes>() != nullptr);
    }
};

TEST_F(ShellBuilder, StatesThatGoFindNoStateThroughTheApp) {
    App* handle = nullptr;
    std::vector<bool> found;
    Builder builder;
    builder.manage(Counter{1});
    builder.manage(std::make_shared<LooksUpStatesAsItGoes>(LooksUpStatesAsItGoes{&handle, &found}));
    builder.manage(std::string("after"));
    auto app = builder.build(context());
    ASSERT_TRUE(app.ok()) << app.error();
    handle = app.value().get();
    ASSERT_NE(handle->state<LooksUpStatesAsItGoes>(), nullptr);
    app.value().reset();
    EXPECT_EQ(found, std::vector<bool>{false});
}

TEST_F(ShellBuilder, FailingPluginStopsTheBuildBeforeLaterOnes) {
    std::vector<std::string> order;
    Builder builder;
    builder.plugin(std::make_unique<Recorder>("single-instance", order, true))
        .plugin(std::make_unique<Recorder>("autostart", order));
    auto app = builder.build(context());
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), "single-instance: cannot start");
    EXPECT_EQ(order, std::vector<std::string>{"single-instance"});
}

TEST_F(ShellBuilder, SetupErrorEndsTheProcessWith101) {
    EXPECT_EXIT(
        {
            Builder builder;
            builder.setup([](App&) -> Result<void> { return fail("no tray"); });
            auto app = builder.build(context());
            if (!app) std::exit(3);
            app.value()->run();
            std::exit(0);
        },
        ::testing::ExitedWithCode(101), "failed to set up the application: no tray");
}

// A close request reaches the one window-event listener, which may keep the
// window; a window it lets go is destroyed, and the handle no longer finds it.
TEST_F(ShellBuilderWithWindowManager, CloseRequestsGoToTheListenerWhichMayKeepTheWindow) {
    std::vector<std::string> events;
    Builder builder;
    builder.on_window_event([&](App&, Window& w, WindowEvent& e) {
        if (e.kind == WindowEventKind::close_requested) {
            events.push_back("close:" + w.label());
            if (w.label() == "main") *e.prevent_close = true;
        } else if (e.kind == WindowEventKind::destroyed) {
            events.push_back("destroyed:" + w.label());
        }
    });
    bool main_kept = false, overlay_gone = false;
    std::atomic<bool> overlay_left = false;
    std::string display = display_->name();
    builder.setup([&](App& app) -> Result<void> {
        app.window("main")->show();
        app.window("overlay")->show();
        std::thread([&app, &main_kept, &overlay_gone, &overlay_left, display] {
            const char* const titles[] = {"Tarvo", "Tarvo \xC2\xB7 overlay"};
            // The manager closes only the windows it has taken in.
            testing::gui::wait_until(
                [&] {
                    for (const char* title : titles) {
                        auto found = testing::gui::find_windows(display, title);
                        if (found.empty() || !found.front().mapped) return false;
                    }
                    return true;
                },
                20s);
            for (const char* title : titles) {
                testing::gui::Child wm({"wmctrl", "-c", title}, {{"DISPLAY", display}});
                wm.wait_exit(10s);
            }
            // The close is done once the overlay's handle is gone (or the
            // wait gives up, and the checks below say what is left).
            testing::gui::wait_until(
                [&] {
                    app.run_on_main([&app, &overlay_left] {
                        if (app.window("overlay") == nullptr) overlay_left = true;
                    });
                    return overlay_left.load();
                },
                20s);
            app.run_on_main([&app, &main_kept, &overlay_gone] {
                main_kept = app.window("main") && app.window("main")->is_visible();
                overlay_gone = app.window("overlay") == nullptr && app.windows().size() == 1;
                // Operations on the gone window answer, and nothing crashes.
                app.emit("settings", nullptr);
                app.emit_to("overlay", "settings", nullptr);
                app.request_exit(0);
            });
        }).detach();
        return {};
    });
    auto app = builder.build(context());
    ASSERT_TRUE(app.ok()) << app.error();
    EXPECT_EQ(app.value()->run(), 0);
    EXPECT_TRUE(main_kept);
    EXPECT_TRUE(overlay_gone);
    EXPECT_EQ(events,
              (std::vector<std::string>{"close:main", "close:overlay", "destroyed:overlay"}));
}

}  // namespace
}  // namespace tarvo::shell
