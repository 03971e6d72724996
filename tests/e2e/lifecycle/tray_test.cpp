// The real program's tray icon through a fake StatusNotifierWatcher on a
// private session bus: what it shows, what its clicks and entries do, the
// quit entry's exit, the hand-over from the classic icon to a watcher that
// appears later, and the main window's close with and without a tray host.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "gui/desktop.hpp"
#include "testkit.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

const std::vector<std::string> labels = {"Abrir Tarvo", "Mostrar u ocultar el overlay",
                                         "Buscar actualizaciones", "Salir"};

class LifecycleTray : public ::testing::Test {
  protected:
    explicit LifecycleTray(DesktopOptions options = {.session_bus = true}) : desktop_(options) {}

    // `flags`: the watcher's own (--reject, --hold).
    std::unique_ptr<testkit::Child> start_watcher(const std::vector<std::string>& flags = {}) {
        std::vector<std::string> argv{"/usr/bin/python3", TARVO_FAKE_SNI_WATCHER};
        argv.insert(argv.end(), flags.begin(), flags.end());
        auto watcher = std::make_unique<testkit::Child>(argv, desktop_.environment());
        EXPECT_FALSE(next_event(*watcher, "ready").is_null());
        return watcher;
    }

    // The next event of that kind; null when none comes in time.
    static json next_event(testkit::Child& watcher, const std::string& event,
                           std::chrono::milliseconds limit = 15s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = watcher.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line) break;
            json j = json::parse(*line);
            if (j["event"] == event) return j;
            if (j["event"] == "error") ADD_FAILURE() << *line;
        }
        return nullptr;
    }

    static json command(testkit::Child& watcher, const std::string& line,
                        const std::string& event) {
        watcher.write_line(line);
        return next_event(watcher, event);
    }

    // Both pages note every `hotkey` payload they receive.
    void record_hotkeys() {
        // One driver serves both pages: switch to each in turn.
        for (bool main : {true, false}) {
            gui::WebDriver& page = main ? desktop_.main_page() : desktop_.overlay_page();
            ASSERT_EQ(desktop_.await_in(page,
                                        "(window.__hotkeys = [], __SHELL__.event.listen('hotkey',"
                                        " (e) => window.__hotkeys.push(e.payload))).then(() => 1)"),
                      (json{{"ok", 1}}));
        }
    }

    // Every page's payloads so far, by window.
    json hotkeys_seen() {
        json main = desktop_.main_page().execute("return window.__hotkeys;");
        json overlay = desktop_.overlay_page().execute("return window.__hotkeys;");
        return {{"main", main}, {"overlay", overlay}};
    }

    void expect_both_pages_got(const json& payloads) {
        json expected = {{"main", payloads}, {"overlay", payloads}};
        bool got = gui::wait_until([&] { return hotkeys_seen() == expected; }, 10s);
        EXPECT_TRUE(got) << hotkeys_seen().dump();
    }

    int menu_id(testkit::Child& watcher, const std::string& label) {
        json items = command(watcher, "layout", "layout")["items"];
        for (const json& item : items)
            if (item.value("label", "") == label) return item["id"].get<int>();
        ADD_FAILURE() << "no entry " << label << " in " << items.dump();
        return -1;
    }

    Desktop desktop_;
};

TEST_F(LifecycleTray, ShowsItselfAndItsMenu) {
    auto watcher = start_watcher();
    desktop_.start({"--minimized"});
    ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();

    json props = command(*watcher, "props", "props")["value"];
    EXPECT_EQ(props["Id"], "main");
    EXPECT_EQ(props["ToolTip"], json::parse(R"(["", [], "Tarvo", ""])"));
    EXPECT_EQ(props["ItemIsMenu"], false);
    // The default window icon's pixels, at its size.
    ASSERT_EQ(props["IconPixmap"].size(), 1u);
    const json& pixmap = props["IconPixmap"][0];
    EXPECT_EQ(pixmap[0], 32);
    EXPECT_EQ(pixmap[1], 32);
    EXPECT_EQ(pixmap[2].size(), 32u * 32u * 4u);

    json items = command(*watcher, "layout", "layout")["items"];
    ASSERT_EQ(items.size(), labels.size()) << items.dump();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(items[i]["label"], labels[i]);
        EXPECT_NE(items[i].value("enabled", true), false);
    }

    // A later launch builds no tray of its own.
    auto second = desktop_.launch();
    EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0));
    EXPECT_TRUE(next_event(*watcher, "registered", 3s).is_null());
}

