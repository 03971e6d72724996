#pragma once
// The yardstick of a request to the fake League client: one reused libcurl
// easy handle on the calling thread, with the same trust, proxy and
// authentication the program's client uses, and nothing else.

#include <curl/curl.h>

#include <string>

namespace tarvo::bench {

class BareCurl {
  public:
    BareCurl(const std::string& url, const std::string& pem, const std::string& token)
        : easy_(curl_easy_init()), pem_(pem), token_(token) {
        curl_blob blob{const_cast<char*>(pem_.data()), pem_.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy_, CURLOPT_USERNAME, "riot");
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, token_.c_str());
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 3000L);
        curl_easy_setopt(
            easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
                static_cast<std::string*>(user)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareCurl() { curl_easy_cleanup(easy_); }
    BareCurl(const BareCurl&) = delete;
    BareCurl& operator=(const BareCurl&) = delete;

    CURLcode perform() {
        body_.clear();
        return curl_easy_perform(easy_);
    }
    const std::string& body() const { return body_; }

  private:
    CURL* easy_;
    std::string pem_;
    std::string token_;
    std::string body_;
};

}  // namespace tarvo::bench
