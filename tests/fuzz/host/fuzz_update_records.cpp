// The updater's records in the data folder, `update-failed` (the installer's:
// a version, then a reason) and `update-held` (a version), whatever bytes
// they hold: each is read whole and taken exactly as a reader written apart
// from the program's takes it, or refused; never read in part. The failed
// install's record is gone after it was read, whatever it held.

#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config/context.hpp"
#include "shell/updater/records.hpp"

namespace {

namespace fs = std::filesystem;

struct Expected {
    std::string version;
    std::string reason;
};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    while (!text.empty() && blanks.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && blanks.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

// Line one is the version, line two (if any) the reason, shown only when it
// is UTF-8; a file larger than any record is none.
std::optional<Expected> expected(std::string_view bytes) {
    if (bytes.size() > tarvo::updater::max_record_bytes) return std::nullopt;
    const std::size_t first_end = bytes.find('\n');
    const std::string_view version = trimmed(bytes.substr(0, first_end));
    if (version.empty() || !tarvo::shell::SemVer::parse(version)) return std::nullopt;
    std::string_view reason;
    if (first_end != std::string_view::npos) {
        const std::string_view rest = bytes.substr(first_end + 1);
        reason = trimmed(rest.substr(0, rest.find('\n')));
    }
    // GLib stops at a NUL byte, which is UTF-8 all the same.
    for (std::string_view piece = reason; !piece.empty();) {
        const std::size_t nul = piece.find('\0');
        const std::string_view part = piece.substr(0, nul);
        if (!g_utf8_validate_len(part.data(), part.size(), nullptr)) {
            reason = {};
            break;
        }
        piece = nul == std::string_view::npos ? std::string_view() : piece.substr(nul + 1);
    }
    return Expected{std::string(version), std::string(reason)};
}

// A data folder of this process's own, gone at its end.
const fs::path& data_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tarvo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(data_folder(), ignored);
        });
        return fs::path(pattern);
    }();
    return folder;
}

void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path& folder = data_folder();
    const std::optional<Expected> record = expected(bytes);

    write(folder / tarvo::updater::held_version_file_name, bytes);
    const std::optional<std::string> held = tarvo::updater::read_held_version(folder);
    if (held.has_value() != record.has_value()) std::abort();
    if (held && *held != record->version) std::abort();

    const fs::path failed = folder / tarvo::updater::failed_install_file_name;
    write(failed, bytes);
    const auto taken = tarvo::updater::take_failed_install(folder);
    if (taken.has_value() != record.has_value()) std::abort();
    if (taken && (taken->version != record->version || taken->reason != record->reason))
        std::abort();
    if (fs::exists(fs::symlink_status(failed))) std::abort();
    return 0;
}
