#include "platform/process_list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace tarvo::platform {

namespace {

struct DirClose {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool is_pid_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The whole of /proc/PID/cmdline, or empty when it cannot be read (the
// process is gone, or it is a kernel thread).
std::string read_command_line(int proc_fd, std::string_view pid) {
    const std::string path = std::string(pid) + "/cmdline";
    const int fd = openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0) {
                data.clear();  // vanished mid-read (ESRCH)
            }
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return data;
}

}  // namespace

std::vector<ProcessArguments> list_process_arguments(
    std::chrono::steady_clock::time_point deadline) {
    std::vector<ProcessArguments> processes;
    std::unique_ptr<DIR, DirClose> proc(opendir("/proc"));
    if (!proc) {
        return processes;
    }
    const int proc_fd = dirfd(proc.get());
    while (dirent* entry = readdir(proc.get())) {
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        const std::string_view name = entry->d_name;
        if (!is_pid_name(name)) {
            continue;
        }
        const std::string data = read_command_line(proc_fd, name);
        if (data.empty()) {
            continue;
        }
        ProcessArguments process;
        process.pid = std::stol(std::string(name));
        // /proc/PID belongs to the user the process runs as.
        struct stat owner {};
        process.own_user =
            fstatat(proc_fd, entry->d_name, &owner, 0) == 0 && owner.st_uid == getuid();
        // Arguments are NUL-terminated; a process that rewrote its title may
        // leave the last one unterminated.
        std::size_t start = 0;
        while (start < data.size()) {
            std::size_t end = data.find('\0', start);
            if (end == std::string::npos) {
                end = data.size();
            }
            process.argv.emplace_back(data, start, end - start);
            start = end + 1;
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

}  // namespace tarvo::platform
