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

    // Easy handles of finished transfers, for the next ones: a fresh handle
    // per request, or one reset to libcurl's defaults and set up again, costs
    // more than the request's own work on a kept connection. They keep the
    // client's options (configure) and lose those of their last request
    // (give_back). Declared after `share`, so they go before it.
    mutable std::mutex idle_mutex;  // guards idle only
    mutable std::vector<CurlEasy> idle;
    static constexpr std::size_t kMaxIdle = 8;

    // Any thread: a kept handle, or a new one (null when libcurl has none).
    // `configured` false: a new handle refused one of the client's options.
    CurlEasy take_easy(bool& configured) const;
    // Sets the options that are the same for every request of the client.
    bool configure(CURL* easy) const;
    // Any thread: keeps a handle whose transfer ended, or lets it go.
    void give_back(CurlEasy easy) const;
};

struct Transfer {
    std::shared_ptr<const ClientCore> client;  // keeps the share handle alive
    // The URL as parsed when sent; libcurl reads it (CURLOPT_CURLU), so it
    // goes after `easy`.
    CurlUrl parsed_url;
    CurlEasy easy;
    CurlSlist headers;
    std::string url;  // as the caller gave it, for the failure text
    std::string request_body;
    std::optional<int> drop_body_on_status;
    std::size_t max_body_bytes = 0;
    std::function<void()> on_sent;                    // network thread; once
    std::function<bool(std::string_view)> body_sink;  // Request::body_sink
    Completion done;

    // Filled on the network thread while the answer arrives.
    int status = 0;
    bool head_done = false;
    bool body_dropped = false;
    bool body_too_large = false;
    std::string body;
    std::size_t body_bytes = 0;  // what arrived, sunk or kept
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
