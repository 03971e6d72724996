// GTK 3 + WebKitGTK 4.1 backend of the web engine.
//
// The page bridge: every web view has its own user-content manager, so the
// message signal names the calling window. The reply-capable message handler
// lives in an isolated world ("shellworld") whose script only a top-level
// document of the app origin gets; the page's main world talks to it through
// CustomEvents with JSON-string details. Nothing is registered in the main
// world, where a framed page could reach it.
//
// Everything in this file runs on the GTK main thread, except post_to_main()
// and request_exit().

#include "platform/webview.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace tarvo::platform {
namespace {

// Names the isolated script world. The bridge user script, the reply-capable handler registration
// and deliver_impl's JavaScript call all name this world, so the three must match or messages and
// events never meet.
constexpr const char* kBridgeWorld = "shellworld";
// Names the message handler. It also builds the detailed signal name
// "script-message-with-reply-received::shell" that build connects on_message to.
constexpr const char* kBridgeHandler = "shell";

// Owns one reference that was adopted at construction; no extra reference is taken. It releases
// that reference in its destructor. Copying is deleted and no move is declared, so the pointer
// stays in the scope that made it.
template <class T>
struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopt) : p(adopt) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
    T* get() const { return p; }
};

// Holds a GError that a GLib call fills through out(), and frees it when the scope ends.
struct GErrorPtr {
    GError* e = nullptr;
    ~GErrorPtr() {
        if (e) g_error_free(e);
    }
    GError** out() { return &e; }
};

// Main loop and exit request. The loop is created before any window, so an
// exit request that arrives early is kept until the loop starts.
std::mutex g_loop_mutex;
GMainLoop* g_loop = nullptr;     // guarded by g_loop_mutex
bool g_loop_running = false;     // guarded by g_loop_mutex
// Empty until the first request_exit; run_main_loop returns this value, or 0 if no exit was asked
// for.
std::optional<int> g_exit_code;  // guarded by g_loop_mutex

class LinuxEngine;

// One GTK toplevel holding one WebKit view, with its own content manager. After on_destroy or
// engine teardown, window_ and view_ are null; the _impl methods that check them then do nothing
// or return defaults (empty size, empty title, scale 1.0), so a held pointer answers as a dead
// window.
class LinuxWindow final : public WebWindow {
  public:
    LinuxWindow(LinuxEngine& engine, WindowSettings settings)
        : WebWindow(std::move(settings)), engine_(engine) {}
    ~LinuxWindow() override;

    // Called once, by create_window, before the window is registered in the engine. It makes the
    // widgets, the bridge and the settings, connects every signal with this as user data, realizes
    // the window and starts loading settings_.url.
    Result<void> build(WebKitWebContext* context, const EngineOptions& options);

    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* view() const { return view_; }
    // Clears the pointers without destroying anything. on_destroy treats a null window_ as the
    // sign that the engine is tearing down, so the engine calls this before gtk_widget_destroy.
    void forget_widgets() {
        window_ = nullptr;
        view_ = nullptr;
    }

  protected:
    void show_impl() override;
    void hide_impl() override;
    void unminimize_impl() override {
        if (window_) gtk_window_deiconify(gtk_window());
    }
    void focus_impl(const std::string& startup_id) override {
        if (!window_) return;
        // The id carries the launch's time stamp, which lets the window
        // manager give the focus to a window the user asked for elsewhere.
        if (!startup_id.empty()) gtk_window_set_startup_id(gtk_window(), startup_id.c_str());
        // The current event time lets the window manager apply its focus rules; outside an event
        // handler GTK returns GDK_CURRENT_TIME here.
        gtk_window_present_with_time(gtk_window(), gtk_get_current_event_time());
    }
    void close_impl() override {
        if (window_) gtk_window_close(gtk_window());
    }
    bool is_visible_impl() const override { return window_ && gtk_widget_get_visible(window_); }
    // state() returns an empty state when there is no GdkWindow, so this and is_fullscreen_impl
    // report false before realization and after destruction.
    bool is_minimized_impl() const override { return state() & GDK_WINDOW_STATE_ICONIFIED; }
    bool is_maximized_impl() const override {
        return window_ && gtk_window_is_maximized(gtk_window());
    }
    bool is_fullscreen_impl() const override { return state() & GDK_WINDOW_STATE_FULLSCREEN; }
    bool is_focused_impl() const override { return window_ && gtk_window_is_active(gtk_window()); }
    bool is_decorated_impl() const override {
        return window_ && gtk_window_get_decorated(gtk_window());
    }
    // Read from the settings, not from GTK, because build leaves every window GTK-resizable and
    // pins non-resizable ones through size limits.
    bool is_resizable_impl() const override { return window_ && settings_.resizable; }
    // Cached from the settings at build; nothing updates it afterwards, and it does not query the
    // window.
    bool is_always_on_top_impl() const override { return always_on_top_; }
    bool is_skip_taskbar_impl() const override {
        return window_ && gtk_window_get_skip_taskbar_hint(gtk_window());
    }
    // Kept so apply_input_shape can apply it again when the window is shown or mapped.
    bool is_click_through_impl() const override { return click_through_; }
    std::string title_impl() const override {
        const char* t = window_ ? gtk_window_get_title(gtk_window()) : nullptr;
        return t ? t : "";
    }
    // GTK's scale is an integer (1, 2, ...); the size and position methods multiply logical values
    // by it.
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
    // Returns the X11 window id. The result is 0 when the window is not realized or the backend is
    // not X11, for example under Wayland.
    unsigned long native_id_impl() const override {
        GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
        return gw && GDK_IS_X11_WINDOW(gw) ? GDK_WINDOW_XID(gw) : 0;
    }

