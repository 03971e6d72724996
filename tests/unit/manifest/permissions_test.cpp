#include <gtest/gtest.h>

#include <set>

#include "app/context/build_context.hpp"
#include "shell/config/permissions.hpp"

namespace tarvo::test {
namespace {

using shell::CallerOrigin;
using shell::GlobPattern;
using shell::PermissionStore;

TEST(Glob, MatchesLikeAShellPatternOverTheWholeText) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"*", "", true},
        {"*", "a/b/c", true},  // a star crosses "/"
        {"a*c", "abbbc", true},
        {"a*c", "abbbd", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxcyyb", false},
        {"**", "anything", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"?", "\xc3\xa9", true},  // one character, two bytes
        {"caf?", "caf\xc3\xa9", true},
        // A byte that is not UTF-8 is itself, never the character of the
        // same number (0xE9 is not U+00E9).
        {"caf\xc3\xa9", "caf\xe9", false},
        {"caf\xe9", "caf\xc3\xa9", false},
        {"caf\xe9", "caf\xe9", true},
        {"[\xc3\xa0-\xc3\xbf]", "\xe9", false},
        {"?", "\xe9", true},
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-c]", "b", true},
        {"[a-c]", "B", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "a", false},
        {"[]]", "]", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"over*", "overlay", true},
        {"http://localhost:*", "http://localhost:8080/x?y", true},
        {"http://localhost:*", "http://localhost/", false},
        {"http://localhost:*", "https://localhost:8080", false},
        {"http://127.0.0.1:*", "http://127.0.0.1:1", true},
        {"http://127.0.0.1:*", "http://127.0.0.2:1", false},
    };
    for (const Case& c : cases) {
        auto p = GlobPattern::compile(c.pattern);
        ASSERT_TRUE(p) << c.pattern << ": " << p.error();
        EXPECT_EQ(p.value().matches(c.text), c.match) << c.pattern << " vs " << c.text;
    }
}

TEST(Glob, RefusesPatternsThatDoNotCompile) {
    for (const char* bad : {"[abc", "main[", "trailing\\", "[z-a]"}) {
        EXPECT_FALSE(GlobPattern::compile(bad)) << bad;
    }
}

TEST(CommandKeys, SplitIntoGroupAndOperation) {
    struct Case {
        const char* key;
        bool plugin;
        const char* group;
        const char* op;
    };
    const Case cases[] = {
        {"plugin:window|show", true, "window", "show"},
        {"plugin:global-shortcut|register", true, "global-shortcut", "register"},
        {"plugin:a|b|c", true, "a", "b"},
        {"plugin:window", true, "window", ""},
        {"live", false, "", "live"},
        {"Plugin:window|show", false, "", "Plugin:window|show"},
    };
    for (const Case& c : cases) {
        auto k = shell::parse_command_key(c.key);
        EXPECT_EQ(k.plugin, c.plugin) << c.key;
        EXPECT_EQ(k.group, c.group) << c.key;
        EXPECT_EQ(k.operation, c.op) << c.key;
    }
}

TEST(Origins, OnlyTheAppOriginIsLocal) {
    for (const char* url : {"tarvo://localhost", "tarvo://localhost/",
                            "tarvo://localhost/index.html", "tarvo://localhost/overlay.html?x#y"}) {
        EXPECT_TRUE(shell::is_local_origin(url)) << url;
    }
    for (const char* url :
         {"", "tarvo://localhost.evil.example/", "tarvo://localhostx", "tarvo://localhost:8080/",
          "tarvo://other/", "http://localhost/", "https://tarvo.oskvarin.com/", "about:blank"}) {
        EXPECT_FALSE(shell::is_local_origin(url)) << url;
    }
}

class Grants : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto context = app::build_context(app::embedded_assets());
        ASSERT_TRUE(context) << context.error();
        store_ = new PermissionStore(std::move(context.value().permissions));
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static const PermissionStore& store() { return *store_; }
    static inline PermissionStore* store_ = nullptr;

    const CallerOrigin local_{true, ""};
    const CallerOrigin remote_{false, "https://evil.example/frame.html"};
};

// The granted operations by group, as the pages' interface needs them.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
      "supports_multiple_windows", "version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "set_ignore_cursor_events",
      "set_position",
      "set_size",
      "show",
      "theme",
      "title"}},
};

