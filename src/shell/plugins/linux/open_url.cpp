// Hands a URL to the desktop's default handler through GIO.
#include <gio/gio.h>

#include "shell/plugins/plugins.hpp"

namespace tarvo::shell {

Result<void> open_with_default_handler(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "no program opens " + url;
    if (error) g_error_free(error);
    return fail("cannot open " + url + ": " + text);
}

}  // namespace tarvo::shell