  private:
    // Reads the live GdkWindow state flags, or no flags when the window is unrealized or gone.
    GdkWindowState state() const {
        GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
        return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    }
    // Makes the window ignore or accept pointer input according to click_through_.
    void apply_input_shape();
    // Turns fixed_size_ or the min/max settings into GTK geometry hints.
    void apply_size_limits();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static void on_zoom_changed(GObject*, GParamSpec*, gpointer self);
    // Returning null means WebKit opens no new view for window.open or target=_blank links.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer self);

    // prevent is passed to the listener so it can veto the event; it is null for events that
    // cannot be stopped.
    void emit(WindowEventKind kind, bool* prevent = nullptr);

    LinuxEngine& engine_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* ucm_ = nullptr;  // owned by the view
    bool always_on_top_ = false;
    bool click_through_ = false;
    std::optional<Size> fixed_size_;  // logical; for windows the user cannot resize
};

// Owns the shared web context and every window. windows_ finds a window by label, order_ keeps
// creation order (first_view and windows() rely on it), and graveyard_ keeps destroyed windows
// alive until the engine ends.
class LinuxEngine final : public WebEngine {
  public:
    explicit LinuxEngine(EngineOptions options) : options_(std::move(options)) {}
    // forget_widgets comes before each destroy so that on_destroy returns early. Otherwise it
    // would call window_destroyed, which erases from windows_ while this loop walks it.
    ~LinuxEngine() override {
        for (auto& [label, w] : windows_) {
            if (GtkWindow* gw = w->gtk_window()) {
                w->forget_widgets();
                gtk_widget_destroy(GTK_WIDGET(gw));
            }
        }
        windows_.clear();
        // The context is released after every view is destroyed; the scheme handler registered in
        // init uses this engine as its user data.
        if (context_) g_object_unref(context_);
    }

    Result<void> init();

