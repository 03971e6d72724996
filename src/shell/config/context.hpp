#pragma once
// The application context: everything the shell builds the application from.
// Made once by the host's context assembly and moved into the shell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config/app_config.hpp"
#include "shell/config/assets.hpp"
#include "shell/config/csp.hpp"
#include "shell/config/icon.hpp"
#include "shell/config/permissions.hpp"

namespace tarvo::shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // pre-release, without the "-"
    std::string build;  // build metadata, without the "+"

    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;
    // Precedence of Semantic Versioning 2.0.0 (build metadata ignored).
    friend int compare(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
    std::string name;  // "Tarvo"
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;  // "tarvo"
};

struct AppContext {
    AppConfig config;
    AssetTable assets;
    std::optional<RgbaImage> default_window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon_bytes;
    std::optional<RgbaImage> tray_icon;
    PackageInfo package;
    PermissionStore permissions;
    // Put into every page before its own scripts, in this order: core,
    // autostart, global-shortcut, opener, process, updater. Views of constant
    // embedded texts.
    std::optional<std::vector<std::string_view>> global_scripts;
};

}  // namespace tarvo::shell
