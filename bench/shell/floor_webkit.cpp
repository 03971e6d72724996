// The floor under the shell's cost: the least WebKitGTK program that does
// the program's own work with the program's engine settings, so that what
// the program takes above it is the shell's and not the job's. Two windows
// of one web process, as the program's: a main page (460 x 760) that makes
// one host call every 2 s, and a transparent click-through overlay whose
// page makes one call each second answered with the live game's snapshot
// (fetched on a network thread, answered on the main loop), writes its
// clock and a few timers when they change, and one call every 2 s for a
// rectangle (floor/index.html, floor/overlay.html). The engine settings are
// the program's: compositing only on a GL that a GPU draws (the program's
// own renderer probe and rule), the document viewer's cache model, one
// persistent data manager, hidden pages' timers not throttled. The host
// calls go through a script-message handler of its own; none of the shell
// is linked. It prints "loaded" once both pages have finished loading,
// then runs until killed. Main thread, but for the one network thread.
//   --overlay WxH     maps the overlay's window too, at the top-left corner
//                     and at that size, as over a game window;
//   --hide-main       leaves the main window unmapped, as in the tray;
//   --live URL        where the snapshot comes from (HTTPS);
//   --ca FILE         the authority that the live server's certificate is
//                     checked against;
//   --renderer NAME   stands for the GL renderer's name, as the program's
//                     test hook does;
//   --extra-calls N   N more host calls a second from the overlay's page,
//                     each answered at once, to weigh one host call.
#include <curl/curl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/gl_renderer.hpp"

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;
struct CurlCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// A page's call awaiting its answer; the answer goes out exactly once, on
// the main thread, and a call never answered is answered with an error.
class PendingReply {
  public:
    explicit PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(context)))) {}
    ~PendingReply() {
        if (reply_ != nullptr) fail("dropped");
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const std::string& text) {
        GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
        release();
    }
    void fail(const std::string& message) {
        webkit_script_message_reply_return_error_message(reply_, message.c_str());
        release();
    }

  private:
    void release() {
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
    }
    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> context_;
};

// Runs `done` on the main loop.
void post_to_main(std::function<void()> done) {
    auto* job = new std::function<void()>(std::move(done));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One thread that fetches the live snapshot with one reused connection,
// as the program's network thread does, and hands each answer back to the
// main loop.
class LiveFetcher {
  public:
    using Done = std::function<void(std::optional<std::string>)>;

    LiveFetcher(std::string url, std::string ca_file)
        : url_(std::move(url)), ca_file_(std::move(ca_file)) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        thread_ = std::thread([this] { run(); });
    }
    ~LiveFetcher() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    LiveFetcher(const LiveFetcher&) = delete;
    LiveFetcher& operator=(const LiveFetcher&) = delete;

    void fetch(Done done) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(done));
        }
        wake_.notify_one();
    }

  private:
    void run() {
        std::unique_ptr<CURL, CurlCleanup> easy(curl_easy_init());
        std::string body;
        curl_easy_setopt(easy.get(), CURLOPT_URL, url_.c_str());
        if (!ca_file_.empty()) curl_easy_setopt(easy.get(), CURLOPT_CAINFO, ca_file_.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
        // The live server's fake tells these requests from the program's.
        curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, "floor");
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 3000L);
        curl_easy_setopt(
            easy.get(), CURLOPT_WRITEFUNCTION,
            +[](char* data, size_t size, size_t count, void* to) {
                static_cast<std::string*>(to)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
        for (;;) {
            Done done;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) return;
                done = std::move(jobs_.front());
                jobs_.pop_front();
            }
            body.clear();
            long status = 0;
            const bool ok =
                curl_easy_perform(easy.get()) == CURLE_OK &&
                curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                status == 200;
            post_to_main([done = std::move(done),
                          answer = ok ? std::optional(body) : std::nullopt] { done(answer); });
        }
    }

    std::string url_;
    std::string ca_file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Done> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

struct Floor {
    std::unique_ptr<LiveFetcher> live;
    GtkWidget* overlay = nullptr;
    int loaded = 0;
};
Floor g_floor;

