#include "shell/updater/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarvo::updater {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    void operator()(char* text) const { curl_free(text); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;
using Url = std::unique_ptr<CURLU, CurlDeleter>;
using CurlText = std::unique_ptr<char, CurlDeleter>;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

// No exception may leave this libcurl callback.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->max_bytes != 0 && sink->body.size() + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;
    }
    try {
        sink->body.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

}  // namespace

Result<void> check_address(const std::string& url, const FetchRules& rules) {
    global_init();
    Url parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return fail("not a valid address: " + url);
    }
    char* scheme_raw = nullptr;
    char* host_raw = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_raw, 0);
    CurlText scheme(scheme_raw);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host_raw, 0);
    CurlText host(host_raw);
    std::string s = scheme ? scheme.get() : "";
    std::string h = host ? host.get() : "";
    if (s == "https") return {};
    if (s == "http" && rules.allow_loopback_http && h == "127.0.0.1") return {};
    return fail("updates are fetched over HTTPS only, not from " + url);
}

Result<std::string> fetch(const std::string& url, const FetchRules& rules) {
    if (Result<void> allowed = check_address(url, rules); !allowed) return fail(allowed.error());
    Easy easy(curl_easy_init());
    if (!easy) return fail("the HTTP client could not be created");
    Sink sink;
    sink.max_bytes = rules.max_bytes;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, rules.allow_loopback_http ? "http,https" : "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    if (rules.total_timeout.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(rules.total_timeout.count()));
    }
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(rules.stall_timeout.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);

    CURLcode code = curl_easy_perform(e);
    if (sink.too_large) {
        return fail("the answer from " + url + " is larger than " +
                    std::to_string(rules.max_bytes) + " bytes");
    }
    if (code != CURLE_OK) {
        std::string detail = error[0] != '\0' ? error : curl_easy_strerror(code);
        return fail("could not fetch " + url + ": " + detail);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return fail("the server answered " + url + " with status " + std::to_string(status));
    }
    return std::move(sink.body);
}

}  // namespace tarvo::updater
