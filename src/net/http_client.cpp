#include "net/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <string_view>

#include "net/transfer.hpp"

namespace tarvo::net {

namespace {

constexpr std::size_t kMiB = 1024u * 1024u;

std::string too_large_text(std::size_t limit) {
    if (limit >= kMiB && limit % kMiB == 0) {
        return "response body is larger than " + std::to_string(limit / kMiB) + " MiB";
    }
    return "response body is larger than " + std::to_string(limit) + " bytes";
}

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<const ClientCore*>(user)->locks[data].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) {
    static_cast<const ClientCore*>(user)->locks[data].unlock();
}

// Network thread. Tracks the answer's head: the status of its status line and
// the blank line that ends it. Interim (1xx) heads are skipped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        const auto blank = line.find(' ');
        int status = 0;
        for (std::size_t i = blank == std::string_view::npos ? line.size() : blank + 1;
             i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && status < 1000;
             ++i) {
            status = status * 10 + (line[i] - '0');
        }
        transfer->status = status;
        transfer->head_done = false;
    } else if (line == "\r\n" || line == "\n") {
        if (transfer->status >= 100 && transfer->status < 200) {
            return length;  // interim answer; the real head follows
        }
        transfer->head_done = true;
        if (transfer->drop_body_on_status && *transfer->drop_body_on_status == transfer->status) {
            transfer->body_dropped = true;
            return 0;  // ends the transfer here, unread
        }
    }
    return length;
}

// Network thread.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::size_t limit = transfer->max_body_bytes;
    if (length > limit - transfer->body_bytes) {
        transfer->body_too_large = true;
        return 0;
    }
    transfer->body_bytes += length;
    if (transfer->body_sink)
        return transfer->body_sink(std::string_view(data, length)) ? length : 0;
    std::string& body = transfer->body;
    if (body.size() + length > body.capacity()) {
        // Grows as a string does, but never past the limit.
        body.reserve(std::min(std::max(body.size() + length, 2 * body.capacity()), limit));
    }
    body.append(data, length);
    return length;
}

// Network thread: the connection is up and the request goes out now.
int on_prerequest(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer && transfer->on_sent) {
        auto sent = std::move(transfer->on_sent);
        transfer->on_sent = nullptr;
        sent();
    }
    return CURL_PREREQFUNC_OK;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The URL parsed, when it has one of the client's schemes; the transfer
// then hands this parse to libcurl, which would parse the text again.
CurlUrl parse_url(const std::string& url, const std::vector<std::string>& schemes) {
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return nullptr;
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
        return nullptr;
    }
    const std::string found = lower(scheme);
    curl_free(scheme);
    if (std::find(schemes.begin(), schemes.end(), found) == schemes.end()) {
        return nullptr;
    }
    return parsed;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        out += (out.empty() ? "" : ",") + name;
    }
    return out;
}

bool is_method_token(const std::string& method) {
    if (method.empty()) {
        return false;
    }
    return std::all_of(method.begin(), method.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
    });
}

}  // namespace

std::string sending_error(const std::string& url) {
    return "error sending request for url (" + url + ")";
}

CurlEasy ClientCore::take_easy(bool& configured) const {
    {
        std::lock_guard lock(idle_mutex);
        if (!idle.empty()) {
            CurlEasy easy = std::move(idle.back());
            idle.pop_back();
            configured = true;
            return easy;
        }
    }
    CurlEasy easy(curl_easy_init());
    configured = easy && configure(easy.get());
    return easy;
}

