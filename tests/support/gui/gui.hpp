#pragma once
// Running the real program in tests: an Xvfb display of its own (optionally
// with openbox), fresh XDG folders, tarvo-test with its inspector server on a
// loopback port, and a small WebDriver client that attaches to both pages
// through WebKitWebDriver and runs scripts in them.
//
// Errors throw std::runtime_error with a clear message. Every process
// started here is killed and reaped by its owner's destructor. Everything is
// used from the test's thread only.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::testing::gui {

// A folder removed with everything in it when the object goes.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tarvo-gui");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A file's bytes, or its lines; nothing for a file that cannot be read.
std::string read_text(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);

// A child process in its own process group; killed (the whole group) and
// reaped on destruction.
class Child {
  public:
    // `env` entries replace or add to the test's own environment; an empty
    // value removes the variable.
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
          const std::string& log_file = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code (or 128 + signal), waiting at most `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // Once it has ended: waits until what it started (its process group)
    // has ended by itself too; false at the limit.
    bool wait_group_gone(std::chrono::milliseconds limit);
    void stop();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An ephemeral loopback TCP port that was free a moment ago.
int free_port();
// Waits until something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, std::chrono::milliseconds limit);
// Polls `ready` every 50 ms until it is true or the limit passes.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit);

// The size of a test display's one screen.
struct ScreenSize {
    int width = 1280, height = 1024;
};

// Xvfb on a display number it picks itself (-displayfd), optionally with
// openbox (or the window manager TARVO_TEST_WINDOW_MANAGER names, to try a
// suite under it by hand) and with a compositing manager (xcompmgr), under
// which windows of an RGBA visual are blended over what lies below them.
class Display {
  public:
    explicit Display(bool window_manager = false, bool compositor = false, ScreenSize screen = {});
    ~Display();
    const std::string& name() const { return name_; }  // ":N"

  private:
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> wm_;
    std::unique_ptr<Child> compositor_;
    std::string name_;
};

// A Wayland session for one test: weston's headless backend, with Xwayland
// when asked (it starts on the first X connection, which the constructor
// makes). The compositor's socket lives in `runtime_dir`, which the
// session's clients need as their XDG_RUNTIME_DIR.
class WaylandDisplay {
  public:
    WaylandDisplay(const std::string& runtime_dir, bool xwayland, ScreenSize screen = {});
    ~WaylandDisplay();
    const std::string& socket() const { return socket_; }        // WAYLAND_DISPLAY
    const std::string& x_display() const { return x_display_; }  // ":N", empty without Xwayland

  private:
    std::unique_ptr<Child> weston_;
    std::string socket_;
    std::string x_display_;
};

// What the X server knows of a top-level window of the program.
struct XWindowInfo {
    unsigned long id = 0;
    std::string title;
    bool mapped = false;
    int x = 0, y = 0, width = 0, height = 0;
    int depth = 0;
    std::vector<std::string> net_wm_state;  // e.g. "_NET_WM_STATE_ABOVE"
    std::optional<bool> motif_decorations;
    std::optional<int> min_width, min_height, max_width, max_height;
    bool accepts_focus = true;      // WM_HINTS input
    std::optional<long> user_time;  // _NET_WM_USER_TIME (0: no focus on map)
    std::string wm_class;
    bool input_shape_empty = false;  // clicks pass through the window
    // The same of the outermost window that holds it below the root: a
    // reparenting window manager's frame (the window itself without one).
    // Clicks pass only when both are empty.
    bool frame_input_shape_empty = false;
    // The images of _NET_WM_ICON as width x height, in stored order.
    std::vector<std::pair<long, long>> icon_sizes;
};

// Pixels as the screen shows them: with a compositing manager running,
// what it blended, windows with an alpha channel over what lies below.
struct ScreenImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
    std::array<int, 3> at(int x, int y) const;
};
// The rectangle of the root window at (x, y).
ScreenImage capture_screen(const std::string& display, int x, int y, int width, int height);
// Paints the desktop in one colour: the root window's background and the
// wallpaper property a compositing manager draws below every window.
void set_desktop_colour(const std::string& display, std::array<int, 3> rgb);
// Writes the image as a PNG file (through ImageMagick's convert).
void save_png(const ScreenImage& image, const std::string& file);

// Top-level windows (children of the root, and of window-manager frames)
// with this exact _NET_WM_NAME.
std::vector<XWindowInfo> find_windows(const std::string& display, const std::string& title);

// A minimal W3C WebDriver client over libcurl.
class WebDriver {
  public:
    // Starts WebKitWebDriver on a free port, attached to the inspector
    // server at 127.0.0.1:inspector_port, and opens a session.
    // Opening the session gives up after `session_limit`.
    WebDriver(int inspector_port, const std::map<std::string, std::string>& env,
              std::chrono::seconds session_limit = std::chrono::seconds(60));
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    std::vector<std::string> handles();
    void switch_to(const std::string& handle);
    std::string title();
    // Switches to the page with this document title; false if none has it.
    bool switch_to_title(const std::string& title,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs `body` (a function body; `arguments` holds args) and returns its
    // value.
    nlohmann::json execute(const std::string& body,
                           const nlohmann::json& args = nlohmann::json::array());
    // Runs `body`, whose last argument is the callback to finish with.
    nlohmann::json execute_async(const std::string& body,
                                 const nlohmann::json& args = nlohmann::json::array());
    // Resolves the promise of `expression` (an expression using `args`) as
    // {"ok": value} or {"rejected": text}.
    nlohmann::json await(const std::string& expression,
                         const nlohmann::json& args = nlohmann::json::array());
    void navigate_refresh();
    // The page's viewport as the engine paints it, as PNG bytes.
    std::string screenshot();
    // Into the index-th frame of the current document, and back out.
    void switch_to_frame(int index);
    void switch_to_parent_frame();
    // Presses keys on the page's keyboard through the engine's own input
    // (W3C actions): each of `keys` (a character, or a WebDriver key such as
    // "\uE009" for Control) goes down in order, then all come up in reverse.
    void press_keys(const std::vector<std::string>& keys);

    nlohmann::json request(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nullptr);

  private:
    std::unique_ptr<Child> driver_;
    int port_ = 0;
    long timeout_s_ = 60;
    std::string session_;
};

struct LaunchOptions {
    bool window_manager = false;
    bool compositor = false;                 // xcompmgr on the display
    bool session_bus = false;                // a private session bus (for a tray watcher)
    ScreenSize screen{};                     // the display's size
    std::map<std::string, std::string> env;  // added to the program's environment
    std::vector<std::string> args;
    bool attach = true;  // start a WebDriver session
    std::string binary;  // the program; empty: tarvo-test
};

// What every tarvo-test run gets unless its test says otherwise: the hosted
// panel and the update endpoint point at a loopback port where nothing
// listens, so no test reaches the network.
std::map<std::string, std::string> offline_environment();

class Desktop;

// tarvo-test on a desktop of its own (desktop.hpp): one attached launch.
class Program {
  public:
    explicit Program(LaunchOptions options = {});
    ~Program();

    const std::string& display() const;
    const std::string& home() const;
    Child& process();
    WebDriver& driver();
    // Ends the WebDriver session and opens a new one (after the pages' web
    // processes were replaced).
    void reattach();
    // Waits until something serves the attached launch's inspector port
    // again (a program that the launch started with its own environment),
    // then reattaches; false at the limit.
    bool reattach_when_served(std::chrono::milliseconds limit);
    // A second start of an attached launch by the same user: the launch is
    // ended (if it has not quit by itself, its web processes are given the
    // time to end by themselves, as the network process writes the pages'
    // storage after the program's end), then the program starts again
    // with the same arguments on the same display and folders, so it finds
    // the storage its pages left.
    void restart();
    // Switches the driver to the page of window `main` ("Tarvo") or
    // `overlay` ("Tarvo · overlay").
    WebDriver& main_page();
    WebDriver& overlay_page();
    // The program's output so far (stdout and stderr).
    std::string log() const;
    std::map<std::string, std::string> environment() const { return env_; }

  private:
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Child> unattached_;
    std::map<std::string, std::string> env_;
    LaunchOptions options_;
};

inline constexpr const char* kMainTitle = "Tarvo";
inline constexpr const char* kOverlayTitle = "Tarvo \xC2\xB7 overlay";

// Where the support finds the programs (set by CMake).
std::string tarvo_test_binary();
std::string tarvo_binary();

}  // namespace tarvo::testing::gui
