/*
 * Carries the restart mode from one run to the next start through a file in the local data folder:
 * mark_restart writes it, take_restart_mode reads and deletes it, and decide_start turns it and
 * the arguments into quit, stay hidden or show main for setup_app. RestartHandOff puts marking, a
 * successor's start and the end of the run under one mutex, so that a mode this run wrote is
 * deleted when the run ends with no successor started to read it. start_delayed_exit gives the
 * tray's quit its delay on a detached thread.
 */
#include "app/start_and_tray/restart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/paths.hpp"

namespace tarvo::app {
namespace {

// The system's message for an errno value.
std::string system_error_text(int code) { return std::system_category().message(code); }

// Decodes one code point of valid UTF-8 starting at `i`; returns its length.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    // The lead byte alone gives the length: 0xF0 and up is 4, 0xE0 and up is 3, anything else is
    // 2. Nothing checks the bounds, so the input must be valid UTF-8.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Keeps the lead byte's payload bits. For "é", C3 A9: length 2, C3 & 0x1F = 0x03, then (0x03
    // << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
    out = value;
    return length;
}

// The Unicode White_Space set; U+FEFF is left out.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_restart_mode(std::string_view mode) {
    return mode == "visible" || mode == "hidden" || mode == "quit";
}

std::optional<std::filesystem::path> restart_mode_path() {
    auto folder = platform::local_data_dir();
    if (!folder) return std::nullopt;
    return folder.value() / restart_mode_file_name;
}

std::optional<std::string> take_restart_mode() {
    auto path = restart_mode_path();
    if (!path) return std::nullopt;
    auto content = platform::read_regular_file(*path);
    // Content that is not UTF-8 is no mode and stays, so that the next
    // successful mark_restart replaces it rather than a silent delete here.
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    ::unlink(path->c_str());
    return std::string(trim_white_space(*content));
}

Result<void> mark_restart(std::string_view mode) {
    // An unknown mode is refused before the folder or the file is touched.
    if (!is_restart_mode(mode)) return fail("Modo de reinicio desconocido: " + std::string(mode));
    auto path = restart_mode_path();
    if (!path) return fail("Sin carpeta de datos");
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(ec.message());
    // O_NONBLOCK: a FIFO of that name (no reader) fails at once instead of
    // blocking the caller; one with a reader opens and is refused below.
    // O_NOFOLLOW: a symbolic link of that name is refused, not written
    // through to wherever it points.
    const auto not_a_file = [&] {
        return fail("No se puede guardar el modo de reinicio: " + path->string() +
                    " no es un archivo normal");
    };
    int fd =
        ::open(path->c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == ENXIO || errno == ELOOP ? not_a_file() : fail(system_error_text(errno));
    struct stat info {};
    // Catches what opened without an error but is no regular file, such as a FIFO that has a
    // reader or a device.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return not_a_file();
    }
    // The user's own: a file left by an older version keeps 0600 from now on.
    if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        // errno is saved first because close may overwrite it.
        int code = errno;
        ::close(fd);
        return fail(system_error_text(code));
    }
    std::size_t written = 0;
    // write may write less than asked, so the loop goes on from where it stopped; EINTR is
    // retried.
    while (written < mode.size()) {
        ssize_t n = ::write(fd, mode.data() + written, mode.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return fail(system_error_text(code));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(system_error_text(errno));
    return {};
}

// After end_run, a valid mode is refused; an invalid one still reaches mark_restart and fails
// there as unknown. marked_ is set only on success.
Result<void> RestartHandOff::mark(std::string_view mode) {
    std::lock_guard lock(mutex_);
    if (ending_ && is_restart_mode(mode)) return fail("Tarvo se está cerrando");
    auto marked = mark_restart(mode);
    if (marked) marked_ = true;
    return marked;
}

// start runs with the lock held, so an end_run from another thread waits until it returns, and
// successor_started_ then keeps the file.
Result<void> RestartHandOff::start_successor(const std::function<Result<void>()>& start) {
    std::lock_guard lock(mutex_);
    if (ending_) return fail("Tarvo se está cerrando");
    auto started = start();
    if (started) successor_started_ = true;
    return started;
}

// ending_ is set before the early return, so later calls are refused either way. The file is
// deleted only when this run marked it and no successor started: a mark followed by the tray's
// quit leaves no mode behind.
void RestartHandOff::end_run() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    if (!marked_ || successor_started_) return;
    if (auto path = restart_mode_path()) ::unlink(path->c_str());
    marked_ = false;
}

RestartHandOff& restart_hand_off() {
    // Allocated and never freed, so no destructor runs at exit while a detached thread may still
    // use it.
    static auto* const own = new RestartHandOff;
    return *own;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c;
        std::size_t length = decode_at(text, begin, c);
        if (!is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t c;
        decode_at(text, start, c);
        if (!is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool has_minimized_option(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == minimized_option) return true;
    }
    return false;
}

StartDecision decide_start(const std::optional<std::string>& mode,
                           const std::vector<std::string>& args) {
    // The order sets precedence: mode "visible" with --minimized gives stay_hidden, and "quit"
    // with --minimized gives quit.
    if (mode && *mode == "quit") return StartDecision::quit;
    if (has_minimized_option(args)) return StartDecision::stay_hidden;
    if (mode && *mode == "hidden") return StartDecision::stay_hidden;
    return StartDecision::show_main;
}

Result<void> setup_app(const SetupHost& host) {
    // The mode is taken, and its file deleted, even when the decision ends up ignoring it.
    auto mode = take_restart_mode();
    auto decision = decide_start(mode, host.args);
    if (decision == StartDecision::quit) {
        host.request_exit(exit_ok);
        return {};
    }
    // A tray failure returns before main is shown.
    if (auto tray = host.build_tray(); !tray) return tray;
    if (decision == StartDecision::show_main) host.show_main_window();
    return {};
}

// none, meaning unknown, counts as hidden.
bool started_hidden(std::optional<bool> main_visible) { return !main_visible.value_or(false); }

bool start_delayed_exit(std::function<void()> request_exit, Sleeper sleep,
                        std::chrono::milliseconds delay) {
    // With no sleeper given, the real std::this_thread::sleep_for is used.
    if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    try {
        // The thread holds its own copies of request_exit and the sleeper, and it is detached, so
        // the caller returns at once.
        std::thread([request_exit, sleep = std::move(sleep), delay] {
            sleep(delay);
            request_exit();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        request_exit();
        return false;
    }
}

}  // namespace tarvo::app
