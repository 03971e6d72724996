/*
 * Gives the manifest tests their own view of the web files. files_on_disk walks a directory into a
 * sorted map from slash-rooted relative path to raw bytes, using read_bytes for each file.
 * sha256_source turns bytes into the quoted 'sha256-<base64>' source form, so expected script
 * hashes do not come from the generator; the other helpers hold no state.
 */
#pragma once
// Helpers of the manifest tests: the web files as they lie on disk, and the
// script-hash rule computed independently of the generator.

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/config/assets.hpp"

namespace tarvo::test {

const shell::AssetTable& fixture_assets();

inline std::string read_bytes(const std::filesystem::path& p) {
    // Binary mode keeps the bytes exact, with no newline translation, so hashes over them match
    // the embedded copies.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// key ("/lib/util.js") -> bytes, for every non-hidden file under `root`.
inline std::map<std::string, std::string> files_on_disk(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // Only the file's own name is checked for a leading dot, so a regular file inside a
        // dot-named directory is still taken.
        if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
        // Each path part gets a leading '/', whatever the platform separator: root/lib/util.js
        // gives parts "lib" and "util.js", which become "/lib/util.js".
        std::string key;
        for (const auto& part : std::filesystem::relative(e.path(), root))
            key += "/" + part.string();
        out[key] = read_bytes(e.path());
    }
    return out;
}

inline std::string sha256_source(const std::string& bytes) {
    // sodium_init returns 1 when it already ran, so repeated calls pass; only a negative result
    // gives the empty string.
    if (sodium_init() < 0) return {};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The length includes the terminating NUL, so std::string(b64) stops at the text. A 32-byte
    // digest in the padded original variant gives 44 characters.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

inline std::string as_string(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

inline bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace tarvo::test