TEST_F(Grants, HoldExactlyTheGrantedKeysEachForBothWindows) {
    std::set<std::string> expected;
    for (const auto& [group, ops] : kGranted) {
        for (const auto& op : ops) expected.insert("plugin:" + group + "|" + op);
    }
    ASSERT_EQ(expected.size(), 106u);
    std::set<std::string> keys;
    for (const auto& [key, grants] : store().grants()) {
        keys.insert(key);
        ASSERT_EQ(grants.size(), 1u) << key;
        const auto& g = grants.front();
        ASSERT_EQ(g.windows.size(), 2u) << key;
        EXPECT_EQ(g.windows[0].text(), "main");
        EXPECT_EQ(g.windows[1].text(), "overlay");
        EXPECT_TRUE(g.webviews.empty());
        EXPECT_TRUE(g.origin.local);
        if (key == "plugin:opener|open_url") {
            EXPECT_EQ(g.scope_id, std::optional<std::uint64_t>(1));
        } else {
            EXPECT_FALSE(g.scope_id.has_value()) << key;
        }
    }
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(store().refusals().empty());
    EXPECT_TRUE(store().group_scopes().empty());
    ASSERT_EQ(store().scopes().size(), 1u);
    const auto& scope = store().scopes().at(1);
    EXPECT_EQ(scope.allow, (std::vector<nlohmann::json>{{{"url", "http://localhost:*"}},
                                                        {{"url", "http://127.0.0.1:*"}}}));
    EXPECT_TRUE(scope.deny.empty());
    EXPECT_FALSE(store().check_host_commands());
    EXPECT_EQ(store().catalogue().size(), 15u);
}

TEST_F(Grants, AdmitEveryGrantedOperationFromEitherWindow) {
    for (const auto& [key, grants] : store().grants()) {
        for (const char* window : {"main", "overlay"}) {
            auto r = store().resolve(window, window, local_, key);
            ASSERT_TRUE(r) << window << " " << key << ": " << r.error();
            EXPECT_EQ(r.value().size(), 1u);
            EXPECT_TRUE(store().check(window, "tarvo://localhost/index.html", true, key));
        }
    }
}

TEST_F(Grants, RefuseWhatIsNotGrantedWithTheTextNamingTheKey) {
    const char* refused[] = {
        "plugin:process|exit",
        "plugin:window|close",
        "plugin:window|set_focus",
        "plugin:window|destroy",
        "plugin:window|minimize",
        "plugin:window|set_always_on_top",
        "plugin:window|start_dragging",
        "plugin:global-shortcut|register",
        "plugin:global-shortcut|unregister_all",
        "plugin:global-shortcut|is_registered",
        "plugin:opener|open_path",
        "plugin:opener|reveal_item_in_dir",
        "plugin:app|exit",
        "plugin:app|app_show",
        "plugin:webview|create_webview_window",
        "plugin:webview|webview_close",
        "plugin:nothing|here",
        "plugin:window|SHOW",
        "plugin:window|show ",
        "plugin:window",
    };
    for (const char* key : refused) {
        for (const char* window : {"main", "overlay"}) {
            auto r = store().check(window, "", true, key);
            ASSERT_FALSE(r) << key;
            EXPECT_EQ(r.error(), std::string("Command ") + key + " not allowed by ACL");
        }
    }
}

TEST_F(Grants, BindTheCallingWindowNotTheTarget) {
    // main shows and hides the overlay: the check sees the caller only.
    EXPECT_TRUE(store().check("main", "", true, "plugin:window|show"));
    EXPECT_TRUE(store().check("main", "", true, "plugin:window|hide"));
    for (const char* stranger : {"Main", "main ", "settings", "", "overlay2", "*"}) {
        auto r = store().check(stranger, "", true, "plugin:window|show");
        ASSERT_FALSE(r) << stranger;
        EXPECT_EQ(r.error(), "Command plugin:window|show not allowed by ACL");
    }
}

TEST_F(Grants, HostCommandsPassFromLocalPagesOnly) {
    // Unchecked from local pages, known or not: the command table answers
    // an unknown name with its own text.
    for (const char* cmd : {"live", "lcu", "panel", "game_rect", "quit_app", "no_such_command"}) {
        auto r = store().resolve("main", "main", local_, cmd);
        ASSERT_TRUE(r) << cmd;
        EXPECT_TRUE(r.value().empty());
        EXPECT_TRUE(store().check("overlay", "", true, cmd));
        auto remote = store().check("main", remote_.url, false, cmd);
        ASSERT_FALSE(remote) << cmd;
        EXPECT_EQ(remote.error(), std::string("Command ") + cmd + " not allowed by ACL");
    }
    EXPECT_EQ(shell::not_found_text("internal_toggle_devtools"),
              "Command internal_toggle_devtools not found");
}

TEST_F(Grants, RefuseEveryCallFromAnotherOrigin) {
    for (const auto& [key, grants] : store().grants()) {
        auto r = store().resolve("main", "main", remote_, key);
        ASSERT_FALSE(r) << key;
        EXPECT_EQ(r.error(), "Command " + key + " not allowed by ACL");
    }
}

