// Semantic Versioning 2.0.0: what parses, and the precedence the update
// check relies on.

#include <gtest/gtest.h>

#include "shell/config/context.hpp"

namespace {

using tarvo::shell::SemVer;

// Answers only whether the parse succeeded; the parsed value is never read.
bool parses(const char* text) { return SemVer::parse(text).ok(); }
// Calls value() on both parses, so it takes only strings that parse; the sign of the result tells
// how a ranks against b.
int compare_versions(const char* a, const char* b) {
    return compare(SemVer::parse(a).value(), SemVer::parse(b).value());
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
    // The last entry is the largest 64-bit unsigned major; the invalid list holds that number plus
    // one, so the bound is checked from both sides.
    const char* valid[] = {"0.0.0",
                           "1.0.0",
                           "10.20.30",
                           "1.0.0-alpha",
                           "1.0.0-alpha.1",
                           "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92",
                           "1.0.0-x-y-z.--",
                           "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85",
                           "18446744073709551615.0.0"};
    for (const char* v : valid) EXPECT_TRUE(parses(v)) << v;
    // Refused cases include leading zeros in numbers and in numeric pre-release identifiers, empty
    // identifiers, surrounding blanks, a leading "v" and non-ASCII text.
    const char* invalid[] = {
        "",        "1",      "1.0",    "1.0.0.0",  "v1.0.0",     "01.0.0",
        "1.02.0",  "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0+a..b",
        "1.0.0-é", " 1.0.0", "1.0.0 ", "-1.0.0",   "1.0.x",      "18446744073709551616.0.0",
        "1.0.0-+"};
    for (const char* v : invalid) EXPECT_FALSE(parses(v)) << '"' << v << '"';
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each version ranks below the next one.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.1",        "1.1.0",         "1.10.0",           "2.0.0"};
    // Each neighbouring pair is checked both ways. "1.0.0-beta.2" before "1.0.0-beta.11" shows
    // numeric identifiers rank as numbers, not as text.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const char* a = ascending[i];
        const char* b = ascending[i + 1];
        EXPECT_LT(compare_versions(a, b), 0) << a << " < " << b;
        EXPECT_GT(compare_versions(b, a), 0) << b << " > " << a;
    }
    // Pairs that differ only in what follows "+" must rank equal.
    const struct {
        const char* a;
        const char* b;
    } equal[] = {{"1.0.0", "1.0.0+build.7"}, {"1.0.0-rc.1+a", "1.0.0-rc.1+b"}, {"2.3.4", "2.3.4"}};
    for (const auto& e : equal) {
        EXPECT_EQ(compare_versions(e.a, e.b), 0) << e.a << " == " << e.b;
    }
}

}  // namespace
