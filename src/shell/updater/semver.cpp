/*
 * Parses Semantic Versioning text into a Version and ranks two versions against each other.
 * parse_version first splits off the build metadata after the first '+', then the pre-release
 * after the first '-' of what is left, and then requires exactly three numeric core parts.
 * compare_versions ignores the build metadata: it compares the three numbers, then the pre-release
 * identifiers one by one.
 */
#include "shell/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace tarvo::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Leading zeros are refused ("01") while "0" itself is allowed. from_chars reports values
    // above 2^64-1 as out of range, so "18446744073709551616" fails.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Keeps empty parts: "1..2" gives ["1", "", "2"] and "" gives [""], so callers can reject empty
// identifiers.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (std::string_view id : split(build, '.')) {
            if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
                return std::nullopt;
            }
        }
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // The first '-' starts the pre-release, so later dashes stay inside identifiers: "1.0.0-rc-1"
    // has the single identifier "rc-1".
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (std::string_view id : split(text.substr(dash + 1), '.')) {
            if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
                return std::nullopt;
            }
            // A numeric identifier must not have a leading zero ("01"), while an alphanumeric one
            // may start with '0' ("0a").
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre_release.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // When either side has no pre-release, false ranks below true, so the release with the empty
    // list ranks above a pre-release and two empty lists are equal; e.g. 1.0.0-rc.1 < 1.0.0.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // A pre-release ranks below the release itself.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        bool x_numeric = all_digits(x);
        bool y_numeric = all_digits(y);
        if (x_numeric && y_numeric) {
            // No leading zeros, so the longer number is the larger one.
            if (auto c = x.size() <=> y.size(); c != 0) return c;
            if (auto c = x.compare(y) <=> 0; c != 0) return c;
        } else if (x_numeric != y_numeric) {
            // A numeric identifier ranks below an alphanumeric one: 1.0.0-alpha.1 <
            // 1.0.0-alpha.beta.
            return x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x.compare(y) <=> 0; c != 0) {
            return c;
        }
    }
    // When every shared identifier is equal, the longer list ranks higher, so 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tarvo::updater
