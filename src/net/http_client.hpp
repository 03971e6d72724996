#pragma once
// An HTTP client: its settings plus one libcurl share handle (connection
// cache, TLS sessions, DNS) that every request of the client uses, so
// requests to the same server reuse their connections. Each request gets its
// own easy handle and runs on the runtime's network thread.
//
// Copies of an HttpClient are cheap and share the same connections. Any
// thread may send. The completion of a small answer (or of a failure) runs
// on the runtime's network thread, that of a larger one on a worker thread:
// a completion must not block.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/runtime.hpp"

namespace tarvo::net {

// The two failure texts that callers show as they stand.
inline constexpr const char* kBuilderError = "builder error";
std::string sending_error(const std::string& url);  // "error sending request for url (URL)"

struct ClientSettings {
    // From the start of the connection to the end of the answer's body;
    // zero: no total limit.
    std::chrono::milliseconds total_timeout{30000};
    // PEM text of the only authorities to trust; empty: the system's store.
    std::string ca_pem;
    // false: the chain is still checked against the authorities, but the
    // certificate need not name the host of the URL.
    bool verify_host = true;
    // Schemes the client may use, e.g. {"https"}. Another one is a URL that
    // cannot be formed.
    std::vector<std::string> schemes{"http", "https"};
    // false: never a proxy, whatever proxy variables the environment holds;
    // true: the proxy variables, except for localhost and 127.0.0.1.
    bool environment_proxy = false;
    // A body that would grow past this fails to read, and never holds more
    // memory than this.
    std::size_t max_body_bytes = 32u * 1024u * 1024u;
    // Redirects followed, at most this many; 0: an answer 3xx is the answer.
    // A redirect may lead to one of `redirect_schemes` only.
    int max_redirects = 0;
    std::vector<std::string> redirect_schemes{"https"};
    // Connecting may take this long; zero: libcurl's own limit.
    std::chrono::milliseconds connect_timeout{0};
    // The transfer fails when less than `least_rate` bytes a second arrive
    // for this long; zero: no such limit. With a total_timeout of zero, this
    // alone bounds a long download (with max_body_bytes, to its size over
    // the rate).
    std::chrono::seconds stall_timeout{0};
    std::size_t least_rate = 1;
};

struct Request {
    std::string method;  // sent as it stands: "get" goes out as get
    std::string url;
    // HTTP basic authentication when set. The password travels only in the
    // Authorization header, never in a URL or a text of ours.
    std::optional<std::string> basic_user;
    std::string basic_password;
    // Sent with "Content-Type: application/json" when set; without it the
    // request has no body and no content type.
    std::optional<std::string> json_body;
    // An answer with this status is not read: its transfer ends at the head
    // and the Response comes back with body_dropped set.
    std::optional<int> drop_body_on_status;
    // Called once, on the network thread, when the request starts going out
    // on a connection that is up (connected, TLS handshake done): a request
    // that fails after it may have reached the server.
    std::function<void()> on_sent;
    // When set, the body goes here as it arrives instead of into
    // Response::body, which stays empty; max_body_bytes still bounds it.
    // Called on the network thread: it must not wait. False fails the read.
    std::function<bool(std::string_view chunk)> body_sink;
};

// An answer whose head arrived.
struct Response {
    int status = 0;
    std::string body;  // raw bytes
    // Set when the body could not be read whole (the connection broke, the
    // time-out struck, the size cap was hit): the client's text for it.
    std::optional<std::string> body_error;
    bool body_dropped = false;
    // The body would have grown past max_body_bytes (body_error is set too);
    // what had arrived is gone.
    bool body_too_large = false;
};

// Either an answer, or the failure text of a request that got none:
// kBuilderError when the URL cannot be formed, sending_error(url) otherwise.
using Completion = std::function<void(Result<Response>)>;

struct ClientCore;

class HttpClient {
  public:
    static Result<HttpClient> create(ClientSettings settings, Runtime& runtime = Runtime::shared());

    // Blocking: sends and waits for the completion. For a thread that may
    // wait (the runtime's pool for blocking work), never the network thread
    // or the main loop.
    Result<Response> send_and_wait(Request request) const;

    // Any thread. `done` is called exactly once, on the network thread or a
    // worker thread (see above), never on the calling thread.
    void send(Request request, Completion done) const;

    const ClientSettings& settings() const;
    Runtime& runtime() const;

  private:
    explicit HttpClient(std::shared_ptr<const ClientCore> core) : core_(std::move(core)) {}
    std::shared_ptr<const ClientCore> core_;
};

}  // namespace tarvo::net
