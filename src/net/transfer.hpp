#pragma once
// Internal to the HTTP layer: one request in flight. Built on the sending
// thread, then owned by the network thread until it finishes.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/curl_handles.hpp"
#include "net/http_client.hpp"

namespace tarvo::net {

struct ClientCore {
    ClientSettings settings;
    Runtime* runtime = nullptr;
    CurlShare share;
    // libcurl asks for these around every use of the shared data; the easy
    // handles of one client may be set up on other threads than the network
    // thread.
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // Easy handles of finished transfers, reset, for the next ones: a fresh
    // handle per request costs more than the request's own work on a kept
    // connection. Declared after `share`, so they go before it.
    mutable std::mutex idle_mutex;  // guards idle only
    mutable std::vector<CurlEasy> idle;
    static constexpr std::size_t kMaxIdle = 8;

    // Any thread: a reset handle, or a new one (null when libcurl has none).
    CurlEasy take_easy() const;
    // Any thread: keeps a handle whose transfer ended, or lets it go.
    void give_back(CurlEasy easy) const;
};

struct Transfer {
    std::shared_ptr<const ClientCore> client;  // keeps the share handle alive
    CurlEasy easy;
    CurlSlist headers;
    std::string url;
    std::string request_body;
    std::optional<int> drop_body_on_status;
    std::size_t max_body_bytes = 0;
    Completion done;

    // Filled on the network thread while the answer arrives.
    int status = 0;
    bool head_done = false;
    bool body_dropped = false;
    bool body_too_large = false;
    std::string body;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};

    // Network thread (or the sender, for a transfer that never started):
    // turns the transfer's end into its Result and posts `done` to `workers`.
    // `inline_small` (network thread only): a failure or an answer of at most
    // kInlineBodyBytes runs `done` right here instead, which spares the
    // request a thread hop; reading such an answer takes a few microseconds.
    static void finish(std::unique_ptr<Transfer> transfer, CURLcode code, ThreadPool& workers,
                       bool inline_small = false);
    static constexpr std::size_t kInlineBodyBytes = 16 * 1024;
};

}  // namespace tarvo::net
