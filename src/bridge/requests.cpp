#include "bridge/requests.hpp"

#include <atomic>

#include "bridge/allowlist.hpp"
#include "bridge/reply_once.hpp"
#include "bridge/response_reader.hpp"

namespace tarvo::bridge {

namespace {

constexpr std::size_t kMiB = 1024u * 1024u;

// A method that does, sent twice, what it does sent once.
bool is_idempotent(std::string_view method) {
    const std::string upper = upper_method(method);
    return upper == "GET" || upper == "HEAD" || upper == "OPTIONS" || upper == "TRACE" ||
           upper == "PUT" || upper == "DELETE";
}

// One lcu call, shared by its continuations. Kept unchanged across attempts.
struct LcuCall {
    LcuCall(Bridge* b, std::string m, std::string p, std::optional<std::string> text,
            ReplyOnce once)
        : bridge(b),
          method(std::move(m)),
          path(std::move(p)),
          body(std::move(text)),
          idempotent(is_idempotent(method)),
          reply(std::move(once)) {}

    Bridge* bridge;
    std::string method;
    std::string path;
    std::optional<std::string> body;  // compact JSON, or no body
    bool idempotent;
    ReplyOnce reply;
    // The first attempt's request went out: the client may have acted on it.
    std::atomic<bool> first_sent{false};
};

// What a command gives for an answer that arrived. The body goes as soon as
// it is read, so it and what the page gets never add up.
Outcome take_answer(net::Response& response, const char* from, const net::HttpClient& client) {
    if (response.body_too_large) {
        return fail(std::string("La respuesta ") + from + " supera los " +
                    std::to_string(client.settings().max_body_bytes / kMiB) + " MiB");
    }
    Outcome outcome = read_response(response);
    std::string().swap(response.body);
    return outcome;
}

void lcu_attempt(const std::shared_ptr<LcuCall>& call, int attempt);

void lcu_send(const std::shared_ptr<LcuCall>& call, int attempt, const LeagueCredentials& pair) {
    // The port comes from another process's command line: anything but a
    // plain port number would change where the request goes ("1@host").
    if (!is_valid_port(pair.port)) {
        if (attempt == 0) {
            lcu_attempt(call, 1);
        } else {
            call->reply(fail(net::kBuilderError));
        }
        return;
    }
    net::Request request;
    request.method = call->method;
    request.url = "https://127.0.0.1:" + pair.port + call->path;
    request.basic_user = "riot";
    request.basic_password = pair.token;
    request.json_body = call->body;
    if (attempt == 0) {
        request.drop_body_on_status = 401;  // read nothing: attempt 1 follows
        if (!call->idempotent) {
            request.on_sent = [call] { call->first_sent = true; };
        }
    }
    const net::HttpClient& client = call->bridge->lcu_client;
    client.send(std::move(request), [call, attempt, &client](Result<net::Response> got) {
        guarded(call->reply, [&] {
            if (!got) {
                // A request the client may have acted on goes again only
                // when that does no harm (a second rune page would take a
                // slot of the player's); none goes while the runtime stops.
                const bool again = attempt == 0 && (call->idempotent || !call->first_sent) &&
                                   !client.runtime().stopping();
                if (again) {
                    lcu_attempt(call, 1);
                } else {
                    call->reply(fail(got.error()));
                }
                return;
            }
            if (got.value().status == 401 && attempt == 0) {
                lcu_attempt(call, 1);
                return;
            }
            call->reply(take_answer(got.value(), "del cliente de LoL", client));
        });
    });
}

void lcu_attempt(const std::shared_ptr<LcuCall>& call, int attempt) {
    lcu_credentials(*call->bridge, attempt == 1, [call, attempt](Result<LeagueCredentials> pair) {
        guarded(call->reply, [&] {
            if (!pair) {
                call->reply(fail(pair.error()));
                return;
            }
            lcu_send(call, attempt, pair.value());
        });
    });
}

// Percent-encodes the bytes of `set`, as a URL parser of the web does for
// the path and the query of an http(s) URL.
void append_encoded(std::string& out, std::string_view part, std::string_view set) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : part) {
        if (set.find(c) == std::string_view::npos) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
}

}  // namespace

