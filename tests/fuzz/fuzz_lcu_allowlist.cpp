// The League-client allowlist: total, and whatever it admits carries no query,
// escape, dot or blank, and one of the sixteen methods.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/allowlist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // method, a NUL, then the path
    const auto cut = input.find('\0');
    const std::string_view method = input.substr(0, cut);
    const std::string_view path = cut == std::string_view::npos ? "" : input.substr(cut + 1);
    if (!tarvo::bridge::is_allowed_lcu_request(method, path)) {
        return 0;
    }
    if (path.empty() || path[0] != '/' || path.find("//") != std::string_view::npos ||
        path.back() == '/' || path.find_first_of("?%.#\\ ") != std::string_view::npos) {
        std::abort();
    }
    std::string upper(method);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper != "GET" && upper != "POST" && upper != "PATCH" && upper != "PUT" &&
        upper != "DELETE") {
        std::abort();
    }
    return 0;
}
