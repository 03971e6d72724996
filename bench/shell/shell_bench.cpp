// The shell's costs: serving each embedded file through the app scheme, and
// the whole program next to a bare WebKitGTK program showing the same two
// pages (bare_webkit.cpp), each pair measured side by side in one run and
// printed as a ratio (`vs_bare`, `pss_vs_bare`, `idle_vs_bare`,
// `vs_bare_curl`, `vs_engine_message`):
//   - start to the main page's first paint;
//   - memory (PSS of every process of the tree, web processes included) with
//     both pages loaded and a game running, each program alone, then the
//     idle cost of both side by side, in percent of one core for all their
//     processes together, over TARVO_BENCH_IDLE_SECONDS (default 60) with
//     both pages live: the main page's tick against the fake League client
//     and the overlay polling the fake live server;
//   - a page's `lcu` round trip against a bare libcurl request to the same
//     fake, and a page's host command against the engine's own script
//     message with a reply.
// The fake League client is found through the machine's process list and
// the live port is fixed: one such run at a time on a machine.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/context/build_context.hpp"
#include "bare_curl.hpp"
#include "first_paint.hpp"
#include "gui/desktop.hpp"
#include "gui/gui.hpp"
#include "peers/peers.hpp"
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

// CPU time (user and system) of every process of the tree, in clock ticks
// per process.
std::map<pid_t, long long> cpu_ticks(pid_t root) {
    std::map<pid_t, long long> ticks;
    for (pid_t pid : process_tree(root)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long long user = 0, system = 0;
        // After the name: state, then fields 4 to 13, then utime and stime.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::atoll(field.c_str());
            if (i == 15) system = std::atoll(field.c_str());
        }
        ticks[pid] = user + system;
    }
    return ticks;
}

// The ticks the tree spent between two readings; a process that started
// in between counts whole, one that ended in between is lost (none does in
// an idle program).
double ticks_between(const std::map<pid_t, long long>& before,
                     const std::map<pid_t, long long>& after) {
    double spent = 0;
    for (const auto& [pid, now] : after) {
        auto then = before.find(pid);
        spent += double(now - (then == before.end() ? 0 : then->second));
    }
    return spent;
}

double env_seconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atof(text) > 0 ? std::atof(text) : fallback;
}

// The bare program on a display of its own with fresh folders; its answer
// lines (see bare_webkit.cpp) are read from its output.
class BareProgram {
  public:
    explicit BareProgram(std::vector<std::string> args = {}) {
        std::vector<std::string> argv{TARVO_BARE_WEBKIT};
        argv.insert(argv.end(), args.begin(), args.end());
        started_ms_ = now_epoch_ms();
        child_ = std::make_unique<gui::Child>(
            argv,
            std::map<std::string, std::string>{{"DISPLAY", display_.name()},
                                               {"NO_AT_BRIDGE", "1"},
                                               {"GDK_BACKEND", "x11"},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"XDG_CACHE_HOME", home_.path() + "/cache"},
                                               {"XDG_DATA_HOME", home_.path() + "/data"}},
            home_.path() + "/out.log");
    }
    pid_t pid() const { return child_->pid(); }
    double started_ms() const { return started_ms_; }

    // The number after `label` on its line; waits up to `limit` for it.
    double answer(const std::string& label, std::chrono::seconds limit = 60s) {
        std::optional<double> value;
        gui::wait_until(
            [&] {
                std::ifstream in(home_.path() + "/out.log");
                std::string line;
                while (std::getline(in, line)) {
                    if (line.rfind(label + " ", 0) == 0) {
                        value = std::atof(line.c_str() + label.size() + 1);
                        if (line.find("error") != std::string::npos)
                            throw std::runtime_error("bare program: " + line);
                        return true;
                    }
                    if (line == label) {
                        value = 0;
                        return true;
                    }
                }
                return false;
            },
            limit);
        if (!value) throw std::runtime_error("the bare program did not answer " + label);
        return *value;
    }

  private:
    gui::Display display_;
    gui::TempDir home_{"tarvo-bench"};
    double started_ms_ = 0;
    std::unique_ptr<gui::Child> child_;
};

