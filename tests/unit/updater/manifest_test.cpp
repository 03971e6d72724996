// The update manifest: the fields the updater reads and the errors for a
// manifest it cannot use.

#include <gtest/gtest.h>

#include "shell/updater/manifest.hpp"

namespace {

using tarvo::updater::parse_manifest;

TEST(UpdateManifest, ReadsVersionNotesDateAndPlatforms) {
    // The unknown "extra" key is ignored. Both platforms are read into a map keyed by platform
    // name.
    auto m = parse_manifest(R"({
        "version": "1.2.0-rc.1",
        "notes": "Arreglos",
        "pub_date": "2026-01-31T12:00:00Z",
        "platforms": {
            "linux-x86_64": {"url": "https://example.test/t.run", "signature": "c2ln"},
            "windows-x86_64": {"url": "https://example.test/t.exe", "signature": "d2lu"}
        },
        "extra": 1
    })");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m.value().version_text, "1.2.0-rc.1");
    // "1.2.0-rc.1" parses to minor 2, while version_text keeps the whole string, prerelease
    // included.
    EXPECT_EQ(m.value().version.minor, 2u);
    EXPECT_EQ(m.value().notes, "Arreglos");
    EXPECT_EQ(m.value().pub_date, "2026-01-31T12:00:00Z");
    ASSERT_EQ(m.value().platforms.size(), 2u);
    EXPECT_EQ(m.value().platforms.at("linux-x86_64").url, "https://example.test/t.run");
    EXPECT_EQ(m.value().platforms.at("linux-x86_64").signature, "c2ln");
}

TEST(UpdateManifest, OptionalFieldsMayBeAbsentOrNull) {
    // An absent optional field and a JSON null both give empty notes and date and no platforms.
    for (const char* text : {R"({"version": "2.0.0"})",
                             R"({"version": "2.0.0", "notes": null, "pub_date": null,
                                 "platforms": null})"}) {
        auto m = parse_manifest(text);
        ASSERT_TRUE(m) << text << ": " << m.error();
        EXPECT_EQ(m.value().notes, "");
        EXPECT_EQ(m.value().pub_date, "");
        EXPECT_TRUE(m.value().platforms.empty());
    }
}

TEST(UpdateManifest, RefusesWhatItCannotUse) {
    // The errors follow the order of the checks: JSON syntax first, then an object, then version
    // as a string, then Semantic Versioning form. Three numeric parts are needed and a leading "v"
    // is refused. Then come the types of the optional fields, and last each platform entry, which
    // needs both url and signature as strings; its error names the platform key.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "the update manifest is not valid JSON"},
        {"<html>", "the update manifest is not valid JSON"},
        {"[]", "the update manifest is not a JSON object"},
        {"{}", "the update manifest has no version text"},
        {R"({"version": 2})", "the update manifest has no version text"},
        {R"({"version": "v2.0.0"})",
         "the update manifest's version \"v2.0.0\" is not a Semantic Versioning version"},
        {R"({"version": "2.0"})",
         "the update manifest's version \"2.0\" is not a Semantic Versioning version"},
        {R"({"version": "2.0.0", "notes": 5})", "the update manifest's \"notes\" is not a text"},
        {R"({"version": "2.0.0", "pub_date": {}})",
         "the update manifest's \"pub_date\" is not a text"},
        {R"({"version": "2.0.0", "platforms": []})",
         "the update manifest's \"platforms\" is not an object"},
        {R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "https://x"}}})",
         "the update manifest's entry for linux-x86_64 needs a url and a signature text"},
        {R"({"version": "2.0.0", "platforms": {"linux-x86_64": "https://x"}})",
         "the update manifest's entry for linux-x86_64 needs a url and a signature text"},
        {R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": 1, "signature": "s"}}})",
         "the update manifest's entry for linux-x86_64 needs a url and a signature text"},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.text);
        // ASSERT ends the test at the first case that parses, so later cases go unchecked after
        // such a failure.
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error(), c.error) << c.text;
    }
}

}  // namespace
