/*
 * Builds the application context once from the embedded asset table and checks what it holds:
 * package and identity fields, icons, the shell's page scripts, the two window records, and the
 * security and updater settings. Every Context test reads the same cached context through
 * context(), so a failed build is reported in whichever test asks first, and all tests then see an
 * empty context. The Config and SemVer tests call the parsers and validators directly with
 * hand-made input: window records with mistakes, browser arguments for autoplay, update keys and
 * version strings.
 */
#include <gtest/gtest.h>

#include "app/context/build_context.hpp"
#include "test_support.hpp"

namespace tarvo::test {
namespace {

using shell::AppContext;
using shell::SemVer;
using shell::WindowConfig;

const AppContext& context() {
    // A function-local static filled by a lambda that runs once, on the first call. On failure the
    // error is added to the running test and an empty AppContext is kept, so later tests fail on
    // their expectations rather than on an error result.
    static const AppContext ctx = [] {
        auto r = app::build_context(app::embedded_assets());
        if (!r) {
            ADD_FAILURE() << r.error();
            return AppContext{};
        }
        // Moving out of the result avoids copying the whole context into the static.
        return std::move(r.value());
    }();
    return ctx;
}

TEST(Context, PackageAndIdentity) {
    const auto& p = context().package;
    EXPECT_EQ(p.name, "Tarvo");
    // The fields in order are major, minor, patch, pre-release and build, as the SemVer test below
    // shows.
    EXPECT_EQ(p.version, (SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(p.authors, "");
    EXPECT_EQ(p.description, "");
    EXPECT_EQ(p.package_name, "tarvo");
    const auto& id = context().config.identity;
    EXPECT_EQ(id.product_name, "Tarvo");
    EXPECT_EQ(id.version, "1.0.0");
    EXPECT_EQ(id.identifier, "com.oskvarin.tarvo");
    EXPECT_FALSE(id.main_binary_name.has_value());
    EXPECT_EQ(context().config.build.frontend_dist, "../ui");
    EXPECT_EQ(context().config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                        "icons/128x128@2x.png", "icons/icon.ico"}));
}

TEST(Context, IconsAndScripts) {
    const auto& c = context();
    ASSERT_TRUE(c.default_window_icon.has_value());
    EXPECT_EQ(c.default_window_icon->width, 32u);
    EXPECT_EQ(c.default_window_icon->height, 32u);
    // Only the window icon is set; the context carries no separate app icon bytes and no tray
    // icon.
    EXPECT_FALSE(c.app_icon_bytes.has_value());
    EXPECT_FALSE(c.tray_icon.has_value());

    // The shell's page scripts, embedded byte for byte and in their order.
    ASSERT_TRUE(c.global_scripts.has_value());
    const char* names[] = {"core", "autostart", "global-shortcut", "opener", "process", "updater"};
    ASSERT_EQ(c.global_scripts->size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // Each name maps to <name>.js under src/shell/js in the source tree, and read_bytes gives
        // that file's exact bytes.
        const std::string path = std::string(TARVO_SOURCE_DIR "/src/shell/js/") + names[i] + ".js";
        EXPECT_EQ((*c.global_scripts)[i], read_bytes(path)) << names[i];
    }
    // Equal data() pointers show that both lists view the same storage.
    EXPECT_EQ(c.assets.list_files().data(), app::embedded_assets().list_files().data())
        << "the context refers to the table, it copies no file";
}

TEST(Context, WindowRecords) {
    const auto& windows = context().config.windows;
    // The main window must come first and the overlay second. window() looks a record up by label
    // and returns a pointer into this same vector, hence the pointer comparison, and nullptr for
    // an unknown label.
    ASSERT_EQ(windows.size(), 2u);
    const WindowConfig& main = windows[0];
    const WindowConfig& overlay = windows[1];
    EXPECT_EQ(context().config.window("overlay"), &overlay);
    EXPECT_EQ(context().config.window("nothing"), nullptr);

    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    // page_url puts the app's scheme and host in front of the record's relative url, giving the
    // same result as app_url.
    EXPECT_EQ(main.page_url(), "tarvo://localhost/index.html");
    EXPECT_EQ(main.title, "Tarvo");
    EXPECT_EQ(main.width, 460);
    EXPECT_EQ(main.height, 760);
    EXPECT_EQ(main.min_width, std::optional<double>(380));
    // The optional fields are tested together: any one that holds a value makes the expression
    // true.
    EXPECT_FALSE(main.x || main.y || main.min_height || main.max_width || main.max_height);
    EXPECT_TRUE(main.resizable && main.decorations && main.shadow && main.focus);
    // Created but not visible: the main window starts hidden.
    EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar || main.visible);