// Start to the main page's first paint, the program next to the bare
// program, in turn in every iteration.
void BM_ProgramStartToFirstPaint(benchmark::State& state) {
    double ours = 0, bare = 0;
    for (auto _ : state) {
        double took = 0;
        {
            gui::Desktop desktop;
            const double started = now_epoch_ms();
            desktop.start();
            json painted = desktop.await_in(desktop.main_page(), tarvo::bench::kFirstPaintPromise);
            if (!painted.contains("ok") || !painted["ok"].is_number()) {
                state.SkipWithError(("no first paint: " + painted.dump()).c_str());
                return;
            }
            took = painted["ok"].get<double>() - started;
        }
        BareProgram yardstick({"--paint"});
        bare += yardstick.answer("paint") - yardstick.started_ms();
        ours += took;
        state.SetIterationTime(took / 1000.0);
    }
    state.counters["bare_ms"] = bare / double(state.iterations());
    state.counters["vs_bare"] = bare > 0 ? ours / bare : 0;
}
BENCHMARK(BM_ProgramStartToFirstPaint)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A game in its first minutes, as the live server answers it.
json live_game() {
    json players = json::array();
    const char* champions[] = {"Ahri", "Garen",  "LeeSin", "Jinx",    "Nami",
                               "Zed",  "Darius", "Vi",     "Caitlyn", "Lulu"};
    const char* positions[] = {"MIDDLE", "TOP", "JUNGLE", "BOTTOM", "UTILITY"};
    for (int i = 0; i < 10; ++i) {
        const std::string name = i == 0 ? "Ana" : "P" + std::to_string(i);
        players.push_back({{"riotId", name + "#LAN"},
                           {"riotIdGameName", name},
                           {"team", i < 5 ? "ORDER" : "CHAOS"},
                           {"position", positions[i % 5]},
                           {"championName", champions[i]},
                           {"level", 3 + i % 4},
                           {"isDead", false},
                           {"respawnTimer", 0.0},
                           {"scores", {{"creepScore", 10 * i}, {"kills", i % 3}, {"deaths", 0}}},
                           {"items", json::array({{{"itemID", 1055}, {"count", 1}}})}});
    }
    return {{"activePlayer", {{"riotId", "Ana#LAN"}, {"level", 3}}},
            {"allPlayers", players},
            {"events",
             {{"Events", json::array({{{"EventName", "GameStart"}, {"EventTime", 0.0}},
                                      {{"EventName", "MinionsSpawning"}, {"EventTime", 65.0}}})}}},
            {"gameData", {{"gameMode", "CLASSIC"}, {"gameTime", 185.0}, {"mapNumber", 11}}}};
}