bool ClientCore::configure(CURL* easy) const {
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SHARE, share.get());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
    const std::string schemes = joined(settings.schemes);
    const std::string redirect_schemes = joined(settings.redirect_schemes);
    set(CURLOPT_FOLLOWLOCATION, settings.max_redirects > 0 ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(settings.max_redirects));
    set(CURLOPT_PROTOCOLS_STR, schemes.c_str());
    set(CURLOPT_REDIR_PROTOCOLS_STR,
        settings.max_redirects > 0 ? redirect_schemes.c_str() : schemes.c_str());
    if (settings.connect_timeout.count() > 0) {
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    }
    if (settings.stall_timeout.count() > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.least_rate));
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
    }
    if (!settings.environment_proxy) {
        // An empty proxy name turns off the proxy variables as well.
        set(CURLOPT_PROXY, "");
        set(CURLOPT_NOPROXY, "*");
    } else {
        // The proxy's own answer to CONNECT is no answer of the server: its
        // head must not count as the server's, or a tunnel that fails later
        // would pass for an answer whose body broke.
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, settings.verify_host ? 2L : 0L);
    if (!settings.ca_pem.empty()) {
        // Not copied: the settings outlive every handle of the client.
        curl_blob blob{const_cast<char*>(settings.ca_pem.data()), settings.ca_pem.size(),
                       CURL_BLOB_NOCOPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
        // Trust the blob alone, not the system's bundle or folder too.
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_PREREQFUNCTION, on_prerequest);
    return ok;
}

void ClientCore::give_back(CurlEasy easy) const {
    if (!easy) {
        return;
    }
    // The client's own options stay, and so do the handle's caches; every
    // option of a request is set again by the next one (see send). What
    // points into the finished transfer goes now.
    CURL* handle = easy.get();
    bool ok = true;
    auto clear = [&](CURLoption option) {
        ok = ok && curl_easy_setopt(handle, option, static_cast<void*>(nullptr)) == CURLE_OK;
    };
    clear(CURLOPT_CURLU);
    clear(CURLOPT_ERRORBUFFER);
    clear(CURLOPT_HEADERDATA);
    clear(CURLOPT_WRITEDATA);
    clear(CURLOPT_PREREQDATA);
    clear(CURLOPT_HTTPHEADER);
    clear(CURLOPT_POSTFIELDS);
    if (!ok) {
        return;  // a handle in doubt is not kept
    }
    std::lock_guard lock(idle_mutex);
    if (idle.size() < kMaxIdle) {
        idle.push_back(std::move(easy));
    }
}

void Transfer::finish(std::unique_ptr<Transfer> transfer, CURLcode code, ThreadPool& workers,
                      bool inline_small) {
    Result<Response> result = fail(sending_error(transfer->url));
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        result = Response{static_cast<int>(status), std::move(transfer->body), std::nullopt, false};
    } else if (transfer->body_dropped) {
        result = Response{transfer->status, {}, std::nullopt, true};
    } else if (transfer->head_done) {
        std::string text;
        if (transfer->body_too_large) {
            text = too_large_text(transfer->max_body_bytes);
        } else {
            const char* detail = transfer->error_buffer[0] ? transfer->error_buffer.data()
                                                           : curl_easy_strerror(code);
            text = std::string("error reading response body: ") + detail;
        }
        result = Response{transfer->status, {}, std::move(text), false, transfer->body_too_large};
    }
    Completion done = std::move(transfer->done);
    transfer->client->give_back(std::move(transfer->easy));
    transfer.reset();  // releases the transfer before the caller runs
    if (inline_small && (!result || result.value().body.size() <= kInlineBodyBytes)) {
        try {
            done(std::move(result));
        } catch (...) {
            // As on a worker: a completion reports its own failures.
        }
        return;
    }
    workers.post([done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
    });
}

Result<HttpClient> HttpClient::create(ClientSettings settings, Runtime& runtime) {
    if (!settings.ca_pem.empty() &&
        settings.ca_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        return fail("invalid certificate authority: no PEM certificate");
    }
    auto core = std::make_shared<ClientCore>();
    core->settings = std::move(settings);
    core->runtime = &runtime;
    core->share.reset(curl_share_init());
    if (!core->share) {
        return fail("curl_share_init failed");
    }
    CURLSH* share = core->share.get();
    const ClientCore* user = core.get();
    if (curl_share_setopt(share, CURLSHOPT_USERDATA, user) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_shared) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_shared) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        return fail("curl_share_setopt failed");
    }
    return HttpClient(std::move(core));
}

