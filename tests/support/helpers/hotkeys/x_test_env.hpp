#pragma once
// Test environment for X clients: an Xvfb server of the test's own (chosen
// with -displayfd, so parallel tests never collide), an optional openbox in
// it, child processes that die with the test, and a way to pump the GLib main
// context until something has happened.

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) clash with other headers: it comes last.
#include <X11/Xlib.h>

namespace tarvo::testing {

class ChildProcess {
  public:
    ChildProcess() = default;
    // Starts argv[0] (searched in PATH) with DISPLAY set to `display` when
    // it is not empty. `stdout_fd`, when not -1, becomes the child's stdout;
    // `extra_fd` stays open in the child under the same number.
    ChildProcess(const std::vector<std::string>& argv, const std::string& display,
                 int stdout_fd = -1, int extra_fd = -1) {
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            if (stdout_fd != -1) {
                dup2(stdout_fd, 1);
            } else {
                dup2(null_fd, 1);
            }
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != extra_fd) close(fd);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = other.pid_;
            other.pid_ = -1;
        }
        return *this;
    }
    ~ChildProcess() { stop(); }

    pid_t pid() const { return pid_; }

    // Waits for the child's end; answers its exit code (128 + signal when
    // killed).
    int wait() {
        int status = 0;
        if (pid_ <= 0) return -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// Runs a command to its end with DISPLAY set; answers its exit code.
inline int run(const std::vector<std::string>& argv, const std::string& display) {
    return ChildProcess(argv, display).wait();
}

// Reads one line from `fd`, waiting at most `timeout`; empty on time-out or
// end of file.
inline std::string read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) return {};
        if (c == '\n') return line;
        line += c;
    }
}

class XvfbServer {
  public:
    XvfbServer() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        process_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                 "-screen", "0", "1600x1200x24"},
                                "", -1, fds[1]);
        close(fds[1]);
        std::string number = read_line(fds[0], std::chrono::seconds(20));
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + number;
    }

    const std::string& display() const { return display_; }

    // Starts openbox and waits until it manages windows. Openbox publishes
    // _NET_SUPPORTING_WM_CHECK a while before it frames new windows, so the
    // test is that a probe window gets a frame.
    void start_window_manager() {
        window_manager_ = ChildProcess({"openbox", "--sm-disable"}, display_);
        Display* probe_display = XOpenDisplay(display_.c_str());
        if (probe_display == nullptr) throw std::runtime_error("cannot open " + display_);
        Window root = DefaultRootWindow(probe_display);
        Window probe = XCreateSimpleWindow(probe_display, root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(probe_display, probe);
        XSync(probe_display, False);
        bool framed = false;
        for (int i = 0; i < 400 && !framed; ++i) {
            Window root_return = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(probe_display, probe, &root_return, &parent, &children, &count)) {
                framed = parent != root;
            }
            if (children != nullptr) XFree(children);
            if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        XDestroyWindow(probe_display, probe);
        XCloseDisplay(probe_display);
        if (!framed) throw std::runtime_error("openbox did not start managing windows");
    }

    ~XvfbServer() {
        window_manager_.stop();
        process_.stop();
    }

  private:
    ChildProcess process_;
    ChildProcess window_manager_;
    std::string display_;
};

// Runs the thread-default main context until `done` answers true or the
// time runs out; answers `done()`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* context = g_main_context_get_thread_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        while (g_main_context_iteration(context, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the main context for a fixed time, so that events that should not
// come have had their chance.
inline void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

}  // namespace tarvo::testing
