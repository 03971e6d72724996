#pragma once
// Test kit of the life-cycle tests: fresh XDG folders, child processes that die
// with the test, a private D-Bus session bus and an Xvfb display.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::testkit {

using namespace std::chrono_literals;

// A temporary HOME with its own XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME
// and XDG_RUNTIME_DIR (mode 0700), exported to this process and its children.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path data() const { return root_ / "data"; }
    std::filesystem::path config() const { return root_ / "config"; }
    std::filesystem::path runtime() const { return root_ / "runtime"; }

  private:
    std::filesystem::path root_;
};

// A child process started with execv, killed with the test (PR_SET_PDEATHSIG)
// and by the destructor. Its standard output is read line by line.
class Child {
  public:
    Child(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
          std::optional<std::filesystem::path> cwd = std::nullopt);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of standard output without its newline; none at the end of
    // the output or when the time runs out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);
    void write_line(const std::string& line);
    // The exit code, or 128 + signal; none if it has not ended in time.
    std::optional<int> wait(std::chrono::milliseconds timeout = 10s);
    void kill();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// A private session bus; DBUS_SESSION_BUS_ADDRESS points at it while it lives.
class SessionBus {
  public:
    SessionBus();
    ~SessionBus();
    const std::string& address() const { return address_; }

  private:
    std::optional<Child> daemon_;
    std::string address_;
};

// An Xvfb display; DISPLAY names it while it lives.
class Display {
  public:
    Display();
    ~Display();
    const std::string& name() const { return name_; }

  private:
    std::optional<Child> server_;
    std::string name_;
};

// Runs the default GLib main context until `done` answers true or the time runs out.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// Polls `done` (without a main loop) until it answers true or the time runs out.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

}  // namespace tarvo::testkit
