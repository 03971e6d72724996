#pragma once
// Start at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, whose Exec line starts the
// program with the registered arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tarvo::platform {

class Autostart {
  public:
    // `program` defaults to the running executable (/proc/self/exe).
    Autostart(std::string identifier, std::string name, std::vector<std::string> args,
              std::optional<std::filesystem::path> program = std::nullopt);

    // The entry's path; an error when there is no config folder.
    Result<std::filesystem::path> entry_path() const;

    // True when the entry exists, is not marked Hidden=true and starts this
    // program with the registered arguments; for a copy under a system
    // prefix, also when it starts the user's own copy (~/.local/bin/tarvo,
    // there and executable), which the login is to start instead.
    Result<bool> is_enabled() const;

    // Writes the entry (replacing it atomically), creating the folder.
    Result<void> enable() const;

    // Removes the entry; no entry is no error.
    Result<void> disable() const;

  private:
    std::string identifier_;
    std::string name_;
    std::vector<std::string> args_;
    std::optional<std::filesystem::path> program_;
};

// One argument as the desktop-entry Exec key wants it, before the string-value
// escape: quoted when it holds a reserved character, `"`, `` ` ``, `$` and `\`
// escaped inside the quotes, and `%` doubled.
std::string quote_exec_argument(std::string_view arg);

// The value of an Exec key for the program and its arguments, string escape
// included (so a literal backslash inside quotes becomes four).
std::string exec_value(std::string_view program, const std::vector<std::string>& args);

}  // namespace tarvo::platform
