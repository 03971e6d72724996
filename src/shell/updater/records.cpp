#include "shell/updater/records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "shell/config/context.hpp"

namespace tarvo::updater {
namespace {

// More than any record holds; a larger file is read no further.
constexpr std::size_t kMaxRecordBytes = 4096;

// Reads a regular file, at most kMaxRecordBytes of it. Anything else (a
// folder, a FIFO, a link, a denied access) is nothing; O_NONBLOCK keeps a
// FIFO of that name from blocking the start.
std::optional<std::string> read_regular(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string data;
        std::array<char, 1024> buffer{};
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                data.append(buffer.data(), static_cast<std::size_t>(n));
                if (data.size() < kMaxRecordBytes) continue;
                data.resize(kMaxRecordBytes);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0) {
                break;
            }
            content = std::move(data);
            break;
        }
    }
    ::close(fd);
    return content;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Line `index` (from 0) of `text`, trimmed of blanks.
std::string_view line(std::string_view text, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        auto nl = text.find('\n');
        if (nl == std::string_view::npos) return {};
        text.remove_prefix(nl + 1);
    }
    return trim(text.substr(0, text.find('\n')));
}

bool is_version(std::string_view text) { return !text.empty() && shell::SemVer::parse(text).ok(); }

// Strict UTF-8: a reason is shown on the page, and JSON carries nothing else.
bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        std::size_t length = b0 < 0x80                  ? 1
                             : b0 >= 0xC2 && b0 <= 0xDF ? 2
                             : b0 >= 0xE0 && b0 <= 0xEF ? 3
                             : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                        : 0;
        if (length == 0 || bytes.size() - i < length) return false;
        unsigned char low = 0x80, high = 0xBF;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
        if (b0 == 0xF0) low = 0x90;   // overlong
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
        for (std::size_t k = 1; k < length; ++k) {
            auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

std::optional<FailedInstall> take_failed_install(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / failed_install_file_name;
    auto content = read_regular(path);
    if (!content) return std::nullopt;
    ::unlink(path.c_str());
    std::string_view version = line(*content, 0);
    if (!is_version(version)) return std::nullopt;
    std::string_view reason = line(*content, 1);
    FailedInstall failed{std::string(version), std::string(is_utf8(reason) ? reason : "")};
    return failed;
}

std::optional<std::string> read_held_version(const std::filesystem::path& folder) {
    auto content = read_regular(folder / held_version_file_name);
    if (!content) return std::nullopt;
    std::string_view version = line(*content, 0);
    if (!is_version(version)) return std::nullopt;
    return std::string(version);
}

Result<void> write_held_version(const std::filesystem::path& folder, const std::string& version) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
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
    for (std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/opt/"}) {
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace tarvo::updater
