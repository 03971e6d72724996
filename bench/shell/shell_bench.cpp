// The shell's costs: serving each embedded file through the app scheme, and,
// for the whole program, the time from process start to the main page's
// DOMContentLoaded and the memory (RSS and PSS) of every process of the
// program with both pages loaded, next to a bare WebKitGTK program loading
// the same two pages.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/context/build_context.hpp"
#include "gui/gui.hpp"
#include "shell/serve.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace gui = tarvo::testing::gui;

const tarvo::shell::AppContext& context() {
    static tarvo::shell::AppContext c =
        std::move(tarvo::app::build_context(tarvo::app::embedded_assets()).value());
    return c;
}

void BM_ServeAppRequest(benchmark::State& state, std::string path) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto r = tarvo::shell::serve_app_request(context(), path);
        bytes += r.body.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// One benchmark per embedded file, registered at start.
int register_files = [] {
    for (const auto& entry : context().assets.list_files()) {
        std::string key(entry.key);
        benchmark::RegisterBenchmark(("BM_ServeAppRequest" + key).c_str(), BM_ServeAppRequest, key);
    }
    return 0;
}();

// Every process of the tree under `root`, the root included.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char st;
        pid_t ppid = 0;
        sscanf(line.c_str() + close + 1, " %c %d", &st, &ppid);
        parent[pid] = ppid;
    }
    closedir(proc);
    std::vector<pid_t> out{root};
    for (size_t i = 0; i < out.size(); ++i)
        for (const auto& [pid, pp] : parent)
            if (pp == out[i]) out.push_back(pid);
    return out;
}

struct Memory {
    double rss_kib = 0;
    double pss_kib = 0;
    int processes = 0;
};

Memory memory_of(pid_t root) {
    Memory m;
    for (pid_t pid : process_tree(root)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        bool any = false;
        while (std::getline(in, line)) {
            double kib = 0;
            if (sscanf(line.c_str(), "Rss: %lf", &kib) == 1) m.rss_kib += kib, any = true;
            if (sscanf(line.c_str(), "Pss: %lf", &kib) == 1) m.pss_kib += kib;
        }
        m.processes += any;
    }
    return m;
}

double now_epoch_ms() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

Memory bare_memory() {
    gui::Display display;
    gui::TempDir home;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        execl(TARVO_BARE_WEBKIT, TARVO_BARE_WEBKIT, nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    if (read(fds[0], buf, sizeof buf - 1) <= 0)
        throw std::runtime_error("bare program did not load");
    std::this_thread::sleep_for(2s);
    Memory m = memory_of(pid);
    for (pid_t p : process_tree(pid)) kill(p, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return m;
}

void BM_ProgramStartToDomContentLoaded(benchmark::State& state) {
    Memory shell, bare;
    for (auto _ : state) {
        double started = now_epoch_ms();
        gui::Program program;
        json t = program.main_page().execute(
            "return performance.timeOrigin + performance.timing.domContentLoadedEventStart - "
            "performance.timing.navigationStart;");
        state.SetIterationTime((t.get<double>() - started) / 1000.0);
        std::this_thread::sleep_for(2s);
        shell = memory_of(program.process().pid());
    }
    bare = bare_memory();
    state.counters["rss_MiB"] = shell.rss_kib / 1024;
    state.counters["pss_MiB"] = shell.pss_kib / 1024;
    state.counters["processes"] = shell.processes;
    state.counters["bare_rss_MiB"] = bare.rss_kib / 1024;
    state.counters["bare_pss_MiB"] = bare.pss_kib / 1024;
    state.counters["pss_ratio"] = bare.pss_kib > 0 ? shell.pss_kib / bare.pss_kib : 0;
    state.counters["rss_ratio"] = bare.rss_kib > 0 ? shell.rss_kib / bare.rss_kib : 0;
}
BENCHMARK(BM_ProgramStartToDomContentLoaded)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Page to host and back through the bridge: sequential calls, then a burst
// of concurrent ones, timed inside the page.
void BM_BridgeRoundTrip(benchmark::State& state) {
    gui::Program program;
    gui::WebDriver& page = program.main_page();
    const int calls = int(state.range(0));
    const bool concurrent = state.range(1) != 0;
    for (auto _ : state) {
        json ms = page.await(
            concurrent
                ? "(async (n) => { const t = performance.now();"
                  " await Promise.all(Array.from({ length: n }, () => "
                  "__SHELL__.core.invoke('plugin:app|name')));"
                  " return performance.now() - t; })(args[0])"
                : "(async (n) => { const t = performance.now();"
                  " for (let i = 0; i < n; i++) await __SHELL__.core.invoke('plugin:app|name');"
                  " return performance.now() - t; })(args[0])",
            json::array({calls}));
        state.SetIterationTime(ms["ok"].get<double>() / 1000.0);
    }
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_BridgeRoundTrip)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
