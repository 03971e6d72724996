// The web engine's room for the engine itself: the one web context with its
// persistent data manager (both pages share web storage), the app scheme's
// registration, the automation wiring of tarvo-test, window creation and the
// monitors. Main thread.
#include "platform/linux/webview_backend.hpp"

#include <cmath>
#include <cstdlib>

#include "platform/linux/gl_renderer.hpp"

namespace tarvo::platform {

namespace {

std::string data_folder(const char* base, const std::string& identifier) {
    gchar* p = g_build_filename(base, identifier.c_str(), "webview", nullptr);
    std::string out = p;
    g_free(p);
    return out;
}

}  // namespace

Result<void> LinuxEngine::init() {
    // Composited only on a GL that a GPU draws. Through a software one each
    // frame of a page is drawn and read back by the CPU, for the overlay at
    // a game's size 40-50 ms; without compositing the engine paints only
    // what changed, a few milliseconds for the overlay's second, and keeps
    // no GL resources (in a software GL 190 to 300 MiB of system memory).
    // Without any GL context the engine would not composite either.
    std::optional<std::string> renderer = gl_renderer();
#ifdef TARVO_TEST_HOOKS
    // The benchmarks set the renderer to weigh both choices on one machine.
    if (const char* forced = std::getenv("TARVO_TEST_GL_RENDERER")) renderer = forced;
#endif
    // A transparent window composited through GL can only be shown through
    // a compositing manager; without one at the start the pages are painted,
    // which shapes the overlay to what it draws (on_keyed_draw) and keeps
    // working when a compositing manager comes later.
    GdkScreen* screen = gdk_screen_get_default();
    composited_ =
        renderer && !is_software_renderer(*renderer) && screen && gdk_screen_is_composited(screen);
    // One data manager for every view, so both pages share web storage.
    std::string data = data_folder(g_get_user_data_dir(), options_.identifier);
    std::string cache = data_folder(g_get_user_cache_dir(), options_.identifier);
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context_) return fail("no se pudo crear el contexto web");
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_.get(), options_.scheme.c_str(),
                                           &LinuxEngine::on_scheme_request, this, nullptr);
    // Secure, so the pages get secure-context features; not "local", which
    // breaks module scripts.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
    // Display-isolated: only documents of the app scheme may show its pages.
    // A framed page of another origin (loopback, the panel) that frames an
    // app page would otherwise hold a document same-origin with the top one,
    // which reaches the bridge through top.document.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security,
                                                                    options_.scheme.c_str());
#ifdef TARVO_TEST_HOOKS
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(&LinuxEngine::on_automation_started), this);
#endif
    return {};
}

#ifdef TARVO_TEST_HOOKS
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

Result<WebWindow*> LinuxEngine::create_window(const WindowSettings& settings) {
    if (settings.label.empty()) return fail("a window needs a label");
    if (windows_.count(settings.label))
        return fail("a window labelled '" + settings.label + "' already exists");
    auto w = std::make_unique<LinuxWindow>(*this, settings);
    if (auto built = w->build(context_.get(), options_); !built) return fail(built.error());
    WebWindow* raw = w.get();
    order_.emplace_back(settings.label, raw);
    windows_.emplace(settings.label, std::move(w));
    if (settings.visible) raw->show();
    return raw;
}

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
    if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return describe_monitor(m);
}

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

std::optional<Point> LinuxEngine::cursor_position() {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{x, y};
}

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
    if (GdkPixbuf* pb = pixbuf_from(icon)) {
        gtk_window_set_default_icon(pb);
        g_object_unref(pb);
    }
}

Result<std::unique_ptr<WebEngine>> create_engine(EngineOptions options) {
    auto engine = std::make_unique<LinuxEngine>(std::move(options));
    if (auto ok = engine->init(); !ok) return fail(ok.error());
    return std::unique_ptr<WebEngine>(std::move(engine));
}

}  // namespace tarvo::platform
