/*
 * Wraps one libcurl easy handle that makes blocking HTTP(S) requests and returns the curl result
 * code, status, body, lower-cased headers and total time. Each fetch resets the handle's options
 * but keeps the handle itself, so libcurl may reuse the connection it already holds. Proxies are
 * switched off so that requests go straight to the given URL. The body and header callbacks write
 * into the returned Fetched through pointers passed as libcurl's write and header data.
 */
#pragma once
// A plain libcurl client for talking to the fakes in their own tests, the way
// any HTTPS client would: it trusts exactly the CA file it is given.

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::testing {

// code is libcurl's result; status stays 0 when no response arrived, as after a timeout or a
// refused connection.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    // A repeated header name keeps only its last value, since on_header assigns into the map.
    std::map<std::string, std::string> headers;  // lower-case names
    double seconds = 0;
};

struct Fetch {
    std::string url;
    std::string method = "GET";  // sent as is, lower case included
    std::string body;
    // With has_body set, an empty body is still sent, with a size of 0.
    bool has_body = false;
    std::vector<std::string> headers;  // "Name: value"
    // When left empty, CAINFO is not set and libcurl uses its default store.
    std::string ca_file;               // empty: the system's store
    std::string user_password;         // "riot:TOKEN", basic authentication
    long timeout_ms = 10000;
    long expect_100_timeout_ms = 1000;  // curl's default
};

class HttpClient {
  public:
    HttpClient() : curl_(curl_easy_init(), curl_easy_cleanup) {}

    // Reuses this client's connection when it can (keep-alive).
    Fetched fetch(const Fetch& request) {
        CURL* curl = curl_.get();
        // Clearing the previous fetch's options (NOBODY, POSTFIELDS, auth) keeps one request from
        // leaking into the next, while the open connection survives the reset.
        curl_easy_reset(curl);
        Fetched out;
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr,
                                                                         curl_slist_free_all);
        for (const auto& header : request.headers) {
            // release() hands the list head to curl_slist_append, which returns the new head;
            // reset() takes ownership back, so the list is freed when fetch returns, after
            // perform.
            list.reset(curl_slist_append(list.release(), header.c_str()));
        }
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // Together these make libcurl ignore any proxy set in the environment, even for loopback
        // addresses.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.has_body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            // An explicit size lets bodies with NUL bytes through; libcurl does not copy
            // POSTFIELDS, which stays valid because request outlives perform.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
        }
        // A HEAD answer has no body, so NOBODY stops libcurl from waiting for one.
        if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
        if (!request.ca_file.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
        if (!request.user_password.empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERPWD, request.user_password.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
        curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, request.expect_100_timeout_ms);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpClient::on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpClient::on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
        out.code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
        curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &out.seconds);
        return out;
    }

  private:
    // Returning size * count tells libcurl that everything was taken; any other count aborts the
    // transfer.
    static size_t on_body(char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }
    // Called once per raw header line, the status line and the closing blank line included; lines
    // without a colon are skipped. For example, "Content-Type:  text/plain\r\n" is stored as
    // "content-type" -> "text/plain".
    static size_t on_header(char* data, size_t size, size_t count, void* target) {
        std::string line(data, size * count);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            auto value = line.substr(colon + 1);
            auto first = value.find_first_not_of(" \t");
            auto last = value.find_last_not_of(" \t\r\n");
            (*static_cast<std::map<std::string, std::string>*>(target))[name] =
                first == std::string::npos ? "" : value.substr(first, last - first + 1);
        }
        return size * count;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
};

}  // namespace tarvo::testing