TEST_F(Grants, OpenUrlOnlyForPlainHttpOnLoopbackWithAPort) {
    struct Case {
        const char* url;
        bool with_program;
        bool allowed;
    };
    const Case cases[] = {
        {"http://localhost:8080", false, true},
        {"http://localhost:8080/", false, true},
        {"http://localhost:3000/some/path?q=1#f", false, true},
        {"http://127.0.0.1:1/x", false, true},
        {"http://localhost:8080", true, false},  // naming a program
        {"https://localhost:8080/", false, false},
        {"https://127.0.0.1:443/", false, false},
        {"http://localhost/", false, false},
        {"http://localhost", false, false},
        {"http://127.0.0.1/", false, false},
        {"http://example.com:80/", false, false},
        {"http://localhost.evil.example:80/", false, false},
        {"http://localhost:80@evil.example/", false, false},  // credentials trick
        {"http://localhost:8080#frag", false, true},
        // The authority ends at '?' as well: what follows is the query.
        {"http://localhost:8080?x", false, true},
        {"http://127.0.0.1:1?q=1#f", false, true},
        {"http://localhost:8080?@evil.example/", false, true},
        {"http://localhost?x", false, false},
        {"http://localhost:?x", false, false},
        // The pattern's '*' stands for a port, never for more of a host.
        {"http://localhost:1.evil.example/", false, false},
        {"http://localhost:8080.evil.example:80/", false, false},
        {"http://127.0.0.1:1.evil.example", false, false},
        {"http://localhost:8080%2F.evil.example/", false, false},
        {"http://localhost:99999/", false, false},
        {"http://localhost:08080/", false, false},
        {"http://localhost:/", false, false},
        {"http://LOCALHOST:8080/", false, false},
        {"http://localhost:80/ file", false, false},
        {"HTTP://localhost:80/", false, false},
        {"file:///etc/passwd", false, false},
        {"mailto:someone@example.com", false, false},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> with;
        if (c.with_program) with = "firefox";
        for (const char* window : {"main", "overlay"}) {
            auto r = store().check_open_url(window, local_, c.url, with);
            EXPECT_EQ(static_cast<bool>(r), c.allowed) << c.url;
            if (!c.allowed && !r) {
                EXPECT_EQ(r.error(), std::string("Not allowed to open url ") + c.url);
            }
        }
    }
    auto remote = store().check_open_url("main", remote_, "http://localhost:8080/");
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error(), "Command plugin:opener|open_url not allowed by ACL");
}

// A store with the parts this program leaves empty: a refusal, a remote
// grant, a web-view pattern and a group-wide deny.
PermissionStore synthetic_store() {
    const auto pattern = [](const char* p) { return GlobPattern::compile(p).value(); };
    PermissionStore::GrantList grants, refusals;
    shell::Grant local_main;
    local_main.windows = {pattern("main")};
    grants["plugin:window|show"].push_back(local_main);
    grants["plugin:window|hide"].push_back(local_main);

    shell::Grant remote;
    remote.windows = {pattern("*")};
    remote.origin = shell::GrantOrigin{false, pattern("https://panel.example/*")};
    grants["plugin:window|title"].push_back(remote);

    shell::Grant by_webview;
    by_webview.webviews = {pattern("view-?")};
    grants["plugin:window|inner_size"].push_back(by_webview);

    refusals["plugin:window|hide"].push_back(local_main);

    shell::Grant opener;
    opener.windows = {pattern("main")};
    opener.scope_id = 7;
    grants["plugin:opener|open_url"].push_back(opener);
    std::map<std::uint64_t, shell::Scope> scopes;
    scopes[7] = shell::Scope{
        {{{"url", "https://*"}}, {{"url", "https://app.example/*"}, {"app", "viewer"}}}, {}};
    std::map<std::string, shell::Scope, std::less<>> group;
    group["opener"] = shell::Scope{{}, {{{"url", "https://blocked.example/*"}}}};
    return PermissionStore({}, std::move(grants), std::move(refusals), std::move(scopes),
                           std::move(group), false);
}

TEST(SyntheticStore, RefusalsOriginsWebviewsAndScopes) {
    const PermissionStore store = synthetic_store();
    const CallerOrigin local{true, ""};
    const CallerOrigin panel{false, "https://panel.example/profile"};
    const CallerOrigin other{false, "https://other.example/"};

    EXPECT_TRUE(store.resolve("main", "main", local, "plugin:window|show"));
    // The refusal list wins over a matching grant.
    auto hide = store.resolve("main", "main", local, "plugin:window|hide");
    ASSERT_FALSE(hide);
    EXPECT_EQ(hide.error(), "Command plugin:window|hide not allowed by ACL");
    // Remote grants match the page URL; local pages do not match them.
    EXPECT_TRUE(store.resolve("any", "any", panel, "plugin:window|title"));
    EXPECT_FALSE(store.resolve("any", "any", other, "plugin:window|title"));
    EXPECT_FALSE(store.resolve("main", "main", local, "plugin:window|title"));
    // A web-view pattern alone admits by the web view's label.
    EXPECT_TRUE(store.resolve("main", "view-1", local, "plugin:window|inner_size"));
    EXPECT_FALSE(store.resolve("main", "view-10", local, "plugin:window|inner_size"));

    EXPECT_TRUE(store.check_open_url("main", local, "https://example.org/"));
    EXPECT_FALSE(store.check_open_url("main", local, "https://blocked.example/a"));
    EXPECT_TRUE(store.check_open_url("main", local, "https://app.example/doc", "viewer"));
    EXPECT_FALSE(store.check_open_url("main", local, "https://app.example/doc", "other"));
    EXPECT_FALSE(store.check_open_url("main", local, "https://example.org/", "viewer"));
}

}  // namespace
}  // namespace tarvo::test