TEST_F(LifecycleTray, ClicksAndEntriesDoTheirPart) {
    auto watcher = start_watcher();
    desktop_.start({"--minimized"});
    ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();
    record_hotkeys();

    // The host's secondary (middle) click does nothing; its primary click
    // (Activate) shows main.
    ASSERT_FALSE(command(*watcher, "secondary", "done").is_null());
    EXPECT_FALSE(desktop_.main_on_screen());
    ASSERT_FALSE(command(*watcher, "activate", "done").is_null());
    EXPECT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();

    // The overlay and update entries reach both pages; the main page shows
    // the overlay window (the host itself leaves it alone).
    for (const char* label : {"Mostrar u ocultar el overlay", "Buscar actualizaciones"}) {
        int id = menu_id(*watcher, label);
        ASSERT_FALSE(command(*watcher, "click " + std::to_string(id), "done").is_null());
    }
    expect_both_pages_got(json{"tray:overlay", "tray:update"});
    EXPECT_TRUE(gui::wait_until(
        [&] {
            auto overlay = desktop_.window(gui::kOverlayTitle);
            return overlay && overlay->mapped;
        },
        10s));

    // "Abrir Tarvo" brings main back from the tray without an event.
    EXPECT_EQ(desktop_.await_in(desktop_.main_page(), "__SHELL__.window.getCurrentWindow().hide()"),
              (json{{"ok", nullptr}}));
    ASSERT_TRUE(desktop_.wait_main_on_screen(false));
    int open = menu_id(*watcher, "Abrir Tarvo");
    ASSERT_FALSE(command(*watcher, "click " + std::to_string(open), "done").is_null());
    EXPECT_TRUE(desktop_.wait_main_on_screen(true));
    expect_both_pages_got(json{"tray:overlay", "tray:update"});
    EXPECT_TRUE(desktop_.program().running());
}

// The process ids of the program's web processes.
std::vector<pid_t> web_processes(pid_t program) {
    std::vector<pid_t> out;
    std::ifstream children("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) +
                           "/children");
    pid_t pid;
    while (children >> pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
    }
    return out;
}

// "Salir" ends the program with 0 even when neither page can act: the web
// process (both pages share one) is stopped before the click. (The delay itself is tested with
// an injected clock below the program.)
TEST_F(LifecycleTray, QuitEndsTheProgramWhateverThePagesDo) {
    auto watcher = start_watcher();
    desktop_.start();
    ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();
    int quit = menu_id(*watcher, "Salir");

    auto stuck = web_processes(desktop_.program().pid());
    ASSERT_FALSE(stuck.empty());
    for (pid_t pid : stuck) kill(pid, SIGSTOP);
    watcher->write_line("click " + std::to_string(quit));
    EXPECT_EQ(desktop_.program().wait_exit(20s), std::optional<int>(0)) << desktop_.log();
    for (pid_t pid : stuck) kill(pid, SIGCONT);
}

// The pages hear "Salir" first: the main page ends the program itself,
// well before the host's 5-second fallback would.
TEST_F(LifecycleTray, QuitReachesThePagesAndTheMainPageEndsTheProgram) {
    auto watcher = start_watcher();
    desktop_.start();
    ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();
    int quit = menu_id(*watcher, "Salir");
    ASSERT_FALSE(command(*watcher, "click " + std::to_string(quit), "done").is_null());
    EXPECT_EQ(desktop_.program().wait_exit(4s), std::optional<int>(0)) << desktop_.log();
}

