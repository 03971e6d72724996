#pragma once
// Owning wrappers for libcurl's C handles, so every early return and every
// exception releases what it took.

#include <memory>

#include <curl/curl.h>

namespace tarvo::net {

struct CurlEasyDelete {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDelete {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlShareDelete {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct CurlSlistDelete {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDelete {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDelete>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDelete>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDelete>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDelete>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDelete>;

}  // namespace tarvo::net