std::optional<std::string> panel_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') {
        base.remove_suffix(1);
    }
    const auto separator = base.find("://");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view scheme = base.substr(0, separator);
    const std::string_view authority = base.substr(separator + 3);
    const auto colon = authority.find(':');
    std::string url(base.substr(0, separator + 3));
    url += authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        if (digits.empty()) {
            return std::nullopt;
        }
        unsigned long port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            port = port * 10 + static_cast<unsigned long>(c - '0');
            if (port > 65535) {
                return std::nullopt;
            }
        }
        // Leading zeros go, and so does the scheme's own port.
        const unsigned long default_port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
        if (port != default_port) {
            url += ':' + std::to_string(port);
        }
    }
    const auto query = path.find('?');
    append_encoded(url, path.substr(0, query), "\"<>`{}");
    if (query != std::string_view::npos) {
        url += '?';
        append_encoded(url, path.substr(query + 1), "\"<>'");
    }
    return url;
}

bool is_valid_port(std::string_view port) {
    if (port.empty() || port.size() > 5) {
        return false;
    }
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

void lcu_credentials(Bridge& bridge, bool refresh,
                     std::function<void(Result<LeagueCredentials>)> done) {
    if (!refresh) {
        std::optional<LeagueCredentials> cached;
        {
            std::lock_guard lock(bridge.credentials.mutex);
            cached = bridge.credentials.value;
        }
        if (cached) {
            done(std::move(*cached));
            return;
        }
    }
    bool refused = false;
    {
        // The check and the store of the new start happen under one hold, so
        // while nothing is cached at most one discovery starts in 10 s.
        std::lock_guard discovery_lock(bridge.last_discovery.mutex);
        const auto now = bridge.now();
        const auto& last = bridge.last_discovery.value;
        if (last && now - *last < kDiscoveryInterval) {
            std::lock_guard credentials_lock(bridge.credentials.mutex);
            refused = !bridge.credentials.value;
        }
        if (!refused) {
            bridge.last_discovery.value = now;
        }
    }
    if (refused) {
        done(fail(kLeagueClientClosed));  // after both locks are gone
        return;
    }
    bridge.lcu_client.runtime().run_blocking([&bridge, done = std::move(done)] {
        std::optional<LeagueCredentials> found;
        try {
            found = bridge.discover();
        } catch (const std::exception& error) {
            done(fail(std::string("task discover_league_client panicked: ") + error.what()));
            return;
        } catch (...) {
            done(fail("task discover_league_client panicked"));
            return;
        }
        {
            std::lock_guard lock(bridge.credentials.mutex);
            bridge.credentials.value = found;
        }
        if (!found) {
            done(fail(kLeagueClientClosed));
        } else {
            done(std::move(*found));
        }
    });
}

void lcu(Bridge& bridge, std::string method, std::string path, nlohmann::json body, Reply reply) {
    ReplyOnce once(std::move(reply));
    guarded(once, [&] {
        if (!is_allowed_lcu_request(method, path)) {
            once(fail("Petición no permitida al cliente: " + method + " " + path));
            return;
        }
        std::optional<std::string> text;
        if (!body.is_null()) {
            text = compact_json(body);
        }
        auto call = std::make_shared<LcuCall>(&bridge, std::move(method), std::move(path),
                                              std::move(text), once);
        lcu_attempt(call, 0);
    });
}

void panel(Bridge& bridge, std::string base, std::string path, Reply reply) {
    ReplyOnce once(std::move(reply));
    guarded(once, [&] {
        if (!is_allowed_panel_request(base, path)) {
            once(fail("Petición no permitida al panel: " + base + path));
            return;
        }
        auto url = panel_url(base, path);
        if (!url) {
            once(fail("No se pudo llegar al panel en " + base + ": " + net::kBuilderError));
            return;
        }
        net::Request request;
        request.method = "GET";
        request.url = std::move(*url);
        const net::HttpClient& client = bridge.panel_client;
        client.send(
            std::move(request), [once, base = std::move(base), &client](Result<net::Response> got) {
                guarded(once, [&] {
                    if (!got) {
                        once(fail("No se pudo llegar al panel en " + base + ": " + got.error()));
                        return;
                    }
                    once(take_answer(got.value(), "del panel", client));
                });
            });
    });
}

void live(Bridge& bridge, Reply reply) {
    ReplyOnce once(std::move(reply));
    guarded(once, [&] {
        net::Request request;
        request.method = "GET";
        request.url = kLiveDataUrl;
        const net::HttpClient& client = bridge.lcu_client;
        client.send(std::move(request), [once, &client](Result<net::Response> got) {
            guarded(once, [&] {
                if (!got) {
                    once(fail(kNoGame));
                    return;
                }
                once(take_answer(got.value(), "de la partida", client));
            });
        });
    });
}

}  // namespace tarvo::bridge
