// One lcu round trip against one bare libcurl request to the same fake
// League client, request by request.
//
// Instruction counts, which are the same under any load:
//   valgrind --tool=callgrind --instr-atstart=no lcu_instructions ours 500
//   valgrind --tool=callgrind --instr-atstart=no lcu_instructions bare 500
// collect only the measured requests (after a few warm-up ones), on every
// thread of the process; the fake runs in its own process and is not
// counted. Divide the total by the count.
//
// Wall-clock time: `lcu_instructions both 2000` alternates the two in runs
// of kRun requests (so a change of load strikes both alike, while one
// request after another of the same kind finds the fake's connection thread
// and the network thread as a caller that sends in a row would), and prints
// the median of each and their ratio.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's header (package valgrind) the counts cannot be
// limited to the measured requests; the wall-clock mode still works.
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "bare_curl.hpp"
#include "bridge/bridge.hpp"
#include "bridge/requests.hpp"
#include "peers.hpp"

namespace {

constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";
constexpr int kWarmUp = 20;
constexpr int kRun = 100;

using Clock = std::chrono::steady_clock;

double median_us(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if ((mode != "ours" && mode != "bare" && mode != "both") || count <= 0) {
        std::fprintf(stderr, "usage: %s ours|bare|both COUNT\n", argv[0]);
        return 2;
    }
    tarvo::testing::FakeLeagueClient fake;
    fake.answer("GET", kPhase, {200, "\"ChampSelect\"", {}, 0});
    const auto& ca = tarvo::testing::TestCertificates::shared().ca_pem;
    tarvo::bench::BareCurl bare("https://127.0.0.1:" + std::to_string(fake.port()) + kPhase, ca,
                                fake.token());
    auto bridge = tarvo::bridge::make_bridge(ca);
    if (!bridge) {
        std::fprintf(stderr, "%s\n", bridge.error().c_str());
        return 1;
    }
    bridge.value()->credentials.value =
        tarvo::bridge::LeagueCredentials{std::to_string(fake.port()), fake.token()};
    auto ours = [&] {
        std::promise<tarvo::Outcome> answered;
        tarvo::bridge::lcu(*bridge.value(), "GET", kPhase, nullptr,
                           [&](tarvo::Outcome outcome) { answered.set_value(std::move(outcome)); });
        return static_cast<bool>(answered.get_future().get());
    };
    auto yardstick = [&] { return bare.perform() == CURLE_OK; };

    std::vector<double> ours_us, bare_us;
    auto time = [](auto&& request, std::vector<double>& into) {
        const auto start = Clock::now();
        const bool ok = request();
        into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return ok;
    };
    for (int i = 0; i < kWarmUp; ++i) {
        if ((mode != "bare" && !ours()) || (mode != "ours" && !yardstick())) return 1;
    }
    CALLGRIND_START_INSTRUMENTATION;
    for (int done = 0; done < count; done += kRun) {
        const int run = std::min(kRun, count - done);
        if (mode != "bare") {
            for (int i = 0; i < run; ++i) {
                if (!time(ours, ours_us)) return 1;
            }
        }
        if (mode != "ours") {
            for (int i = 0; i < run; ++i) {
                if (!time(yardstick, bare_us)) return 1;
            }
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        fake.clear();  // the fake records every request; not counted
        CALLGRIND_START_INSTRUMENTATION;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    if (mode == "both") {
        const double a = median_us(ours_us), b = median_us(bare_us);
        std::printf("lcu %.1f us, bare curl %.1f us, ratio %.3f (medians of %d each)\n", a, b,
                    a / b, count);
    }
    return 0;
}