    Result<WebWindow*> create_window(const WindowSettings& settings) override;
    WebWindow* window(const std::string& label) override {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    // Creation order, live windows only; window_destroyed removes entries from order_.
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
            // Labels are unique, so at most one entry matches.
            if (it->second == w) {
                order_.erase(it);
                break;
            }
        }
        auto it = windows_.find(w->label());
        if (it != windows_.end()) {
            // Moving the object to graveyard_ keeps every pointer to it valid, while lookups by
            // label now miss. The label also becomes free for a new window.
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
    // Returns the oldest live window's view. Later views are related to it, and automation hands
    // it out. The result is null while no window exists.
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
    // Created by init and released in the destructor; null if init failed.
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<LinuxWindow>> windows_;
    // Non-owning pointers into windows_, in creation order.
    std::vector<std::pair<std::string, WebWindow*>> order_;
    // Destroyed windows, kept so that pointers handed out earlier stay valid.
    std::vector<std::unique_ptr<LinuxWindow>> graveyard_;
};

// Builds "<base>/<identifier>/webview"; the returned path is not created here.
std::string data_folder(const char* base, const std::string& identifier) {
    gchar* p = g_build_filename(base, identifier.c_str(), "webview", nullptr);
    std::string out = p;
    g_free(p);
    return out;
}

// Must succeed before any window is built, since build passes context_ to the first view and the
// scheme handler must already be registered.
Result<void> LinuxEngine::init() {
    // One data manager for every view, so both pages share web storage.
    std::string data = data_folder(g_get_user_data_dir(), options_.identifier);
    std::string cache = data_folder(g_get_user_cache_dir(), options_.identifier);
    // The local reference is released at the end of init.
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context_ = webkit_web_context_new_with_website_data_manager(manager.get());
    if (!context_) return fail("no se pudo crear el contexto web");
    // The smallest cache model; pages come from the app's own handler, not the network.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // WebKit calls on_scheme_request for every request of the app scheme, with this engine as user
    // data. The engine must outlive the context, which the destructor ensures.
    webkit_web_context_register_uri_scheme(context_, options_.scheme.c_str(),
                                           &LinuxEngine::on_scheme_request, this, nullptr);
    // Secure, so the pages get secure-context features; not "local", which
    // breaks module scripts.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
    // Display-isolated: only documents of the app scheme may show its pages.
    // A framed page of another origin (loopback, the panel) that frames an
    // app page would otherwise hold a document same-origin with the top one,
    // which reaches the bridge through top.document.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security,
                                                                    options_.scheme.c_str());
#ifdef TARVO_TEST_HOOKS
    // Lets a WebDriver session attach; built only with test hooks.
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(&LinuxEngine::on_automation_started), this);
#endif
    return {};
}

#ifdef TARVO_TEST_HOOKS
// Gives the session an application name and version, then answers its view requests with
// on_create_web_view.
void LinuxEngine::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "shell");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&LinuxEngine::on_create_web_view),
                     self);
}

WebKitWebView* LinuxEngine::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    // The driver attaches to the existing pages; it never opens windows.
    return static_cast<LinuxEngine*>(self)->first_view();
}
#endif

// Answers synchronously on the main thread through options_.serve; a null path is served as "/".
// Any exception from serve becomes a plain-text 500 response.
void LinuxEngine::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* engine = static_cast<LinuxEngine*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeResponse r;
    try {
        r = engine->options_.serve(path ? path : "/");
    } catch (...) {
        r = SchemeResponse{500, "text/plain", {}, "internal error"};
    }
    // A 404 with no body fails the load with a network error; a 404 that carries a body is served
    // as a normal page.
    if (r.status == 404 && r.body.empty()) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // The body moves to the heap, and the GBytes free function deletes it. The data therefore
    // lives as long as the bytes, which the stream keeps.
    auto* body = new std::string(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The size is read before this reference is dropped; the stream still holds the bytes.
    gsize size = g_bytes_get_size(bytes);
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
    if (!r.content_type.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Replacing rather than appending leaves a single Content-Type, even if r.headers already
    // named one.
    if (!r.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Labels must be non-empty and unique. The window is built before it is registered, so first_view
// inside build still sees only older windows; the very first window therefore gets the context
// itself.
Result<WebWindow*> LinuxEngine::create_window(const WindowSettings& settings) {
    if (settings.label.empty()) return fail("a window needs a label");
    if (windows_.count(settings.label))
        return fail("a window labelled '" + settings.label + "' already exists");
    auto w = std::make_unique<LinuxWindow>(*this, settings);
    if (auto built = w->build(context_, options_); !built) return fail(built.error());
    WebWindow* raw = w.get();
    // order_ and windows_ are filled together; window_destroyed removes from both.
    order_.emplace_back(settings.label, raw);
    windows_.emplace(settings.label, std::move(w));
    // The window is shown only after it is registered, so events fired by showing already find it
    // in the engine.
    if (settings.visible) raw->show();
    return raw;
}

// GDK gives geometry in logical pixels; multiplying by the integer scale gives device pixels. A
// 1920x1080 monitor at (1920,0) with scale 2 reports size 3840x2160 at position (3840,0).
MonitorInfo describe_monitor(GdkMonitor* m) {
    MonitorInfo info;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int scale = gdk_monitor_get_scale_factor(m);
    info.scale_factor = scale;
    info.position = {g.x * scale, g.y * scale};
    info.size = {g.width * scale, g.height * scale};
    const char* model = gdk_monitor_get_model(m);
    info.name = model ? model : "";
    return info;
}

std::vector<MonitorInfo> LinuxEngine::monitors() {
    std::vector<MonitorInfo> out;
    GdkDisplay* d = gdk_display_get_default();
    for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i)
        out.push_back(describe_monitor(gdk_display_get_monitor(d, i)));
    return out;
}

std::optional<MonitorInfo> LinuxEngine::primary_monitor() {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    // Without a primary monitor, the first monitor stands in; with no monitors at all, the result
    // is empty.
    if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return describe_monitor(m);
}

// x and y are compared against the scaled rectangles from describe_monitor. Right and bottom edges
// are excluded, so a point on a shared edge belongs to the monitor on the right or below.
std::optional<MonitorInfo> LinuxEngine::monitor_from_point(double x, double y) {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
        MonitorInfo info = describe_monitor(gdk_display_get_monitor(d, i));
        if (x >= info.position.x && y >= info.position.y && x < info.position.x + info.size.width &&
            y < info.position.y + info.size.height)
            return info;
    }
    return std::nullopt;
}

// The position is returned as GDK reports it and is not multiplied by a scale factor, unlike the
// monitor and window values.
std::optional<Point> LinuxEngine::cursor_position() {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{x, y};
}

// Rejects empty images and buffers whose length is not width*height*4; a 16x16 icon needs exactly
// 1024 bytes. The pixels are copied to the heap and freed by the pixbuf's destroy callback. The
// caller owns the returned reference.
GdkPixbuf* pixbuf_from(const IconImage& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != size_t(icon.width) * icon.height * 4)
        return nullptr;
    auto* copy = new std::vector<std::uint8_t>(icon.rgba);
    return gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
        int(icon.width * 4),
        [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy);
}

