/*
 * Builds one isolated test desktop and runs the program in it. The constructor makes a private
 * temporary home with XDG folders, then either an X display or a Wayland compositor, then
 * optionally a session bus. environment() layers the desktop's variables over
 * offline_environment(), and every launch layers the caller's variables over that. start() adds an
 * inspector port, waits for it to open, attaches a WebDriver and waits for each page to load;
 * main_page(), overlay_page() and driver() need start() first. Program wraps one Desktop with
 * either an attached start or a bare launch, and the free helpers inspect the X server directly.
 */
#include "gui/desktop.hpp"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo::testing::gui {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returning 0 swallows the X error (for example BadWindow on a window that just went), so Xlib's
// default handler, which ends the process, never runs.
int ignore_x_error(::Display*, XErrorEvent*) { return 0; }

}  // namespace

Desktop::Desktop(DesktopOptions options) : options_(options) {
    home_ = std::make_unique<TempDir>("tarvo-e2e");
    // Every folder gets mode 0700 explicitly, because create_directories leaves the mode to the
    // umask and XDG_RUNTIME_DIR must be private to the user.
    for (const char* sub : {"data", "config", "cache", "runtime", "home"}) {
        fs::create_directories(home_->path() + "/" + sub);
        chmod((home_->path() + "/" + sub).c_str(), 0700);
    }
    // An X11 session gets Xvfb with the optional window manager and compositor; both Wayland kinds
    // get a compositor whose socket lives in the runtime folder, and the flag is true for
    // Session::wayland and false for wayland_only.
    if (options.session == Session::x11)
        display_ =
            std::make_unique<Display>(options.window_manager, options.compositor, options.screen);
    else
        wayland_ = std::make_unique<WaylandDisplay>(
            home_->path() + "/runtime", options.session == Session::wayland, options.screen);
    if (options.session_bus) {
        std::string socket = home_->path() + "/bus";
        bus_address_ = "unix:path=" + socket;
        // --nofork keeps the daemon as the Child itself, so resetting bus_ ends it; the bus socket
        // lives inside the temporary home.
        bus_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                                                "--nofork", "--nosyslog",
                                                                "--address=" + bus_address_});
        // The socket file appearing is the readiness signal; the constructor throws if it has not
        // appeared after 10 seconds.
        if (!wait_until([&] { return fs::exists(socket); }, 10s))
            throw std::runtime_error("dbus-daemon did not start");
    }
}

// Teardown order matters: the WebDriver session goes before the program it talks to, and the
// program goes before the bus and the display it is connected to.
Desktop::~Desktop() {
    driver_.reset();
    program_.reset();
    bus_.reset();
    display_.reset();
    wayland_.reset();
}

fs::path Desktop::data_home() const { return fs::path(home_->path()) / "data"; }

fs::path Desktop::restart_mode_file() const {
    return data_home() / "com.oskvarin.tarvo" / "restart-mode";
}

void Desktop::write_restart_mode(const std::string& bytes) const {
    fs::create_directories(restart_mode_file().parent_path());
    // trunc plus binary leaves the file holding exactly `bytes`, with no line-ending translation.
    std::ofstream(restart_mode_file(), std::ios::binary | std::ios::trunc) << bytes;
}

