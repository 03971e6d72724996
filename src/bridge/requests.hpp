#pragma once
// The three request commands. Each call answers exactly once through
// `reply`, from any thread, with a JSON value or an error text, also when
// something unexpected throws. None blocks the calling thread.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge.hpp"
#include "common/result.hpp"

namespace tarvo::bridge {

inline constexpr const char* kLiveDataUrl = "https://127.0.0.1:2999/liveclientdata/allgamedata";
inline constexpr const char* kLeagueClientClosed = "El cliente de LoL no está abierto";
inline constexpr const char* kNoGame = "Sin partida en curso";

// Discoveries while nothing is cached start at most once in this time.
inline constexpr std::chrono::seconds kDiscoveryInterval{10};

// A request to the League client's local interface; `body` null: no body.
void lcu(Bridge& bridge, std::string method, std::string path, nlohmann::json body, Reply reply);

// One GET to the panel server at `base` (trailing '/' removed) + `path`.
void panel(Bridge& bridge, std::string base, std::string path, Reply reply);

// The running game's all-game-data snapshot.
void live(Bridge& bridge, Reply reply);

// The port and token for an attempt of lcu: the cached pair unless `refresh`,
// else a discovery on the blocking pool (held back to once in 10 s while
// nothing is cached). `done` runs once, on this thread or on a pool thread.
void lcu_credentials(Bridge& bridge, bool refresh,
                     std::function<void(Result<LeagueCredentials>)> done);

// The URL of a panel request that the allowlist admitted: `base` without its
// trailing '/', then `path`, written as a web URL parser writes it (the port
// without leading zeros and left out when it is the scheme's own; the few
// characters that such a parser escapes in a path or a query escaped).
// nullopt when no URL can be formed (a port above 65535).
std::optional<std::string> panel_url(std::string_view base, std::string_view path);

// 1 to 5 ASCII digits with a value from 1 to 65535.
bool is_valid_port(std::string_view port);

}  // namespace tarvo::bridge