void LinuxEngine::set_default_icon(const IconImage& icon) {
    // The default icon holds its own reference, so the local one is dropped.
    if (GdkPixbuf* pb = pixbuf_from(icon)) {
        gtk_window_set_default_icon(pb);
        g_object_unref(pb);
    }
}

// ---- windows ----

LinuxWindow::~LinuxWindow() = default;

Result<void> LinuxWindow::build(WebKitWebContext* context, const EngineOptions& options) {
    const WindowSettings& s = settings_;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = gtk_window();
    gtk_window_set_title(win, s.title.c_str());
    // Sets only the first size; set_size_impl resizes later.
    gtk_window_set_default_size(win, int(std::lround(s.width)), int(std::lround(s.height)));
    // A window the user cannot resize stays resizable for GTK; its size
    // limits pin it instead (apply_size_limits), so the program's own
    // set_size still works.
    gtk_window_set_decorated(win, s.decorations);
    gtk_window_set_deletable(win, s.closable);
    gtk_window_set_keep_above(win, s.always_on_top);
    always_on_top_ = s.always_on_top;
    gtk_window_set_keep_below(win, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(win, s.skip_taskbar);
    // skip_taskbar hides the window from the pager too.
    gtk_window_set_skip_pager_hint(win, s.skip_taskbar);
    gtk_window_set_accept_focus(win, s.focusable);
    // Focus on map only makes sense for a window that can take focus at all.
    gtk_window_set_focus_on_map(win, s.focus && s.focusable);
    if (s.visible_on_all_workspaces) gtk_window_stick(win);
    if (!s.minimizable || !s.maximizable) {
        // GTK has no per-button switch; a dialog-like hint drops both.
        gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (s.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // Both coordinates are needed. An explicit move is issued after the centering request.
    if (s.x && s.y) gtk_window_move(win, int(std::lround(*s.x)), int(std::lround(*s.y)));
    if (s.maximized) gtk_window_maximize(win);
    if (s.fullscreen) gtk_window_fullscreen(win);
    // Pinned to the requested logical size; set_size_impl updates it.
    if (!s.resizable) fixed_size_ = Size{int(std::lround(s.width)), int(std::lround(s.height))};
    if (s.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        // Only screens with an RGBA visual (a compositing display) get one; app-paintable keeps
        // GTK from painting an opaque background.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }
    // Runs after fixed_size_ is set, so non-resizable windows get min equal to max.
    apply_size_limits();

    // The view: its own content manager, so the message signal knows the window.
    ucm_ = webkit_user_content_manager_new();
    std::string origin_pattern = options.scheme + "://localhost/*";
    const char* allow[] = {origin_pattern.c_str(), nullptr};
    std::vector<std::string> scripts;
    // The window's own script goes first, then the shared page scripts, each at document start.
    if (!s.init_script.empty()) scripts.push_back(s.init_script);
    scripts.insert(scripts.end(), options.page_scripts.begin(), options.page_scripts.end());
    for (const std::string& script : scripts) {
        WebKitUserScript* us =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm_, us);
        webkit_user_script_unref(us);
    }
    if (!options.bridge_script.empty()) {
        WebKitUserScript* us = webkit_user_script_new_for_world(
            options.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
        webkit_user_content_manager_add_script(ucm_, us);
        webkit_user_script_unref(us);
    }
    // The handler exists only in the bridge world, so scripts in the page's main world cannot post
    // to it directly.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kBridgeHandler,
                                                                           kBridgeWorld);
    // Each window connects to its own content manager, so the this pointer identifies the window
    // that sent the message.
    g_signal_connect(ucm_,
                     (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(&LinuxWindow::on_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, s.devtools);
    webkit_settings_set_media_playback_requires_user_gesture(settings, !s.autoplay_without_gesture);
    // Scripts cannot open windows without a user gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
    if (!s.background_throttling) {
        // No settings property exists for it; hidden pages would otherwise
        // slow their timers down.
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
            WebKitFeature* f = webkit_feature_list_get(features, i);
            const char* id = webkit_feature_get_identifier(f);
            // The feature is found by identifier; if it is absent, nothing changes.
            if (id && std::string(id) == "HiddenPageDOMTimerThrottling")
                webkit_settings_set_feature_enabled(settings, f, FALSE);
        }
        webkit_feature_list_unref(features);
    }
    // Sound without a prior user gesture, where the window asks for it.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay",
        s.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

#ifdef TARVO_TEST_HOOKS
    // Marks the first view as driven by automation in test builds; related views take it from the
    // first.
    constexpr gboolean automated = TRUE;
#else
    constexpr gboolean automated = FALSE;
#endif
    // Every view after the first shares the first one's web process (and so
    // its context): one process less, about 26 MiB of PSS with both pages
    // loaded. Each view keeps its own content manager and settings; a crash
    // of the shared process reloads every page (on_web_process_terminated),
    // each in a process of its own from then on.
    if (WebKitWebView* first = engine_.first_view()) {
        // Automation comes with the related view too.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                             "user-content-manager", ucm_, "settings", settings,
                                             "website-policies", policies, nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", ucm_, "settings", settings,
                                             "website-policies", policies,
                                             "is-controlled-by-automation", automated, nullptr));
    }
    // The view took its own references to the settings and policies.
    g_object_unref(settings);
    g_object_unref(policies);
    g_object_unref(ucm_);  // the view holds it now
    // Transparent windows without a colour get a fully clear background. Colour components 0–255
    // are scaled to 0–1, so {255,128,0,255} becomes (1.0, 0.502, 0.0, 1.0).
    if (s.transparent || s.background_color) {
        GdkRGBA bg{0, 0, 0, 0};
        if (s.background_color) {
            const auto& c = *s.background_color;
            bg = GdkRGBA{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
        }
        webkit_web_view_set_background_color(view_, &bg);
    }

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxWindow::on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&LinuxWindow::on_web_process_terminated), this);
    g_signal_connect(view_, "create", G_CALLBACK(&LinuxWindow::on_create), this);
    // With zoom hotkeys disabled, every zoom change is undone in on_zoom_changed.
    if (!s.zoom_hotkeys_enabled)
        g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&LinuxWindow::on_zoom_changed),
                         this);
    // Without developer tools, on_context_menu removes the inspect entry.
    if (!s.devtools)
        g_signal_connect(view_, "context-menu", G_CALLBACK(&LinuxWindow::on_context_menu), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // Close requests go through on_delete, which may veto them; destroy then runs on_destroy.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&LinuxWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&LinuxWindow::on_destroy), this);
    g_signal_connect(window_, "map", G_CALLBACK(&LinuxWindow::on_map), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&LinuxWindow::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&LinuxWindow::on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&LinuxWindow::on_configure), this);

    // Realized though hidden: the X window exists from the first moment.
    gtk_widget_realize(window_);
    if (GdkWindow* gw = gtk_widget_get_window(window_)) {
        // A zero shadow width removes the client-side shadow margin, which also suits undecorated
        // windows.
        if (!s.shadow || !s.decorations) gdk_window_set_shadow_width(gw, 0, 0, 0, 0);
    }
    // Loading starts now, even while the window is still hidden.
    webkit_web_view_load_uri(view_, s.url.c_str());
    return {};
}