// The pages' calls: "live" goes to the network thread; "rect" answers the
// overlay window's place and size as the X server has them; any other
// answers at once.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
    GCharPtr command(jsc_value_to_string(message));
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    if (std::strcmp(command.get(), "live") == 0) {
        g_floor.live->fetch([pending](std::optional<std::string> snapshot) {
            if (snapshot)
                pending->answer(*snapshot);
            else
                pending->fail("no game");
        });
    } else if (std::strcmp(command.get(), "rect") == 0) {
        GdkRectangle r{0, 0, 0, 0};
        if (GdkWindow* window = gtk_widget_get_window(g_floor.overlay))
            gdk_window_get_frame_extents(window, &r);
        pending->answer("[" + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.width) + "," + std::to_string(r.height) + "]");
    } else {
        pending->answer("Tarvo");
    }
    return TRUE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED && ++g_floor.loaded == 2) {
        std::printf("loaded\n");
        std::fflush(stdout);
    }
}

// The overlay lets every click through to the game: an empty input shape,
// set again once the window is on screen, as the program does.
void pass_clicks(GtkWidget* window) {
    if (GdkWindow* gw = gtk_widget_get_window(window)) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gw, empty, 0, 0);
        cairo_region_destroy(empty);
    }
}

WebKitSettings* engine_settings(bool composited) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!composited)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The program's windows keep their timers at full rate while hidden.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(f);
        if (id != nullptr && std::strcmp(id, "HiddenPageDOMTimerThrottling") == 0)
            webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

// A window around a view of its own content manager; the second view shares
// the first one's web process.
GtkWidget* page_window(WebKitWebContext* context, WebKitWebView* first, bool composited,
                       const char* title, const std::string& uri, int w, int h, bool overlay) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), w, h);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    if (overlay) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "map", G_CALLBACK(pass_clicks), nullptr);
        g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                             pass_clicks(w);
                             return FALSE;
                         }),
                         nullptr);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                     nullptr);
    WebKitSettings* settings = engine_settings(composited);
    GtkWidget* view = first != nullptr
                          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                                    "user-content-manager", content, "settings",
                                                    settings, nullptr))
                          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                    "user-content-manager", content, "settings",
                                                    settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (overlay) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    gtk_widget_realize(window);
    if (overlay) {
        gdk_window_set_shadow_width(gtk_widget_get_window(window), 0, 0, 0, 0);
        pass_clicks(window);
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    return window;
}

std::string page_uri(const char* file, const std::string& query) {
    GCharPtr path(g_build_filename(TARVO_FLOOR_PAGES, file, nullptr));
    GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    return std::string(uri.get()) + query;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool show_overlay = false, show_main = true;
    int overlay_w = 290, overlay_h = 560;
    long extra_calls = 0;
    std::string live_url = "https://127.0.0.1:2999/liveclientdata/allgamedata", ca_file;
    std::optional<std::string> renderer = tarvo::platform::gl_renderer();
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--overlay") == 0 && has_value)
            show_overlay = std::sscanf(argv[++i], "%dx%d", &overlay_w, &overlay_h) == 2;
        else if (std::strcmp(argv[i], "--hide-main") == 0)
            show_main = false;
        else if (std::strcmp(argv[i], "--live") == 0 && has_value)
            live_url = argv[++i];
        else if (std::strcmp(argv[i], "--ca") == 0 && has_value)
            ca_file = argv[++i];
        else if (std::strcmp(argv[i], "--renderer") == 0 && has_value)
            renderer = argv[++i];
        else if (std::strcmp(argv[i], "--extra-calls") == 0 && has_value)
            extra_calls = std::atol(argv[++i]);
    }
    const bool composited = renderer && !tarvo::platform::is_software_renderer(*renderer);
    g_floor.live = std::make_unique<LiveFetcher>(live_url, ca_file);

    GCharPtr data(g_build_filename(g_get_user_data_dir(), "floor", "webview", nullptr));
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "floor", "webview", nullptr));
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
    GObjectPtr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    GtkWidget* main_window = page_window(context.get(), nullptr, composited, "Tarvo",
                                         page_uri("index.html", ""), 460, 760, false);
    auto* first = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window)));
    g_floor.overlay = page_window(context.get(), first, composited, "Tarvo \xC2\xB7 overlay",
                                  page_uri("overlay.html", "?extra=" + std::to_string(extra_calls)),
                                  overlay_w, overlay_h, true);
    if (show_main) gtk_widget_show(main_window);
    if (show_overlay) gtk_widget_show(g_floor.overlay);
    gtk_main();
    return 0;
}
