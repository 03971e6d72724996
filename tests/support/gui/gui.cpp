/*
 * Runs the helper programs that GUI tests need and inspects what they show. Each helper runs as a
 * Child, a process that leads its own process group, so stopping it also takes down whatever it
 * started. Display starts Xvfb with an optional window manager and compositor, and WaylandDisplay
 * starts a headless weston with optional Xwayland; each waits through wait_until until its server
 * answers. Short-lived X connections find windows by title, read screen pixels and set the desktop
 * colour. WebDriver opens a session in its constructor, sends JSON over HTTP with libcurl, and
 * deletes the session before stopping its driver process.
 */
#include "gui.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// Child reads the whole inherited environment from here before applying its overrides.
extern char** environ;

namespace tarvo::testing::gui {

using nlohmann::json;
using namespace std::chrono_literals;

// Both paths are fixed at build time through macros.
std::string tarvo_test_binary() { return TARVO_TEST_BINARY; }
std::string tarvo_binary() { return TARVO_BINARY; }

// ---- TempDir ----

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp needs a name ending in six X characters, which it replaces in place, so the template
    // is copied into a writable buffer ending in a NUL.
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // If this throws, the object never finishes construction, so the destructor never runs for a
    // directory that does not exist.
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    // Takes the name that mkdtemp filled in, such as /tmp/prefix-a1B2c3.
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_text(const std::string& path) {
    // A missing or unreadable file gives an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// getline strips each newline, and a missing file gives an empty vector.
std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- Child ----

Child::Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
             const std::string& log_file) {
    // Builds argv and the environment as char* arrays before fork, so the child only has to
    // redirect its output and exec.
    if (argv.empty()) throw std::runtime_error("Child: empty argv");
    // Each inherited NAME=value entry is split at its first '=', so a value may itself hold '='.
    // Entries without any '=' are dropped.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // An empty override removes the variable instead of setting it empty. For example, {"DISPLAY",
    // ""} leaves the child with no DISPLAY at all.
    for (const auto& [k, v] : env) {
        if (v.empty())
            merged.erase(k);
        else
            merged[k] = v;
    }
    // The char* arrays point into argv and env_strings, which stay alive in this frame until exec
    // copies them.
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env_strings) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    // The log is opened before fork, so the child only duplicates a descriptor. O_CLOEXEC keeps
    // the original out of the new program, while the dup2 copies on stdout and stderr stay open
    // across exec. If open fails (-1), the child keeps the test's own output.
    int out = log_file.empty()
                  ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                  : open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Recorded before fork so the child can tell whether its parent died before the death signal
    // was armed.
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child leads a new process group whose id equals its pid, which lets stop signal
        // every member with kill(-pid).
        setpgid(0, 0);
        // Dies with the test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent exited between fork and prctl, the death signal would never come, so the
        // child gives up at once.
        if (getppid() != parent) _exit(127);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        // execvpe searches PATH for argv[0]. It returns only on failure, and 127 then becomes the
        // exit status.
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // The parent makes the same setpgid call, so the group exists before the parent ever signals
    // it, whichever process runs first.
    setpgid(pid_, pid_);
    if (out >= 0) close(out);
}

Child::~Child() { stop(); }

