#pragma once
// Internal to the GTK 3 + WebKitGTK 4.1 web engine: the engine and window
// classes that the backend's rooms share. webview_engine.cpp holds the
// engine and its web context, webview_window.cpp the windows,
// webview_scheme.cpp the app scheme, webview_bridge.cpp the page bridge's
// plumbing and main_loop.cpp the main loop and the exit request.
//
// The page bridge: every web view has its own user-content manager, so the
// message signal names the calling window. The reply-capable message handler
// lives in an isolated world ("shellworld") whose script only a top-level
// document of the app origin gets; the page's main world talks to it through
// CustomEvents with JSON-string details. Nothing is registered in the main
// world, where a framed page could reach it.
//
// Everything here runs on the GTK main thread.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/game_window.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "platform/webview.hpp"

namespace tarvo::platform {

inline constexpr const char* kBridgeWorld = "shellworld";
inline constexpr const char* kBridgeHandler = "shell";

class LinuxEngine;

class LinuxWindow final : public WebWindow {
  public:
    LinuxWindow(LinuxEngine& engine, WindowSettings settings)
        : WebWindow(std::move(settings)), engine_(engine) {}
    ~LinuxWindow() override;

    Result<void> build(WebKitWebContext* context, const EngineOptions& options);

    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* view() const { return view_; }
    void forget_widgets() {
        window_ = nullptr;
        view_ = nullptr;
    }

  protected:
    void show_impl() override;
    void hide_impl() override;
    void minimize_impl() override {
        if (window_) gtk_window_iconify(gtk_window());
    }
    void unminimize_impl() override {
        if (window_) gtk_window_deiconify(gtk_window());
    }
    void focus_impl(const std::string& startup_id) override {
        if (!window_) return;
        // The id carries the launch's time stamp, which lets the window
        // manager give the focus to a window the user asked for elsewhere.
        if (!startup_id.empty()) gtk_window_set_startup_id(gtk_window(), startup_id.c_str());
        guint32 time = gtk_get_current_event_time();
        GdkWindow* gw = gtk_widget_get_window(window_);
        if (startup_id.empty() && time == GDK_CURRENT_TIME && gw && GDK_IS_X11_WINDOW(gw)) {
            // Asked for outside any event of ours (a tray host's call, a
            // second launch without an id): the request is the player's
            // of this moment. A window manager that prevents focus stealing
            // (mutter) refuses a present without a time, or with one older
            // than the window in front, so it gets the server's time now,
            // as the window's last user time too.
            time = gdk_x11_get_server_time(gw);
            gdk_x11_window_set_user_time(gw, time);
        }
        gtk_window_present_with_time(gtk_window(), time);
    }
    void close_impl() override {
        if (window_) gtk_window_close(gtk_window());
    }
    bool is_visible_impl() const override { return window_ && gtk_widget_get_visible(window_); }
    bool is_minimized_impl() const override { return state() & GDK_WINDOW_STATE_ICONIFIED; }
    bool is_maximized_impl() const override {
        return window_ && gtk_window_is_maximized(gtk_window());
    }
    bool is_fullscreen_impl() const override { return state() & GDK_WINDOW_STATE_FULLSCREEN; }
    bool is_focused_impl() const override { return window_ && gtk_window_is_active(gtk_window()); }
    bool is_decorated_impl() const override {
        return window_ && gtk_window_get_decorated(gtk_window());
    }
    bool is_resizable_impl() const override { return window_ && settings_.resizable; }
    bool is_always_on_top_impl() const override { return always_on_top_; }
    bool is_skip_taskbar_impl() const override {
        return window_ && gtk_window_get_skip_taskbar_hint(gtk_window());
    }
    bool is_click_through_impl() const override { return click_through_; }
    std::string title_impl() const override {
        const char* t = window_ ? gtk_window_get_title(gtk_window()) : nullptr;
        return t ? t : "";
    }
    double scale_factor_impl() const override {
        return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
    }
    Size inner_size_impl() const override;
    Size outer_size_impl() const override;
    Point inner_position_impl() const override;
    Point outer_position_impl() const override;
    void set_size_impl(double w, double h) override;
    void set_position_impl(double x, double y) override;
    void set_ignore_cursor_events_impl(bool ignore) override;
    void set_unmanaged_impl(bool unmanaged) override;
    void follow_workspace_of_impl(const std::string& title) override;
    void toggle_maximize_impl() override {
        if (!window_) return;
        if (gtk_window_is_maximized(gtk_window()))
            gtk_window_unmaximize(gtk_window());
        else
            gtk_window_maximize(gtk_window());
    }
    void set_icon_impl(const IconImage& icon) override;
    std::optional<MonitorInfo> current_monitor_impl() const override;
    std::string page_uri_impl() const override {
        const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        return uri ? uri : "";
    }
    void deliver_impl(const std::string& json_text) override;
    bool set_opacity_impl(double opacity) override;
    bool is_cut_away_impl() const override;
    unsigned long native_id_impl() const override {
        GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
        return gw && GDK_IS_X11_WINDOW(gw) ? GDK_WINDOW_XID(gw) : 0;
    }

