// The yardstick of the shell's cost: a bare WebKitGTK program that shows the
// same two embedded pages in two windows of one web context, with none of
// the shell (no page scripts, no bridge, no permission store). It prints
// "loaded" once both pages have finished loading, then runs until killed.
// The windows are the program's: titled alike, the main one 460 x 760, the
// overlay's of an RGBA visual with a transparent page background.
//   --overlay WxH    maps the overlay's window too, at the top-left corner
//                    and at that size, as over a game window;
//   --hide-main      leaves the main window unmapped, as in the tray.
// Options answered on a line of their own once both pages are loaded:
//   --paint          "paint <ms>": the epoch time of the main page's first
//                    contentful paint;
//   --round-trips N  "round_trips <ms>": N script messages from the main
//                    page, each awaited until the engine's own reply comes
//                    back (the page-to-native path without any shell).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/context/build_context.hpp"
#include "first_paint.hpp"
#include "shell/serve.hpp"

namespace {

tarvo::shell::AppContext* g_context = nullptr;
int g_loaded = 0;
WebKitWebView* g_main = nullptr;
bool g_paint = false;
long g_round_trips = 0;

constexpr const char* kRoundTrips =
    "const start = performance.now();"
    "for (let i = 0; i < n; i++) await window.webkit.messageHandlers.bench.postMessage('name');"
    "return performance.now() - start;";

// The engine's own answer to a script message: a text, like the shell's
// answer to a command that names the program.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "Tarvo");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

void print_number(const char* label, GObject* view, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value == nullptr) {
        std::printf("%s error %s\n", label, error->message);
        g_error_free(error);
    } else {
        std::printf("%s %.3f\n", label, jsc_value_to_double(value));
        g_object_unref(value);
    }
    std::fflush(stdout);
}

void run_script(const char* body, GVariant* arguments, const char* label) {
    webkit_web_view_call_async_javascript_function(
        g_main, body, -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer label) {
            print_number(static_cast<const char*>(label), view, result);
        },
        const_cast<char*>(label));
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    auto r =
        tarvo::shell::serve_app_request(*g_context, webkit_uri_scheme_request_get_path(request));
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, gint64(r.body.size()));
    webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED && ++g_loaded == 2) {
        std::printf("loaded\n");
        std::fflush(stdout);
        if (g_paint) {
            static const std::string body =
                std::string("return await ") + tarvo::bench::kFirstPaintPromise + ";";
            run_script(body.c_str(), nullptr, "paint");
        }
        if (g_round_trips > 0) {
            GVariantDict arguments;
            g_variant_dict_init(&arguments, nullptr);
            g_variant_dict_insert(&arguments, "n", "d", double(g_round_trips));
            run_script(kRoundTrips, g_variant_dict_end(&arguments), "round_trips");
        }
    }
}

GtkWidget* page_window(WebKitWebContext* context, WebKitUserContentManager* content,
                       const char* title, const char* uri, int w, int h, bool show,
                       bool transparent) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), w, h);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    if (transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
    }
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    if (transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    gtk_widget_realize(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    if (show) gtk_widget_show(window);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    auto context = tarvo::app::build_context(tarvo::app::embedded_assets());
    if (!context) return 1;
    g_context = &context.value();
    gtk_init(&argc, &argv);
    bool show_overlay = false, show_main = true;
    int overlay_w = 290, overlay_h = 560;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--overlay") == 0 && i + 1 < argc)
            show_overlay = std::sscanf(argv[++i], "%dx%d", &overlay_w, &overlay_h) == 2;
        if (std::strcmp(argv[i], "--hide-main") == 0) show_main = false;
        if (std::strcmp(argv[i], "--paint") == 0) g_paint = true;
        if (std::strcmp(argv[i], "--round-trips") == 0 && i + 1 < argc)
            g_round_trips = std::atol(argv[++i]);
    }
    WebKitWebContext* web = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web, "tarvo", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web), "tarvo");
    WebKitUserContentManager* main_content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(main_content, "bench",
                                                                           nullptr);
    g_signal_connect(main_content, "script-message-with-reply-received", G_CALLBACK(on_message),
                     nullptr);
    GtkWidget* main_window = page_window(web, main_content, "Tarvo", "tarvo://localhost/index.html",
                                         460, 760, show_main, false);
    g_main = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window)));
    page_window(web, webkit_user_content_manager_new(), "Tarvo \xC2\xB7 overlay",
                "tarvo://localhost/overlay.html", overlay_w, overlay_h, show_overlay, true);
    gtk_main();
    return 0;
}
