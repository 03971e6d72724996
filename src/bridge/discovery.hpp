#pragma once
// Finding the running League client: its port and password stand on its
// command line as --app-port=PORT and --remoting-auth-token=TOKEN.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_list.hpp"

namespace tarvo::bridge {

struct LeagueCredentials {
    std::string port;   // as found; checked only when the URL is formed
    std::string token;  // the basic-authentication password; never logged or shown
    bool operator==(const LeagueCredentials&) const = default;
};

inline constexpr std::string_view kLeagueClientProcess = "LeagueClientUx.exe";
inline constexpr std::string_view kPortKey = "--app-port=";
inline constexpr std::string_view kTokenKey = "--remoting-auth-token=";

// How long one discovery may scan the process table.
inline constexpr std::chrono::milliseconds kDiscoveryBudget{2000};

// The value after `key` in the first token that begins with it. Tokens end at
// a blank, a double quote, a tab, a carriage return or a line feed. The value
// may be empty (still found); nullopt when no token begins with the key.
std::optional<std::string> command_line_value(std::string_view text, std::string_view key);

// True when the last path element of argv[0] (split at '/' and '\', as under
// Wine) is the League client's process name.
bool is_league_client_argv0(std::string_view argv0);

// One command-line text: the non-empty arguments joined by blanks, an
// argument holding a blank written in double quotes.
std::string command_line_text(const std::vector<std::string>& argv);

// Port and token from the first line (one process per line) that holds both.
std::optional<LeagueCredentials> credentials_from_command_lines(std::string_view text);

// Port and token from the first League client of this program's user among
// `processes` whose command line holds both. Another user's client is
// passed over: its token is not for us, and its port may be anyone's.
std::optional<LeagueCredentials> credentials_from_processes(
    const std::vector<platform::ProcessArguments>& processes);

// Blocking; runs on the runtime's pool. Scans the process table for League
// clients, bounded by kDiscoveryBudget. Empty when none is found.
std::optional<LeagueCredentials> discover_league_client();

}  // namespace tarvo::bridge
