// The request-path-to-key rule: total, and every key it gives is one the
// table could hold: "/" then non-empty components that are not ".", valid
// UTF-8, the same with a query added or a "/" in front, and its own key
// when it holds nothing the rule would decode or cut again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/config/assets.hpp"

namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            unsigned char lo = 0x80, hi = 0xBF;
            if (k == 1 && c == 0xE0) lo = 0xA0;
            if (k == 1 && c == 0xED) hi = 0x9F;
            if (k == 1 && c == 0xF0) lo = 0x90;
            if (k == 1 && c == 0xF4) hi = 0x8F;
            if (d < lo || d > hi) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvo::shell::request_path_to_key;
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string key = request_path_to_key(path);

    if (key.size() < 2 || key.front() != '/' || key.back() == '/') std::abort();
    if (key.find("//") != std::string::npos || !valid_utf8(key)) std::abort();
    for (std::size_t at = 0; (at = key.find("/.", at)) != std::string::npos; ++at) {
        if (at + 2 == key.size() || key[at + 2] == '/') std::abort();  // a "." component
    }
    if (request_path_to_key(path + "?v=1") != key) std::abort();
    if (request_path_to_key(path + "#top") != key) std::abort();
    if (request_path_to_key("/" + path) != key) std::abort();
    if (key.find_first_of("%?#") == std::string::npos && request_path_to_key(key) != key) {
        std::abort();
    }
    const auto candidates = tarvo::shell::request_key_candidates(key);
    if (candidates.size() != 4 || candidates.front() != key || candidates.back() != "/index.html") {
        std::abort();
    }
    return 0;
}
