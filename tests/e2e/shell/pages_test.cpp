// What the two pages share and keep: web storage, events between windows,
// timers while hidden, and a page that comes back after its web process
// dies.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each check here goes through the running program's own windows. The main page writes and the
// overlay reads, then the overlay writes and the main page reads; one origin's localStorage is
// seen from both windows.
TEST(ShellPages, BothPagesShareWebStorage) {
    Program program;
    program.main_page().execute(
        "localStorage.setItem('shared-probe', JSON.stringify({ base: 'http://127.0.0.1:9' }));");
    WebDriver& overlay = program.overlay_page();
    // Storage events cross between web processes, not instantly.
    EXPECT_TRUE(wait_until(
        [&] {
            // Until the write arrives, getItem answers null, which comes back as json(nullptr), so
            // the wait polls for anything else.
            return overlay.execute("return localStorage.getItem('shared-probe');") != json(nullptr);
        },
        5s));
    EXPECT_EQ(overlay.execute("return JSON.parse(localStorage.getItem('shared-probe')).base;"),
              json("http://127.0.0.1:9"));
    // The overlay writes, the main page reads after a reload.
    program.overlay_page().execute(
        "localStorage.setItem('minimap:1280x1024', '[0.8,0.7,0.2,0.3]');");
    WebDriver& main = program.main_page();
    // The reload returns before the new document is ready. The wait below asks for both the bridge
    // object and a complete document before reading storage.
    main.navigate_refresh();
    ASSERT_TRUE(wait_until(
        [&] {
            return main.execute(
                       "return !!window.__SHELL__ && document.readyState === 'complete';") ==
                   json(true);
        },
        10s));
    // The main page never wrote this key, so finding it after the reload shows the overlay's write
    // went to the shared store.
    EXPECT_EQ(main.execute("return localStorage.getItem('minimap:1280x1024');"),
              json("[0.8,0.7,0.2,0.3]"));
}

TEST(ShellPages, EventsReachTheirTargetsAsData) {
    Program program;
    for (bool overlay : {false, true}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        // A listener goes into both pages, so the emitTo check further down can show the main page
        // got nothing. `await` wraps the resolved value as {"ok": value}.
        json r = page.await(
            "__SHELL__.event.listen('settings', (e) => (window.__got = window.__got || "
            "[]).push(e)).then(() => true)");
        ASSERT_EQ(r, json({{"ok", true}})) << r.dump();
    }
    // A payload that would break any script it were spliced into.
    json payload = {
        {"text", "</script>'\"\\u2028\u2028`${x}`"}, {"n", 1.5}, {"list", {1, nullptr, true}}};
    WebDriver& main = program.main_page();
    // The payload goes in as a script argument, not as source text, so its quotes, escapes and
    // line separators must come out equal in the overlay.
    ASSERT_EQ(main.await("__SHELL__.event.emitTo('overlay', 'settings', args[0])",
                         json::array({payload})),
              json({{"ok", nullptr}}));
    WebDriver& overlay = program.overlay_page();
    ASSERT_TRUE(wait_until(
        [&] { return overlay.execute("return (window.__got || []).length;") == json(1); }, 5s));
    json got = overlay.execute("return window.__got[0];");
    EXPECT_EQ(got["event"], "settings");
    EXPECT_EQ(got["payload"], payload);
    EXPECT_EQ(program.main_page().execute("return (window.__got || []).length;"), json(0))
        << "emitTo is for one window";

    // A broadcast from the overlay must reach both pages, the sender included.
    ASSERT_EQ(program.overlay_page().await("__SHELL__.event.emit('settings', 7)"),
              json({{"ok", nullptr}}));
    for (bool on_overlay : {false, true}) {
        WebDriver& page = on_overlay ? program.overlay_page() : program.main_page();
        ASSERT_TRUE(wait_until(
            [&] {
                // The overlay already holds the emitTo entry, so this looks for the payload 7
                // rather than counting entries.
                return page.execute("return (window.__got || []).some((e) => e.payload === 7);") ==
                       json(true);
            },
            5s))
            << (on_overlay ? "overlay" : "main");
    }
    // Unlistening stops delivery.
    WebDriver& m = program.main_page();
    // `listen` resolves to the unlisten function, which is kept on window for the call below.
    m.await(
        "__SHELL__.event.listen('loading', () => window.__loading = (window.__loading || 0) + "
        "1).then((u) => { window.__unlisten = u; })");
    m.await("__SHELL__.event.emit('loading', null)");
    ASSERT_TRUE(wait_until([&] { return m.execute("return window.__loading;") == json(1); }, 5s));
    m.execute("window.__unlisten();");
    m.await("__SHELL__.event.emit('loading', null)");
    // A delivery that never comes cannot be waited for, so a fixed pause stands in before the
    // count is checked again.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m.execute("return window.__loading;"), json(1));
}