    EXPECT_EQ(overlay.label, "overlay");
    EXPECT_EQ(overlay.url, "overlay.html");
    EXPECT_EQ(overlay.title, "Tarvo \u00b7 overlay");
    EXPECT_EQ(overlay.x, std::optional<double>(12));
    EXPECT_EQ(overlay.y, std::optional<double>(140));
    EXPECT_EQ(overlay.width, 290);
    EXPECT_EQ(overlay.height, 560);
    EXPECT_FALSE(overlay.min_width.has_value());
    EXPECT_FALSE(overlay.resizable || overlay.decorations || overlay.shadow || overlay.focus ||
                 overlay.visible);
    EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar &&
                overlay.focusable && overlay.closable);

    // Settings both windows share. autoplay_without_gesture is derived from
    // additional_browser_args, so true here means both records end their arguments with the
    // no-gesture autoplay policy.
    for (const WindowConfig* w : {&main, &overlay}) {
        EXPECT_TRUE(w->create);
        EXPECT_FALSE(w->center || w->fullscreen || w->maximized || w->incognito ||
                     w->zoom_hotkeys_enabled || w->use_https_scheme || w->javascript_disabled);
        EXPECT_TRUE(w->drag_drop_enabled);
        EXPECT_EQ(w->background_throttling, shell::BackgroundThrottling::disabled);
        EXPECT_TRUE(w->autoplay_without_gesture());
        EXPECT_FALSE(w->data_directory.has_value());
        EXPECT_FALSE(w->theme.has_value());
    }
}

TEST(Context, SecurityAndUpdaterSettings) {
    const auto& c = context().config;
    EXPECT_FALSE(c.security.dev_csp.has_value());
    EXPECT_FALSE(c.security.freeze_prototype);
    EXPECT_TRUE(c.security.csp_modification_allowed);
    EXPECT_FALSE(c.security.asset_protocol_enabled);
    EXPECT_FALSE(c.security.isolation);
    EXPECT_TRUE(c.security.global_shell_object);

    // The endpoint and key come from build macros, not the manifest; the generator tests show that
    // a manifest setting the key is refused.
    EXPECT_EQ(c.updater.endpoints, std::vector<std::string>{TARVO_DEFAULT_UPDATER_ENDPOINT});
    EXPECT_EQ(c.updater.pubkey, TARVO_DEFAULT_UPDATER_PUBKEY);
    EXPECT_EQ(c.updater.install_mode, "quiet");
    // The plugin configuration holds the updater alone, with three keys.
    ASSERT_EQ(c.plugins.size(), 1u);
    // Three keys under updater; only the windows object is compared in full here.
    EXPECT_EQ(c.plugins.at("updater").size(), 3u);
    EXPECT_EQ(c.plugins.at("updater").at("windows"), (nlohmann::json{{"installMode", "quiet"}}));
}