// A fixed size sets min equal to max. Otherwise a missing side defaults to a minimum of 1 or a
// maximum of G_MAXSHORT; only min_width 400 gives a minimum of 400x1. With no limits, the mask is
// 0 and the hints are cleared.
void LinuxWindow::apply_size_limits() {
    const WindowSettings& s = settings_;
    GdkGeometry g{};
    int mask = 0;
    if (fixed_size_) {
        g.min_width = g.max_width = fixed_size_->width;
        g.min_height = g.max_height = fixed_size_->height;
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (s.min_width || s.min_height) {
            g.min_width = s.min_width ? int(std::lround(*s.min_width)) : 1;
            g.min_height = s.min_height ? int(std::lround(*s.min_height)) : 1;
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (s.max_width || s.max_height) {
            g.max_width = s.max_width ? int(std::lround(*s.max_width)) : G_MAXSHORT;
            g.max_height = s.max_height ? int(std::lround(*s.max_height)) : G_MAXSHORT;
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    gtk_window_set_geometry_hints(gtk_window(), nullptr, mask ? &g : nullptr, GdkWindowHints(mask));
}

// The input shape is reapplied after showing, since a new map can reset it.
void LinuxWindow::show_impl() {
    if (!window_) return;
    gtk_widget_show(window_);
    apply_input_shape();
}

void LinuxWindow::hide_impl() {
    if (window_) gtk_widget_hide(window_);
}

// Logical size times the scale: 800x600 at scale 2 gives 1600x1200.
Size LinuxWindow::inner_size_impl() const {
    if (!window_) return {};
    int w = 0, h = 0;
    gtk_window_get_size(const_cast<GtkWindow*>(gtk_window()), &w, &h);
    int scale = gtk_widget_get_scale_factor(window_);
    return {w * scale, h * scale};
}

// Frame extents include the decorations only once the window is mapped; before that, the inner
// size stands in.
Size LinuxWindow::outer_size_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !gtk_widget_get_mapped(window_)) return inner_size_impl();
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    int scale = gtk_widget_get_scale_factor(window_);
    return {r.width * scale, r.height * scale};
}

Point LinuxWindow::inner_position_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) return {};
    int x = 0, y = 0;
    // When mapped, this is the client area's origin on screen; otherwise it is GTK's last known
    // position.
    if (gtk_widget_get_mapped(window_))
        gdk_window_get_origin(gw, &x, &y);
    else
        gtk_window_get_position(const_cast<GtkWindow*>(gtk_window()), &x, &y);
    int scale = gtk_widget_get_scale_factor(window_);
    return {x * scale, y * scale};
}

