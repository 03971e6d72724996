// Process control from the pages: a relaunch starts the program again with
// its arguments once the running one has let the single-instance lock go;
// exit is not granted.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "plugin_calls.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// _NET_WM_PID of a window, 0 when it has none.
pid_t window_pid(const std::string& display_name, unsigned long window) {
    ::Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return 0;
    Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    XCloseDisplay(display);
    return pid;
}

std::vector<std::string> command_line(pid_t pid) {
    std::string raw = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(PluginProcess, RestartStartsTheProgramAgainWithItsArguments) {
    LaunchOptions options;
    options.args = {"--minimized"};
    Program program(options);
    const pid_t first = program.process().pid();
    // The answer may never come back: the page goes with the program.
    try {
        program.main_page().execute(
            "__SHELL__.core.invoke('plugin:process|restart'); return true;");
    } catch (const std::exception&) {
        // The session may already have lost its page.
    }
    auto code = program.process().wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << program.log();
    EXPECT_EQ(*code, 0);

    // The new copy became the running instance and made its windows.
    pid_t second = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const XWindowInfo& w : find_windows(program.display(), kMainTitle)) {
                pid_t pid = window_pid(program.display(), w.id);
                if (pid != 0 && pid != first && alive(pid)) second = pid;
            }
            return second != 0;
        },
        30s))
        << program.log();
    EXPECT_EQ(command_line(second), (std::vector<std::string>{tarvo_test_binary(), "--minimized"}));
    // It keeps running (a copy that handed itself over would end at once).
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(alive(second));
    kill(second, SIGKILL);
}

TEST(PluginProcess, ExitIsNotGranted) {
    Program program;
    for (bool overlay : {false, true}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        EXPECT_EQ(invoke(page, "plugin:process|exit", {{"code", 3}}),
                  rejected("Command plugin:process|exit not allowed by ACL"));
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program.process().running());
}

}  // namespace
}  // namespace tarvo::testing::gui
