#pragma once
// The permission store: which shell operations ("plugin:GROUP|OP") a page may
// call, from which window and origin. Built once while the context is built
// and never written afterwards, so checks from any thread need no lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace tarvo::shell {

// A glob pattern: `*` any run of characters ("/" included), `?` one
// character, `[abc]`, `[a-z]` and `[!abc]` one character of (or not of) a
// set, `\x` the character x. Case-sensitive, matched against the whole text.
class GlobPattern {
  public:
    static Result<GlobPattern> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& text() const { return pattern_; }

  private:
    struct Token {
        enum Kind : std::uint8_t { literal, any_one, any_run, set } kind = literal;
        char32_t ch = 0;                                    // literal
        bool negated = false;                               // set
        std::vector<std::pair<char32_t, char32_t>> ranges;  // set, inclusive
    };
    GlobPattern(std::string pattern, std::vector<Token> tokens)
        : pattern_(std::move(pattern)), tokens_(std::move(tokens)) {}
    std::string pattern_;
    std::vector<Token> tokens_;
};

// The calling page's origin: local (served by the shell from the embedded
// files) or remote, with its URL.
struct CallerOrigin {
    bool local = false;
    std::string url;  // empty for local callers
};

// Whether a page URL (or origin) is of the shell's own origin tarvo://localhost.
bool is_local_origin(std::string_view url);

// A grant's origin: local, or remote pages whose URL matches a pattern.
struct GrantOrigin {
    bool local = true;
    std::optional<GlobPattern> remote_url;
};

struct Grant {
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    GrantOrigin origin;
    std::optional<std::uint64_t> scope_id;
};

// Allow and deny values of a scope (for the opener: objects {"url": PATTERN}).
struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// What the catalogue publishes for one group: its operations and the
// operations its default set allows. Only kept for introspection; checks read
// the grants alone.
struct CatalogueEntry {
    std::vector<std::string> operations;
    std::vector<std::string> default_set;
};

// "plugin:window|show" -> {group "window", operation "show"}; anything
// without the prefix is a host command.
struct CommandKey {
    bool plugin = false;
    std::string_view group;      // plugin operations only
    std::string_view operation;  // the operation, or the host command's name
};
CommandKey parse_command_key(std::string_view key);

// The refusal texts that reach the page.
std::string not_allowed_text(std::string_view key);       // "Command KEY not allowed by ACL"
std::string not_found_text(std::string_view name);        // "Command NAME not found"
std::string open_url_refused_text(std::string_view url);  // "Not allowed to open url URL"

class PermissionStore {
  public:
    using GrantList = std::map<std::string, std::vector<Grant>, std::less<>>;

    PermissionStore() = default;
    PermissionStore(std::map<std::string, CatalogueEntry, std::less<>> catalogue, GrantList grants,
                    GrantList refusals, std::map<std::uint64_t, Scope> scopes,
                    std::map<std::string, Scope, std::less<>> group_scopes,
                    bool check_host_commands);

    // The grants that admit a call, or the refusal text. A host command from
    // a local page passes unchecked (empty grant list); from any other page
    // it needs a grant like everything else. Whether the admitted operation
    // exists is the dispatcher's question (not_found_text).
    Result<std::vector<const Grant*>> resolve(std::string_view window_label,
                                              std::string_view webview_label,
                                              const CallerOrigin& origin,
                                              std::string_view command_key) const;

    // The same decision, for callers that need only yes or no. The web view
    // label is the window label (one web view per window).
    Result<void> check(std::string_view window_label, std::string_view origin_url, bool is_local,
                       std::string_view command_key) const;

    // The opener's scope for a call of plugin:opener|open_url from this
    // caller: the URL must match an allow value's "url" and no deny value's;
    // naming a program to open it with is refused unless a value allows it.
    Result<void> check_open_url(std::string_view window_label, const CallerOrigin& origin,
                                std::string_view url,
                                std::optional<std::string_view> with = std::nullopt) const;

    // Introspection (tests, diagnostics).
    const GrantList& grants() const { return grants_; }
    const GrantList& refusals() const { return refusals_; }
    const std::map<std::uint64_t, Scope>& scopes() const { return scopes_; }
    const std::map<std::string, Scope, std::less<>>& group_scopes() const { return group_scopes_; }
    const std::map<std::string, CatalogueEntry, std::less<>>& catalogue() const {
        return catalogue_;
    }
    bool check_host_commands() const { return check_host_commands_; }

  private:
    std::map<std::string, CatalogueEntry, std::less<>> catalogue_;
    GrantList grants_;
    GrantList refusals_;
    std::map<std::uint64_t, Scope> scopes_;
    std::map<std::string, Scope, std::less<>> group_scopes_;
    bool check_host_commands_ = false;
};

}  // namespace tarvo::shell