  private:
    GdkWindowState state() const {
        GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
        return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    }
    void apply_input_shape();
    void apply_size_limits();
    // The keyboard of an unmanaged window (webview_follow.cpp): taken on a
    // click while it takes clicks, given back to the window that had it
    // when it lets clicks through again or hides.
    void take_keyboard(std::uint32_t time);
    void return_keyboard();
    // While an unmanaged window takes clicks, Escape reaches its page
    // wherever the keyboard is (webview_follow.cpp).
    void grab_escape(bool on);
    static GdkFilterReturn on_escape(GdkXEvent* xevent, GdkEvent*, gpointer self);
    // Shows or withdraws an unmanaged window as the followed window's
    // workspace is shown or not (webview_follow.cpp).
    void follow_workspace();
    void stop_following();
    static GdkFilterReturn on_desktop_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
    // The page bridge's side of the view: the injected scripts and the
    // message handler, for this window alone (webview_bridge.cpp).
    WebKitUserContentManager* new_content_manager(const EngineOptions& options);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_keyed_draw(GtkWidget* view, cairo_t* cr, gpointer self);
    // A band of the keyed draw, `width` by `height` device pixels; an error
    // surface where it cannot be had.
    cairo_surface_t* new_band(int width, int height);
    // The keyed window's bounding shape where no compositing manager runs:
    // what its page drew, so the desktop shows through everywhere else.
    static void on_composited_changed(GtkWidget* window);
    bool shaped() const;
    void apply_bounding_shape();
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static void on_zoom_changed(GObject*, GParamSpec*, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer self);

    void emit(WindowEventKind kind, bool* prevent = nullptr);

    LinuxEngine& engine_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* ucm_ = nullptr;  // owned by the view
    bool always_on_top_ = false;
    bool click_through_ = false;
    bool unmanaged_ = false;          // override-redirect: no window manager touches it
    std::optional<Size> fixed_size_;  // logical; for windows the user cannot resize
    // A transparent window painted without compositing: its page is drawn
    // over an opaque ground colour that the host leaves out
    // (on_keyed_draw), at the window's opacity.
    bool keyed_ = false;
    double opacity_ = 1.0;
    // The window that had the keyboard before a click gave it to this
    // unmanaged window (an X window id; 0: none to give back), and the
    // window manager's active window then.
    unsigned long keyboard_owner_ = 0;
    unsigned long active_owner_ = 0;
    int escape_code_ = 0;  // the key grabbed for Escape on the root; 0: none
    // The title of the window whose workspace this one keeps to, the
    // locator that finds it, the window last watched for its workspace
    // changes, and whether it is now on a workspace not shown.
    std::string followed_title_;
    std::unique_ptr<WindowLocator> locator_;
    unsigned long followed_window_ = 0;
    bool away_ = false;
    // What the keyed page drew (logical pixels), kept while no compositing
    // manager runs; its bounding shape.
    cairo_region_t* drawn_ = nullptr;
#ifdef TARVO_TEST_HOOKS
    int refused_bands_ = 0;
#endif
};

class LinuxEngine final : public WebEngine {
  public:
    explicit LinuxEngine(EngineOptions options) : options_(std::move(options)) {}
    ~LinuxEngine() override {
        for (auto& [label, w] : windows_) {
            if (GtkWindow* gw = w->gtk_window()) {
                // The app that listens to the window events may be going
                // too: a focus or size change the teardown causes is no
                // event any more.
                if (WebKitWebView* view = w->view())
                    g_signal_handlers_disconnect_by_data(view, w.get());
                g_signal_handlers_disconnect_by_data(gw, w.get());
                w->forget_widgets();
                gtk_widget_destroy(GTK_WIDGET(gw));
            }
        }
        windows_.clear();
    }

    Result<void> init();

    Result<WebWindow*> create_window(const WindowSettings& settings) override;
    WebWindow* window(const std::string& label) override {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    std::vector<WebWindow*> windows() override {
        std::vector<WebWindow*> out;
        for (auto& [label, w] : order_) {
            (void)label;
            out.push_back(w);
        }
        return out;
    }
    std::vector<MonitorInfo> monitors() override;
    std::optional<MonitorInfo> primary_monitor() override;
    std::optional<MonitorInfo> monitor_from_point(double x, double y) override;
    std::optional<Point> cursor_position() override;
    void set_default_icon(const IconImage& icon) override;

    const EngineOptions& options() const { return options_; }
    void window_destroyed(LinuxWindow* w) {
        // Keep the object until the engine ends: callers may still hold it
        // for the rest of the current dispatch; it answers as a dead window.
        for (auto it = order_.begin(); it != order_.end(); ++it) {
            if (it->second == w) {
                order_.erase(it);
                break;
            }
        }
        auto it = windows_.find(w->label());
        if (it != windows_.end()) {
            graveyard_.push_back(std::move(it->second));
            windows_.erase(it);
        }
    }
    bool is_app_uri(const char* uri) const {
        if (!uri) return false;
        std::string prefix = options_.scheme + "://localhost/";
        std::string u = uri;
        return u.rfind(prefix, 0) == 0 || u == options_.scheme + "://localhost";
    }
    // Whether the pages composite through GL (a hardware renderer), chosen
    // once at init.
    bool composited() const { return composited_; }
    WebKitWebView* first_view() {
        return order_.empty() ? nullptr : static_cast<LinuxWindow*>(order_.front().second)->view();
    }

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
#ifdef TARVO_TEST_HOOKS
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
#endif

    EngineOptions options_;
    bool composited_ = false;
    GObjectPtr<WebKitWebContext> context_;
    std::map<std::string, std::unique_ptr<LinuxWindow>> windows_;
    std::vector<std::pair<std::string, WebWindow*>> order_;
    std::vector<std::unique_ptr<LinuxWindow>> graveyard_;
};

// What GDK knows of a monitor, in physical pixels.
MonitorInfo describe_monitor(GdkMonitor* monitor);

// A new pixbuf holding a copy of the icon; null for an empty or malformed one.
GdkPixbuf* pixbuf_from(const IconImage& icon);

}  // namespace tarvo::platform
