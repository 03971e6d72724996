// How fast the request layer is: the response reader on small and large
// bodies next to a plain parse of the same body, the allowlists per call, and
// one lcu round trip against the fake League client next to a bare libcurl
// request to the same server. Each figure with a yardstick times both in
// turn, in the same iterations, and prints the ratio of the two (so a busy
// machine moves both alike): `vs_plain_parse`, `vs_bare_curl`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>

#include "bare_curl.hpp"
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

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The reader, next to its yardstick: a plain parse of the same body with the
// same JSON library.
void BM_ReadResponse(benchmark::State& state) {
    const tarvo::net::Response response{200, json_body(static_cast<std::size_t>(state.range(0))),
                                        std::nullopt, false};
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(tarvo::bridge::read_response(response));
        const double took = seconds_since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(nlohmann::json::parse(response.body));
        plain += seconds_since(start);
        ours += took;
        state.SetIterationTime(took);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(response.body.size()));
    state.counters["vs_plain_parse"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_ReadResponse)->Arg(1 << 10)->Arg(1 << 20)->UseManualTime();

void BM_ReadResponseNotJson(benchmark::State& state) {
    const tarvo::net::Response response{502, std::string(1 << 20, 'x'), std::nullopt, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::bridge::read_response(response));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReadResponseNotJson);

void BM_LcuAllowlist(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::bridge::is_allowed_lcu_request(
            "PUT", "/lol-item-sets/v1/item-sets/123456789/sets"));
        benchmark::DoNotOptimize(tarvo::bridge::is_allowed_lcu_request("get", "/lol-nope/v1/x"));
    }
}
BENCHMARK(BM_LcuAllowlist);

void BM_PanelAllowlist(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::bridge::is_allowed_panel_request(
            "https://tarvo.oskvarin.com/",
            "/api/recommend?puuid=abc&champion=Ahri&position=MIDDLE&mode=ranked&options=1"));
        benchmark::DoNotOptimize(
            tarvo::bridge::is_allowed_panel_request("http://127.0.0.1:8080", "/api/static"));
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

using tarvo::bench::BareCurl;

BareCurl bare_curl_to(tarvo::testing::FakeLeagueClient& fake) {
    return BareCurl("https://127.0.0.1:" + std::to_string(fake.port()) + kPhase,
                    tarvo::testing::TestCertificates::shared().ca_pem, fake.token());
}

// The whole lcu path with a cached pair (allowlist, URL, the network thread,
// the reader and the reply), next to the bare request.
void BM_LcuRoundTrip(benchmark::State& state) {
    auto& fake = league();
    auto bridge = tarvo::bridge::make_bridge(tarvo::testing::TestCertificates::shared().ca_pem);
    if (!bridge) {
        state.SkipWithError(bridge.error().c_str());
        return;
    }
    bridge.value()->credentials.value =
        tarvo::bridge::LeagueCredentials{std::to_string(fake.port()), fake.token()};
    const auto began = Clock::now();
    for (auto _ : state) {
        std::promise<tarvo::Outcome> answered;
        tarvo::bridge::lcu(*bridge.value(), "GET", kPhase, nullptr,
                           [&](tarvo::Outcome outcome) { answered.set_value(std::move(outcome)); });
        auto outcome = answered.get_future().get();
        if (!outcome) {
            state.SkipWithError(outcome.error().c_str());
            return;
        }
    }
    // The yardstick right after, as many times: turn by turn, each request
    // would wake the fake's other connection thread and slow both alike.
    const double ours = seconds_since(began);
    BareCurl bare = bare_curl_to(fake);
    const auto start = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        if (const CURLcode code = bare.perform(); code != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(code));
            return;
        }
    }
    const double yardstick = seconds_since(start);
    state.counters["vs_bare_curl"] = yardstick > 0 ? ours / yardstick : 0;
    fake.clear();
}
BENCHMARK(BM_LcuRoundTrip)->UseRealTime();

// The bare request alone.
void BM_BareCurlRoundTrip(benchmark::State& state) {
    auto& fake = league();
    BareCurl bare = bare_curl_to(fake);
    for (auto _ : state) {
        if (const CURLcode code = bare.perform(); code != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(code));
            break;
        }
    }
    fake.clear();
}
BENCHMARK(BM_BareCurlRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
