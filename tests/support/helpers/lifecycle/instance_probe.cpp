// Acts as a launch of a single-instance program. Prints "primary", then one
// line "launch <json>" per later launch it receives; or prints "forwarded" and
// ends with 0; or prints "error <text>" and ends with 3.
// Standard input of the primary: "release" drops the instance ("released"),
// "hand-over ok" and "hand-over fail" hand it over around a start that
// succeeds or fails (prints "starting: lock held|free, socket present|absent",
// then "handed over" or "kept"), "exit" or the end of input ends it.
// Environment: TARVO_PROBE_WAIT_MS (the wait for a starting instance),
// TARVO_PROBE_UID (switch to this user first; needs root).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "platform/single_instance.hpp"

using tarvo::platform::LaunchInfo;
using tarvo::platform::SingleInstance;

namespace {

GMainLoop* loop = nullptr;
std::thread::id main_thread;
SingleInstance* instance = nullptr;
std::string input;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::filesystem::path folder() {
    return tarvo::platform::runtime_dir(tarvo::platform::app_identifier).value();
}

// Whether anyone holds the lock: a second open file of it cannot take it then.
bool lock_is_held() {
    int fd = ::open((folder() / "instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool socket_is_present() { return std::filesystem::exists(folder() / "instance.sock"); }

gboolean on_stdin(gint fd, GIOCondition, gpointer) {
    char chunk[256];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    input.append(chunk, static_cast<std::size_t>(n));
    for (auto nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
        std::string command = input.substr(0, nl);
        input.erase(0, nl + 1);
        if (command == "release") {
            instance->release();
            say("released");
        } else if (command == "hand-over ok" || command == "hand-over fail") {
            const bool succeed = command == "hand-over ok";
            auto handed = instance->hand_over([succeed]() -> tarvo::Result<void> {
                say(std::string("starting: lock ") + (lock_is_held() ? "held" : "free") +
                    ", socket " + (socket_is_present() ? "present" : "absent"));
                if (!succeed) return tarvo::fail("no such program");
                return {};
            });
            say(handed ? "handed over" : "kept");
        } else if (command == "exit") {
            g_main_loop_quit(loop);
        }
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* uid = std::getenv("TARVO_PROBE_UID")) {
        gid_t gid = static_cast<gid_t>(std::atoi(uid));
        if (setgid(gid) != 0 || setuid(static_cast<uid_t>(std::atoi(uid))) != 0) {
            say("error setuid");
            return 4;
        }
    }
    main_thread = std::this_thread::get_id();
    std::chrono::milliseconds wait(5000);
    if (const char* ms = std::getenv("TARVO_PROBE_WAIT_MS"))
        wait = std::chrono::milliseconds(std::atoi(ms));

    auto acquired = SingleInstance::acquire(
        LaunchInfo::current(argc, argv),
        [](const LaunchInfo& launch) {
            nlohmann::json j = {{"args", launch.args},
                                {"cwd", launch.cwd},
                                {"startup_id", launch.startup_id},
                                {"main_thread", std::this_thread::get_id() == main_thread},
                                {"in_loop", g_main_loop_is_running(loop) && g_main_depth() > 0}};
            say("launch " + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        },
        tarvo::platform::app_identifier, wait);
    if (!acquired) {
        say("error " + acquired.error());
        return 3;
    }
    SingleInstance single = std::move(acquired).value();
    if (single.role() == SingleInstance::Role::forwarded) {
        say("forwarded");
        return 0;
    }
    instance = &single;
    loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(0, G_IO_IN, on_stdin, nullptr);
    say("primary");
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
