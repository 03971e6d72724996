/*
 * Resolves per-user folders by the XDG base-directory rules and reads a bounded regular file.
 * home_dir takes an absolute HOME, else the password database entry for this user. xdg_base builds
 * the data, config and cache bases on it, and runtime_dir prefers XDG_RUNTIME_DIR over the cache
 * base. Each folder function returns only the error it gets from home_dir.
 */
#include "platform/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvo::platform {
namespace {

// The XDG base-directory rules ignore a variable that is unset, empty or relative.
const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return nullptr;
    return value;
}

Result<std::filesystem::path> xdg_base(const char* variable, std::string_view home_relative) {
    if (const char* value = absolute_env(variable)) return std::filesystem::path(value);
    auto home = home_dir();
    if (!home) return home;
    return home.value() / std::filesystem::path(home_relative);
}

}  // namespace

Result<std::filesystem::path> home_dir() {
    if (const char* home = absolute_env("HOME")) return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit, so the buffer falls back to 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The database's home is accepted only when absolute, the same rule absolute_env applies to
    // HOME.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return fail("Sin carpeta personal");
}

Result<std::filesystem::path> local_data_dir(std::string_view identifier) {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base) return base;
    return base.value() / std::filesystem::path(identifier);
}

Result<std::filesystem::path> config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> runtime_dir(std::string_view identifier) {
    std::filesystem::path base;
    if (const char* value = absolute_env("XDG_RUNTIME_DIR")) {
        base = value;
    } else {
        auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
        if (!cache) return cache;
        base = std::move(cache.value());
    }
    return base / std::filesystem::path(identifier);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
    // O_NOFOLLOW refuses a symlink as the last component; O_NONBLOCK keeps open from waiting on a
    // FIFO, which the S_ISREG check then turns away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string data;
        std::array<char, 4096> buffer{};
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                data.append(buffer.data(), static_cast<std::size_t>(n));
                // Going past max_bytes leaves content empty, so an oversize file gives nullopt.
                // Example: with max_bytes 100, a first read of 4096 bytes makes the size 4096 and
                // the loop breaks.
                if (data.size() <= max_bytes) continue;
                break;  // larger than the record can be
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0) {
                break;
            }
            // Only end of file (n == 0) reaches here, so a read error also gives nullopt.
            content = std::move(data);
            break;
        }
    }
    ::close(fd);
    return content;
}

}  // namespace tarvo::platform
