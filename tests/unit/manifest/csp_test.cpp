/*
 * Tests the content-security-policy helpers: parse_csp and serialize_csp on an untidy policy
 * string, effective_csp adding source hashes and a nonce to the right directives, and the full
 * header that the real context builds for each page. The last test also confirms that the pages'
 * script-src holds nothing but 'self' and the hashes of the script files.
 */
#include <gtest/gtest.h>

#include "app/context/build_context.hpp"
#include "shell/config/csp.hpp"
#include "test_support.hpp"

namespace tarvo::test {
namespace {

using shell::HashKind;
using shell::SourceHash;

TEST(Csp, ParsesAndWritesDirectives) {
    // Blanks around and inside directives, an empty directive between ";;" and a trailing blank
    // are all tolerated. Serializing writes single blanks inside a directive and "; " between
    // directives.
    const auto d = shell::parse_csp("  default-src 'self';img-src  'self' data: ;; frame-src x  ");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], (shell::CspDirective{"default-src", {"'self'"}}));
    EXPECT_EQ(d[1], (shell::CspDirective{"img-src", {"'self'", "data:"}}));
    EXPECT_EQ(d[2], (shell::CspDirective{"frame-src", {"x"}}));
    EXPECT_EQ(shell::serialize_csp(d), "default-src 'self'; img-src 'self' data:; frame-src x");
    EXPECT_TRUE(shell::parse_csp("").empty());
}

TEST(Csp, EffectivePolicyAddsHashesWhereTheyBelong) {
    const SourceHash s1{HashKind::script, "'sha256-A'"};
    const SourceHash s2{HashKind::script, "'sha256-B'"};
    const SourceHash st{HashKind::style, "'sha256-S'"};
    struct Case {
        const char* configured;
        std::vector<SourceHash> hashes;
        const char* expected;
    };
    // Script hashes go to script-src and style hashes to style-src. A missing directive is
    // appended with 'self' first, and an existing one gets 'self' only if it lacks it. With no
    // hashes the configured string comes back unchanged. When both directives are missing,
    // script-src is written before style-src whatever the order of the hashes.
    const Case cases[] = {
        // Nothing to add: the policy stays exactly as configured.
        {"default-src 'self'; style-src 'self' 'unsafe-inline'",
         {},
         "default-src 'self'; style-src 'self' 'unsafe-inline'"},
        // No script-src yet: created with 'self' and the hashes in order.
        {"default-src 'self'; style-src 'self' 'unsafe-inline'",
         {s1, s2},
         "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-A' "
         "'sha256-B'"},
        // An existing script-src keeps its sources and gains 'self' once.
        {"script-src https://cdn.example",
         {s1},
         "script-src https://cdn.example 'self' 'sha256-A'"},
        {"script-src 'self' blob:", {s1}, "script-src 'self' blob: 'sha256-A'"},
        // Style hashes go to style-src only.
        {"style-src 'unsafe-inline'", {st}, "style-src 'unsafe-inline' 'self' 'sha256-S'"},
        {"default-src 'none'",
         {st, s1},
         "default-src 'none'; script-src 'self' 'sha256-A'; style-src 'self' 'sha256-S'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::effective_csp(c.configured, c.hashes), c.expected) << c.configured;
    }
    // A nonce is written as 'nonce-<value>', after 'self' and before the hashes.
    const std::string nonce[] = {"abc"};
    EXPECT_EQ(shell::effective_csp("default-src 'self'", std::vector<SourceHash>{s1}, nonce),
              "default-src 'self'; script-src 'self' 'nonce-abc' 'sha256-A'");
}

TEST(Csp, PagesGetTheConfiguredPolicyPlusTheScriptHashes) {
    auto context = app::build_context(app::embedded_assets());
    ASSERT_TRUE(context) << context.error();
    const auto& security = context.value().config.security;
    const auto& assets = context.value().assets;

    // The configured policy exactly. Each page header is this string with a script-src appended
    // that holds 'self' and every script hash, in table order.
    std::string expected =
        "default-src 'self'; "
        "img-src 'self' data: https://tarvo.oskvarin.com http://localhost:* http://127.0.0.1:*; "
        "style-src 'self' 'unsafe-inline'; "
        "media-src 'self' data:; "
        "connect-src 'none'; "
        "frame-src https://tarvo.oskvarin.com http://localhost:* http://127.0.0.1:*";
    EXPECT_EQ(security.csp, expected);
    expected += "; script-src 'self'";
    for (const SourceHash& h : assets.script_hashes()) expected += " " + std::string(h.text);

    for (const char* page : {"/index.html", "/overlay.html"}) {
        const std::string header = security.page_header(assets, page);
        EXPECT_EQ(header, expected) << page;
        // The header grants eval nowhere.
        EXPECT_EQ(header.find("unsafe-eval"), std::string::npos);
        // Inline scripts stay refused: script-src has neither 'unsafe-inline'
        // nor anything but the files' hashes.
        const auto directives = shell::parse_csp(header);
        for (const auto& d : directives) {
            if (d.name != "script-src") continue;
            for (const auto& s : d.sources) {
                EXPECT_TRUE(s == "'self'" || s.rfind("'sha256-", 0) == 0) << s;
            }
        }
    }
}

}  // namespace
}  // namespace tarvo::test