Result<Response> HttpClient::send_and_wait(Request request) const {
    std::promise<Result<Response>> answered;
    auto answer = answered.get_future();
    send(std::move(request),
         [&answered](Result<Response> got) { answered.set_value(std::move(got)); });
    return answer.get();
}

const ClientSettings& HttpClient::settings() const { return core_->settings; }

Runtime& HttpClient::runtime() const { return *core_->runtime; }

void HttpClient::send(Request request, Completion done) const {
    const ClientSettings& settings = core_->settings;
    CurlUrl parsed =
        is_method_token(request.method) ? parse_url(request.url, settings.schemes) : nullptr;
    if (!parsed) {
        core_->runtime->post([done = std::move(done)] { done(fail(kBuilderError)); });
        return;
    }

    auto transfer = std::make_unique<Transfer>();
    transfer->client = core_;
    transfer->parsed_url = std::move(parsed);
    bool configured = false;
    transfer->easy = core_->take_easy(configured);
    transfer->url = std::move(request.url);
    transfer->drop_body_on_status = request.drop_body_on_status;
    transfer->max_body_bytes = settings.max_body_bytes;
    transfer->on_sent = std::move(request.on_sent);
    transfer->body_sink = std::move(request.body_sink);
    transfer->done = std::move(done);
    CURL* easy = transfer->easy.get();
    if (!easy) {
        const std::string text = sending_error(transfer->url);
        core_->runtime->post([done = std::move(transfer->done), text] { done(fail(text)); });
        return;
    }

    // Every option of a request, set on each one: a kept handle still holds
    // those of its last transfer.
    bool ok = configured;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_CURLU, transfer->parsed_url.get());
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());  // libcurl copies the strings
    if (settings.environment_proxy) {
        // The proxy variables apply, but never to a server on this computer.
        const char* listed = std::getenv("no_proxy");
        if (!listed || !*listed) {
            listed = std::getenv("NO_PROXY");
        }
        std::string no_proxy = listed && *listed ? std::string(listed) + "," : std::string();
        no_proxy += "localhost,127.0.0.1";
        set(CURLOPT_NOPROXY, no_proxy.c_str());  // copied by libcurl
    }
    set(CURLOPT_ERRORBUFFER, transfer->error_buffer.data());
    set(CURLOPT_HEADERDATA, transfer.get());
    set(CURLOPT_WRITEDATA, transfer.get());
    set(CURLOPT_PREREQDATA, transfer.get());
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (request.basic_user) {
        set(CURLOPT_USERNAME, request.basic_user->c_str());
        set(CURLOPT_PASSWORD, request.basic_password.c_str());
    } else {
        set(CURLOPT_USERNAME, static_cast<const char*>(nullptr));
        set(CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
    }
    if (request.json_body) {
        transfer->request_body = std::move(*request.json_body);
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        // No "Expect: 100-continue" round trip before larger bodies.
        if (list) {
            curl_slist* more = curl_slist_append(list, "Expect:");
            list = more ? more : list;
        }
        transfer->headers.reset(list);
        set(CURLOPT_HTTPHEADER, transfer->headers.get());
        set(CURLOPT_POSTFIELDS, transfer->request_body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->request_body.size()));
        // POSTFIELDS made it a POST; the method above still names the verb.
    } else {
        set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
        // Back from the POST that POSTFIELDS makes: no body at all.
        set(CURLOPT_HTTPGET, 1L);
    }
    if (!ok) {
        // The handle is in doubt: it goes with the transfer, not back.
        core_->runtime->post([done = std::move(transfer->done)] { done(fail(kBuilderError)); });
        return;
    }
    core_->runtime->start(std::move(transfer));
}

}  // namespace tarvo::net
