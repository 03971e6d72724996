#pragma once
// The update manifest the endpoint serves:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// `version` is required; `notes` and `pub_date` are optional texts; each
// platform entry needs a `url` and a `signature` (the base64 of the minisign
// signature file's text).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/config/context.hpp"

namespace tarvo::updater {

struct PlatformDownload {
    std::string url;
    std::string signature;
};

struct Manifest {
    std::string version_text;
    shell::SemVer version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, PlatformDownload> platforms;
};

Result<Manifest> parse_manifest(std::string_view json_text);

}  // namespace tarvo::updater