std::optional<std::string> Desktop::read_restart_mode() const {
    std::ifstream in(restart_mode_file(), std::ios::binary);
    // A missing file gives nullopt, while an existing empty file gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> Desktop::environment() const {
    const std::string& h = home_->path();
    auto env = offline_environment();
    // std::map::merge never overwrites, so any key that offline_environment() already sets keeps
    // its value; only keys absent there take the values below.
    env.merge(std::map<std::string, std::string>{
        {"DISPLAY", display()},
        {"XDG_DATA_HOME", h + "/data"},
        {"XDG_CONFIG_HOME", h + "/config"},
        {"XDG_CACHE_HOME", h + "/cache"},
        {"XDG_RUNTIME_DIR", h + "/runtime"},
        {"HOME", h + "/home"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        {"WAYLAND_DISPLAY", ""},
        {"DESKTOP_STARTUP_ID", ""},
        {"WEBKIT_INSPECTOR_SERVER", ""},
        {"DBUS_SESSION_BUS_ADDRESS", bus_address_.empty() ? "disabled:" : bus_address_}});
    // These assignments use operator[], so unlike the merge they do replace the X11 defaults.
    if (wayland_) {
        // The session's own variables; the toolkit chooses its backend.
        env["WAYLAND_DISPLAY"] = wayland_->socket();
        env["DISPLAY"] = wayland_->x_display();
        env["GDK_BACKEND"] = "";
    }
    return env;
}

std::unique_ptr<Child> Desktop::launch(const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env,
                                       const std::string& binary) {
    // The caller's env wins key by key over the desktop environment.
    auto merged = environment();
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> argv{binary.empty() ? tarvo_test_binary() : binary};
    argv.insert(argv.end(), args.begin(), args.end());
    // launches_ is incremented first, so logs are named launch-1.log, launch-2.log and so on, and
    // log() reads exactly 1..launches_.
    std::string log = home_->path() + "/launch-" + std::to_string(++launches_) + ".log";
    return std::make_unique<Child>(argv, merged, log);
}

void Desktop::start(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& binary) {
    // The port is kept in inspector_port_ so that reattach() and reattach_when_served() find it
    // after later restarts.
    int inspector = inspector_port_ = free_port();
    auto merged = env;
    // This overrides any inspector address in the caller's env.
    merged["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    program_ = launch(args, merged, binary);
    // On failure the message carries the output of every launch, not only this one.
    if (!wait_for_port(inspector, 30s))
        throw std::runtime_error("the program's inspector did not open:\n" + log());
    reattach();
    std::vector<const char*> titles{kMainTitle};
    // Without X11 the program has no overlay: a session without an X server,
    // or a Wayland backend the launch chose.
    const auto chosen = env.find("GDK_BACKEND");
    // The decision uses the caller's env. For example, in Session::wayland with
    // GDK_BACKEND=wayland, only the main title is awaited; with no GDK_BACKEND in env, both titles
    // are awaited.
    const bool on_wayland = options_.session == Session::wayland_only ||
                            (wayland_ && chosen != env.end() && chosen->second == "wayland");
    if (!on_wayland) titles.push_back(kOverlayTitle);
    for (const char* title : titles) {
        if (!driver_->switch_to_title(title, 30s))
            throw std::runtime_error(std::string("no page titled ") + title +
                                     "; the program's output:\n" + log());
        // The page counts as ready only when the script returns boolean true; any other result,
        // such as null while the page is reloading, is treated as not ready and polled again for
        // up to 20 seconds.
        bool ready = wait_until(
            [&] {
                json r = driver_->execute(
                    "return document.readyState === 'complete' && !!window.__SHELL__;");
                return r.is_boolean() && r.get<bool>();
            },
            20s);
        if (!ready)
            throw std::runtime_error(std::string("page did not finish loading: ") + title +
                                     "; the program's output:\n" + log());
    }
}

void Desktop::reattach() {
    // The old session is ended before a new one is opened on the same port.
    driver_.reset();
    driver_ = std::make_unique<WebDriver>(
        inspector_port_, std::map<std::string, std::string>{{"DISPLAY", display()}});
}

// ---- Program ----

Program::Program(LaunchOptions options)
    : desktop_(std::make_unique<Desktop>(DesktopOptions{options.window_manager, options.compositor,
                                                        options.session_bus, options.screen})) {
    // For an unattached launch, try_emplace keeps an inspector address the caller gave and
    // otherwise picks a free port.
    if (!options.attach) {
        // The inspector server is asked for all the same; the test checks
        // what answers there.
        options.env.try_emplace("WEBKIT_INSPECTOR_SERVER",
                                "127.0.0.1:" + std::to_string(free_port()));
    }
    // env_ is the same layering launch() performs: the desktop environment first, then
    // options.env.
    env_ = desktop_->environment();
    for (const auto& [k, v] : options.env) env_[k] = v;
    options_ = options;
    // An attached launch gets its inspector port from start(), which picks a fresh one.
    if (options.attach)
        desktop_->start(options.args, options.env, options.binary);
    else
        unattached_ = desktop_->launch(options.args, options.env, options.binary);
}

// The bare launch ends while its display and bus still exist.
Program::~Program() {
    unattached_.reset();
    desktop_.reset();
}

const std::string& Program::display() const { return desktop_->display(); }
const std::string& Program::home() const { return desktop_->home(); }
// This is the bare launch when there is one; otherwise it is the attached program, which requires
// a prior start().
Child& Program::process() { return unattached_ ? *unattached_ : desktop_->program(); }
WebDriver& Program::driver() { return desktop_->driver(); }
void Program::reattach() { desktop_->reattach(); }
bool Program::reattach_when_served(std::chrono::milliseconds limit) {
    // This returns false without touching the current WebDriver session if the port stays closed
    // for `limit`.
    if (!wait_for_port(desktop_->inspector_port(), limit)) return false;
    desktop_->reattach();
    return true;
}

void Program::restart() {
    if (!options_.attach) throw std::runtime_error("only an attached launch restarts");
    // A program that already exited is given up to 10 seconds for its whole process group to go
    // before stop().
    if (!desktop_->program().running()) desktop_->program().wait_group_gone(10s);
    desktop_->program().stop();
    // The restart picks a new inspector port and adds a new numbered launch log.
    desktop_->start(options_.args, options_.env, options_.binary);
}
WebDriver& Program::main_page() { return desktop_->main_page(); }
WebDriver& Program::overlay_page() { return desktop_->overlay_page(); }
std::string Program::log() const { return desktop_->log(); }

WebDriver& Desktop::main_page() {
    // This throws when no WebDriver session exists yet or when no page has this title.
    if (!driver_ || !driver_->switch_to_title(kMainTitle)) throw std::runtime_error("no main page");
    return *driver_;
}

WebDriver& Desktop::overlay_page() {
    if (!driver_ || !driver_->switch_to_title(kOverlayTitle))
        throw std::runtime_error("no overlay page");
    return *driver_;
}

json Desktop::await_in(WebDriver& page, const std::string& expression) {
    return page.await(expression);
}

std::string Desktop::log() const {
    std::string out;
    for (int i = 1; i <= launches_; ++i) {
        // A log file that cannot be opened adds only its header, with empty text.
        std::ifstream in(home_->path() + "/launch-" + std::to_string(i) + ".log");
        std::ostringstream text;
        text << in.rdbuf();
        out += "--- launch " + std::to_string(i) + " ---\n" + text.str();
    }
    return out;
}

// The previous handler is restored afterwards. When several windows share the title, the first one
// find_windows returns is used.
std::optional<XWindowInfo> Desktop::window(const std::string& title) const {
    // The program's windows may go while the tree is walked (a killed or
    // ending program); Xlib's default handler would end the test then.
    auto previous = XSetErrorHandler(&ignore_x_error);
    auto found = find_windows(display(), title);
    XSetErrorHandler(previous);
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool Desktop::main_on_screen() const {
    auto main = window(kMainTitle);
    // An unmapped window, or one the window manager marks as _NET_WM_STATE_HIDDEN (minimised),
    // counts as not on screen.
    if (!main || !main->mapped) return false;
    for (const auto& s : main->net_wm_state)
        if (s == "_NET_WM_STATE_HIDDEN") return false;
    return true;
}

bool Desktop::wait_main_on_screen(bool on_screen, std::chrono::milliseconds limit) const {
    return wait_until([&] { return main_on_screen() == on_screen; }, limit);
}

// The watch uses a connection of its own, and SubstructureNotify on the root delivers a MapNotify
// for each of the root's children.
MapWatch::MapWatch(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("cannot open display " + display);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // The sync puts the selection into effect before the constructor returns, so every map after
    // that is counted.
    XSync(d, False);
    display_ = d;
}

MapWatch::~MapWatch() {
    if (display_) XCloseDisplay(static_cast<::Display*>(display_));
}

// The count is cumulative. XSync flushes and collects pending events, and each call adds the maps
// that arrived since the last call.
int MapWatch::maps() {
    auto* d = static_cast<::Display*>(display_);
    XSync(d, False);
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        // Override-redirect windows are the toolkit's own helpers (a 1x1
        // selection window, menus), not windows of the program.
        if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(d) &&
            !ev.xmap.override_redirect)
            ++maps_;
    }
    return maps_;
}

namespace {

bool has_property(::Display* d, Window w, const char* name, std::string* text = nullptr) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // This reads at most 1024 32-bit units. The return value says only whether the property
    // exists; text is filled only for 8-bit data.
    XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    if (text && data && format == 8) text->assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return type != None;
}

// depth 0 examines the root's children, and recursion stops at depth 2, so windows one to three
// levels below the root are searched, for example an icon inside a tray inside a frame. The search
// stops at the first child named `title` that also carries _XEMBED_INFO.
bool find_xembed(::Display* d, Window w, const std::string& title, int depth) {
    Window root, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        std::string name;
        if (has_property(d, children[i], "_NET_WM_NAME", &name) && name == title &&
            has_property(d, children[i], "_XEMBED_INFO"))
            found = true;
        else if (depth < 2)
            found = find_xembed(d, children[i], title, depth + 1);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool classic_tray_icon(const std::string& display, const std::string& title) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("cannot open display " + display);
    // Windows may go while the tree is walked.
    auto previous = XSetErrorHandler(&ignore_x_error);
    bool found = find_xembed(d, DefaultRootWindow(d), title, 0);
    // The sync makes any error still queued from the walk reach the ignoring handler before the
    // previous one is restored.
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return found;
}

std::string run_command(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env) {
    TempDir dir("tarvo-cmd");
    std::string out = dir.path() + "/out";
    {
        Child child(argv, env, out);
        child.wait_exit(20s);
    }
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tarvo::testing::gui
