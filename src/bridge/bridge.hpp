#pragma once
// Bridge: the shared state of the request commands lcu, panel and live, built
// once at start-up and kept for the life of the process.
//
// Lock rules (both mutexes below):
//   - Only lcu takes them. The one place that holds both is the 10-second
//     discovery check, which takes last_discovery first, then credentials.
//   - No Bridge mutex is held across a wait: not across a network request,
//     not across a discovery.
// The clients are shared without a lock; any number of requests use them at
// once.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/discovery.hpp"
#include "common/result.hpp"
#include "net/http_client.hpp"

namespace tarvo::bridge {

using MonotonicClock = std::chrono::steady_clock;

template <class T>
struct Guarded {
    std::mutex mutex;
    T value{};
};

class Bridge {
  public:
    Bridge(net::HttpClient lcu, net::HttpClient panel)
        : lcu_client(std::move(lcu)), panel_client(std::move(panel)) {}
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The League client's and the game's local HTTPS interfaces: 3 s in all,
    // the local authority alone (whatever host name it certified), https
    // only, no proxy, no redirect.
    const net::HttpClient lcu_client;
    // The panel server: the system's authorities, 15 s in all, http and https,
    // no redirect.
    const net::HttpClient panel_client;

    // The cached port and token of the League client; empty at start.
    Guarded<std::optional<LeagueCredentials>> credentials;
    // When the latest discovery started; empty at start.
    Guarded<std::optional<MonotonicClock::time_point>> last_discovery;

    // Replaceable before the first request (tests count discoveries and move
    // time by hand); afterwards only read.
    std::function<MonotonicClock::time_point()> now = [] { return MonotonicClock::now(); };
    std::function<std::optional<LeagueCredentials>()> discover = discover_league_client;
};

// The most one answer may hold. The largest answers are a few tens of KiB:
// a late game's live snapshot of ten players and its events is about 40 KiB,
// a champion-select session or a page of rune pages far less, the panel's
// static data (every champion, item and rune of a patch) some tens of KiB.
// Bounds some fifty times above them keep what one answer costs, read,
// parsed and handed to the page, to a few tens of MiB at worst. The League
// client and the game share a client, and so a bound; the panel's static
// data grows with every patch.
inline constexpr std::size_t kLeagueAnswerLimit = 2u * 1024u * 1024u;
inline constexpr std::size_t kPanelAnswerLimit = 4u * 1024u * 1024u;

// The certificate authority that signs the League client's and the game's
// local interfaces, embedded at build time.
std::string_view riot_ca_pem();

net::ClientSettings lcu_client_settings(std::string ca_pem);
net::ClientSettings panel_client_settings();

// Builds both clients (lcu_client first). The error is the client's own text;
// the caller reports it as "cliente HTTP: <text>".
Result<std::unique_ptr<Bridge>> make_bridge(std::string lcu_ca_pem = std::string(riot_ca_pem()),
                                            net::Runtime& runtime = net::Runtime::shared());

}  // namespace tarvo::bridge