// The program in a game (the client in progress, the overlay over it and
// polling the live server) next to the bare program with both windows
// shown: memory of each alone, then the idle cost of both side by side.
void BM_ProgramInGame(benchmark::State& state) {
    const double idle_seconds = env_seconds("TARVO_BENCH_IDLE_SECONDS", 60);
    Memory ours, bare;
    double ours_percent = 0, bare_percent = 0;
    for (auto _ : state) {
        {
            BareProgram alone({"--show-overlay"});
            alone.answer("loaded");
            std::this_thread::sleep_for(5s);
            bare = memory_of(alone.pid());
        }
        tarvo::testing::FakeLeagueClient client;
        client.phase("InProgress");
        tarvo::testing::FakePanel panel;
        tarvo::testing::FakeLiveServer live;
        live.snapshot(live_game());
        tarvo::testing::LeagueClientProcess process(client.port(), client.token());
        gui::LaunchOptions options;
        options.env["TARVO_TEST_CA_FILE"] = tarvo::testing::TestCertificates::shared().ca_file;
        options.env["TARVO_TEST_PANEL_BASE"] = panel.base();
        gui::Program program(options);
        // Past the first-run steps, as a player's program is.
        program.main_page().execute(
            "localStorage.setItem('settings', arguments[0]); return true;",
            json::array({json({{"importMode", 2}, {"baseMode", 2}}).dump()}));
        program.main_page().navigate_refresh();
        program.overlay_page().navigate_refresh();
        const bool overlay = gui::wait_until(
            [&] {
                auto windows = gui::find_windows(program.display(), gui::kOverlayTitle);
                return !windows.empty() && windows.front().mapped;
            },
            60s);
        if (!overlay) {
            state.SkipWithError(("the overlay never showed:\n" + program.log()).c_str());
            return;
        }
        std::this_thread::sleep_for(10s);
        if (live.requests().empty()) {
            state.SkipWithError("the overlay does not poll the live server");
            return;
        }
        ours = memory_of(program.process().pid());

        BareProgram beside({"--show-overlay"});
        beside.answer("loaded");
        std::this_thread::sleep_for(5s);
        const auto ours_before = cpu_ticks(program.process().pid());
        const auto bare_before = cpu_ticks(beside.pid());
        const auto start = std::chrono::steady_clock::now();
        live.clear();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
        const auto ours_after = cpu_ticks(program.process().pid());
        const auto bare_after = cpu_ticks(beside.pid());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double per_second = double(sysconf(_SC_CLK_TCK));
        ours_percent = 100 * ticks_between(ours_before, ours_after) / per_second / seconds;
        bare_percent = 100 * ticks_between(bare_before, bare_after) / per_second / seconds;
        state.counters["live_polls"] = double(live.requests().size());
        state.SetIterationTime(seconds);
    }
    state.counters["pss_MiB"] = ours.pss_kib / 1024;
    state.counters["processes"] = ours.processes;
    state.counters["bare_pss_MiB"] = bare.pss_kib / 1024;
    state.counters["bare_processes"] = bare.processes;
    state.counters["pss_vs_bare"] = bare.pss_kib > 0 ? ours.pss_kib / bare.pss_kib : 0;
    state.counters["idle_cpu_pct"] = ours_percent;
    state.counters["bare_idle_cpu_pct"] = bare_percent;
    state.counters["idle_vs_bare"] = bare_percent > 0 ? ours_percent / bare_percent : 0;
}
BENCHMARK(BM_ProgramInGame)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// A page's host command with a reply, sequential calls then a burst of
// concurrent ones, timed inside the page; the sequential calls next to the
// same number of the engine's own script messages with a reply.
void BM_BridgeRoundTrip(benchmark::State& state) {
    const int calls = int(state.range(0));
    const bool concurrent = state.range(1) != 0;
    double ours = 0;
    {
        gui::Program program;
        gui::WebDriver& page = program.main_page();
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
            ours += ms["ok"].get<double>();
            state.SetIterationTime(ms["ok"].get<double>() / 1000.0);
        }
    }
    state.SetItemsProcessed(state.iterations() * calls);
    if (!concurrent) {
        BareProgram engine({"--round-trips", std::to_string(calls)});
        const double bare = engine.answer("round_trips");
        state.counters["bare_ms_per_call"] = bare / calls;
        state.counters["vs_engine_message"] =
            bare > 0 ? (ours / double(state.iterations())) / bare : 0;
    }
}
BENCHMARK(BM_BridgeRoundTrip)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A page's `lcu` call to the fake League client, sequential calls timed in
// the page, next to as many bare libcurl requests to the same fake from this
// process, in turn in every iteration.
void BM_PageLcuRoundTrip(benchmark::State& state) {
    const int calls = int(state.range(0));
    constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";
    tarvo::testing::FakeLeagueClient client;
    client.phase("Lobby");
    tarvo::testing::LeagueClientProcess process(client.port(), client.token());
    gui::LaunchOptions options;
    options.env["TARVO_TEST_CA_FILE"] = tarvo::testing::TestCertificates::shared().ca_file;
    gui::Program program(options);
    gui::WebDriver& page = program.main_page();
    const std::string call = std::string("__SHELL__.core.invoke('lcu', { method: 'GET', path: '") +
                             kPhase + "', body: null })";
    // The program finds the client on a tick of its own.
    const bool found = gui::wait_until([&] { return page.await(call).contains("ok"); }, 60s);
    if (!found) {
        state.SkipWithError(("the program never found the client:\n" + program.log()).c_str());
        return;
    }
    tarvo::bench::BareCurl bare("https://127.0.0.1:" + std::to_string(client.port()) + kPhase,
                                tarvo::testing::TestCertificates::shared().ca_pem, client.token());
    double ours = 0, yardstick = 0;
    for (auto _ : state) {
        json ms = page.await(
            "(async (n) => { const t = performance.now();"
            " for (let i = 0; i < n; i++) await " +
                call +
                ";"
                " return performance.now() - t; })(args[0])",
            json::array({calls}));
        if (!ms.contains("ok")) {
            state.SkipWithError(("lcu failed: " + ms.dump()).c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            if (const CURLcode code = bare.perform(); code != CURLE_OK) {
                state.SkipWithError(curl_easy_strerror(code));
                return;
            }
        }
        yardstick +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ours += ms["ok"].get<double>();
        state.SetIterationTime(ms["ok"].get<double>() / 1000.0);
        client.clear();
    }
    state.SetItemsProcessed(state.iterations() * calls);
    state.counters["bare_ms_per_call"] = yardstick / double(state.iterations() * calls);
    state.counters["vs_bare_curl"] = yardstick > 0 ? ours / yardstick : 0;
}
BENCHMARK(BM_PageLcuRoundTrip)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
