// How fast the request layer is: the response reader on small and large
// bodies, the allowlists per call, and one lcu round trip against the fake
// League client next to a bare libcurl request to the same server, so the
// cost of our layer reads as a ratio of the two.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <future>
#include <string>

#include "bridge/allowlist.hpp"
#include "bridge/bridge.hpp"
#include "bridge/requests.hpp"
#include "bridge/response_reader.hpp"
#include "peers.hpp"

namespace {

// A JSON document of about `bytes` bytes, shaped like a client answer.
std::string json_body(std::size_t bytes) {
    std::string body = "[";
    for (int i = 0; body.size() < bytes; ++i) {
        if (i) body += ',';
        body +=
            R"({"id":)" + std::to_string(i) +
            R"(,"name":"Página de runas","isDeletable":true,"selectedPerkIds":[8005,9111,9104,8014,8233,8236]})";
    }
    return body + "]";
}

void BM_ReadResponse(benchmark::State& state) {
    const tarvo::net::Response response{200, json_body(static_cast<std::size_t>(state.range(0))),
                                        std::nullopt, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::read_response(response));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(response.body.size()));
}
BENCHMARK(BM_ReadResponse)->Arg(1 << 10)->Arg(1 << 20);

void BM_ReadResponseNotJson(benchmark::State& state) {
    const tarvo::net::Response response{502, std::string(1 << 20, 'x'), std::nullopt, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::read_response(response));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReadResponseNotJson);

void BM_LcuAllowlist(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tarvo::is_allowed_lcu_request("PUT", "/lol-item-sets/v1/item-sets/123456789/sets"));
        benchmark::DoNotOptimize(tarvo::is_allowed_lcu_request("get", "/lol-nope/v1/x"));
    }
}
BENCHMARK(BM_LcuAllowlist);

void BM_PanelAllowlist(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::is_allowed_panel_request(
            "https://tarvo.oskvarin.com/",
            "/api/recommend?puuid=abc&champion=Ahri&position=MIDDLE&mode=ranked&options=1"));
        benchmark::DoNotOptimize(
            tarvo::is_allowed_panel_request("http://127.0.0.1:8080", "/api/static"));
    }
}
BENCHMARK(BM_PanelAllowlist);

constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";

tarvo::testing::FakeLeagueClient& league() {
    static tarvo::testing::FakeLeagueClient* fake = [] {
        auto* created = new tarvo::testing::FakeLeagueClient();
        created->answer("GET", kPhase, {200, "\"ChampSelect\"", {}, 0});
        return created;
    }();
    return *fake;
}

// The whole lcu path with a cached pair: allowlist, URL, the network
// thread, the reader and the reply.
void BM_LcuRoundTrip(benchmark::State& state) {
    auto& fake = league();
    auto bridge = tarvo::make_bridge(tarvo::testing::TestCertificates::shared().ca_pem);
    if (!bridge) {
        state.SkipWithError(bridge.error().c_str());
        return;
    }
    bridge.value()->credentials.value =
        tarvo::LeagueCredentials{std::to_string(fake.port()), fake.token()};
    for (auto _ : state) {
        std::promise<tarvo::Outcome> answered;
        tarvo::lcu(*bridge.value(), "GET", kPhase, nullptr,
                   [&](tarvo::Outcome outcome) { answered.set_value(std::move(outcome)); });
        auto outcome = answered.get_future().get();
        if (!outcome) {
            state.SkipWithError(outcome.error().c_str());
            return;
        }
    }
    fake.clear();
}
BENCHMARK(BM_LcuRoundTrip)->UseRealTime();

// The same request with one reused easy handle on this thread.
void BM_BareCurlRoundTrip(benchmark::State& state) {
    auto& fake = league();
    const std::string& pem = tarvo::testing::TestCertificates::shared().ca_pem;
    const std::string url = "https://127.0.0.1:" + std::to_string(fake.port()) + kPhase;
    CURL* easy = curl_easy_init();
    std::string body;
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, "riot");
    curl_easy_setopt(easy, CURLOPT_PASSWORD, fake.token().c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        body.clear();
        const CURLcode code = curl_easy_perform(easy);
        if (code != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(code));
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    curl_easy_cleanup(easy);
    fake.clear();
}
BENCHMARK(BM_BareCurlRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
