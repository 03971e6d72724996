#pragma once
// Per-user folders of the program, resolved from the XDG environment on every
// call (no caching), so a process that changes its environment sees the change.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarvo::platform {

// The application identifier; every per-user folder of the program is named by it.
inline constexpr std::string_view app_identifier = "com.oskvarin.tarvo";

// The user's home folder: $HOME, else the password database entry.
Result<std::filesystem::path> home_dir();

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier. Nothing is created.
Result<std::filesystem::path> local_data_dir(std::string_view identifier = app_identifier);

// $XDG_CONFIG_HOME, else ~/.config. The base folder itself; autostart entries live
// in its "autostart" subfolder.
Result<std::filesystem::path> config_home();

// The per-user runtime folder joined with the identifier: $XDG_RUNTIME_DIR, else
// (as GLib does) the cache folder $XDG_CACHE_HOME or ~/.cache. Nothing is created.
Result<std::filesystem::path> runtime_dir(std::string_view identifier = app_identifier);

// Reads a small record of these folders: a regular file of at most
// `max_bytes`, whole. Anything else of that name (a larger file, a folder, a
// FIFO, a symbolic link, a denied access, a failed read) is nothing, and a
// FIFO does not block the caller.
std::optional<std::string> read_regular_file(
    const std::filesystem::path& path,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace tarvo::platform
