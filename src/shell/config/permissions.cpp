/*
 * Decides whether a page may call a shell operation, and which URLs the opener may open. Patterns
 * and labels are compared as code points, so a multi-byte character is one character for `?` and
 * sets. GlobPattern::compile turns a pattern into tokens, and matches runs them against a label or
 * URL. PermissionStore::resolve checks refusals first and then grants for the exact command key.
 * check and check_open_url build on resolve; check_open_url adds URL form checks and the deny and
 * allow values of the gathered scopes.
 */
#include "shell/config/permissions.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "shell/config/assets.hpp"

namespace tarvo::shell {

namespace {

// Code points of a UTF-8 text. A byte that does not begin a well-formed
// sequence (a stray continuation, an overlong form, a surrogate, a value past
// U+10FFFF, a cut-off sequence) stands for itself, mapped above the Unicode
// range so that it can never be mistaken for a real character: a malformed
// label matches only a pattern that holds the same bytes.
constexpr char32_t kStrayByte = 0x110000;

// Example: "é" is C3 A9, giving (0x03 << 6) | 0x29 = U+E9. A lone byte FF becomes 0x1100FF. Only
// one byte is consumed on failure, so each byte of a broken sequence becomes its own stray value.
std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The lead byte fixes the length and the range of the second byte.
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
            // E0 needs a second byte of at least A0 (shorter forms are overlong). ED stops at 9F,
            // which excludes surrogates. F0 needs at least 90, and F4 stops at 8F, which excludes
            // values past U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // A sequence cut off by the end of the text fails here before any of its bytes are read.
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = byte(i + k);
            if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(kStrayByte + c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Whether an http or https URL writes its scheme, host and port exactly as a
// URL parser reads them: a lower-case scheme, a host of lower-case letters,
// digits, '-' and '.', and a port of digits without a leading zero up to
// 65535, the authority ending at '/', '?', '#' or the end. Only then does a
// pattern such as "http://localhost:*", matched on the text, admit just that
// host: "http://localhost:1.evil.example/" names another. URLs of other
// schemes pass.
bool writes_web_origin_plainly(std::string_view url) {
    // A URL without "://", such as "mailto:x", is not an http or https origin and passes.
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return true;
    std::string scheme(url.substr(0, scheme_end));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") return true;
    if (url.substr(0, scheme_end) != scheme) return false;
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const auto colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // An empty host, upper-case letters, '[' of an IPv6 literal, '@' or '%' all refuse the URL.
    if (host.empty() || !std::all_of(host.begin(), host.end(), [&](char c) {
            return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.';
        }))
        return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port[0] == '0' ||
        !std::all_of(port.begin(), port.end(), is_digit))
        return false;
    // At most five digits reach stoul, so it cannot overflow. "65536" is refused, "65535" passes.
    return std::stoul(std::string(port)) <= 65535;
}

// A local grant admits only local callers. A remote grant admits a remote caller only if it has a
// pattern and the caller's URL matches it; a remote grant with no pattern admits no one.
bool origin_matches(const GrantOrigin& g, const CallerOrigin& c) {
    if (g.local) return c.local;
    return !c.local && g.remote_url && g.remote_url->matches(c.url);
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    const auto token = [](Token::Kind kind, char32_t ch = 0) {
        Token t;
        t.kind = kind;
        t.ch = ch;
        return t;
    };
    // Tokens are built from code points, so a literal or `?` covers a whole character and never
    // half of one.
    const std::u32string p = code_points(pattern);
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char32_t c = p[i];
        if (c == '*') {
            // Runs of stars mean the same as one.
            if (tokens.empty() || tokens.back().kind != Token::any_run) {
                tokens.push_back(token(Token::any_run));
            }
        } else if (c == '?') {
            tokens.push_back(token(Token::any_one));
        } else if (c == '\\') {
            if (i + 1 >= p.size()) {
                return fail("invalid pattern \"" + std::string(pattern) + "\": trailing escape");
            }
            // The escaped character becomes a literal even if it is '*', '?', '[' or '\'. A
            // trailing lone '\' has nothing to escape and fails.
            tokens.push_back(token(Token::literal, p[++i]));
        } else if (c == '[') {
            Token t = token(Token::set);
            std::size_t j = i + 1;
            // "[!a-c]" and "[^a-c]" both negate the set.
            if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
                t.negated = true;
                ++j;
            }
            // A "]" right after the opening (or the negation) is a member.
            bool first = true;
            bool closed = false;
            while (j < p.size()) {
                // Because of `first`, "[]]" is a set holding ']', while "[]" has no closing
                // bracket and fails as unclosed.
                if (p[j] == ']' && !first) {
                    closed = true;
                    break;
                }
                char32_t lo = p[j];
                if (lo == '\\' && j + 1 < p.size()) lo = p[++j];
                char32_t hi = lo;
                // A '-' followed by ']' is no range: "[a-]" holds 'a' and '-'. Each end of a range
                // may be escaped, as in "[\]-\}]".
                if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
                    hi = p[j + 2];
                    if (hi == '\\' && j + 3 < p.size()) hi = p[++j + 2];
                    j += 2;
                    if (hi < lo) {
                        return fail("invalid pattern \"" + std::string(pattern) +
                                    "\": reversed range");
                    }
                }
                t.ranges.emplace_back(lo, hi);
                first = false;
                ++j;
            }
            if (!closed) {
                return fail("invalid pattern \"" + std::string(pattern) + "\": unclosed [");
            }
            tokens.push_back(std::move(t));
            // i is left on the closing ']', and the loop's ++i steps past it.
            i = j;
        } else {
            tokens.push_back(token(Token::literal, c));
        }
    }
    return GlobPattern(std::string(pattern), std::move(tokens));
}

