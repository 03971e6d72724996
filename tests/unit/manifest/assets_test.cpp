/*
 * Checks the generated asset tables against the folders they were built from. Each parameterized
 * test runs over both the fixture table and the real UI table: it reads the files on disk and
 * compares every key, byte, listing and script hash with what the table returns. The fixture table
 * also gets checks of per-page CSP hashes, and of entries whose compressed stream with_stream
 * swaps for broken bytes. Free-standing tests cover the perfect-hash builder and map with random
 * keys, and the mapping of request paths to table keys, fallback candidates and content types.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app/context/build_context.hpp"
#include "shell/config/assets.hpp"
#include "shell/config/perfect_hash.hpp"
#include "test_support.hpp"

namespace tarvo::test {
namespace {

using shell::AssetTable;
using shell::HashKind;
using shell::SourceHash;

// One parameter of the GeneratedTable suite: the name shown in test output, a function that
// returns the table, and the folder whose files the table must reproduce. The table is reached
// through a function pointer, so each table is fetched only when a test calls it.
struct TableCase {
    const char* name;
    const AssetTable& (*table)();
    const char* folder;
};

// Lets gtest print a parameter by its name alone, not by dumping the struct's bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// Wraps app::embedded_assets so it fits the plain function pointer that TableCase holds.
const AssetTable& real_table() { return app::embedded_assets(); }

// Both tables run through every TEST_P below. The real folder path is joined at compile time from
// the source-directory macro and "/ui".
const TableCase kTables[] = {
    {"fixture", &fixture_assets, TARVO_FIXTURE_UI},
    {"ui", &real_table, TARVO_SOURCE_DIR "/ui"},
};

class GeneratedTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(GeneratedTable, EveryFileOfTheFolderComesBackByteForByte) {
    const AssetTable& table = GetParam().table();
    const auto disk = files_on_disk(GetParam().folder);
    // An empty folder would let the loop below pass without checking anything, so the disk must
    // hold files first.
    ASSERT_FALSE(disk.empty());
    for (const auto& [key, bytes] : disk) {
        auto found = table.find_file(key);
        // A missing key stops this test, because the checks below dereference the optional.
        ASSERT_TRUE(found.has_value()) << key;
        // Compared as one flag: a dump of two whole files helps nobody.
        EXPECT_EQ(found->size(), bytes.size()) << key;
        EXPECT_TRUE(as_string(*found) == bytes) << key << " differs from the file on disk";
    }
}

TEST_P(GeneratedTable, ListsEachFileExactlyOnce) {
    const AssetTable& table = GetParam().table();
    const auto disk = files_on_disk(GetParam().folder);
    // A multiset keeps repeats, so a key listed twice fails the comparison with the disk keys
    // instead of collapsing into one.
    std::multiset<std::string> listed;
    for (const auto& e : table.list_files()) {
        listed.emplace(e.key);
        // Every listed entry must carry a non-empty compressed stream.
        EXPECT_FALSE(e.compressed.empty()) << e.key;
    }
    std::multiset<std::string> expected;
    for (const auto& [key, bytes] : disk) expected.insert(key);
    EXPECT_EQ(listed, expected);
}

// The stored hashes must equal sha256_source of each .js file on disk, sorted. The final set check
// also forbids duplicates, so two scripts with identical content would fail here.
TEST_P(GeneratedTable, ScriptHashesAreTheSortedHashesOfTheScripts) {
    const AssetTable& table = GetParam().table();
    std::vector<std::string> expected;
    for (const auto& [key, bytes] : files_on_disk(GetParam().folder)) {
        if (ends_with(key, ".js")) expected.push_back(sha256_source(bytes));
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> stored;
    for (const SourceHash& h : table.script_hashes()) {
        EXPECT_EQ(h.kind, HashKind::script);
        // 53 characters: the 8 of 'sha256-, the 44 of a padded base64 SHA-256 digest, and the
        // closing quote.
        EXPECT_EQ(h.text.size(), 53u);
        stored.emplace_back(h.text);
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), stored.size());
}

TEST_P(GeneratedTable, KeysAreExactAndCaseSensitive) {
    const AssetTable& table = GetParam().table();
    // Near misses of the one real key: no leading slash, another case, a shorter extension, a
    // trailing blank, a doubled slash, the empty string, the bare root, a bare prefix and an
    // unknown file. find_file does no normalising of its own.
    for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.htm",
                            "/index.html ", "//index.html", "", "/", "/lib", "/missing.js"}) {
        EXPECT_FALSE(table.find_file(key).has_value()) << '"' << key << '"';
    }
    EXPECT_TRUE(table.find_file("/index.html").has_value());
    // Raw request paths go through request_path_to_key first, which turns "index.html" into
    // "/index.html".
    EXPECT_TRUE(table.find_file(shell::request_path_to_key("index.html")).has_value());
}

// The lambda names each instantiation after its parameter, so results show as
// Tables/GeneratedTable.<test>/fixture and .../ui.
INSTANTIATE_TEST_SUITE_P(Tables, GeneratedTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FixtureTable, PageHashesHoldTheInlineScriptAndStyleOfThatPageOnly) {
    const AssetTable& table = fixture_assets();
    const std::vector<SourceHash> scripts(table.script_hashes().begin(),
                                          table.script_hashes().end());
    // Two script hashes, one for each .js file of the fixture.
    ASSERT_EQ(scripts.size(), 2u);

    // Inline elements of index.html; the commented-out script and the
    // module loaded by src add nothing.
    const std::string style = sha256_source("body { margin: 0; }");
    const std::string script = sha256_source("window.inlineRan = true;");
    auto index = table.page_csp_hashes("/index.html");
    // Four hashes for index.html: the two file script hashes first, in the table's order, then the
    // page's own inline style and script. Those last two may come in either order, so they are
    // compared as a set.
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(std::vector<SourceHash>(index.begin(), index.begin() + 2), scripts);
    std::set<std::pair<HashKind, std::string>> inline_sources;
    for (std::size_t i = 2; i < index.size(); ++i) {
        inline_sources.emplace(index[i].kind, std::string(index[i].text));
    }
    EXPECT_EQ(inline_sources, (std::set<std::pair<HashKind, std::string>>{
                                  {HashKind::style, style}, {HashKind::script, script}}));

    // Another page, non-page files and an unknown key get the script hashes and nothing more.
    for (const char* key : {"/about.html", "/styles.css", "/main.js", "/nothing"}) {
        EXPECT_EQ(table.page_csp_hashes(key), scripts) << key;
    }
}

TEST(RealTable, BothPagesGetExactlyTheScriptHashes) {
    // In the real UI no page adds inline hashes, so every key, pages included, gets exactly the
    // script hashes.
    const AssetTable& table = app::embedded_assets();
    const std::vector<SourceHash> scripts(table.script_hashes().begin(),
                                          table.script_hashes().end());
    for (const char* key : {"/index.html", "/overlay.html", "/styles.css"}) {
        EXPECT_EQ(table.page_csp_hashes(key), scripts) << key;
    }
}

// A table whose one entry holds the given bytes instead of a Brotli stream.
AssetTable with_stream(std::span<const std::uint8_t> stream,
                       std::vector<shell::AssetEntry>& entries) {
    // The table data is copied, then its file list is pointed at the caller's entries vector, and
    // the replaced stream still refers to the caller's bytes. That is why every caller declares
    // entries beside the returned table and keeps both alive while using it.
    shell::AssetTableData data = fixture_assets().data();
    entries.assign(data.files.entries.begin(), data.files.entries.end());
    for (auto& e : entries) {
        if (e.key == "/main.js") e.compressed = stream;
    }
    data.files.entries = entries;
    return AssetTable(data);
}

TEST(FixtureTable, ACorruptOrTruncatedStreamCountsAsAbsent) {
    const AssetTable& table = fixture_assets();
    const shell::AssetEntry* main = table.data().files.find("/main.js");
    ASSERT_NE(main, nullptr);
    const std::vector<std::uint8_t> good(main->compressed.begin(), main->compressed.end());

    // Four broken streams: one byte short, a valid stream followed by an extra zero byte, bytes
    // that are no stream at all, and nothing. Each must make /main.js read as absent, while the
    // untouched /styles.css still decodes.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0x00);
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'b', 'r', 'o', 't', 'l', 'i', 0xff};
    const std::vector<std::uint8_t> empty;

    for (const auto* stream : std::initializer_list<const std::vector<std::uint8_t>*>{
             &truncated, &trailing, &junk, &empty}) {
        std::vector<shell::AssetEntry> entries;
        AssetTable broken = with_stream(*stream, entries);
        EXPECT_FALSE(broken.find_file("/main.js").has_value()) << stream->size() << " bytes";
        EXPECT_TRUE(broken.find_file("/styles.css").has_value());
    }
    std::vector<shell::AssetEntry> entries;
    // The original bytes still decode through the same helper, which shows that with_stream itself
    // breaks nothing.
    EXPECT_TRUE(with_stream(good, entries).find_file("/main.js").has_value());
}

TEST(PerfectHash, EveryKeyGetsASlotOfItsOwnAndStrangersMiss) {
    // Random keys shaped like asset paths, for table sizes from one to 300. The fixed seed 7 gives
    // the same key sets on every run.
    std::mt19937 rng(7);
    for (std::size_t n : {1u, 2u, 3u, 10u, 64u, 300u}) {
        std::set<std::string> unique;
        // The set drops repeats, so the loop runs until n distinct keys exist.
        while (unique.size() < n) {
            std::string key = "/";
            for (int i = 0, len = 1 + static_cast<int>(rng() % 12); i < len; ++i) {
                key += static_cast<char>('a' + rng() % 26);
            }
            unique.insert(key + (rng() % 2 ? ".js" : ".html"));
        }
        std::vector<std::string> keys(unique.begin(), unique.end());
        // The layout gives a seed, displacements and slot_of_key, where slot_of_key[i] is the slot
        // chosen for keys[i].
        auto layout = shell::build_perfect_hash(keys);
        ASSERT_TRUE(layout) << layout.error();

        std::vector<shell::PageHashEntry> entries(n);
        std::set<std::size_t> slots;
        for (std::size_t i = 0; i < n; ++i) {
            slots.insert(layout.value().slot_of_key[i]);
            entries[layout.value().slot_of_key[i]].key = keys[i];
        }
        // n distinct slots for n keys means no two keys share one, and with n entries every slot
        // is used.
        EXPECT_EQ(slots.size(), n);
        // The map is built from the layout, with entries placed by slot. find must return the
        // entry holding the same key, and nullptr for keys outside the set, so it has to compare
        // the stored key rather than trust the slot alone.
        shell::PerfectMap<shell::PageHashEntry> map{layout.value().seed,
                                                    layout.value().displacements, entries};
        for (const auto& k : keys) {
            const auto* e = map.find(k);
            ASSERT_NE(e, nullptr) << k;
            EXPECT_EQ(e->key, k);
        }
        // None of these can be a generated key: every random key is "/" plus 1 to 12 lowercase
        // letters plus .js or .html.
        for (const char* stranger : {"", "/", "/zzzzzzzzzzzzzzzzzz.css", "index.html"}) {
            EXPECT_EQ(map.find(stranger), nullptr) << stranger;
        }
    }
}

TEST(PerfectHash, RefusesDuplicateAndEmptyKeyLists) {
    // A duplicate key cannot get a slot of its own, and an empty list has nothing to lay out; both
    // must give an error result.
    const std::vector<std::string> dup = {"/a.js", "/b.js", "/a.js"};
    EXPECT_FALSE(shell::build_perfect_hash(dup));
    EXPECT_FALSE(shell::build_perfect_hash(std::vector<std::string>{}));
}

TEST(RequestPath, BecomesTheTableKey) {
    // Each pair is a request path and its table key. Query and fragment are cut at whichever of ?
    // or # comes first. Percent escapes are then decoded as UTF-8, each invalid byte becoming
    // U+FFFD, and escapes that are not two hex digits are left as written. Doubled slashes and "."
    // segments collapse, a trailing slash is dropped, and a result of "/" becomes /index.html. So
    // "/%2F" decodes to "//", collapses to "/", and ends as /index.html.
    const std::pair<const char*, const char*> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/?page=2", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/main.js?v=3", "/main.js"},
        {"/main.js#top", "/main.js"},
        {"/main.js#a?b", "/main.js"},
        {"/main.js?a#b", "/main.js"},
        {"/lib/util.js", "/lib/util.js"},
        {"/lib/util.js/", "/lib/util.js"},
        {"/lib%2Futil.js", "/lib/util.js"},
        {"/%6Dain.js", "/main.js"},
        {"/a%20b.css", "/a b.css"},
        {"/%E2%82%AC.js", "/\u20ac.js"},
        {"/%FF.js", "/\uFFFD.js"},
        {"/%C3%28.js", "/\uFFFD(.js"},
        {"/%ED%A0%80.js", "/\uFFFD\uFFFD\uFFFD.js"},  // an encoded surrogate is not UTF-8
        {"/%zz.js", "/%zz.js"},
        {"/%4", "/%4"},
        {"/a//b.js", "/a/b.js"},
        {"/./main.js", "/main.js"},
        {"/../index.html", "/../index.html"},  // no key climbs out of the folder
        {"/%3F.js", "/?.js"},                  // decoded after the query was cut
        {"/%2F", "/index.html"},
    };
    for (const auto& [path, key] : cases) {
        EXPECT_EQ(shell::request_path_to_key(path), key) << '"' << path << '"';
    }
}

TEST(RequestPath, FallbackCandidatesAndContentTypes) {
    EXPECT_EQ(
        shell::request_key_candidates("/about"),
        (std::vector<std::string>{"/about", "/about.html", "/about/index.html", "/index.html"}));
    const std::pair<const char*, const char*> types[] = {
        {"/index.html", "text/html"},
        {"/overlay.html", "text/html"},
        {"/main.js", "text/javascript"},
        {"/styles.css", "text/css"},
        {"/icon.png", "image/png"},
        {"/data.json", "application/json"},
        {"/noextension", "application/octet-stream"},
        {"/main.JS", "application/octet-stream"},
    };
    // Types follow the exact, case-sensitive extension: /main.JS is not taken as JavaScript, and a
    // key without an extension gets application/octet-stream.
    for (const auto& [key, type] : types) EXPECT_EQ(shell::content_type_for_key(key), type) << key;
    EXPECT_TRUE(shell::is_page_key("/index.html"));
    EXPECT_FALSE(shell::is_page_key("/main.js"));
    // The final extension decides: /index.html.js is a script, not a page.
    EXPECT_FALSE(shell::is_page_key("/index.html.js"));
    // app_url takes the key with or without its leading slash and writes exactly one slash after
    // the host.
    EXPECT_EQ(shell::app_url("index.html"), "tarvo://localhost/index.html");
    EXPECT_EQ(shell::app_url("/overlay.html"), "tarvo://localhost/overlay.html");
}

}  // namespace
}  // namespace tarvo::test
