#pragma once
// The web engine behind the shell: top-level windows that each hold one web
// view, one shared browsing context (web storage, the app scheme, the page
// bridge) and the main loop. No toolkit header appears here; the Linux
// implementation lives in linux/webview.cpp.
//
// Thread affinity: everything here is main-thread only, except
// post_to_main() and request_exit(), which any thread may call.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tarvo::platform {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

struct MonitorInfo {
    std::string name;
    Point position;  // physical pixels
    Size size;       // physical pixels
    double scale_factor = 1.0;
};

// Where a window stands and how it behaves: the part of its settings that a
// window record of the configuration names alike, so the record can carry
// this very struct. Sizes and positions are logical pixels.
struct WindowLayout {
    std::optional<double> x, y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool visible_on_all_workspaces = false;
};

// What a window is made with.
struct WindowSettings : WindowLayout {
    std::string label;
    std::string title;
    std::string url;  // absolute URL of the first page
    bool zoom_hotkeys_enabled = false;
    bool javascript_disabled = false;
    bool background_throttling = true;
    // Media may play without a prior user gesture.
    bool autoplay_without_gesture = false;
    bool devtools = false;
    std::optional<std::string> user_agent;
    // RGBA, 0-255 each.
    std::optional<std::array<std::uint8_t, 4>> background_color;
    // Main world, top frame, document start, before the engine's page
    // scripts: what this one window's pages should know of themselves.
    std::string init_script;
};

// An RGBA image (rows top to bottom).
struct IconImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The answer of the app scheme to one request.
struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class WebWindow;

// One call of a page through the bridge. `reply` must be called exactly
// once, on the main thread, with the JSON text the page script receives.
struct PageMessage {
    WebWindow* window = nullptr;
    std::string page_uri;  // the document that called, as the engine reports it
    std::string body;      // the JSON text the bridge script sent
    std::function<void(std::string)> reply;
};

// cut_away_changed: is_cut_away() has changed.
enum class WindowEventKind {
    close_requested,
    destroyed,
    focused,
    unfocused,
    moved,
    resized,
    cut_away_changed
};

struct WindowEvent {
    WindowEventKind kind;
    // For close_requested: set to true to keep the window.
    bool* prevent_close = nullptr;
};

struct EngineOptions {
    std::string scheme;                     // e.g. "app"; pages are served from SCHEME://localhost/
    std::string identifier;                 // names the data and cache folders of the web storage
    std::vector<std::string> page_scripts;  // main world, top frame, document start, in order
    std::string bridge_script;              // the isolated world's half of the bridge
    std::function<SchemeResponse(const std::string& path)> serve;
    std::function<void(PageMessage)> on_message;
    std::function<void(WebWindow&, WindowEvent&)> on_window_event;
};

// A top-level window holding one web view. Public methods are non-virtual
// over the backend's *_impl hooks, so a missing backend method fails to
// compile.
class WebWindow {
  public:
    virtual ~WebWindow() = default;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const { return label_; }

    void show() { show_impl(); }
    void hide() { hide_impl(); }
    void minimize() { minimize_impl(); }
    void unminimize() { unminimize_impl(); }
    void focus() { focus_impl({}); }
    // Brings the window to the front on behalf of the launch that carried
    // this startup-notification id (empty: no id).
    void focus(const std::string& startup_id) { focus_impl(startup_id); }
    void close() { close_impl(); }
    bool is_visible() const { return is_visible_impl(); }
    bool is_minimized() const { return is_minimized_impl(); }
    bool is_maximized() const { return is_maximized_impl(); }
    bool is_fullscreen() const { return is_fullscreen_impl(); }
    bool is_focused() const { return is_focused_impl(); }
    bool is_decorated() const { return is_decorated_impl(); }
    bool is_resizable() const { return is_resizable_impl(); }
    bool is_always_on_top() const { return is_always_on_top_impl(); }
    bool is_skip_taskbar() const { return is_skip_taskbar_impl(); }
    bool is_click_through() const { return is_click_through_impl(); }
    bool is_maximizable() const { return settings_.maximizable; }
    bool is_minimizable() const { return settings_.minimizable; }
    bool is_closable() const { return settings_.closable; }
    std::string title() const { return title_impl(); }
    double scale_factor() const { return scale_factor_impl(); }
    // Physical pixels.
    Size inner_size() const { return inner_size_impl(); }
    Size outer_size() const { return outer_size_impl(); }
    Point inner_position() const { return inner_position_impl(); }
    Point outer_position() const { return outer_position_impl(); }
    void set_size(double logical_width, double logical_height) {
        set_size_impl(logical_width, logical_height);
    }
    void set_position(double logical_x, double logical_y) {
        set_position_impl(logical_x, logical_y);
    }
    void set_ignore_cursor_events(bool ignore) { set_ignore_cursor_events_impl(ignore); }
    // Puts the window out of the window manager's hands (X11 only; elsewhere
    // nothing changes): it stands exactly where it is put, above every
    // managed window (a focused full-screen one too), with no frame, no
    // place in the task lists and no focus unless it is clicked while it
    // takes clicks. Also for a shown window.
    void set_unmanaged(bool unmanaged) { set_unmanaged_impl(unmanaged); }
    // An unmanaged window is seen only while the workspace shown is that of
    // the top-level window with this title (or no such window is found),
    // as a managed window on that workspace would be. Empty: on all.
    void follow_workspace_of(const std::string& title) { follow_workspace_of_impl(title); }
    void toggle_maximize() { toggle_maximize_impl(); }
    void set_icon(const IconImage& icon) { set_icon_impl(icon); }
    std::optional<MonitorInfo> current_monitor() const { return current_monitor_impl(); }
    std::string page_uri() const { return page_uri_impl(); }
    // Hands `json_text` to the page's isolated world as one event of the
    // bridge; the text is passed as data, never spliced into script.
    void deliver(const std::string& json_text) { deliver_impl(json_text); }
    // Gives the whole window this opacity (0 to 1) where the host draws
    // its pixels: a transparent window painted without compositing, whose
    // page then draws its boxes opaque. False where the page's own
    // translucency holds (composited, or an opaque window).
    bool set_opacity(double opacity) { return set_opacity_impl(opacity); }
    // True while a transparent window composited through GL is cut away
    // whole, as no compositing manager runs: nothing of it is seen until one
    // starts.
    bool is_cut_away() const { return is_cut_away_impl(); }
    // The native toplevel's X window id (0 if none), for tests and tools.
    unsigned long native_id() const { return native_id_impl(); }