TEST(ShellPages, HiddenPageKeepsItsTimerRate) {
    Program program;
    WebDriver& overlay = program.overlay_page();
    // The overlay starts hidden; if it were visible, the timer counts would prove nothing.
    ASSERT_EQ(overlay.execute("return document.visibilityState;"), json("hidden"));
    // Over six seconds, a one-second timer and a fast one, both counted.
    json counts = overlay.execute_async(
        "const done = arguments[0]; let slow = 0, fast = 0;"
        "const a = setInterval(() => slow++, 1000); const b = setInterval(() => fast++, 50);"
        "setTimeout(() => { clearInterval(a); clearInterval(b); done({ slow, fast }); }, 6200);");
    // Over 6200 ms a 1000 ms interval ticks about 6 times, so 5 to 7 allows for scheduling jitter.
    EXPECT_GE(counts["slow"].get<int>(), 5) << counts.dump();
    EXPECT_LE(counts["slow"].get<int>(), 7) << counts.dump();
    // Throttled, a hidden page's 50 ms timer fires about once a second.
    EXPECT_GE(counts["fast"].get<int>(), 60) << counts.dump();
}

// The 3 s race keeps the script from hanging if resume never settles. The state is then read as it
// stands, and anything but "running" fails.
TEST(ShellPages, SoundPlaysWithoutAGestureInBothPages) {
    Program program;
    for (bool overlay : {false, true}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        // No click, no key: the page starts an audio context on its own.
        json state = page.await(
            "(async () => { const c = new AudioContext();"
            " const o = c.createOscillator(); o.connect(c.destination); o.start(); "
            "o.stop(c.currentTime + 0.05);"
            " await Promise.race([c.resume(), new Promise((r) => setTimeout(r, 3000))]);"
            " return c.state; })()");
        EXPECT_EQ(state, json({{"ok", "running"}})) << (overlay ? "overlay" : "main");
    }
}

std::vector<pid_t> web_processes_of(pid_t parent) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    // Non-numeric entries such as "self" parse to 0 under atoi and are skipped on the next line.
    while (dirent* e = readdir(proc)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The last ')' is searched for because the command name inside the parentheses may itself
        // contain ')'.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        char state;
        pid_t ppid = 0;
        // The stat fields after the name are the state letter and then the parent pid.
        sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid);
        // The kernel truncates the command name to 15 characters, so the match is a prefix of that
        // length.
        if (ppid == parent && comm.rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
    }
    closedir(proc);
    return out;
}

TEST(ShellPages, CrashedWebProcessIsRestartedAndBothPagesReloaded) {
    Program program;
    // Both pages share one web process; after its crash each page reloads,
    // in a new process.
    auto processes = web_processes_of(program.process().pid());
    // Exactly one process is expected, so the kill below takes down the web process both pages
    // live in.
    ASSERT_EQ(processes.size(), 1u);
    for (bool overlay : {false, true})
        (overlay ? program.overlay_page() : program.main_page()).execute("window.__before = 1;");
    for (pid_t p : processes) kill(p, SIGKILL);
    std::vector<pid_t> now;
    // The restart counts as done only when at least one web process exists and none of them has an
    // old pid.
    ASSERT_TRUE(wait_until(
        [&] {
            now = web_processes_of(program.process().pid());
            if (now.empty()) return false;
            for (pid_t p : now)
                if (std::find(processes.begin(), processes.end(), p) != processes.end())
                    return false;
            return true;
        },
        20s))
        << now.size() << "\n"
        << program.log();
    EXPECT_TRUE(program.process().running());
    // The driver's handles named the old pages.
    program.reattach();
    for (bool overlay : {false, true}) {
        bool ok = wait_until(
            [&] {
                // While the new page loads, the driver may throw. A throw counts as not ready yet
                // and does not end the wait.
                try {
                    WebDriver& page = overlay ? program.overlay_page() : program.main_page();
                    return page.execute(
                               "return document.readyState === 'complete' && !!window.__SHELL__ && "
                               "window.__before === undefined;") == json(true);
                } catch (const std::exception&) {
                    return false;
                }
            },
            20s);
        ASSERT_TRUE(ok) << (overlay ? "overlay" : "main") << "\n" << program.log();
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        // An app call answering through the bridge shows the new web process is wired to the host,
        // not merely loaded.
        EXPECT_EQ(page.await("__SHELL__.app.getName()"), json({{"ok", "Tarvo"}}));
    }
}

}  // namespace
}  // namespace tarvo::testing::gui
