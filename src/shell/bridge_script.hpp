#pragma once
// The isolated world's half of the page bridge (js/bridge.js, embedded).

#include <cstddef>
#include <string_view>

namespace tarvo::embedded {
extern const unsigned char shell_bridge_js[];
extern const std::size_t shell_bridge_js_size;
}  // namespace tarvo::embedded

namespace tarvo::shell {
inline std::string_view bridge_script() {
    return {reinterpret_cast<const char*>(embedded::shell_bridge_js),
            embedded::shell_bridge_js_size};
}
}  // namespace tarvo::shell
