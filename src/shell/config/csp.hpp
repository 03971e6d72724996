#pragma once
// The content-security policy: the configured directives plus, per page, the
// hash sources of its scripts. The shell sends the result as the
// Content-Security-Policy header of every .html response.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config/assets.hpp"

namespace tarvo::shell {

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;

    friend bool operator==(const CspDirective&, const CspDirective&) = default;
};

// "a x y; b z" -> {a: [x, y]}, {b: [z]}. Blank runs and empty directives are
// tolerated.
std::vector<CspDirective> parse_csp(std::string_view policy);

// Directives joined by "; ", each its name and sources joined by blanks.
std::string serialize_csp(std::span<const CspDirective> directives);

// The effective policy of one page: for script-src and then style-src, when
// there are hashes (or nonces) of that kind, the directive is created if absent,
// gets 'self' unless it already has it, then the nonces and the hashes in
// order. A directive with nothing to add stays exactly as configured.
std::string effective_csp(std::string_view configured, std::span<const SourceHash> hashes,
                          std::span<const std::string> script_nonces = {},
                          std::span<const std::string> style_nonces = {});

// The header value for the page under `key`, using the table's hashes.
std::string page_csp_header(std::string_view configured, const AssetTable& assets,
                            std::string_view key);

}  // namespace tarvo::shell
