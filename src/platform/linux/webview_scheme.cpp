// The web engine's room for the app scheme: serves the embedded files with
// their status, content type and headers. Main thread.
#include "platform/linux/webview_backend.hpp"

namespace tarvo::platform {

// Hands WebKit what options_.serve returns for the request's path, taking "/" when the request has
// none.
void LinuxEngine::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* engine = static_cast<LinuxEngine*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeResponse r;
    // A throw from serve must not leave this C callback; it is answered as a 500 plain-text page
    // instead.
    try {
        r = engine->options_.serve(path ? path : "/");
    } catch (...) {
        r = SchemeResponse{500, "text/plain", {}, "internal error"};
    }
    // A 404 with a body is served as a page; only an empty one ends the request as a not-found
    // error.
    if (r.status == 404 && r.body.empty()) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // The body moves to the heap and is deleted by the bytes' free function, so the stream may
    // outlive this call.
    auto* body = new std::string(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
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
    // The content type replaces any Content-Type among the listed headers, so no duplicate reaches
    // the page.
    if (!r.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tarvo::platform
