/*
 * Makes the updater's GET requests. Each transfer first passes check_address, then runs through an
 * HTTP client configured from FetchRules. It returns a FetchError whose kind tells an address
 * refusal, a transfer failure, an oversized body and a failed file write apart. fetch keeps the
 * body in memory; fetch_to_file streams it to a descriptor through a sink that records the write
 * error.
 */
#include "shell/updater/http_fetch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "net/curl_handles.hpp"
#include "net/http_client.hpp"

namespace tarvo::updater {

namespace {

// The text of one part of a parsed address; empty when it has none.
std::string url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    // Any part libcurl cannot give, such as a missing host, reads as the empty text.
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    std::string text = raw;
    curl_free(raw);
    return text;
}

}  // namespace

Result<void> check_address(const std::string& url, const FetchRules& rules) {
    net::CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return fail("not a valid address: " + url);
    }
    const std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    const std::string host = url_part(parsed.get(), CURLUPART_HOST);
    if (scheme == "https") return {};
    if (scheme == "http" && rules.allow_loopback_http && host == "127.0.0.1") return {};
    return fail("updates are fetched over HTTPS only, not from " + url);
}

namespace {

// One GET under `rules`; `sink`, when set, takes the body as it arrives.
Result<net::Response, FetchError> get(const std::string& url, const FetchRules& rules,
                                      std::function<bool(std::string_view)> sink) {
    const auto failed = [](std::string text, FetchFailure kind = FetchFailure::transfer) {
        return FetchError{kind, std::move(text)};
    };
    if (Result<void> allowed = check_address(url, rules); !allowed)
        return failed(allowed.error(), FetchFailure::address);
    net::ClientSettings settings;
    settings.schemes = rules.allow_loopback_http ? std::vector<std::string>{"http", "https"}
                                                 : std::vector<std::string>{"https"};
    settings.max_redirects = 5;
    // Redirects may lead only to HTTPS, even when plain loopback HTTP is allowed for the first
    // request.
    settings.redirect_schemes = {"https"};
    settings.environment_proxy = true;
    settings.connect_timeout = std::chrono::seconds(30);
    settings.total_timeout = rules.total_timeout;
    settings.stall_timeout = rules.slow_window;
    settings.least_rate = rules.least_rate;
    settings.max_body_bytes =
        rules.max_bytes != 0 ? rules.max_bytes : std::numeric_limits<std::size_t>::max();
    auto client = net::HttpClient::create(std::move(settings));
    if (!client) return failed("the HTTP client could not be created: " + client.error());

    net::Request request;
    request.method = "GET";
    request.url = url;
    request.body_sink = std::move(sink);
    auto answer = client.value().send_and_wait(std::move(request));
    if (!answer) return failed("could not fetch " + url + ": " + answer.error());
    net::Response& response = answer.value();
    // A body error, such as a refused sink or the size limit, fails the fetch even when the status
    // was 2xx.
    if (response.body_error) {
        if (response.body_too_large) {
            return failed("the answer from " + url + " is larger than " +
                              std::to_string(rules.max_bytes) + " bytes",
                          FetchFailure::too_large);
        }
        return failed("could not fetch " + url + ": " + *response.body_error);
    }
    // Any status outside 200–299, redirects the client did not follow included, is a transfer
    // failure.
    if (response.status < 200 || response.status > 299) {
        return failed("the server answered " + url + " with status " +
                      std::to_string(response.status));
    }
    return std::move(response);
}

}  // namespace

Result<std::string, FetchError> fetch(const std::string& url, const FetchRules& rules) {
    auto answer = get(url, rules, nullptr);
    if (!answer) return answer.failure();
    return std::move(answer.value().body);
}

FetchError write_failure(int error) {
    return {FetchFailure::write,
            "could not write the installer: " + std::string(std::strerror(error))};
}

Result<void, FetchError> fetch_to_file(const std::string& url, const FetchRules& rules, int fd) {
    // On the network thread: a write to a local file, never a wait on a peer.
    int write_error = 0;
    // Loops because write may take only part of the chunk; an interrupted call is retried.
    auto sink = [fd, &write_error](std::string_view chunk) {
        while (!chunk.empty()) {
            ssize_t n = write(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of zero bytes has no errno of its own, so it is reported as EIO.
                write_error = n < 0 ? errno : EIO;
                return false;
            }
            chunk.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    auto answer = get(url, rules, sink);
    // Checked before the answer: a sink that returns false makes the transfer fail with a generic
    // body error, while the recorded errno names the real cause.
    if (write_error != 0) return write_failure(write_error);
    if (!answer) return answer.failure();
    return {};
}

}  // namespace tarvo::updater
