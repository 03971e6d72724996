// Asset lookup and decompression per embedded file, the per-request work of
// the app scheme (key rule, page policy), and the context assembly.

#include <benchmark/benchmark.h>

#include <string>

#include "app/context/build_context.hpp"
#include "shell/config/csp.hpp"

namespace {

using tarvo::app::embedded_assets;

// Times the map search alone for a key captured at registration, without reading or decompressing
// the file.
void lookup(benchmark::State& state, std::string key) {
    const auto& files = embedded_assets().data().files;
    for (auto _ : state) benchmark::DoNotOptimize(files.find(key));
}

// Times the full fetch of one file; plain keeps the size of the last result, or 0 when the key is
// not found, so a miss reports zero bytes processed.
void find_file(benchmark::State& state, std::string key) {
    std::size_t plain = 0;
    for (auto _ : state) {
        auto bytes = embedded_assets().find_file(key);
        plain = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    // Throughput is iterations times the size the key returns, for example 1000 iterations of a
    // 4096-byte file give 4096000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain));
    state.counters["plain_bytes"] = static_cast<double>(plain);
}

// The cost of a failed search, to set next to the per-file lookups registered in main.
void BM_LookupMiss(benchmark::State& state) {
    const auto& files = embedded_assets().data().files;
    const std::string key = "/no-such-file.js";
    for (auto _ : state) benchmark::DoNotOptimize(files.find(key));
}
BENCHMARK(BM_LookupMiss);

// The path carries a query and a fragment, so the timed call has to handle both, not just a bare
// key.
void BM_RequestPathToKey(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo::shell::request_path_to_key("/main.js?v=1#top"));
    }
}
BENCHMARK(BM_RequestPathToKey);

// The context is built once, outside the loop, so only the header for one page is timed; a failed
// build skips the benchmark.
void BM_PageCspHeader(benchmark::State& state) {
    auto context = tarvo::app::build_context(embedded_assets());
    if (!context) {
        state.SkipWithError(context.error().c_str());
        return;
    }
    const auto& security = context.value().config.security;
    for (auto _ : state) {
        benchmark::DoNotOptimize(security.page_header(embedded_assets(), "/index.html"));
    }
}
BENCHMARK(BM_PageCspHeader);

// Times the whole assembly on every iteration, whether the build succeeds or not.
void BM_BuildContext(benchmark::State& state) {
    for (auto _ : state) {
        auto context = tarvo::app::build_context(embedded_assets());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

void BM_DefaultWindowIcon(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tarvo::app::load_default_window_icon());
}
BENCHMARK(BM_DefaultWindowIcon)->Unit(benchmark::kMicrosecond);

}  // namespace

// The per-file benchmarks are registered before Initialize, so the usual filter flags can select
// them by the key in their names.
int main(int argc, char** argv) {
    // One lookup and one decompression benchmark per file the build embedded.
    for (const auto& entry : embedded_assets().list_files()) {
        const std::string key(entry.key);
        benchmark::RegisterBenchmark(("BM_Lookup" + key).c_str(), lookup, key);
        benchmark::RegisterBenchmark(("BM_FindFile" + key).c_str(), find_file, key)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    // An argument the library does not recognise makes the program exit with status 1 before any
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
