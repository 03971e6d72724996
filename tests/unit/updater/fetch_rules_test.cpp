// Which addresses the updater fetches: HTTPS always; plain HTTP only on
// 127.0.0.1 and only under the test build's hook.

#include <gtest/gtest.h>

#include <string>

#include "shell/updater/http_fetch.hpp"

namespace {

using tarvo::updater::check_address;
using tarvo::updater::FetchRules;

TEST(UpdateAddresses, OnlyHttpsOrTheLoopbackHookPass) {
    const struct {
        const char* url;
        bool without_hook;
        bool with_hook;
    } cases[] = {
        {"https://downloads.example.com/tarvo/app/latest.json", true, true},
        {"https://127.0.0.1:8443/latest.json", true, true},
        {"HTTPS://downloads.example.com/latest.json", true, true},
        {"http://127.0.0.1:8080/latest.json", false, true},
        {"http://127.0.0.1/latest.json", false, true},
        {"http://localhost:8080/latest.json", false, false},
        {"http://[::1]:8080/latest.json", false, false},
        {"http://127.0.0.1.example.com/latest.json", false, false},
        {"http://127.0.0.1@example.com/latest.json", false, false},
        {"http://example.com/latest.json", false, false},
        {"ftp://127.0.0.1/latest.json", false, false},
        {"file:///etc/passwd", false, false},
        {"127.0.0.1:8080/latest.json", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // Fresh rules each round, so the hook set on one object cannot leak into the other check.
        FetchRules plain;
        FetchRules hooked;
        hooked.allow_loopback_http = true;
        EXPECT_EQ(check_address(c.url, plain).ok(), c.without_hook) << c.url;
        EXPECT_EQ(check_address(c.url, hooked).ok(), c.with_hook) << c.url << " (hook)";
    }
}

}  // namespace