// Once the child is reaped, status_ is set and later calls return false without calling waitpid
// again. A death by signal is stored as 128 plus the signal number, so SIGKILL (9) gives 137.
bool Child::running() {
    if (status_ || pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

// Polls every 20 ms and returns nullopt when the limit passes first. If pid_ is not positive and
// the child was never reaped, status_ is still empty and so is the result.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return status_;
}

namespace {

// Whether a process of the group is still running. A process that has
// ended stays a zombie of the group until whoever inherited it reaps it.
bool group_running(pid_t group) {
    // With the error_code overload, an unreadable /proc simply gives no entries, and the function
    // returns false.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid pgrp ...; comm may hold anything but ends
        // at the last parenthesis.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0, pgrp = 0;
        // A process that vanished between listing and reading gives an empty stat file and fails
        // to parse, so it is skipped.
        if (!(rest >> state >> ppid >> pgrp)) continue;
        // Z marks a zombie and X a dead process; neither counts as running.
        if (pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

}  // namespace

// pid_ doubles as the group id, because the child made itself the leader of its group.
bool Child::wait_group_gone(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    return wait_until([&] { return !group_running(pid_); }, limit);
}

void Child::stop() {
    if (pid_ <= 0) return;
    // Sends SIGTERM to the whole group and allows 3 s for an exit. If that fails, it sends SIGKILL
    // and waits up to 5 s more to reap the child.
    if (running()) {
        kill(-pid_, SIGTERM);
        if (!wait_exit(3s)) {
            kill(-pid_, SIGKILL);
            wait_exit(5s);
        }
    }
    // Whatever the group started (web processes) goes too.
    kill(-pid_, SIGKILL);
    // With pid_ at -1, later calls to stop, including the one from the destructor, return at once.
    pid_ = -1;
}

// ---- ports ----

int free_port() {
    // Binding to port 0 on loopback makes the kernel pick an unused port. The socket is closed
    // before returning, so the caller binds the number itself.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        throw std::runtime_error("free_port: bind failed");
    }
    socklen_t len = sizeof a;
    // getsockname reads back the port the kernel chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Each round opens a fresh socket and tries a TCP connect on loopback. It succeeds only once
// something accepts on that port.
bool wait_for_port(int port, std::chrono::milliseconds limit) {
    return wait_until(
        [port] {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(std::uint16_t(port));
            bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            return ok;
        },
        limit);
}

// ready is tried at least once, even with a zero limit. The deadline is checked only after a
// failed try, and the gap between tries is 50 ms.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// ---- Display ----

namespace {

// Returning without any action makes Xlib drop the error instead of ending the process.
int ignore_x_error(::Display*, XErrorEvent*) { return 0; }

// A short-lived connection for looking at windows. Windows come and go while
// it walks them (a BadWindow then), and Xlib's default handler would end the
// test process: errors are ignored while it is open, and the previous handler
// is put back afterwards.
struct XDisplayPtr {
    ::Display* d;
    XErrorHandler previous;
    // d is declared before previous, so the display is opened first and the handler is swapped
    // afterwards. The handler is installed even when the open fails, and the destructor puts the
    // old one back in both cases.
    explicit XDisplayPtr(const std::string& name)
        : d(XOpenDisplay(name.c_str())), previous(XSetErrorHandler(&ignore_x_error)) {}
    ~XDisplayPtr() {
        if (d) {
            // XSync drains outstanding requests, so their errors arrive while the ignoring handler
            // is still in place.
            XSync(d, False);
            XCloseDisplay(d);
        }
        XSetErrorHandler(previous);
    }
    XDisplayPtr(const XDisplayPtr&) = delete;
    XDisplayPtr& operator=(const XDisplayPtr&) = delete;
};

bool has_window_manager(const std::string& display) {
    XDisplayPtr x(display);
    if (!x.d) return false;
    // With only_if_exists set to True, an atom that nobody has ever interned comes back as None,
    // which means no window manager has announced itself.
    Atom check = XInternAtom(x.d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // A window manager that follows the EWMH rules puts one window id in this root property. The
    // check passes only when exactly one item of type WINDOW is read.
    bool ok = XGetWindowProperty(x.d, DefaultRootWindow(x.d), check, 0, 1, False, XA_WINDOW, &type,
                                 &format, &n, &after, &data) == Success &&
              n == 1;
    if (data) XFree(data);
    return ok;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen>; toolkits
// look there before they draw a window with an alpha channel.
bool has_compositor(const std::string& display) {
    XDisplayPtr x(display);
    if (!x.d) return false;
    // For screen 0 the selection name is _NET_WM_CM_S0.
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x.d));
    return XGetSelectionOwner(x.d, XInternAtom(x.d, name.c_str(), False)) != None;
}

}  // namespace

Display::Display(bool window_manager, bool compositor, ScreenSize screen) {
    int fds[2];
    // Xvfb writes its display number and then a newline to the descriptor given with -displayfd.
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Only the read end is marked close-on-exec. The write end must stay open across exec so that
    // Xvfb can write to it.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24", "-nolisten",
        "tcp", "-noreset"});
    // The parent drops its copy of the write end, so read sees end of file if Xvfb exits without
    // reporting.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + 15s;
    // Reads one byte at a time until a newline, end of file, or 15 s. Each poll waits at most 200
    // ms, so the deadline is checked often.
    while (std::chrono::steady_clock::now() < end) {
        if (poll(&p, 1, 200) > 0) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0) break;
            if (c == '\n') break;
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    // A report of "1\n" gives the display name ":1".
    name_ = ":" + number;
    if (window_manager) {
        // openbox, unless TARVO_TEST_WINDOW_MANAGER names another (a command
        // line split at blanks), for trying a suite under that one by hand.
        std::vector<std::string> wm{"openbox", "--sm-disable"};
        // The variable's words replace the whole default command. For example, "wm --flag" becomes
        // {"wm", "--flag"}.
        if (const char* other = std::getenv("TARVO_TEST_WINDOW_MANAGER"); other && *other) {
            std::istringstream words(other);
            wm.assign(std::istream_iterator<std::string>(words), {});
        }
        wm_ = std::make_unique<Child>(wm, std::map<std::string, std::string>{{"DISPLAY", name_}});
        // The window manager counts as started once it has set the check property on the root
        // window.
        if (!wait_until([&] { return has_window_manager(name_); }, 30s))
            throw std::runtime_error(wm[0] + " did not start");
    }
    if (compositor) {
        compositor_ =
            std::make_unique<Child>(std::vector<std::string>{"xcompmgr"},
                                    std::map<std::string, std::string>{{"DISPLAY", name_}});
        if (!wait_until([&] { return has_compositor(name_); }, 15s))
            throw std::runtime_error("xcompmgr did not start");
    }
}

// The clients are reset before the server they connect to.
Display::~Display() {
    compositor_.reset();
    wm_.reset();
    xvfb_.reset();
}

WaylandDisplay::WaylandDisplay(const std::string& runtime_dir, bool xwayland, ScreenSize screen) {
    // The process id and a per-process counter keep socket names apart within one test process and
    // across several, as in tarvo-wayland-4242-1.
    static int count = 0;
    socket_ = "tarvo-wayland-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    // Xwayland listens in the folder every X server shares, which only an X
    // server (not weston) makes.
    if (xwayland && mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
    const std::string log = runtime_dir + "/" + socket_ + ".log";
    std::vector<std::string> argv{"weston",
                                  "--backend=headless-backend.so",
                                  "--no-config",
                                  "--idle-time=0",
                                  "--socket=" + socket_,
                                  "--width=" + std::to_string(screen.width),
                                  "--height=" + std::to_string(screen.height),
                                  "--log=" + log};
    if (xwayland) argv.push_back("--xwayland");
    // The empty values make Child drop WAYLAND_DISPLAY and DISPLAY from weston's environment.
    weston_ = std::make_unique<Child>(
        argv, std::map<std::string, std::string>{
                  {"XDG_RUNTIME_DIR", runtime_dir}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}});
    const std::string path = runtime_dir + "/" + socket_;
    // weston is taken as ready once its socket file appears in the runtime folder. On a timeout,
    // the log goes into the error message.
    if (!wait_until([&] { return std::filesystem::exists(path); }, 15s))
        throw std::runtime_error("weston did not start:\n" + read_text(log));
    if (!xwayland) return;
    const std::string mark = "xserver listening on display ";
    // Xwayland's display name is known only from this line in weston's log.
    if (!wait_until([&] { return read_text(log).find(mark) != std::string::npos; }, 15s))
        throw std::runtime_error("weston started no Xwayland:\n" + read_text(log));
    std::string text = read_text(log);
    std::size_t at = text.find(mark) + mark.size();
    // The name ends at the first character other than a colon or a digit, so "...display :1\n"
    // gives ":1". If nothing follows the number, substr takes the rest of the text.
    x_display_ = text.substr(at, text.find_first_not_of(":0123456789", at) - at);
    // The first connection starts Xwayland; later ones find it ready.
    bool up = wait_until(
        [&] {
            // Opening a connection is the whole check, and the connection is closed again at the
            // end of each round.
            XDisplayPtr x(x_display_);
            return x.d != nullptr;
        },
        30s);
    if (!up) throw std::runtime_error("Xwayland did not start:\n" + read_text(log));
}

WaylandDisplay::~WaylandDisplay() { weston_.reset(); }

// ---- X windows ----

namespace {

// Gives an empty string when the server cannot name the atom.
std::string atom_name(::Display* d, Atom a) {
    char* n = XGetAtomName(d, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
}

std::optional<std::string> utf8_property(::Display* d, Window w, const char* name) {
    Atom prop = XInternAtom(d, name, False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 16384 bytes of the name are read. For
    // 8-bit data, n counts bytes.
    if (XGetWindowProperty(d, w, prop, 0, 4096, False, utf8, &type, &format, &n, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    std::string s(reinterpret_cast<char*>(data), n);
    XFree(data);
    return s;
}

std::vector<long> long_property(::Display* d, Window w, const char* name, Atom type_wanted) {
    Atom prop = XInternAtom(d, name, False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // Xlib delivers format-32 data as an array of C long, whatever the width of long, so the data
    // is read back as long*. Up to 1<<20 units are requested.
    if (XGetWindowProperty(d, w, prop, 0, 1 << 20, False, type_wanted, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* v = reinterpret_cast<long*>(data);
        out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
}

void describe(::Display* d, Window w, XWindowInfo& info) {
    // Fields are filled only when the matching request or property succeeds; all others keep their
    // defaults.
    info.id = w;
    XWindowAttributes attr;
    if (XGetWindowAttributes(d, w, &attr)) {
        info.mapped = attr.map_state == IsViewable;
        info.width = attr.width;
        info.height = attr.height;
        info.depth = attr.depth;
        Window child;
        // Translating the window's origin to the root gives its absolute position, even when a
        // frame has reparented it.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
    }
    for (long a : long_property(d, w, "_NET_WM_STATE", XA_ATOM))
        info.net_wm_state.push_back(atom_name(d, Atom(a)));
    Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    auto hints = long_property(d, w, "_MOTIF_WM_HINTS", motif);
    // In the Motif hints, the first long holds flags and the third holds decorations. Flag bit 2
    // says the decorations field is set, and a nonzero value there means decorated.
    if (hints.size() >= 3 && (hints[0] & 2)) info.motif_decorations = hints[2] != 0;
    XSizeHints size{};
    long supplied = 0;
    if (XGetWMNormalHints(d, w, &size, &supplied)) {
        if (size.flags & PMinSize) {
            info.min_width = size.min_width;
            info.min_height = size.min_height;
        }
        if (size.flags & PMaxSize) {
            info.max_width = size.max_width;
            info.max_height = size.max_height;
        }
    }
    if (XWMHints* wmh = XGetWMHints(d, w)) {
        if (wmh->flags & InputHint) info.accepts_focus = wmh->input;
        XFree(wmh);
    }
    auto ut = long_property(d, w, "_NET_WM_USER_TIME", XA_CARDINAL);
    if (!ut.empty()) info.user_time = ut[0];
    auto icon = long_property(d, w, "_NET_WM_ICON", XA_CARDINAL);
    // _NET_WM_ICON packs each icon as a width, a height, then width*height pixels. The walk jumps
    // over the pixels to the next header, so a 16x16 icon followed by a 32x32 one has headers at 0
    // and 258. A size that is not positive ends the walk.
    for (size_t i = 0; i + 2 <= icon.size();) {
        long iw = icon[i], ih = icon[i + 1];
        if (iw <= 0 || ih <= 0) break;
        info.icon_sizes.emplace_back(iw, ih);
        i += 2 + size_t(iw * ih);
    }
    int event_base = 0, error_base = 0;
    if (XShapeQueryExtension(d, &event_base, &error_base)) {
        auto empty = [&](Window of) {
            int count = 0, ordering = 0;
            // A count of zero input rectangles means the window takes no pointer input at all.
            XRectangle* rects = XShapeGetRectangles(d, of, ShapeInput, &count, &ordering);
            if (rects) XFree(rects);
            return count == 0;
        };
        info.input_shape_empty = empty(w);
        // The outermost window below the root: a window manager's frame.
        Window top = w;
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, top, &root, &parent, &children, &n)) break;
            if (children) XFree(children);
            // A zero parent means the query failed to name one.
            if (parent == root || parent == 0) break;
            top = parent;
        }
        // If the window was never reparented, its own result is reused instead of being queried
        // twice.
        info.frame_input_shape_empty = top == w ? info.input_shape_empty : empty(top);
    }
    XClassHint cls;
    if (XGetClassHint(d, w, &cls)) {
        // Only the class half of WM_CLASS is kept, and both strings that Xlib returned are freed.
        info.wm_class = cls.res_class ? cls.res_class : "";
        if (cls.res_name) XFree(cls.res_name);
        if (cls.res_class) XFree(cls.res_class);
    }
}

bool is_xembed_client(::Display* d, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    // Any type counts, and the type comes back as None when the property is absent.
    XGetWindowProperty(d, w, info, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (data) XFree(data);
    return type != None;
}

// Checks the root's children, grandchildren and great-grandchildren, since recursion stops once
// depth reaches 2. A window whose title matches is not searched further.
void collect(::Display* d, Window w, const std::string& title, int depth,
             std::vector<XWindowInfo>& out) {
    Window root, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        auto name = utf8_property(d, children[i], "_NET_WM_NAME");
        // The classic tray icon is an XEmbed client that carries the
        // program's title too; it is no window of the program.
        if (name && *name == title && !is_xembed_client(d, children[i])) {
            XWindowInfo info;
            info.title = *name;
            describe(d, children[i], info);
            out.push_back(std::move(info));
        } else if (depth < 2) {
            collect(d, children[i], title, depth + 1, out);
        }
    }
    if (children) XFree(children);
}

}  // namespace

// Throws when the display cannot be opened, and returns an empty vector when no window has the
// title.
std::vector<XWindowInfo> find_windows(const std::string& display, const std::string& title) {
    XDisplayPtr x(display);
    if (!x.d) throw std::runtime_error("cannot open display " + display);
    std::vector<XWindowInfo> out;
    collect(x.d, DefaultRootWindow(x.d), title, 0, out);
    return out;
}

// ---- Screen ----

std::array<int, 3> ScreenImage::at(int x, int y) const {
    // The bounds check applies to the captured rectangle, not to the whole screen.
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::runtime_error("pixel outside the captured image");
    // Rows run top to bottom at three bytes per pixel, so (2, 1) in an image 4 wide starts at byte
    // (1*4+2)*3 = 18.
    const std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

ScreenImage capture_screen(const std::string& display, int x, int y, int width, int height) {
    XDisplayPtr d(display);
    if (!d.d) throw std::runtime_error("cannot open display " + display);
    XImage* image = XGetImage(d.d, DefaultRootWindow(d.d), x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    // A rectangle outside the root makes XGetImage fail; the error itself is ignored, and only the
    // null result reports it.
    if (!image) throw std::runtime_error("cannot read the screen of " + display);
    ScreenImage out;
    out.width = width;
    out.height = height;
    out.rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            unsigned long pixel = XGetPixel(image, col, row);
            // The fixed shifts take 8-bit channels at bits 16, 8 and 0 of the pixel, the layout of
            // the 24-bit screen that Display gives Xvfb.
            out.rgb.push_back(std::uint8_t((pixel & image->red_mask) >> 16));
            out.rgb.push_back(std::uint8_t((pixel & image->green_mask) >> 8));
            out.rgb.push_back(std::uint8_t(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return out;
}

void set_desktop_colour(const std::string& display, std::array<int, 3> rgb) {
    ::Display* d = XOpenDisplay(display.c_str());
    // This uses its own connection rather than XDisplayPtr, because the connection must close in
    // RetainPermanent mode.
    if (!d) throw std::runtime_error("cannot open display " + display);
    Window root = DefaultRootWindow(d);
    int screen = DefaultScreen(d);
    // Packs channels from 0 to 255 as 0xRRGGBB, so {255, 0, 0} gives 0xFF0000.
    unsigned long pixel =
        (unsigned long)(rgb[0]) << 16 | (unsigned long)(rgb[1]) << 8 | (unsigned long)(rgb[2]);
    // A 1x1 pixmap serves as the wallpaper tile. It is published in _XROOTPMAP_ID, the root
    // property that names the desktop background pixmap.
    Pixmap tile = XCreatePixmap(d, root, 1, 1, unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, tile, 0, nullptr);
    XSetForeground(d, gc, pixel);
    XFillRectangle(d, tile, gc, 0, 0, 1, 1);
    XFreeGC(d, gc);
    XChangeProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&tile), 1);
    XSetWindowBackground(d, root, pixel);
    XClearWindow(d, root);
    // The wallpaper outlives this connection, as a desktop's does.
    XSetCloseDownMode(d, RetainPermanent);
    XCloseDisplay(d);
}

void save_png(const ScreenImage& image, const std::string& file) {
    std::string ppm = file + ".ppm";
    {
        // The inner scope closes the stream, so the whole file is written before convert reads it.
        // The header gives the size and a maximum of 255, followed by the raw RGB rows in
        // ScreenImage's own layout.
        std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
        out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(image.rgb.data()),
                  std::streamsize(image.rgb.size()));
    }
    // convert picks the output format from the extension of file.
    Child convert({"convert", ppm, file});
    auto code = convert.wait_exit(30s);
    std::filesystem::remove(ppm);
    // A timeout gives nullopt, which also differs from 0, so it throws too, and the Child
    // destructor then stops convert.
    if (code != 0) throw std::runtime_error("convert could not write " + file);
}

// ---- WebDriver ----

namespace {

// Appends each chunk libcurl receives to the answer string. Returning a count other than size * n
// would make libcurl abort the transfer.
size_t append_body(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

}  // namespace

json WebDriver::request(const std::string& method, const std::string& path, const json& body) {
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    std::string answer;
    // A null body sends nothing, except that POST always carries a body, which is {} when none was
    // given.
    std::string payload = body.is_null() ? std::string() : body.dump();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    // The limit covers the whole transfer, measured in seconds.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s_);
    // "*" skips any proxy set in the environment for every host, so loopback requests go straight
    // to the driver.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (method == "POST") {
        if (payload.empty()) payload = "{}";
        // libcurl keeps only the pointer, so payload must outlive curl_easy_perform, which it
        // does.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        throw std::runtime_error("WebDriver " + method + " " + path + ": " +
                                 curl_easy_strerror(rc));
    // Parsing without exceptions returns a discarded value for text that is not JSON.
    json parsed = json::parse(answer, nullptr, false);
    if (parsed.is_discarded()) throw std::runtime_error("WebDriver answered no JSON: " + answer);
    // WebDriver answers inside "value". An object there holding "error" is a failure, reported
    // together with its message.
    json value = parsed.value("value", json(nullptr));
    if (value.is_object() && value.contains("error"))
        throw std::runtime_error("WebDriver " + method + " " + path + ": " +
                                 value["error"].get<std::string>() + ": " +
                                 value.value("message", std::string()));
    return value;
}

WebDriver::WebDriver(int inspector_port, const std::map<std::string, std::string>& env,
                     std::chrono::seconds session_limit) {
    // session_limit applies only to the request that creates the session. Every later request gets
    // 60 s.
    timeout_s_ = long(session_limit.count());
    port_ = free_port();
    driver_ = std::make_unique<Child>(
        std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port_),
                                 "--target=127.0.0.1:" + std::to_string(inspector_port)},
        env);
    if (!wait_for_port(port_, 15s)) throw std::runtime_error("WebKitWebDriver did not start");
    // An empty alwaysMatch asks for the driver's default capabilities.
    json caps = {{"capabilities", {{"alwaysMatch", json::object()}}}};
    json session = request("POST", "/session", caps);
    session_ = session.at("sessionId").get<std::string>();
    timeout_s_ = 60;
}

WebDriver::~WebDriver() {
    try {
        // The session is deleted before the driver process is stopped. Any failure is swallowed,
        // because destructors must not throw.
        if (!session_.empty()) request("DELETE", "/session/" + session_);
    } catch (...) {
        // The program may already be gone.
    }
    driver_.reset();
}

std::vector<std::string> WebDriver::handles() {
    return request("GET", "/session/" + session_ + "/window/handles")
        .get<std::vector<std::string>>();
}

void WebDriver::switch_to(const std::string& handle) {
    request("POST", "/session/" + session_ + "/window", {{"handle", handle}});
}

std::string WebDriver::title() {
    return request("GET", "/session/" + session_ + "/title").get<std::string>();
}

// On success, the matching window stays selected. On a timeout, the selected window is whichever
// one was tried last.
bool WebDriver::switch_to_title(const std::string& wanted, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            // A page that is still being set up (or just went) answers with
            // an error; the next round asks again.
            try {
                for (const std::string& h : handles()) {
                    switch_to(h);
                    if (title() == wanted) return true;
                }
            } catch (const std::exception&) {
            }
            return false;
        },
        limit);
}

json WebDriver::execute(const std::string& body, const json& args) {
    return request("POST", "/session/" + session_ + "/execute/sync",
                   {{"script", body}, {"args", args}});
}

json WebDriver::execute_async(const std::string& body, const json& args) {
    return request("POST", "/session/" + session_ + "/execute/async",
                   {{"script", body}, {"args", args}});
}

// The expression runs as the body of an async arrow function, with the script arguments as args.
// The last argument is the driver's completion callback. The result comes back as {ok: value},
// with undefined turned into null, or as {rejected: text}. For example, await("args[0] + 1", {41})
// gives {"ok": 42}.
json WebDriver::await(const std::string& expression, const json& args) {
    std::string body =
        "const done = arguments[arguments.length - 1];\n"
        "const args = Array.prototype.slice.call(arguments, 0, -1);\n"
        "(async (args) => (" +
        expression +
        "))(args).then((v) => done({ ok: v === undefined ? null : v }),"
        " (e) => done({ rejected: typeof e === 'string' ? e : String(e) }));";
    return execute_async(body, args);
}

void WebDriver::switch_to_frame(int index) {
    // The index counts the frames of the currently selected browsing context.
    request("POST", "/session/" + session_ + "/frame", {{"id", index}});
}

void WebDriver::switch_to_parent_frame() {
    request("POST", "/session/" + session_ + "/frame/parent", json::object());
}

namespace {

// Each character adds 6 bits to the buffer, and a byte is emitted whenever 8 or more bits are
// waiting. "TWE=" gives 18 bits, which yield "Ma" with 2 bits left over, and the '=' is skipped.
// Only the low bits of the buffer are ever read, so its unsigned wraparound does no harm.
std::string base64_decode(const std::string& text) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        auto at = digits.find(c);
        if (at == std::string::npos) continue;  // padding and line breaks
        buffer = (buffer << 6) | unsigned(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace

std::string WebDriver::screenshot() {
    // The engine takes the shot after the page's next paint. A page painted
    // without compositing paints only when something changed, so a still page
    // might never answer: a pixel of 1 % grey in the corner, put in and taken
    // out every 50 ms until the shot is back, makes the paint the shot waits
    // for however late the request reaches the engine.
    execute(
        "const n = document.createElement('div');"
        "n.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px;"
        " pointer-events: none; background: rgba(128, 128, 128, .01)';"
        "const blink = setInterval(() => (n.isConnected ? n.remove() :"
        " document.documentElement.append(n)), 50);"
        "window.__shotDone = () => { clearInterval(blink); n.remove(); };");
    // Stops the blinking, removes the pixel and deletes the global hook.
    const char* done = "window.__shotDone(); delete window.__shotDone;";
    json shot;
    // The cleanup script runs whether or not the screenshot request fails, and any failure is then
    // thrown again.
    try {
        shot = request("GET", "/session/" + session_ + "/screenshot");
    } catch (...) {
        execute(done);
        throw;
    }
    execute(done);
    // The decoded bytes are the PNG that WebDriver returns as base64.
    return base64_decode(shot.get<std::string>());
}

void WebDriver::press_keys(const std::vector<std::string>& keys) {
    json steps = json::array();
    // Every key goes down in order and comes up in reverse order, so a list such as Control,
    // Shift, x acts as one chord.
    for (const auto& key : keys) steps.push_back({{"type", "keyDown"}, {"value", key}});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        steps.push_back({{"type", "keyUp"}, {"value", *key}});
    json sources = json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}});
    request("POST", "/session/" + session_ + "/actions", {{"actions", sources}});
    // DELETE releases whatever input state the driver still holds after the actions.
    request("DELETE", "/session/" + session_ + "/actions");
}

void WebDriver::navigate_refresh() {
    request("POST", "/session/" + session_ + "/refresh", json::object());
}

// ---- Launch environment ----

std::map<std::string, std::string> offline_environment() {
    // Port 9 (discard) on loopback: nothing listens there, so a request that
    // a test did not point at a fake fails at once instead of going out.
    return {{"TARVO_TEST_PANEL_BASE", "http://127.0.0.1:9"},
            {"TARVO_TEST_UPDATER_ENDPOINT", "http://127.0.0.1:9/latest.json"}};
}

}  // namespace tarvo::testing::gui
