#pragma once
// What the updater remembers between runs, in the program's local data
// folder, so that an update that cannot go through is not tried again at
// every start:
// - `update-failed`, written by the installer when a quiet install failed or
//   gave up (line 1 the version, line 2 the reason, in Spanish), just before
//   it starts the program again; the next start reads and removes it;
// - `update-installed`, written by the installer when an install went
//   through (line 1 the version it installed), just before it starts the
//   program; the next start reads and removes it, and a program older than
//   that version (an installer that brought another program than its
//   version's) counts it as a failed install;
// - `update-held`, the updater's own: the one version that is installed only
//   when the player asks for it (its install failed, or its download was
//   refused). A newer version is not held by it.
// And where the program runs from: a copy under a system prefix belongs to
// its package manager and does not install updates of its own.
//
// Threads: any; the files need no lock (one process reads them at its start,
// the installer writes one only after that process ended).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tarvo::updater {

inline constexpr std::string_view failed_install_file_name = "update-failed";
inline constexpr std::string_view installed_version_file_name = "update-installed";
inline constexpr std::string_view held_version_file_name = "update-held";

// More than any record holds: a version, and a reason that may name a path
// of up to PATH_MAX bytes. A larger file is no record of ours and is refused
// whole, never read in part.
inline constexpr std::size_t max_record_bytes = 16 * 1024;

struct FailedInstall {
    std::string version;
    std::string reason;  // may be empty
};

// Reads and removes `update-failed` in `folder`. Nothing when there is no
// such file, when it is not a regular file (left alone then), when it is
// larger than a record, or when its first line is not a version; a regular
// file is removed whatever it holds.
std::optional<FailedInstall> take_failed_install(const std::filesystem::path& folder);

// Reads and removes `update-installed` in `folder`, as take_failed_install
// does: the version of the last install that went through, or nothing.
std::optional<std::string> take_installed_version(const std::filesystem::path& folder);

// The held version, or nothing (no record, or one that is larger than a
// record or does not begin with a version).
std::optional<std::string> read_held_version(const std::filesystem::path& folder);

// Replaces the record with `version`, in one step (a new file renamed over
// the old), never through a link; creates the folder when missing.
Result<void> write_held_version(const std::filesystem::path& folder, const std::string& version);

// True when `program` (an absolute path) lies under a system prefix: the
// .deb's /usr/bin, `cmake --install --prefix /usr/local`, /opt and the like.
bool is_system_copy(const std::string& program);

}  // namespace tarvo::updater