Point LinuxWindow::outer_position_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) return {};
    int x = 0, y = 0;
    if (gtk_widget_get_mapped(window_)) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gw, &r);
        x = r.x;
        y = r.y;
    } else {
        gtk_window_get_position(const_cast<GtkWindow*>(gtk_window()), &x, &y);
    }
    int scale = gtk_widget_get_scale_factor(window_);
    return {x * scale, y * scale};
}

// Each side is clamped to at least 1. For a pinned window the limits move first; otherwise the old
// min-equals-max hint would hold the window at its previous size.
void LinuxWindow::set_size_impl(double w, double h) {
    if (!window_) return;
    int iw = std::max(1, int(std::lround(w)));
    int ih = std::max(1, int(std::lround(h)));
    if (fixed_size_) {
        fixed_size_ = Size{iw, ih};
        apply_size_limits();
    }
    gtk_window_resize(gtk_window(), iw, ih);
}

void LinuxWindow::set_position_impl(double x, double y) {
    if (window_) gtk_window_move(gtk_window(), int(std::lround(x)), int(std::lround(y)));
}

// Stored even while unrealized; on_map and show_impl apply it later.
void LinuxWindow::set_ignore_cursor_events_impl(bool ignore) {
    click_through_ = ignore;
    apply_input_shape();
}

void LinuxWindow::apply_input_shape() {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) return;
    // An empty input region lets every pointer event pass through to what lies below; a null
    // region restores normal input.
    if (click_through_) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gw, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
    }
}

void LinuxWindow::set_icon_impl(const IconImage& icon) {
    if (!window_) return;
    if (GdkPixbuf* pb = pixbuf_from(icon)) {
        gtk_window_set_icon(gtk_window(), pb);
        g_object_unref(pb);
    }
}

std::optional<MonitorInfo> LinuxWindow::current_monitor_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    GdkDisplay* d = gdk_display_get_default();
    if (!gw || !d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(d, gw);
    if (!m) return std::nullopt;
    return describe_monitor(m);
}