  protected:
    WebWindow(WindowSettings settings) : label_(settings.label), settings_(std::move(settings)) {}

    virtual void show_impl() = 0;
    virtual void hide_impl() = 0;
    virtual void minimize_impl() = 0;
    virtual void unminimize_impl() = 0;
    virtual void focus_impl(const std::string& startup_id) = 0;
    virtual void close_impl() = 0;
    virtual bool is_visible_impl() const = 0;
    virtual bool is_minimized_impl() const = 0;
    virtual bool is_maximized_impl() const = 0;
    virtual bool is_fullscreen_impl() const = 0;
    virtual bool is_focused_impl() const = 0;
    virtual bool is_decorated_impl() const = 0;
    virtual bool is_resizable_impl() const = 0;
    virtual bool is_always_on_top_impl() const = 0;
    virtual bool is_skip_taskbar_impl() const = 0;
    virtual bool is_click_through_impl() const = 0;
    virtual std::string title_impl() const = 0;
    virtual double scale_factor_impl() const = 0;
    virtual Size inner_size_impl() const = 0;
    virtual Size outer_size_impl() const = 0;
    virtual Point inner_position_impl() const = 0;
    virtual Point outer_position_impl() const = 0;
    virtual void set_size_impl(double w, double h) = 0;
    virtual void set_position_impl(double x, double y) = 0;
    virtual void set_ignore_cursor_events_impl(bool ignore) = 0;
    virtual void set_unmanaged_impl(bool unmanaged) = 0;
    virtual void follow_workspace_of_impl(const std::string& title) = 0;
    virtual void toggle_maximize_impl() = 0;
    virtual void set_icon_impl(const IconImage& icon) = 0;
    virtual std::optional<MonitorInfo> current_monitor_impl() const = 0;
    virtual std::string page_uri_impl() const = 0;
    virtual void deliver_impl(const std::string& json_text) = 0;
    virtual bool set_opacity_impl(double opacity) = 0;
    virtual bool is_cut_away_impl() const = 0;
    virtual unsigned long native_id_impl() const = 0;

    std::string label_;
    WindowSettings settings_;
};

// The shared browsing context and the windows made in it.
class WebEngine {
  public:
    virtual ~WebEngine() = default;

    // Creates the window; it is realized at once, and shown only if
    // settings.visible. Main thread.
    virtual Result<WebWindow*> create_window(const WindowSettings& settings) = 0;
    // The window with this label, or null once it is destroyed.
    virtual WebWindow* window(const std::string& label) = 0;
    virtual std::vector<WebWindow*> windows() = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    virtual std::optional<MonitorInfo> primary_monitor() = 0;
    virtual std::optional<MonitorInfo> monitor_from_point(double x, double y) = 0;
    virtual std::optional<Point> cursor_position() = 0;
    virtual void set_default_icon(const IconImage& icon) = 0;
};

// Opens the display and sets up the toolkit. Fails without a display.
// Unless GDK_BACKEND names a backend, an X display named by DISPLAY is taken
// before a Wayland one.
Result<void> init_toolkit(int& argc, char**& argv);

// After init_toolkit: whether the windows are X11 windows, which can place
// themselves and stay above others (the overlay needs both). Main thread.
bool x11_display();

// After init_toolkit: the backend the user named in GDK_BACKEND, empty where
// the toolkit chose. Main thread.
const std::string& chosen_backend();

// The engine; call after init_toolkit. Main thread.
Result<std::unique_ptr<WebEngine>> create_engine(EngineOptions options);

// Runs the main loop until request_exit(); returns the requested code.
int run_main_loop();

// Any thread: runs `task` on the main loop (at once when called there).
// Once the loop has ended, `task` is dropped and never runs.
void post_to_main(std::function<void()> task);

// Any thread: ends the main loop with `code`. Before the loop runs, or after
// it has ended, the process exits with `code` at once.
void request_exit(int code);

// Main thread: from now on SIGTERM and SIGINT end the main loop with `code`
// as request_exit() does, so a logout or an interrupt is a clean exit.
void exit_on_termination_signals(int code);

}  // namespace tarvo::platform
