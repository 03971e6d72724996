#pragma once
// Semantic Versioning 2.0.0: parsing and precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;                     // ignored by precedence
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as Semantic Versioning
// 2.0.0 writes it; nothing when the text is not such a version.
std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers first, then a version with a pre-release below the
// same version without one, then the pre-release identifiers in order.
// Build metadata does not count.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace tarvo::updater