// Without a watcher the classic icon stands in; a watcher that appears
// later gets the same item, and the classic icon goes.
TEST_F(LifecycleTray, AWatcherThatAppearsLaterTakesOver) {
    desktop_.start({"--minimized"});
    auto classic = [&] { return classic_tray_icon(desktop_.display(), gui::kMainTitle); };
    ASSERT_TRUE(gui::wait_until(classic, 10s));

    auto watcher = start_watcher();
    ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();
    EXPECT_TRUE(gui::wait_until([&] { return !classic(); }, 10s));
    EXPECT_EQ(command(*watcher, "props", "props")["value"]["Id"], "main");
    ASSERT_FALSE(command(*watcher, "activate", "done").is_null());
    EXPECT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
}

}  // namespace
}  // namespace tarvo::testing::gui

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

constexpr const char* started_hidden = "__SHELL__.core.invoke('started_hidden')";
const std::string no_tray_text =
    "Este escritorio no tiene bandeja del sistema: al cerrar la ventana, Tarvo se minimiza. Para "
    "salir, usa \u00abSalir\u00bb en Ajustes.";

// Close requests come from the window manager (openbox here).
class LifecycleClose : public LifecycleTray {
  protected:
    LifecycleClose() : LifecycleTray({.window_manager = true, .session_bus = true}) {}

    void close(const char* title) {
        run_command({"/usr/bin/wmctrl", "-c", title}, desktop_.environment());
    }

    // The main window minimised: the window manager still lists it, so a
    // task bar or the task switcher brings it back.
    bool main_minimised() {
        auto main = desktop_.window(gui::kMainTitle);
        if (!main) return false;
        for (const auto& s : main->net_wm_state)
            if (s == "_NET_WM_STATE_HIDDEN") return true;
        return false;
    }

    // How often the page's log says that the desktop has no tray, and
    // whether its own «Salir» shows.
    json no_tray_notes() {
        return desktop_.main_page().execute(
            "const log = [...document.querySelectorAll('#log li')].map((li) => li.textContent);"
            "return { logged: log.filter((line) => line.endsWith(' · ' + arguments[0])).length,"
            " quit: !document.getElementById('quit').hidden };",
            json::array({no_tray_text}));
    }
};

// With a tray host: main goes to the tray.
TEST_F(LifecycleClose, MainHidesToTheTray) {
    auto watcher = start_watcher();
    desktop_.start();
    ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();
    ASSERT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
    // The tray host's answer reaches the page too.
    ASSERT_TRUE(wait_until(
        [&] {
            return desktop_.await_in(desktop_.main_page(),
                                     "__SHELL__.core.invoke('desktop_state')")["ok"]["tray"] ==
                   true;
        },
        10s));

    close(gui::kMainTitle);
    EXPECT_TRUE(desktop_.wait_main_on_screen(false));
    EXPECT_FALSE(main_minimised());
    EXPECT_TRUE(desktop_.window(gui::kMainTitle).has_value());
    EXPECT_EQ(desktop_.await_in(desktop_.main_page(), started_hidden), (json{{"ok", true}}));
    EXPECT_EQ(no_tray_notes(), (json{{"logged", 0}, {"quit", false}}));
    EXPECT_TRUE(desktop_.program().running());

    // Back on screen, then minimised: still "visible" for started_hidden.
    EXPECT_EQ(desktop_.await_in(desktop_.main_page(), "__SHELL__.window.getCurrentWindow().show()"),
              (json{{"ok", nullptr}}));
    ASSERT_TRUE(desktop_.wait_main_on_screen(true));
    unsigned long id = desktop_.window(gui::kMainTitle)->id;
    run_command({"/usr/bin/xdotool", "windowminimize", std::to_string(id)}, desktop_.environment());
    ASSERT_TRUE(wait_until(
        [&] {
            return desktop_.await_in(desktop_.main_page(),
                                     "__SHELL__.window.getCurrentWindow().isMinimized()") ==
                   json{{"ok", true}};
        },
        10s));
    EXPECT_EQ(desktop_.await_in(desktop_.main_page(), started_hidden), (json{{"ok", false}}));

    EXPECT_TRUE(desktop_.program().running());
}

