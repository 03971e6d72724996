/*
 * Reads, removes and writes the small text records the updater keeps in its data folder, and tells
 * whether the program runs from under a system prefix. Each record is read through
 * platform::read_regular_file within max_record_bytes, and only its first lines count, each
 * trimmed. take_record removes the installer's two records once it has read them. The held version
 * is only read here, and write_held_version replaces it with a temporary file renamed over it.
 */
#include "shell/updater/records.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/utf8.hpp"
#include "platform/paths.hpp"
#include "shell/config/context.hpp"

namespace tarvo::updater {
namespace {

// Trims ASCII blanks at both ends; a text that is empty or all blanks gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Line `index` (from 0) of `text`, trimmed of blanks.
std::string_view line(std::string_view text, std::size_t index) {
    // Skips `index` newlines. A text with fewer lines gives an empty view, which is_version then
    // rejects and which reads as an empty reason.
    for (std::size_t i = 0; i < index; ++i) {
        auto nl = text.find('\n');
        if (nl == std::string_view::npos) return {};
        text.remove_prefix(nl + 1);
    }
    return trim(text.substr(0, text.find('\n')));
}

bool is_version(std::string_view text) { return !text.empty() && shell::SemVer::parse(text).ok(); }

// Reads and removes a record the installer left: a regular file goes
// whatever it holds, one too large for a record too; anything else is left
// alone and not read.
std::optional<std::string> take_record(const std::filesystem::path& path) {
    auto content = platform::read_regular_file(path, max_record_bytes);
    std::error_code ignored;
    // The path is removed when it gave content, or when the path itself, not followed, is a
    // regular file; a link, a folder or a missing path is left as it is.
    if (content || std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored)))
        ::unlink(path.c_str());
    return content;
}

}  // namespace

std::optional<FailedInstall> take_failed_install(const std::filesystem::path& folder) {
    auto content = take_record(folder / failed_install_file_name);
    if (!content) return std::nullopt;
    std::string_view version = line(*content, 0);
    if (!is_version(version)) return std::nullopt;
    // The reason is shown on the page, and JSON carries only valid UTF-8.
    std::string_view reason = line(*content, 1);
    // A reason that is not valid UTF-8 is dropped whole rather than cut, and the version is kept.
    FailedInstall failed{std::string(version), std::string(is_valid_utf8(reason) ? reason : "")};
    return failed;
}

std::optional<std::string> take_installed_version(const std::filesystem::path& folder) {
    auto content = take_record(folder / installed_version_file_name);
    if (!content) return std::nullopt;
    std::string_view version = line(*content, 0);
    if (!is_version(version)) return std::nullopt;
    return std::string(version);
}

std::optional<std::string> read_held_version(const std::filesystem::path& folder) {
    auto content = platform::read_regular_file(folder / held_version_file_name, max_record_bytes);
    if (!content) return std::nullopt;
    std::string_view version = line(*content, 0);
    if (!is_version(version)) return std::nullopt;
    return std::string(version);
}

Result<void> write_held_version(const std::filesystem::path& folder, const std::string& version) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    // mkstemp replaces the six X's with a unique name in the same folder, so the rename below
    // stays within one file system.
    std::string pattern = (folder / held_version_file_name).string() + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(std::strerror(errno));
    const std::string text = version + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        written += static_cast<std::size_t>(n);
    }
    // errno is saved before close can overwrite it. When every write went through, a failing close
    // supplies the error instead, and the partial file is removed in either case.
    const int error = written == text.size() ? 0 : errno;
    if (::close(fd) != 0 || error != 0) {
        const int code = error != 0 ? error : errno;
        ::unlink(pattern.c_str());
        return fail(std::strerror(code));
    }
    // A rename replaces whatever holds the name, a link included, without
    // writing through it.
    if (::rename(pattern.c_str(), (folder / held_version_file_name).c_str()) != 0) {
        const int code = errno;
        ::unlink(pattern.c_str());
        return fail(std::strerror(code));
    }
    return {};
}

bool is_system_copy(const std::string& program) {
    const std::string path = std::filesystem::path(program).lexically_normal().string();
    // Each prefix ends with a slash, so "/usrx/..." does not match. The path is normalized first,
    // so "/usr/../home/p/tarvo" counts as "/home/p/tarvo" and not as a system copy.
    for (std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/opt/"}) {
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace tarvo::updater