// The dictionary's key becomes the function's parameter name, so the JSON text reaches the script
// as the string "message". The code runs in the bridge world and dispatches on the document that
// both worlds share. The event detail is the unparsed text. There is no completion callback.
void LinuxWindow::deliver_impl(const std::string& json_text) {
    if (!view_) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "message", "s", json_text.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    webkit_web_view_call_async_javascript_function(
        view_, "document.dispatchEvent(new CustomEvent('__shell:event', {detail: message}));", -1,
        args, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

// Every listener call passes through here, so exceptions are caught in one place.
void LinuxWindow::emit(WindowEventKind kind, bool* prevent) {
    const auto& cb = engine_.options().on_window_event;
    if (!cb) return;
    WindowEvent ev{kind, prevent};
    try {
        cb(*this, ev);
    } catch (...) {
        // A listener's failure must not cross into GTK.
    }
}

// A window that is not closable starts out vetoed; the listener may change the flag either way.
// Returning TRUE stops GTK from destroying the window.
gboolean LinuxWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    bool prevent = !w->settings_.closable;
    w->emit(WindowEventKind::close_requested, &prevent);
    return prevent ? TRUE : FALSE;
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    // A null window_ means the engine called forget_widgets before destroying the window.
    if (!w->window_) return;  // the engine is tearing down
    w->forget_widgets();
    // The widgets are already cleared when the listener runs, so it sees a dead window.
    // window_destroyed runs last because it moves this object into the graveyard.
    w->emit(WindowEventKind::destroyed);
    w->engine_.window_destroyed(w);
}

// Mapping creates a fresh native window state, so the click-through shape is applied again.
void LinuxWindow::on_map(GtkWidget*, gpointer self) {
    static_cast<LinuxWindow*>(self)->apply_input_shape();
}

gboolean LinuxWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->emit(WindowEventKind::focused);
    // FALSE lets GTK continue with its default focus handling.
    return FALSE;
}

gboolean LinuxWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->emit(WindowEventKind::unfocused);
    return FALSE;
}

gboolean LinuxWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    // Configure events also arrive on moves, so resized fires for position changes too.
    static_cast<LinuxWindow*>(self)->emit(WindowEventKind::resized);
    return FALSE;
}

// The reply and the JavaScript context are referenced because the answer may come after this
// handler returns. Only string messages fill body; any other value leaves it empty.
gboolean LinuxWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    webkit_script_message_reply_ref(reply);
    JSCContext* jsc = jsc_value_get_context(value);
    g_object_ref(jsc);
    PageMessage msg;
    msg.window = w;
    msg.page_uri = w->page_uri_impl();
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        msg.body = text ? text : "";
        g_free(text);
    }
    // The reply must go out exactly once; a dropped one still releases the
    // page's promise.
    struct ReplyBox {
        WebKitScriptMessageReply* reply;
        JSCContext* jsc;
        ReplyBox(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), jsc(c) {}
        ReplyBox(const ReplyBox&) = delete;
        ReplyBox& operator=(const ReplyBox&) = delete;
        ~ReplyBox() {
            // The last holder may be a worker thread (a task's responder);
            // the reply and the script context belong to the main thread.
            struct Release {
                WebKitScriptMessageReply* reply;
                JSCContext* jsc;
            };
            // On the main thread this runs at once; from another thread it is queued to the main
            // context.
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* r = static_cast<Release*>(data);
                    // The reply is null once answered, so only a call never answered returns
                    // "dropped".
                    if (r->reply) {
                        webkit_script_message_reply_return_error_message(r->reply, "dropped");
                        webkit_script_message_reply_unref(r->reply);
                    }
                    g_object_unref(r->jsc);
                    delete r;
                    return G_SOURCE_REMOVE;
                },
                new Release{reply, jsc}, nullptr);
        }
    };
    // Shared so that every copy of the reply closure uses one box; the last copy to go away
    // triggers the release.
    auto box = std::make_shared<ReplyBox>(reply, jsc);
    // The first call returns the text as a JavaScript string and clears box->reply, so later calls
    // and the destructor skip it.
    msg.reply = [box](std::string text) {
        if (!box->reply) return;
        JSCValue* v = jsc_value_new_string(box->jsc, text.c_str());
        webkit_script_message_reply_return_value(box->reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(box->reply);
        box->reply = nullptr;
    };
    const auto& cb = w->engine_.options().on_message;
    try {
        if (cb) cb(std::move(msg));
    } catch (...) {
        // Nothing may cross into WebKit; the box answers a dropped call.
    }
    // TRUE tells WebKit the reply is handled here, now or later through the box.
    return TRUE;
}