// A close before the tray has answered (the watcher holds the item's
// registration): nothing is known to show the icon that would bring main
// back, so main is minimised, not hidden.
TEST_F(LifecycleClose, BeforeTheTrayHasAnsweredACloseMinimisesMain) {
    auto watcher = start_watcher({"--hold"});
    desktop_.start();
    ASSERT_FALSE(next_event(*watcher, "held").is_null()) << desktop_.log();
    ASSERT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
    auto tray = [&] {
        return desktop_.await_in(desktop_.main_page(),
                                 "__SHELL__.core.invoke('desktop_state')")["ok"]["tray"];
    };
    ASSERT_EQ(tray(), nullptr);

    close(gui::kMainTitle);
    EXPECT_TRUE(wait_until([&] { return main_minimised(); }, 10s)) << desktop_.log();
    EXPECT_TRUE(desktop_.window(gui::kMainTitle).has_value());
    // Still unknown: the close was the one before any answer.
    EXPECT_EQ(tray(), nullptr);
}

// No watcher on the bus and no notification area on the display, so
// nothing shows the icon: a close minimises main, the log says once that
// the desktop has no tray, and the page's own «Salir» ends the program. A
// host that comes later brings the close to the tray back.
TEST_F(LifecycleClose, WithoutATrayMainIsMinimisedAndSalirQuits) {
    desktop_.start();
    ASSERT_TRUE(desktop_.wait_main_on_screen(true)) << desktop_.log();
    ASSERT_TRUE(wait_until([&] { return no_tray_notes()["logged"] == 1; }, 15s)) << desktop_.log();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        close(gui::kMainTitle);
        ASSERT_TRUE(wait_until([&] { return main_minimised(); }, 10s)) << desktop_.log();
        EXPECT_EQ(desktop_.await_in(desktop_.main_page(), started_hidden), (json{{"ok", false}}));
        // Back as a task bar brings it.
        run_command({"/usr/bin/xdotool", "windowactivate",
                     std::to_string(desktop_.window(gui::kMainTitle)->id)},
                    desktop_.environment());
        ASSERT_TRUE(desktop_.wait_main_on_screen(true));
    }
    EXPECT_EQ(no_tray_notes(), (json{{"logged", 1}, {"quit", true}}));

    {
        auto watcher = start_watcher();
        ASSERT_FALSE(next_event(*watcher, "registered").is_null()) << desktop_.log();
        ASSERT_TRUE(wait_until([&] { return no_tray_notes()["quit"] == false; }, 10s));
        close(gui::kMainTitle);
        EXPECT_TRUE(desktop_.wait_main_on_screen(false));
        EXPECT_FALSE(main_minimised());
        ASSERT_FALSE(command(*watcher, "activate", "done").is_null());
        ASSERT_TRUE(desktop_.wait_main_on_screen(true));
    }
    // The watcher has gone: no host shows the icon again.
    ASSERT_TRUE(wait_until([&] { return no_tray_notes()["quit"] == true; }, 15s));
    EXPECT_EQ(no_tray_notes()["logged"], 1);
    // Clicked after the script's answer, which the ending program could not
    // give any more.
    desktop_.main_page().execute(
        "setTimeout(() => document.getElementById('quit').click(), 100); return 1;");
    EXPECT_EQ(desktop_.program().wait_exit(10s), std::optional<int>(0)) << desktop_.log();
}

}  // namespace
}  // namespace tarvo::testing::gui
