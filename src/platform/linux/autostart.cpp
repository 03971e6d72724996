#include "platform/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/paths.hpp"

namespace tarvo::platform {
namespace {

std::string system_error_text(int code) { return std::system_category().message(code); }

bool is_reserved(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            return false;
    }
}

// The string-value escape of desktop entries, applied to the whole value last.
std::string escape_string_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string trim_blanks(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Localised names and values are one line each; a line break would end the key.
std::string one_line(std::string_view text) { return escape_string_value(text); }

Result<std::filesystem::path> program_path(const std::optional<std::filesystem::path>& given) {
    if (given) return *given;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    // Once an update has replaced the executable, the kernel names the old
    // file "<path> (deleted)"; the entry must start the program at <path>.
    constexpr std::string_view deleted = " (deleted)";
    const std::string& text = exe.native();
    if (text.size() > deleted.size() && text.ends_with(deleted) &&
        !std::filesystem::exists(exe, ec)) {
        return std::filesystem::path(text.substr(0, text.size() - deleted.size()));
    }
    return exe;
}

// A copy under a system prefix, which its package manager updates.
bool is_system_copy(const std::filesystem::path& program) {
    const std::string path = program.lexically_normal().string();
    for (std::string_view prefix : {"/usr/", "/bin/", "/sbin/", "/opt/"}) {
        if (path.starts_with(prefix)) return true;
    }
    return false;
}

// The user's own copy, ~/.local/bin/tarvo as its installer puts it, when it
// is there to run. It updates itself, so it is the newest installed copy.
std::optional<std::filesystem::path> users_copy() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    const std::filesystem::path copy = home.value() / ".local/bin/tarvo";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(copy, ec) || ::access(copy.c_str(), X_OK) != 0)
        return std::nullopt;
    return copy;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string quote_exec_argument(std::string_view arg) {
    bool needs_quotes = arg.empty();
    for (char c : arg) needs_quotes = needs_quotes || is_reserved(c);
    std::string out;
    if (needs_quotes) out += '"';
    for (char c : arg) {
        if (c == '%') {
            out += "%%";
        } else if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    if (needs_quotes) out += '"';
    return out;
}

std::string exec_value(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quote_exec_argument(program);
    for (const auto& arg : args) {
        line += ' ';
        line += quote_exec_argument(arg);
    }
    return escape_string_value(line);
}

Autostart::Autostart(std::string identifier, std::string name, std::vector<std::string> args,
                     std::optional<std::filesystem::path> program)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      args_(std::move(args)),
      program_(std::move(program)) {}

Result<std::filesystem::path> Autostart::entry_path() const {
    auto config = config_home();
    if (!config) return config;
    return config.value() / "autostart" / (identifier_ + ".desktop");
}

Result<bool> Autostart::is_enabled() const {
    auto path = entry_path();
    if (!path) return fail(path.error());
    auto program = program_path(program_);
    if (!program) return fail(program.error());
    std::ifstream in(path.value());
    if (!in) return false;
    // Hidden=true in the main group is the autostart way of saying "disabled".
    // An entry that starts another copy of the program (one that an update
    // installed elsewhere, say) is not this copy's: writing it again makes
    // the login start the copy that runs now. A system copy leaves it to the
    // user's own copy, though, as the menu does: that one updates itself.
    std::string line;
    std::string users_exec;
    if (is_system_copy(program.value())) {
        if (auto copy = users_copy()) users_exec = exec_value(copy->string(), args_);
    }
    bool in_main_group = false;
    bool starts_this = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
        } else if (in_main_group) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = trim_blanks(line.substr(0, eq));
            const std::string value = trim_blanks(line.substr(eq + 1));
            if (key == "Hidden" && value == "true") return false;
            if (key == "Exec") {
                starts_this = value == exec_value(program.value().string(), args_) ||
                              (!users_exec.empty() && value == users_exec);
            }
        }
    }
    return starts_this;
}

Result<void> Autostart::enable() const {
    auto path = entry_path();
    if (!path) return fail(path.error());
    auto program = program_path(program_);
    if (!program) return fail(program.error());

    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Version=1.0\n"
          << "Name=" << one_line(name_) << "\n"
          << "Exec=" << exec_value(program.value().string(), args_) << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    const std::string text = entry.str();

    std::error_code ec;
    std::filesystem::create_directories(path.value().parent_path(), ec);
    if (ec) return fail(ec.message());
    // Write beside the entry and rename, so a session that starts meanwhile never
    // reads half an entry.
    auto temporary = path.value();
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(system_error_text(errno));
    if (!write_all(fd, text) || ::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(system_error_text(code));
    }
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.value().c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fail(system_error_text(code));
    }
    return {};
}

Result<void> Autostart::disable() const {
    auto path = entry_path();
    if (!path) return fail(path.error());
    if (::unlink(path.value().c_str()) != 0 && errno != ENOENT)
        return fail(system_error_text(errno));
    return {};
}

}  // namespace tarvo::platform
