/*
 * Decides which request commands may go out. A League-interface request must match one of a fixed
 * table of method-and-path forms, segment by segment, with kId standing for a run of digits. A
 * panel request must be a printable path under "/api/" with no traversal or encoded separator,
 * sent to the hosted panel or to localhost or 127.0.0.1. Both checks only read their arguments and
 * keep no state between calls.
 */
#include "bridge/allowlist.hpp"

#include <array>
#include <string>
#include <vector>

namespace tarvo::bridge {

namespace {

// The pattern segment that matches any non-empty run of ASCII digits instead of itself, such as
// the 42 of /lol-perks/v1/pages/42.
constexpr std::string_view kId = "{id}";

struct Form {
    std::string_view method;
    // Segments are written without the path's leading slash, in the order is_allowed_lcu_request
    // splits them.
    std::array<std::string_view, 6> segments;  // unused tail is empty
    // How many of segments are used; a path matches only with exactly this many segments, so a
    // trailing slash, which adds an empty segment, fails.
    std::size_t count;
};

constexpr Form kLeagueForms[] = {
    {"GET", {"lol-gameflow", "v1", "gameflow-phase"}, 3},
    {"GET", {"lol-summoner", "v1", "current-summoner"}, 3},
    {"GET", {"lol-champ-select", "v1", "session"}, 3},
    {"PATCH", {"lol-champ-select", "v1", "session", "my-selection"}, 4},
    {"GET", {"lol-gameflow", "v1", "session"}, 3},
    {"POST", {"lol-matchmaking", "v1", "ready-check", "accept"}, 4},
    {"GET", {"lol-perks", "v1", "pages"}, 3},
    {"POST", {"lol-perks", "v1", "pages"}, 3},
    {"DELETE", {"lol-perks", "v1", "pages", kId}, 4},
    {"GET", {"lol-item-sets", "v1", "item-sets", kId, "sets"}, 5},
    {"PUT", {"lol-item-sets", "v1", "item-sets", kId, "sets"}, 5},
    {"GET", {"lol-end-of-game", "v1", "eog-stats-block"}, 3},
    {"GET", {"riotclient", "region-locale"}, 2},
    {"GET", {"lol-game-settings", "v1", "game-settings"}, 3},
    {"PATCH", {"lol-game-settings", "v1", "game-settings"}, 3},
    {"POST", {"lol-game-settings", "v1", "save"}, 3},
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Empty text is refused, so kId never matches the empty segment that "//" leaves, and a port after
// a bare colon fails.
bool is_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_ascii_digit(c)) {
            return false;
        }
    }
    return true;
}

bool segment_matches(std::string_view pattern, std::string_view segment) {
    return pattern == kId ? is_digits(segment) : pattern == segment;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A percent-escape of '.', '/' or '\' ("%2e", "%2f", "%5c", any case): the
// server's URL parser would decode it into the traversal refused above.
bool holds_escaped_separator(std::string_view path) {
    // i + 2 < size keeps both hex digits of an escape inside the path; only the second is lowered
    // because the first is a digit in all three escapes.
    for (std::size_t i = 0; i + 2 < path.size(); ++i) {
        if (path[i] != '%') {
            continue;
        }
        const char high = path[i + 1];
        const char low = ascii_lower(path[i + 2]);
        if ((high == '2' && (low == 'e' || low == 'f')) || (high == '5' && low == 'c')) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string upper_method(std::string_view method) {
    std::string upper(method);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

bool is_allowed_lcu_request(std::string_view method, std::string_view path) {
    // The byte check below refuses '%', '.', '?' and anything but letters, digits, '-', '_' and
    // '/', so no escape, query or dot segment reaches the matching.
    if (path.empty() || path[0] != '/') {
        return false;
    }
    for (char c : path) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '/' && c != '_') {
            return false;
        }
    }
    const std::string upper = upper_method(method);

    // Splitting keeps empty segments: "/a//b/" gives a, an empty one, b and another empty one,
    // which then match no form.
    std::vector<std::string_view> segments;
    std::string_view rest = path.substr(1);
    for (;;) {
        const auto slash = rest.find('/');
        segments.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }

    // Example: DELETE "/lol-perks/v1/pages/42" splits into four segments, skips every form whose
    // method or count differs, and matches the DELETE form with 42 for kId; ".../pages/abc" fails
    // is_digits and ends in false.
    for (const Form& form : kLeagueForms) {
        if (form.method != upper || form.count != segments.size()) {
            continue;
        }
        bool all = true;
        for (std::size_t i = 0; i < form.count && all; ++i) {
            all = segment_matches(form.segments[i], segments[i]);
        }
        if (all) {
            return true;
        }
    }
    return false;
}

bool is_allowed_panel_request(std::string_view base, std::string_view path) {
    if (path.size() < 5 || !path.starts_with("/api/")) {
        return false;
    }
    // Any ".." in the path, a backslash or a '#' refuses it outright, before the byte range is
    // checked.
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
        path.find('#') != std::string_view::npos) {
        return false;
    }
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Only printable ASCII from '!' to '~' passes: no blank, control byte or non-ASCII byte.
        if (byte < 0x21 || byte > 0x7E) {
            return false;
        }
    }
    // The query keeps its escapes (a Riot ID travels with %23); only the
    // part that names the resource is checked for encoded separators.
    if (holds_escaped_separator(path.substr(0, path.find('?')))) {
        return false;
    }

    // Trailing slashes go first, so a base written with a final '/' compares like its bare form.
    while (!base.empty() && base.back() == '/') {
        base.remove_suffix(1);
    }
    if (base.empty()) {
        return false;
    }
    // The hosted panel is accepted only on an exact match, with no port or path.
    if (base == kHostedPanelUrl) {
        return true;
    }
    std::string_view authority;
    if (base.starts_with("http://")) {
        authority = base.substr(7);
    } else if (base.starts_with("https://")) {
        authority = base.substr(8);
    } else {
        return false;
    }
    std::string_view host = authority;
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        if (port.size() > 5 || !is_digits(port)) {
            return false;
        }
    }
    // The host is compared exactly and case-sensitively, so "LOCALHOST" is refused.
    return host == "localhost" || host == "127.0.0.1";
}

}  // namespace tarvo::bridge
