/*
 * Answers one app-scheme request by turning the path into a key and trying each candidate key
 * against the embedded assets in order. The first file found wins, and every later candidate is
 * skipped.
 */
#include "shell/serve.hpp"

#include <string>

namespace tarvo::shell {

platform::SchemeResponse serve_app_request(const AppContext& context, std::string_view path) {
    platform::SchemeResponse r;
    std::string key = request_path_to_key(path);
    for (const std::string& candidate : request_key_candidates(key)) {
        auto bytes = context.assets.find_file(candidate);
        if (!bytes) continue;
        r.status = 200;
        r.content_type = std::string(content_type_for_key(candidate));
        r.body.assign(bytes->begin(), bytes->end());
        // Only page keys carry the policy header, built from the security settings for that page.
        if (is_page_key(candidate))
            r.headers.emplace_back("Content-Security-Policy",
                                   context.config.security.page_header(context.assets, candidate));
        return r;
    }
    r.status = 404;
    return r;
}

}  // namespace tarvo::shell
