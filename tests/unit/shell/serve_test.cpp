// The app scheme's answers, over the build's own embedded files.
#include <gtest/gtest.h>

#include "app/context/build_context.hpp"
#include "shell/serve.hpp"

namespace tarvo::shell {
namespace {

const AppContext& context() {
    // A function-local static is built once per process. If the build throws, initialisation
    // counts as not done, and the next call tries again.
    static AppContext c = [] {
        auto built = app::build_context(app::embedded_assets());
        if (!built) throw std::runtime_error(built.error());
        return std::move(built.value());
    }();
    return c;
}

// Returns the Content-Security-Policy value, or nullopt when absent. A second such header records
// a failure, and the last value is kept.
std::optional<std::string> policy_of(const platform::SchemeResponse& r) {
    std::optional<std::string> found;
    for (const auto& [name, value] : r.headers) {
        if (name == "Content-Security-Policy") {
            EXPECT_FALSE(found) << "one policy header only";
            found = value;
        }
    }
    return found;
}

std::string plain(std::string_view key) {
    auto bytes = context().assets.find_file(key);
    // Throwing on a key that is not embedded makes a mistyped case fail loudly instead of
    // comparing against an empty body.
    if (!bytes) throw std::runtime_error("no embedded file " + std::string(key));
    return std::string(bytes->begin(), bytes->end());
}

TEST(ShellServe, PathsServeTheirFileWithTypeAndPolicyOnPagesOnly) {
    struct Case {
        const char* path;
        const char* key;
        const char* type;
        bool policy;
    };
    // Empty and "/" map to the main page, and a name without an extension gains ".html". Query and
    // fragment are dropped, and "%73" decodes to 's'. Matching is case-sensitive, so "/INDEX.HTML"
    // falls back like any unknown name. Only the HTML pages carry a policy.
    const Case cases[] = {
        {"/index.html", "/index.html", "text/html", true},
        {"/overlay.html", "/overlay.html", "text/html", true},
        {"", "/index.html", "text/html", true},
        {"/", "/index.html", "text/html", true},
        {"/index", "/index.html", "text/html", true},
        {"/overlay", "/overlay.html", "text/html", true},
        {"/main.js", "/main.js", "text/javascript", false},
        {"/main.js?v=2#top", "/main.js", "text/javascript", false},
        {"/overlay.js", "/overlay.js", "text/javascript", false},
        {"/settings.js", "/settings.js", "text/javascript", false},
        {"/styles.css", "/styles.css", "text/css", false},
        {"/%73tyles.css", "/styles.css", "text/css", false},
        // Names that match no file fall back to the main page.
        {"/no-such-file.js", "/index.html", "text/html", true},
        {"/INDEX.HTML", "/index.html", "text/html", true},
    };
    for (const Case& c : cases) {
        platform::SchemeResponse r = serve_app_request(context(), c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        // For fallback cases the body must be exactly the main page's embedded bytes.
        EXPECT_EQ(r.body, plain(c.key)) << c.path;
        auto policy = policy_of(r);
        EXPECT_EQ(policy.has_value(), c.policy) << c.path;
        if (policy) {
            // The expected value comes from the config's own page_header for that key, so the
            // header is checked as passed through, not against fixed text.
            EXPECT_EQ(*policy, context().config.security.page_header(context().assets, c.key))
                << c.path;
        }
    }
}

TEST(ShellServe, ThePagePolicyAdmitsEveryEmbeddedScriptAndNoInlineOne) {
    platform::SchemeResponse r = serve_app_request(context(), "/index.html");
    auto policy = policy_of(r);
    ASSERT_TRUE(policy);
    auto start = policy->find("script-src ");
    ASSERT_NE(start, std::string::npos) << *policy;
    // When no ';' follows, find gives npos and the huge length makes substr take the rest of the
    // policy.
    std::string directive = policy->substr(start, policy->find(';', start) - start);
    EXPECT_EQ(directive.find("'unsafe-inline'"), std::string::npos);
    // rfind with position 0 tests a prefix: the directive must open with 'self'.
    EXPECT_EQ(directive.rfind("script-src 'self' ", 0), 0u) << directive;
    // Each script hash the assets report must appear within the script-src directive.
    for (const SourceHash& h : context().assets.script_hashes()) {
        EXPECT_NE(directive.find(std::string(h.text)), std::string::npos) << h.text;
    }
    EXPECT_EQ(policy_of(serve_app_request(context(), "/overlay.html")), policy)
        << "both pages share one policy";
}

}  // namespace
}  // namespace tarvo::shell
