#pragma once
// One user's desktop for the end-to-end tests of the real program: fresh
// XDG folders, an Xvfb display (with openbox when asked), a private session
// bus when asked, and launches of tarvo-test (or tarvo) in it. The first
// launch can be attached through WebDriver; later launches share its
// folders and display, as a second start by the same user would. Program
// (gui.hpp) is one such desktop with one attached launch.
//
// Everything is used from the test's thread only. Errors throw
// std::runtime_error.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {

using namespace std::chrono_literals;

// The session the program is started in.
enum class Session {
    x11,  // Xvfb, the program told to use X11 (GDK_BACKEND=x11)
    // A Wayland compositor with Xwayland, the program given both
    // WAYLAND_DISPLAY and DISPLAY and no GDK_BACKEND, as GNOME and Plasma
    // start it. Windows and display() are Xwayland's.
    wayland,
    wayland_only,  // a Wayland compositor alone: WAYLAND_DISPLAY, no DISPLAY
};

struct DesktopOptions {
    bool window_manager = false;  // x11 only: the compositor manages windows
    bool compositor = false;      // x11 only: xcompmgr on the display
    bool session_bus = false;
    ScreenSize screen{};
    Session session = Session::x11;
};

class Desktop {
  public:
    explicit Desktop(DesktopOptions options = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The X display (empty in a session without one).
    const std::string& display() const {
        return wayland_ ? wayland_->x_display() : display_->name();
    }
    std::filesystem::path data_home() const;
    // Where the program keeps the restart mode.
    std::filesystem::path restart_mode_file() const;
    void write_restart_mode(const std::string& bytes) const;
    std::optional<std::string> read_restart_mode() const;
    // The environment every launch gets.
    std::map<std::string, std::string> environment() const;

    // Starts the running instance, attaches WebDriver and waits for both
    // pages to finish loading (the main page alone in a session without X,
    // where the program has no overlay). `binary` empty: tarvo-test.
    void start(const std::vector<std::string>& args = {},
               const std::map<std::string, std::string>& env = {}, const std::string& binary = {});
    // A launch without an inspector server or WebDriver, e.g. a second start.
    std::unique_ptr<Child> launch(const std::vector<std::string>& args = {},
                                  const std::map<std::string, std::string>& env = {},
                                  const std::string& binary = {});
    // Ends the WebDriver session and opens a new one (after the pages' web
    // processes were replaced).
    void reattach();
    const std::string& home() const { return home_->path(); }
    // The inspector server's port of the attached launch (also that of a
    // program it starts with its own environment).
    int inspector_port() const { return inspector_port_; }

    Child& program() { return *program_; }
    WebDriver& driver() { return *driver_; }
    WebDriver& main_page();
    WebDriver& overlay_page();
    // A promise in the given page: {"ok": value} or {"rejected": text}.
    nlohmann::json await_in(WebDriver& page, const std::string& expression);
    // Output of every launch so far.
    std::string log() const;

    // The top-level window with this title as the X server sees it; none
    // when it does not exist (any more).
    std::optional<XWindowInfo> window(const std::string& title) const;
    // The main window mapped (seen) and not iconified.
    bool main_on_screen() const;
    bool wait_main_on_screen(bool on_screen, std::chrono::milliseconds limit = 15s) const;

  private:
    DesktopOptions options_;
    std::unique_ptr<TempDir> home_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<WaylandDisplay> wayland_;
    std::unique_ptr<Child> bus_;
    std::string bus_address_;
    std::unique_ptr<Child> program_;
    std::unique_ptr<WebDriver> driver_;
    int inspector_port_ = 0;
    int launches_ = 0;
};

// Counts the top-level windows that get mapped on a display from the moment
// it is made (no window manager may run: it would reparent them).
class MapWatch {
  public:
    explicit MapWatch(const std::string& display);
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    int maps();

  private:
    void* display_ = nullptr;
    int maps_ = 0;
};

// True while the classic tray icon (an XEmbed client with this title) exists
// on the display.
bool classic_tray_icon(const std::string& display, const std::string& title);

// Runs a command to its end and returns its standard output.
std::string run_command(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env);

}  // namespace tarvo::testing::gui