TEST(Config, UpdateKeyMustBeAMinisignPublicKeyFile) {
    EXPECT_TRUE(shell::validate_update_pubkey(TARVO_DEFAULT_UPDATER_PUBKEY));
    EXPECT_EQ(std::string(TARVO_DEFAULT_UPDATER_PUBKEY).size(), 152u);
    // "untrusted comment: x\nshort\n" and plain junk.
    for (const char* bad :
         {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKc2hvcnQK", "aGVsbG8gd29ybGQ="}) {
        EXPECT_FALSE(shell::validate_update_pubkey(bad)) << bad;
    }
}

TEST(Config, WindowRecordsRejectMistakes) {
    using nlohmann::json;
    struct Case {
        json record;
        const char* error;  // a part of the message
    };
    // Each record breaks one rule: an unknown key, a wrong type, a negative size, no label, an
    // empty label, a remote URL, two bad enum values and a record that is not an object. Only a
    // fragment of each message is matched, so a message may gain detail without breaking the test.
    const Case cases[] = {
        {json{{"label", "main"}, {"alwaysOnTopp", true}}, "unknown setting \"alwaysOnTopp\""},
        {json{{"label", "main"}, {"width", "460"}}, "width: wrong type"},
        {json{{"label", "main"}, {"width", -1}}, "out of range"},
        {json{{"title", "x"}}, "missing setting \"label\""},
        {json{{"label", ""}}, "empty label"},
        {json{{"label", "main"}, {"url", "https://example.com/"}}, "embedded files"},
        {json{{"label", "main"}, {"backgroundThrottling", "off"}}, "backgroundThrottling"},
        {json{{"label", "main"}, {"theme", "blue"}}, "theme"},
        {json::array(), "expected an object"},
    };
    for (const Case& c : cases) {
        auto r = shell::parse_window_config(c.record);
        ASSERT_FALSE(r) << c.record.dump();
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
    // A null x counts as unset, and a record giving only a label and a minimum width is accepted
    // with every other setting at its default.
    auto ok = shell::parse_window_config(json{{"label", "w"}, {"x", nullptr}, {"minWidth", 10}});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_FALSE(ok.value().x.has_value());
    EXPECT_EQ(ok.value().min_width, std::optional<double>(10));
    EXPECT_TRUE(ok.value().visible) << "unset settings keep their defaults";
}

TEST(Config, AutoplayFollowsTheLastWholeAutoplayArgument) {
    struct Case {
        std::optional<std::string> args;
        bool autoplay;
    };
    // Only whole arguments count: the string is split on spaces and tabs, and the last
    // --autoplay-policy argument decides. A longer value or a prefixed flag does not match, and
    // unset or empty arguments mean no autoplay.
    const Case cases[] = {
        {std::nullopt, false},
        {"", false},
        {"--autoplay-policy=no-user-gesture-required", true},
        {"--disable-features=x  --autoplay-policy=no-user-gesture-required\t", true},
        {"--autoplay-policy=no-user-gesture-required --autoplay-policy=user-gesture-required",
         false},
        {"--autoplay-policy=user-gesture-required --autoplay-policy=no-user-gesture-required",
         true},
        {"--autoplay-policy=no-user-gesture-required-later", false},
        {"--no-autoplay-policy=no-user-gesture-required", false},
    };
    for (const Case& c : cases) {
        // A default record with only its browser arguments set.
        WindowConfig w;
        w.additional_browser_args = c.args;
        EXPECT_EQ(w.autoplay_without_gesture(), c.autoplay) << c.args.value_or("(unset)");
    }
}

TEST(SemVer, ParsesStrictlyAndOrdersByPrecedence) {
    auto v = SemVer::parse("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v.value(), (SemVer{1, 2, 3, "rc.1", "build.5"}));
    EXPECT_EQ(v.value().to_string(), "1.2.3-rc.1+build.5");
    // Rejected: too few or too many parts, a leading zero in a number or in a numeric pre-release
    // part, an empty pre-release or build, a leading v, a trailing blank, an empty part, a part
    // that is not a number, and an empty pre-release identifier.
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0+", "1.0.0-01",
                            "v1.0.0", "1.0.0 ", "1..0", "1.0.x", "1.0.0-a..b"}) {
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
    }
    // Each is lower than the next.
    const char* order[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",      "1.0.1",        "1.1.0",         "2.0.0",
                           "10.0.0"};
    // Precedence follows Semantic Versioning. A pre-release ranks below its release, and numeric
    // identifiers compare as numbers, so beta.2 is below beta.11. A number ranks below a word, so
    // alpha.1 is below alpha.beta, and a longer identifier list wins when everything else is
    // equal.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        auto a = SemVer::parse(order[i]).value();
        auto b = SemVer::parse(order[i + 1]).value();
        EXPECT_LT(compare(a, b), 0) << order[i] << " < " << order[i + 1];
        EXPECT_GT(compare(b, a), 0);
    }
    // Build metadata is ignored when comparing, though parse keeps it and to_string writes it
    // back.
    EXPECT_EQ(compare(SemVer::parse("1.0.0+a").value(), SemVer::parse("1.0.0+b").value()), 0);
}

}  // namespace
}  // namespace tarvo::test
