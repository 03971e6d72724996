#pragma once
// Internal to the HTTP layer: one request in flight. Built on the sending
// thread, then owned by the network thread until it finishes.

#include <array>
#include <memory>
#include <optional>
#include <string>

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
    static void finish(std::unique_ptr<Transfer> transfer, CURLcode code, ThreadPool& workers);
};

}  // namespace tarvo::net