// New-window requests are dropped. A main-frame document whose URI is not an app URI is dropped at
// response time, so the top level can only show app pages. Frames, subresources and every other
// decision keep WebKit's default.
gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(rd)) {
                WebKitURIRequest* req = webkit_response_policy_decision_get_request(rd);
                if (!w->engine_.is_app_uri(webkit_uri_request_get_uri(req))) {
                    // The top-level document is always one of the app's own.
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// Logs the window label and the termination reason to stderr.
void LinuxWindow::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    std::fprintf(stderr, "web process of window '%s' ended (%d); reloading\n", w->label_.c_str(),
                 int(reason));
    // A new web process starts with the reload; go back to the first page if
    // the crashed one is no longer known.
    const char* uri = webkit_web_view_get_uri(view);
    // Reloads an app page in place; otherwise, including when the URI is null, it loads the
    // window's start URL.
    if (uri && w->engine_.is_app_uri(uri))
        webkit_web_view_reload(view);
    else
        webkit_web_view_load_uri(view, w->settings_.url.c_str());
}

// Setting the level fires the notification again; the check for 1.0 ends that second round.
void LinuxWindow::on_zoom_changed(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    if (w->view_ && webkit_web_view_get_zoom_level(w->view_) != 1.0)
        webkit_web_view_set_zoom_level(w->view_, 1.0);
}

// Removes the first inspect entry it finds; FALSE lets WebKit show the rest of the menu.
gboolean LinuxWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                      WebKitHitTestResult*, gpointer) {
    // Without developer tools the menu offers "Inspect Element"; drop it.
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_get_stock_action(item) ==
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
            webkit_context_menu_remove(menu, item);
            break;
        }
    }
    return FALSE;
}

// Takes ownership of the heap function that post_to_main created and deletes it after one run.
gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    try {
        (*task)();
    } catch (...) {
        // A posted task's failure must not cross into GLib.
    }
    delete task;
    return G_SOURCE_REMOVE;
}

}  // namespace

// Opens the display and creates the loop once. The mutex is needed because request_exit reads
// g_loop from any thread.
Result<void> init_toolkit(int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv)) return fail("no se pudo abrir la pantalla (DISPLAY)");
    std::lock_guard lock(g_loop_mutex);
    if (!g_loop) g_loop = g_main_loop_new(nullptr, FALSE);
    return {};
}

// Returns nothing if init fails.
Result<std::unique_ptr<WebEngine>> create_engine(EngineOptions options) {
    auto engine = std::make_unique<LinuxEngine>(std::move(options));
    if (auto ok = engine->init(); !ok) return fail(ok.error());
    return std::unique_ptr<WebEngine>(std::move(engine));
}

// An exit requested before this call returns its code without running the loop. The loop is
// created here too, in case init_toolkit did not create it.
int run_main_loop() {
    GMainLoop* loop;
    {
        std::lock_guard lock(g_loop_mutex);
        if (!g_loop) g_loop = g_main_loop_new(nullptr, FALSE);
        if (g_exit_code) return *g_exit_code;
        loop = g_loop;
        g_loop_running = true;
    }
    g_main_loop_run(loop);
    // request_exit stored the code before queuing the quit.
    std::lock_guard lock(g_loop_mutex);
    g_loop_running = false;
    return g_exit_code.value_or(0);
}

// Callable from any thread. On the main thread while the loop runs, the task runs at once instead
// of being queued.
void post_to_main(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_posted,
                               new std::function<void()>(std::move(task)), nullptr);
}

// Only the first code counts. With a loop, a high-priority idle callback quits it, so even a loop
// that starts later stops on its first iteration.
void request_exit(int code) {
    std::lock_guard lock(g_loop_mutex);
    if (g_exit_code) return;  // the first request decides
    g_exit_code = code;
    if (g_loop) {
        // Quit from inside the loop: a quit sent to a loop that has not
        // started yet would be lost, and run_main_loop checks the code first.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            g_loop, nullptr);
    } else {
        std::fflush(nullptr);
        // With no loop yet, the process ends at once after flushing stdio; _Exit runs no
        // destructors or atexit handlers.
        std::_Exit(code);
    }
}

}  // namespace tarvo::platform
