/*
 * Checks that panel_url joins a base and a path into the text a web URL parser would write, or
 * gives nothing when the base's port is out of range.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/requests.hpp"

namespace tarvo::bridge {
namespace {

// Trailing slashes on the base collapse before the path. A port loses its leading zeros and is
// left out when it equals the scheme's default (80 for http, 443 for https); ports of 65536 and
// above give nullopt. In the path, quotes, angle brackets, backtick and braces are percent-encoded
// while the single quote stays. In the query, the single quote is encoded while the backtick and
// braces stay.
TEST(PanelUrl, IsWrittenAsAWebUrlParserWritesIt) {
    struct {
        std::string base, path;
        std::optional<std::string> url;
    } cases[] = {
        {"https://tarvo.oskvarin.com", "/api/static", "https://tarvo.oskvarin.com/api/static"},
        {"https://tarvo.oskvarin.com///", "/api/static", "https://tarvo.oskvarin.com/api/static"},
        {"http://localhost:8080/", "/api/", "http://localhost:8080/api/"},
        {"http://127.0.0.1:00080", "/api/x", "http://127.0.0.1/api/x"},
        {"http://127.0.0.1:443", "/api/x", "http://127.0.0.1:443/api/x"},
        {"https://localhost:443", "/api/x", "https://localhost/api/x"},
        {"https://localhost:080", "/api/x", "https://localhost:80/api/x"},
        {"http://localhost:0", "/api/x", "http://localhost:0/api/x"},
        {"http://localhost:00000", "/api/x", "http://localhost:0/api/x"},
        {"http://localhost:65535", "/api/x", "http://localhost:65535/api/x"},
        {"http://localhost:65536", "/api/x", std::nullopt},
        {"http://localhost:99999", "/api/x", std::nullopt},
        // Escapes and the characters a web parser leaves alone stay as given.
        {"http://localhost", "/api/profile?riotId=Ana%23LAN&x=a%2Fb|[]!*()~",
         "http://localhost/api/profile?riotId=Ana%23LAN&x=a%2Fb|[]!*()~"},
        {"http://localhost", "/api/a\"<>`{}|^'", "http://localhost/api/a%22%3C%3E%60%7B%7D|^'"},
        {"http://localhost", "/api/a?q=\"<>'`{}?x", "http://localhost/api/a?q=%22%3C%3E%27`{}?x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panel_url(c.base, c.path), c.url) << c.base << c.path;
    }
}

}  // namespace
}  // namespace tarvo::bridge
