// The yardstick of the shell's cost: a bare WebKitGTK program that shows the
// same two embedded pages in two windows of one web context, with none of
// the shell (no page scripts, no bridge, no permission store). It prints
// "loaded" once both pages have finished loading, then runs until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app/context/build_context.hpp"
#include "shell/serve.hpp"

namespace {

tarvo::shell::AppContext* g_context = nullptr;
int g_loaded = 0;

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
    }
}

GtkWidget* page_window(WebKitWebContext* context, const char* uri, int w, int h, bool show) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), w, h);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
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
    WebKitWebContext* web = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web, "tarvo", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web), "tarvo");
    page_window(web, "tarvo://localhost/index.html", 460, 760, true);
    page_window(web, "tarvo://localhost/overlay.html", 290, 560, false);
    gtk_main();
    return 0;
}