bool GlobPattern::matches(std::string_view text) const {
    const std::u32string s = code_points(text);
    // any_run never reaches this lambda, because the loop below tests for it before calling it.
    const auto one = [&](const Token& t, char32_t c) {
        switch (t.kind) {
            case Token::literal:
                return t.ch == c;
            case Token::any_one:
                return true;
            case Token::set: {
                bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                                      [c](const auto& r) { return c >= r.first && c <= r.second; });
                return in != t.negated;
            }
            case Token::any_run:
                break;
        }
        return false;
    };
    // Greedy with one back-track point: the classic linear-time wildcard
    // match, sound because every token but `*` consumes exactly one character.
    std::size_t ti = 0, si = 0;
    // star is the index of the last `*` seen, and star_si is where its run began. Example with
    // "a*b" on "axbb": 'x' fails against b, so the star takes 'x'. The first 'b' matches, but the
    // second 'b' finds no token left, so the star takes "xb" and the last 'b' matches.
    std::size_t star = std::string::npos, star_si = 0;
    while (si < s.size()) {
        if (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) {
            star = ti++;
            star_si = si;
        } else if (ti < tokens_.size() && one(tokens_[ti], s[si])) {
            ++ti;
            ++si;
        } else if (star != std::string::npos) {
            ti = star + 1;
            si = ++star_si;
        } else {
            return false;
        }
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) ++ti;
    return ti == tokens_.size();
}

