/*
 * Parses, prints and orders semantic versions of the form major.minor.patch with an optional
 * "-pre-release" and "+build" part. parse removes the build metadata at the first '+' and then the
 * pre-release at the first '-'. What remains must be exactly three decimal numbers without leading
 * zeros, and any violation fails with one message that quotes the input. compare relies on that
 * rule when it orders numeric identifiers by their length.
 */
#include "shell/config/context.hpp"

#include <charconv>

namespace tarvo::shell {

namespace {

bool is_numeric(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool parse_number(std::string_view s, std::uint64_t& out) {
    // "0" is accepted but "01" is not; from_chars also rejects values that do not fit in 64 bits.
    if (!is_numeric(s) || (s.size() > 1 && s.front() == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of a
// pre-release may not have leading zeros.
bool valid_identifiers(std::string_view s, bool pre) {
    if (s.empty()) return false;
    while (true) {
        std::size_t dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        if (id.empty() ||
            id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "abcdefghijklmnopqrstuvwxyz-") != std::string_view::npos) {
            return false;
        }
        // Build metadata (pre false) may keep leading zeros, e.g. "+007".
        if (pre && is_numeric(id) && id.size() > 1 && id.front() == '0') return false;
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    const std::string bad = "invalid version \"" + std::string(text) + "\"";
    SemVer v;
    std::string_view core = text;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return fail(bad);
        core = core.substr(0, plus);
    }
    // Searched only after the build part is removed, so a '-' inside build metadata is not taken
    // as a pre-release: "1.2.3-rc.1+b-5" gives pre "rc.1" and build "b-5".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return fail(bad);
        core = core.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return fail(bad);
        if (!parse_number(core.substr(0, dot), *parts[i])) return fail(bad);
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] :
         {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A release ranks above any of its pre-releases.
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() == b.pre.empty()) return 0;
        return a.pre.empty() ? 1 : -1;
    }
    std::string_view p = a.pre, q = b.pre;
    while (true) {
        std::string_view x = p.substr(0, p.find('.'));
        std::string_view y = q.substr(0, q.find('.'));
        if (x != y) {
            bool xn = is_numeric(x), yn = is_numeric(y);
            if (xn && yn) {
                // With no leading zeros, a shorter numeric identifier is the smaller number, and
                // equal lengths compare digit by digit: "9" < "10".
                if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
                return x < y ? -1 : 1;
            }
            if (xn != yn) return xn ? -1 : 1;  // numeric identifiers rank lower
            return x < y ? -1 : 1;
        }
        bool p_end = p.find('.') == std::string_view::npos;
        bool q_end = q.find('.') == std::string_view::npos;
        // When all the shared identifiers are equal, the shorter list ranks lower: "alpha" <
        // "alpha.1".
        if (p_end || q_end) return p_end == q_end ? 0 : (p_end ? -1 : 1);
        p.remove_prefix(x.size() + 1);
        q.remove_prefix(y.size() + 1);
    }
}

}  // namespace tarvo::shell
