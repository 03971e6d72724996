#pragma once
// The app scheme's answer to one request: the embedded file the request path
// names, with its content type, and the page policy on .html files only.
// Pure (no toolkit), safe from any thread.

#include <string_view>

#include "platform/webview.hpp"
#include "shell/config/context.hpp"

namespace tarvo::shell {

// 404 with an empty body when no candidate key names a file.
platform::SchemeResponse serve_app_request(const AppContext& context, std::string_view path);

}  // namespace tarvo::shell