bool is_local_origin(std::string_view url) {
    // After the app origin there must be the end, '/', '?' or '#'. A longer host name or a ":port"
    // right after the prefix is therefore not local.
    if (url.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
    std::string_view rest = url.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// The views point into `key`, which must outlive the result. Examples: "plugin:window|show|x"
// gives operation "show", and "plugin:window" gives an empty operation. Without the prefix, the
// whole key is a host command's operation.
CommandKey parse_command_key(std::string_view key) {
    constexpr std::string_view kPrefix = "plugin:";
    if (key.substr(0, kPrefix.size()) != kPrefix) return CommandKey{false, {}, key};
    std::string_view rest = key.substr(kPrefix.size());
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return CommandKey{true, rest, {}};
    std::string_view op = rest.substr(bar + 1);
    return CommandKey{true, rest.substr(0, bar), op.substr(0, op.find('|'))};
}

std::string not_allowed_text(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string open_url_refused_text(std::string_view url) {
    return "Not allowed to open url " + std::string(url);
}

PermissionStore::PermissionStore(std::map<std::string, CatalogueEntry, std::less<>> catalogue,
                                 GrantList grants, GrantList refusals,
                                 std::map<std::uint64_t, Scope> scopes,
                                 std::map<std::string, Scope, std::less<>> group_scopes,
                                 bool check_host_commands)
    : catalogue_(std::move(catalogue)),
      grants_(std::move(grants)),
      refusals_(std::move(refusals)),
      scopes_(std::move(scopes)),
      group_scopes_(std::move(group_scopes)),
      check_host_commands_(check_host_commands) {}

Result<std::vector<const Grant*>> PermissionStore::resolve(std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallerOrigin& origin,
                                                           std::string_view command_key) const {
    const CommandKey key = parse_command_key(command_key);
    // Only this shortcut reads the parsed key. Refusals and grants are looked up by the full
    // command-key text.
    if (!key.plugin && origin.local && !check_host_commands_) {
        return std::vector<const Grant*>{};
    }
    // A matching refusal wins even when a grant for the same key would also admit the caller.
    if (auto it = refusals_.find(command_key); it != refusals_.end()) {
        for (const Grant& r : it->second) {
            if (origin_matches(r.origin, origin)) return fail(not_allowed_text(command_key));
        }
    }
    std::vector<const Grant*> kept;
    if (auto it = grants_.find(command_key); it != grants_.end()) {
        for (const Grant& g : it->second) {
            if (!origin_matches(g.origin, origin)) continue;
            const auto match = [](const std::vector<GlobPattern>& pats, std::string_view label) {
                return std::any_of(pats.begin(), pats.end(),
                                   [&](const GlobPattern& p) { return p.matches(label); });
            };
            // One matching pattern in either list admits the grant, since web view and window are
            // tried independently.
            if (match(g.webviews, webview_label) || match(g.windows, window_label)) {
                kept.push_back(&g);
            }
        }
    }
    if (kept.empty()) return fail(not_allowed_text(command_key));
    // The pointers point into grants_ and stay valid as long as this store lives.
    return kept;
}

Result<void> PermissionStore::check(std::string_view window_label, std::string_view origin_url,
                                    bool is_local, std::string_view command_key) const {
    // A local caller's URL is dropped, as CallerOrigin expects.
    CallerOrigin origin{is_local, is_local ? std::string() : std::string(origin_url)};
    auto r = resolve(window_label, window_label, origin, command_key);
    if (!r) return fail(r.error());
    return {};
}

Result<void> PermissionStore::check_open_url(std::string_view window_label,
                                             const CallerOrigin& origin, std::string_view url,
                                             std::optional<std::string_view> with) const {
    constexpr std::string_view kKey = "plugin:opener|open_url";
    auto grants = resolve(window_label, window_label, origin, kKey);
    if (!grants) return fail(grants.error());

    // Scope ids with no entry in scopes_ are skipped. The "opener" group scope is added for every
    // caller that passed resolve.
    std::vector<const Scope*> scopes;
    for (const Grant* g : grants.value()) {
        if (!g->scope_id) continue;
        if (auto it = scopes_.find(*g->scope_id); it != scopes_.end())
            scopes.push_back(&it->second);
    }
    if (auto it = group_scopes_.find("opener"); it != group_scopes_.end()) {
        scopes.push_back(&it->second);
    }

    // A URL with credentials before the host ("http://localhost:1@evil.example")
    // would pass a host pattern while naming another host; it is never opened.
    std::string_view rest = url;
    // Without "://" the check covers the URL from its start, so any '@' before the first '/', '?'
    // or '#' refuses it.
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) {
        return fail(open_url_refused_text(url));
    }
    // Bytes up to space (control characters included), backslash and DEL are refused anywhere in
    // the URL.
    if (std::any_of(url.begin(), url.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7f;
        })) {
        return fail(open_url_refused_text(url));
    }
    if (!writes_web_origin_plainly(url)) return fail(open_url_refused_text(url));

    const auto value_admits = [&](const nlohmann::json& v) {
        if (!v.is_object()) return false;
        auto u = v.find("url");
        if (u == v.end() || !u->is_string()) return false;
        // A value whose pattern fails to compile admits nothing.
        auto pattern = GlobPattern::compile(u->get<std::string>());
        if (!pattern || !pattern.value().matches(url)) return false;
        if (!with) return true;
        // A value admits a named program only when it says so.
        auto app = v.find("app");
        if (app == v.end()) return false;
        // "app": true admits any named program, and "app": false admits none. A string admits only
        // the program of exactly that name.
        if (app->is_boolean()) return app->get<bool>();
        return app->is_string() && app->get<std::string>() == *with;
    };
    // Every scope's deny values are checked before any allow value, so a deny anywhere beats an
    // allow elsewhere. Deny values that are not objects or fail to compile are ignored.
    for (const Scope* s : scopes) {
        for (const auto& v : s->deny) {
            auto u = v.is_object() ? v.find("url") : v.end();
            if (u != v.end() && u->is_string()) {
                auto pattern = GlobPattern::compile(u->get<std::string>());
                if (pattern && pattern.value().matches(url))
                    return fail(open_url_refused_text(url));
            }
        }
    }
    for (const Scope* s : scopes) {
        if (std::any_of(s->allow.begin(), s->allow.end(), value_admits)) return {};
    }
    // With no scopes gathered, or no allow value admitting the URL, the URL is refused.
    return fail(open_url_refused_text(url));
}

}  // namespace tarvo::shell
