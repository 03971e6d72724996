#pragma once
// The fixed allowlists of the request commands. Both are pure and total:
// every pair of texts gives true or false, on any thread, without locks.

#include <string>
#include <string_view>

namespace tarvo::bridge {

// The hosted panel server: scheme and host only, no port, path or '/'.
inline constexpr std::string_view kHostedPanelUrl = "https://tarvo.oskvarin.com";

// The 16 method-and-path forms of the League client's local interface. The
// method is compared upper-cased; the path byte for byte.
bool is_allowed_lcu_request(std::string_view method, std::string_view path);

// A method as the allowlist compares it: ASCII letters upper-cased.
std::string upper_method(std::string_view method);

// Paths under "/api/" on the hosted panel or on a panel server of this
// computer (http or https, localhost or 127.0.0.1, optional port).
bool is_allowed_panel_request(std::string_view base, std::string_view path);

}  // namespace tarvo::bridge
