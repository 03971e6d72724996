#pragma once
// The application configuration the shell is built from: identity, window
// records, security settings and plugin configuration. Parsed from the
// manifest's JSON form (camelCase keys) by the build-time generator, which
// rejects a bad manifest, and again from the embedded result at start-up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "platform/webview.hpp"
#include "shell/config/assets.hpp"

namespace tarvo::shell {

enum class BackgroundThrottling { disabled, suspend, throttle };
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { default_style, fluent_overlay };

struct LogicalPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

// One window record: the window's layout (platform::WindowLayout) and the
// rest of its settings. Sizes and positions are logical pixels; an unset
// optional leaves the choice to the window system or the web view. Settings that have
// no meaning on a platform are carried all the same, so the record is the
// same everywhere.
struct WindowConfig : platform::WindowLayout {
    std::string label;
    bool create = true;
    std::string url = "index.html";  // page in the embedded files
    std::string title;
    std::optional<bool> prevent_overflow;
    bool content_protected = false;
    std::optional<std::string> parent;
    std::optional<std::string> window_classname;
    bool no_redirection_bitmap = false;
    std::optional<nlohmann::json> window_effects;
    std::optional<std::string> theme;             // "light" | "dark"; unset follows the system
    std::optional<std::string> background_color;  // "#rrggbb" or "#rrggbbaa"
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    bool incognito = false;
    std::optional<bool> devtools;
    bool javascript_disabled = false;
    bool zoom_hotkeys_enabled = false;
    bool drag_drop_enabled = true;
    std::optional<BackgroundThrottling> background_throttling;
    bool use_https_scheme = false;
    bool browser_extensions_enabled = false;
    bool general_autofill_enabled = true;
    bool allow_link_preview = true;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    std::optional<LogicalPoint> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> data_store_identifier;
    bool disable_input_accessory_view = false;
    bool limit_navigations_to_app_bound_domains = false;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;

    // Whether the browser arguments ask for sound without a user gesture
    // ("--autoplay-policy=no-user-gesture-required").
    bool autoplay_without_gesture() const;
    // The page's full URL under the app origin.
    std::string page_url() const { return app_url(url); }
};

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
};

struct SecurityConfig {
    std::string csp;                     // the configured policy, without script-src
    std::optional<std::string> dev_csp;  // none
    bool freeze_prototype = false;
    bool csp_modification_allowed = true;  // the shell may add hashes and nonces
    bool asset_protocol_enabled = false;   // pages cannot read files by path
    bool isolation = false;                // pages talk to the bridge directly
    bool global_shell_object = true;       // __SHELL__ in every page

    // The Content-Security-Policy header of the page under `key`.
    std::string page_header(const AssetTable& assets, std::string_view key) const;
};

struct BuildConfig {
    std::string frontend_dist;  // relative to the manifest folder, "../ui"
};

struct BundleConfig {
    std::vector<std::string> icons;  // relative to the manifest folder
    std::string company_name;
    std::string copyright;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;        // base64 of the two-line minisign public-key file
    std::string install_mode;  // "quiet"
};

struct AppConfig {
    Identity identity;
    std::vector<WindowConfig> windows;  // main first, then overlay
    SecurityConfig security;
    BuildConfig build;
    BundleConfig bundle;
    nlohmann::json plugins = nlohmann::json::object();  // keyed by plugin name
    UpdaterConfig updater;                              // the typed form of plugins["updater"]

    const WindowConfig* window(std::string_view label) const;
};

// Parses one window record; unknown keys and wrong types are errors.
Result<WindowConfig> parse_window_config(const nlohmann::json& record);
// Parses the whole configuration object ({"identity", "windows", "security",
// "build", "bundle", "plugins"}).
Result<AppConfig> parse_app_config(const nlohmann::json& config);
// Checks the updater's public key: base64 of a two-line minisign public-key
// file whose key line decodes to an Ed25519 key (42 bytes).
Result<void> validate_update_pubkey(std::string_view pubkey);

}  // namespace tarvo::shell
