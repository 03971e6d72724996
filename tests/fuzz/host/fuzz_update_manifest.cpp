// The update manifest as the update server sends it: any bytes give a
// manifest or an error, never a crash. A manifest's version is the text it
// was read from, in Semantic Versioning's own form, and orders consistently
// against other versions; a manifest written back as JSON reads as the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/updater/manifest.hpp"

namespace {

using tarvo::shell::SemVer;

bool same(const tarvo::updater::Manifest& a, const tarvo::updater::Manifest& b) {
    if (a.version_text != b.version_text || !(a.version == b.version) || a.notes != b.notes ||
        a.pub_date != b.pub_date || a.platforms.size() != b.platforms.size()) {
        return false;
    }
    for (const auto& [target, download] : a.platforms) {
        auto other = b.platforms.find(target);
        if (other == b.platforms.end() || other->second.url != download.url ||
            other->second.signature != download.signature) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = tarvo::updater::parse_manifest(text);
    if (!parsed) {
        if (parsed.error().empty()) std::abort();
        return 0;
    }
    const tarvo::updater::Manifest& manifest = parsed.value();

    // The version: exactly its text, read the same again.
    const SemVer& version = manifest.version;
    if (version.to_string() != manifest.version_text) std::abort();
    const auto reread = SemVer::parse(manifest.version_text);
    if (!reread || !(reread.value() == version)) std::abort();
    if (compare(version, version) != 0) std::abort();
    // Build metadata takes no part in the order.
    SemVer built = version;
    built.build = built.build.empty() ? "b.1" : std::string();
    if (compare(version, built) != 0 || compare(built, version) != 0) std::abort();
    for (const char* other_text : {"0.0.0", "0.1.0-rc.1", "0.1.0-rc.1.a", "0.1.0-alpha", "0.1.0",
                                   "1.0.0-0", "1.0.0", "18446744073709551615.0.0"}) {
        const SemVer other = SemVer::parse(other_text).value();
        const int forth = compare(version, other);
        const int back = compare(other, version);
        if (forth < -1 || forth > 1 || forth != -back) std::abort();
        if ((forth == 0) != (version.major == other.major && version.minor == other.minor &&
                             version.patch == other.patch && version.pre == other.pre)) {
            std::abort();
        }
    }

    // Written back, the manifest reads as itself.
    nlohmann::json written = {{"version", manifest.version_text},
                              {"notes", manifest.notes},
                              {"pub_date", manifest.pub_date},
                              {"platforms", nlohmann::json::object()}};
    for (const auto& [target, download] : manifest.platforms) {
        written["platforms"][target] = {{"url", download.url}, {"signature", download.signature}};
    }
    const auto again = tarvo::updater::parse_manifest(written.dump());
    if (!again || !same(again.value(), manifest)) std::abort();
    return 0;
}
