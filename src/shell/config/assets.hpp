#pragma once
// The table of embedded web files: Brotli streams under their request keys,
// looked up through a generated perfect hash, plus the script hashes that the
// content-security policy of every page admits. All data is constant and
// lives as long as the process; the table itself is a small record of views,
// cheap to copy, and safe to use from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::shell {

// The scheme and origin under which the shell serves the embedded files.
inline constexpr std::string_view kAppScheme = "tarvo";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "tarvo://localhost";

enum class HashKind : std::uint8_t { script, style };

// One content-security source such as 'sha256-...'.
struct SourceHash {
    HashKind kind;
    std::string_view text;

    friend bool operator==(const SourceHash&, const SourceHash&) = default;
};

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

struct PageHashEntry {
    std::string_view key;
    std::span<const SourceHash> hashes;
};

// One seeded 64-bit hash of the key picks a bucket and two mixing values; the
// bucket's displacement pair then names the one slot that can hold the key.
// The generator and the lookup share this function, so it must never change
// without regenerating the tables (the build always does).
std::uint64_t perfect_hash(std::string_view key, std::uint64_t seed);

// Slot of a key in a table of `slots` entries with `buckets` displacement
// pairs (`displacements` holds 2 * buckets values).
std::size_t perfect_slot(std::uint64_t hash, std::span<const std::uint32_t> displacements,
                         std::size_t slots);

template <class Entry>
struct PerfectMap {
    std::uint64_t seed = 0;
    std::span<const std::uint32_t> displacements;  // pairs (d1, d2), one per bucket
    std::span<const Entry> entries;                // in slot order

    // One hash, one key comparison (length and bytes); no probing.
    const Entry* find(std::string_view key) const {
        if (entries.empty() || displacements.empty()) return nullptr;
        const Entry& e =
            entries[perfect_slot(perfect_hash(key, seed), displacements, entries.size())];
        return e.key == key ? &e : nullptr;
    }
};

struct AssetTableData {
    PerfectMap<AssetEntry> files;
    std::span<const SourceHash> script_hashes;  // sorted ascending by text
    PerfectMap<PageHashEntry> page_hashes;
};

class AssetTable {
  public:
    AssetTable() = default;
    explicit AssetTable(AssetTableData data) : data_(data) {}

    // The application is built: nothing to do for a constant table.
    void on_setup() const {}

    // The plain bytes of the file under `key` ("/index.html"), decompressed
    // into a new buffer; nothing for an unknown key or a corrupt stream.
    std::optional<std::vector<std::uint8_t>> find_file(std::string_view key) const;

    // Every (key, compressed bytes) entry, in stored order.
    std::span<const AssetEntry> list_files() const { return data_.files.entries; }

    // The script hashes, then the page's own inline hashes (if any).
    std::vector<SourceHash> page_csp_hashes(std::string_view key) const;

    std::span<const SourceHash> script_hashes() const { return data_.script_hashes; }

    const AssetTableData& data() const { return data_; }

  private:
    AssetTableData data_;
};

// Request path (of a tarvo://localhost/... URL) to table key: drops query and
// fragment, one trailing "/", decodes percent-escapes (invalid UTF-8 becomes
// U+FFFD), drops one leading "/", maps the empty path to "index.html", and
// prefixes every path component with "/".
std::string request_path_to_key(std::string_view path);

// The keys the serving layer tries for a path, in order: the key itself, the
// key with ".html", the key followed by "/index.html", and "/index.html".
std::vector<std::string> request_key_candidates(std::string_view key);

// Content type by extension: "text/html", "text/javascript", "text/css", ...
// and "application/octet-stream" for anything unknown.
std::string_view content_type_for_key(std::string_view key);

// Whether responses for this key carry the page policy (keys ending ".html").
bool is_page_key(std::string_view key);

// The full URL of a window's page, e.g. "tarvo://localhost/index.html".
std::string app_url(std::string_view page);

}  // namespace tarvo::shell
