/*
 * Test fixtures that change this process's environment. TempHome builds a fresh temporary tree and
 * points HOME and the XDG variables at it. Child forks and execs a program with pipes on its
 * standard input and output. SessionBus and Display each run one Child whose first output line
 * gives the bus address or display to export, and children started later inherit these variables
 * from environ. Their destructors only unset the variable; the owned Child then ends the server.
 * iterate_until and poll_until wait for a condition up to a deadline.
 */
#include "testkit.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <glib.h>

namespace tarvo::testkit {
namespace fs = std::filesystem;

TempHome::TempHome() {
    char pattern[] = "/tmp/tarvo-lifecycle-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700; the filled-in
    // pattern becomes root_.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
        fs::create_directory(root_ / sub);
    }
    // Sets the runtime folder's mode to exactly 0700, whatever the umask, as the XDG runtime
    // directory rules require.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    // The 1 overwrites existing values, so code under test never sees the outer session's folders.
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
}

TempHome::~TempHome() {
    // Every call takes ec, so the destructor never throws, even on a tree that is partly gone.
    std::error_code ec;
    // Tests may leave folders without write or search permission.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped, so a link to a folder outside the tree does not get its target's
        // mode changed.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    // remove_all needs write and search permission on each folder to delete its entries, which the
    // loop restored.
    fs::remove_all(root_, ec);
}

Child::Child(std::vector<std::string> argv, std::map<std::string, std::string> env,
             std::optional<fs::path> cwd) {
    int out_pipe[2], in_pipe[2];
    // O_CLOEXEC keeps all four pipe ends out of the exec'd program; the child's dup2 copies lack
    // the flag, so only descriptors 0 and 1 survive.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The environment is built before fork: between fork and exec only
    // async-signal-safe calls are allowed, and other threads may hold malloc's lock.
    std::map<std::string, std::string> merged;
    // Entries without '=' are dropped; keying by name lets env override inherited values of the
    // same name.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl, no death signal would ever come and the child has been
        // reparented, so it leaves at once.
        if (getppid() != parent) _exit(127);
        dup2(out_pipe[1], 1);
        dup2(in_pipe[0], 0);
        // Exit codes 126 and 127 let wait tell a failed chdir from a failed execve.
        if (cwd && chdir(cwd->c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // Without closing the child's ends here, read would never see end of file after the child
    // exits.
    close(out_pipe[1]);
    close(in_pipe[0]);
    out_ = out_pipe[0];
    in_ = in_pipe[1];
}

Child::~Child() {
    kill();
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
}

// Bytes after the first newline stay in buffer_ for the next call. A partial line at the deadline
// or at end of file also stays buffered and is not returned.
std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal restarts the loop, which recomputes the time left from the deadline.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void Child::write_line(const std::string& line) {
    std::string data = line + "\n";
    if (::write(in_, data.data(), data.size()) < 0) {
        // The child may have ended; the test's expectations report it.
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    // waitpid can reap a child only once, so the first result is cached for later calls.
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // For example, SIGKILL (9) gives 137, while an exit with 3 gives 3.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

void Child::kill() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets three seconds to work before SIGKILL.
    if (!wait(3s)) {
        ::kill(pid_, SIGKILL);
        wait(10s);
    }
}

SessionBus::SessionBus() {
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                             "--nosyslog", "--print-address=1"});
    // --print-address=1 writes the address as one line on descriptor 1, the Child's pipe.
    auto line = daemon_->read_line(10s);
    if (!line || line->empty()) throw std::runtime_error("dbus-daemon did not start");
    address_ = *line;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

// daemon_ is destroyed after this body, so the Child destructor then ends the daemon.
SessionBus::~SessionBus() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

Display::Display() {
    // Xvfb writes the display number it picked to the given descriptor, which
    // is its standard output here.
    server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                             "-screen", "0", "1280x800x24"});
    auto line = server_->read_line(20s);
    if (!line || line->empty()) throw std::runtime_error("Xvfb did not start");
    // A printed "99" becomes ":99".
    name_ = ":" + *line;
    setenv("DISPLAY", name_.c_str(), 1);
}

Display::~Display() { unsetenv("DISPLAY"); }

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before the deadline, so a condition that turns true at the last moment still
    // succeeds.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // FALSE makes the iteration non-blocking; when nothing was dispatched, a 2 ms sleep keeps
        // the loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace tarvo::testkit
