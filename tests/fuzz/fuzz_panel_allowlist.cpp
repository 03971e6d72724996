// The panel allowlist: total, and whatever it admits stays under /api/ on the
// hosted panel or a local server, without traversal in any spelling.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/allowlist.hpp"

namespace {
std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127, which fuzz input often
    // holds.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // base, a NUL, then the path
    const auto cut = input.find('\0');
    std::string_view base = input.substr(0, cut);
    const std::string_view path = cut == std::string_view::npos ? "" : input.substr(cut + 1);
    // A refusal is always acceptable, so only admitted inputs are checked; every abort below marks
    // a false admission.
    if (!tarvo::bridge::is_allowed_panel_request(base, path)) {
        return 0;
    }
    if (!path.starts_with("/api/") || path.find("..") != std::string_view::npos ||
        path.find_first_of("\\# ") != std::string_view::npos) {
        std::abort();
    }
    // Escapes are matched case-insensitively and only before the first '?', so an encoded dot or
    // slash in the query is not counted as traversal.
    const std::string resource = lower(path.substr(0, path.find('?')));
    for (const char* escape : {"%2e", "%2f", "%5c"}) {
        if (resource.find(escape) != std::string::npos) std::abort();
    }
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    if (base != tarvo::bridge::kHostedPanelUrl && !base.starts_with("http://localhost") &&
        !base.starts_with("https://localhost") && !base.starts_with("http://127.0.0.1") &&
        !base.starts_with("https://127.0.0.1")) {
        std::abort();
    }
    if (base.find('@') != std::string_view::npos || base.find('/', 8) != std::string_view::npos) {
        std::abort();
    }
    return 0;
}
