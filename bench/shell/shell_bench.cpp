// The shell's costs: serving each embedded file through the app scheme, and
// the whole program next to two yardsticks in the same windows, each pair
// measured side by side in one run and printed as a ratio: a bare WebKitGTK
// program showing the same two pages and doing nothing more (bare_webkit.cpp,
// `*_vs_bare`), and the floor, the least program that does the program's own
// work with the program's engine settings (floor_webkit.cpp, `*_vs_floor`):
//   - start to the main page's first paint (`vs_bare`);
//   - a player's day (BM_PlayerDay/*): in the tray with the client in the
//     lobby and no game; in a game with the overlay over a game window of
//     1920x1080 (the main window hidden, then shown), of 2560x1440 and of
//     3440x1440, with the game clock paused, and while a "soon" chip pulses
//     before the first dragon. In each, over TARVO_BENCH_IDLE_SECONDS (default 20)
//     after all three settled, and over the same seconds for all: the CPU
//     of every process of each tree in percent of one core (`cpu_vs_bare`,
//     `cpu_vs_floor`), the frames drawn into their windows per second
//     (`fps`, `bare_fps`, `floor_fps`, counted through the X server's
//     DAMAGE extension) and the pixels they covered (`kpx_per_s`, thousands
//     a second), then the memory of each tree (PSS, web processes
//     included: `pss_vs_bare`, `pss_vs_floor`), and the load average when
//     the window began (`load1`);
//   - the CPU of one host call, from floors with more calls a second
//     (BM_FloorHostCommand);
//   - a page's `lcu` round trip against a bare libcurl request to the same
//     fake (`vs_bare_curl`), and a page's host command against the engine's
//     own script message with a reply (`vs_engine_message`).
// TARVO_BENCH_GL_RENDERER, when set, stands for the GL renderer's name in
// the program and the floors (e.g. a GPU's, to weigh the pages composited
// through the machine's GL against the program's choice).
// TARVO_BENCH_PROGRAM, when set, is the tarvo-test binary the player's day
// runs (another tree's, to weigh two trees against the same floor).
// The fake League client is found through the machine's process list and
// the live port is fixed: one such run at a time on a machine (or each in a
// pid and network namespace of its own).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "frame_counter.hpp"
#include "gui/desktop.hpp"
#include "gui/game_window.hpp"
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
    double root_pss_kib = 0;  // the program's own process, without its children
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
            if (sscanf(line.c_str(), "Pss: %lf", &kib) == 1) {
                m.pss_kib += kib;
                if (pid == root) m.root_pss_kib = kib;
            }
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

// Every display of the whole-program benchmarks: room for the largest game
// window.
constexpr gui::ScreenSize kScreen{3440, 1440};

// A yardstick program (the bare program or the floor) on a display of its
// own with fresh folders; its answer lines (see bare_webkit.cpp and
// floor_webkit.cpp) are read from its output.
class Yardstick {
  public:
    Yardstick(std::string name, const char* binary, std::vector<std::string> args = {})
        : name_(std::move(name)) {
        std::vector<std::string> argv{binary};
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
    const std::string& display() const { return display_.name(); }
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
                            throw std::runtime_error(name_ + ": " + line);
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
        if (!value) throw std::runtime_error("the " + name_ + " did not answer " + label);
        return *value;
    }

  private:
    std::string name_;
    gui::Display display_{false, false, kScreen};
    gui::TempDir home_{"tarvo-bench"};
    double started_ms_ = 0;
    std::unique_ptr<gui::Child> child_;
};

// The bare program: the same two pages in the same windows, polling and
// drawing nothing once loaded.
struct BareProgram : Yardstick {
    explicit BareProgram(std::vector<std::string> args = {})
        : Yardstick("bare program", TARVO_BARE_WEBKIT, std::move(args)) {}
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

// ---- A player's day, next to the bare program with the same windows ----

// Where the program stands: in the tray with the client in the lobby and no
// game, or in a game with the overlay over a game window of the given size,
// the main window shown or not, the game clock running, paused, or running
// through the half minute before the first dragon (a "soon" chip pulsing).
struct Situation {
    const char* name;
    bool game;
    bool main_shown;
    int width, height;
    enum Clock { running, paused, soon } clock;
};

constexpr Situation kSituations[] = {
    {"Tray", false, false, 1920, 1080, Situation::paused},
    {"Game1080", true, false, 1920, 1080, Situation::running},
    {"Game1080MainShown", true, true, 1920, 1080, Situation::running},
    {"Game1440", true, false, 2560, 1440, Situation::running},
    {"Game3440", true, false, 3440, 1440, Situation::running},
    {"GamePaused1080", true, false, 1920, 1080, Situation::paused},
    {"GameSoon1080", true, false, 1920, 1080, Situation::soon},
};

double load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

std::vector<unsigned long> window_ids(const std::string& display) {
    std::vector<unsigned long> ids;
    for (const char* title : {gui::kMainTitle, gui::kOverlayTitle})
        for (const auto& w : gui::find_windows(display, title)) ids.push_back(w.id);
    return ids;
}

bool overlay_is(const std::string& display, bool mapped, int width, int height) {
    auto windows = gui::find_windows(display, gui::kOverlayTitle);
    if (windows.empty()) return !mapped;
    const auto& w = windows.front();
    return w.mapped == mapped && (!mapped || (w.width == width && w.height == height));
}

// The program with its fake peers, started once in the tray (the client in
// the lobby, past the first-run steps) and moved from situation to
// situation as a player's day moves it.
class PlayerDay {
  public:
    PlayerDay() {
        client_.phase("Lobby");
        live_.live({{"preset", "early"}});
        live_.refuse();
        gui::LaunchOptions options;
        options.screen = kScreen;
        options.args = {"--minimized"};
        options.env["TARVO_TEST_CA_FILE"] = tarvo::testing::TestCertificates::shared().ca_file;
        options.env["TARVO_TEST_PANEL_BASE"] = panel_.base();
        // Both choices of the engine on one machine: a GPU's renderer name
        // makes the pages composite through whatever GL there is, which the
        // program chooses only under a compositing manager.
        if (const char* renderer = std::getenv("TARVO_BENCH_GL_RENDERER")) {
            options.env["TARVO_TEST_GL_RENDERER"] = renderer;
            options.compositor = true;
        }
        if (const char* binary = std::getenv("TARVO_BENCH_PROGRAM")) options.binary = binary;
        program_ = std::make_unique<gui::Program>(options);
        program_->main_page().execute(
            "localStorage.setItem('settings', arguments[0]); return true;",
            json::array({json({{"importMode", 2}, {"baseMode", 2}, {"onboarded", true}}).dump()}));
        program_->main_page().navigate_refresh();
        program_->overlay_page().navigate_refresh();
        game_ = std::make_unique<gui::GameWindow>(program_->display(), 0, 0, 1920, 1080);
        game_->unmap();
    }

    gui::Program& program() { return *program_; }

    // Brings the program to `s`; an error text when it did not get there.
    std::string enter(const Situation& s) {
        if (s.game) {
            game_->map();
            game_->resize(s.width, s.height);
            live_.serve();
            live_.play_from(185);
            client_.phase("InProgress");
        } else {
            client_.phase("Lobby");
            live_.refuse();
            game_->unmap();
        }
        const std::string main = s.main_shown ? "show" : "hide";
        program_->main_page().await(
            "__SHELL__.webviewWindow.WebviewWindow.getByLabel('main').then((w) => w." + main +
            "())");
        const bool there = gui::wait_until(
            [&] { return overlay_is(program_->display(), s.game, s.width, s.height); }, 60s);
        if (!there)
            return std::string("the overlay did not reach ") + s.name + ":\n" + program_->log();
        return {};
    }

    // The game clock as the situation has it, from a few seconds before the
    // measured window of `seconds`: at 3:05 (nothing due for over a minute),
    // paused there, or running inside the half minute before the first
    // dragon at 5:00 until the window ends.
    void start_clock(const Situation& s, double seconds) {
        if (!s.game) return;
        live_.play_from(s.clock == Situation::soon ? std::max(270.5, 298 - seconds - 2) : 185);
        if (s.clock == Situation::paused) live_.live({{"clock", {{"paused", true}}}});
        std::this_thread::sleep_for(2s);
        live_.clear();
    }
    // The live server's requests since the clock started: the program's,
    // or the floors' (which name themselves).
    size_t live_polls(bool floors = false) {
        size_t n = 0;
        for (const auto& r : live_.requests()) n += (r.header("user-agent") == "floor") == floors;
        return n;
    }
    std::string live_url() const { return live_.url(); }

  private:
    tarvo::testing::FakeLeagueClient client_;
    tarvo::testing::FakePanel panel_;
    tarvo::testing::FakeLiveServer live_;
    tarvo::testing::LeagueClientProcess process_{client_.port(), client_.token()};
    std::unique_ptr<gui::Program> program_;
    std::unique_ptr<gui::GameWindow> game_;
};

PlayerDay& player_day() {
    static PlayerDay day;
    return day;
}

// The floor: the least program that does the program's own work with its
// engine settings (floor_webkit.cpp), its snapshot from the day's fake live
// server, in the same windows as the program's.
struct FloorProgram : Yardstick {
    FloorProgram(const PlayerDay& day, std::vector<std::string> args, long extra_calls = 0)
        : Yardstick("floor", TARVO_FLOOR_WEBKIT, with_peers(day, std::move(args), extra_calls)) {}

  private:
    static std::vector<std::string> with_peers(const PlayerDay& day, std::vector<std::string> args,
                                               long extra_calls) {
        args.insert(args.end(), {"--live", day.live_url(), "--ca",
                                 tarvo::testing::TestCertificates::shared().ca_file});
        if (const char* renderer = std::getenv("TARVO_BENCH_GL_RENDERER"))
            args.insert(args.end(), {"--renderer", renderer});
        if (extra_calls > 0)
            args.insert(args.end(), {"--extra-calls", std::to_string(extra_calls)});
        return args;
    }
};

// A yardstick's windows as the situation has them.
std::vector<std::string> window_args(const Situation& s) {
    std::vector<std::string> args;
    if (s.game) args = {"--overlay", std::to_string(s.width) + "x" + std::to_string(s.height)};
    if (!s.main_shown) args.push_back("--hide-main");
    return args;
}

// What one program's tree took: CPU (percent of one core) and frames over
// the window of time, the memory once it closed.
struct Reading {
    double cpu_pct = 0;
    double fps = 0;
    double kpx_per_s = 0;
    Memory memory;
};

struct Measured {
    std::string display;
    pid_t pid;
};

// Every program over the same window of time, so that the machine's load
// weighs on all alike; the seconds it lasted go to `seconds`.
std::vector<Reading> side_by_side(const std::vector<Measured>& programs, double seconds_wanted,
                                  double& seconds) {
    std::vector<std::unique_ptr<tarvo::bench::FrameCounter>> frames;
    for (const Measured& p : programs)
        frames.push_back(
            std::make_unique<tarvo::bench::FrameCounter>(p.display, window_ids(p.display)));
    std::vector<std::map<pid_t, long long>> before;
    for (const Measured& p : programs) before.push_back(cpu_ticks(p.pid));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_wanted));
    std::vector<std::map<pid_t, long long>> after;
    for (const Measured& p : programs) after.push_back(cpu_ticks(p.pid));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double per_second = double(sysconf(_SC_CLK_TCK));
    std::vector<Reading> readings;
    for (size_t i = 0; i < programs.size(); ++i) {
        Reading r;
        r.cpu_pct = 100 * ticks_between(before[i], after[i]) / per_second / seconds;
        r.fps = double(frames[i]->frames()) / seconds;
        r.kpx_per_s = frames[i]->pixels() / 1000 / seconds;
        r.memory = memory_of(programs[i].pid);
        readings.push_back(r);
    }
    return readings;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

// One situation of the day: the program brought there, the bare program
// and the floor started beside it with the same windows; after all three
// settled, CPU and frames of each over the same window of time, then the
// memory of each.
void BM_PlayerDay(benchmark::State& state, Situation s) {
    const double seconds_wanted = env_seconds("TARVO_BENCH_IDLE_SECONDS", 20);
    PlayerDay& day = player_day();
    for (auto _ : state) {
        if (std::string error = day.enter(s); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        BareProgram bare(window_args(s));
        FloorProgram floor(day, window_args(s));
        bare.answer("loaded");
        floor.answer("loaded");
        std::this_thread::sleep_for(5s);
        day.start_clock(s, seconds_wanted);
        const double load = load_average();
        double seconds = 0;
        const auto readings =
            side_by_side({{day.program().display(), day.program().process().pid()},
                          {bare.display(), bare.pid()},
                          {floor.display(), floor.pid()}},
                         seconds_wanted, seconds);
        const Reading& ours = readings[0];
        const Reading& yardstick = readings[1];
        const Reading& least = readings[2];
        if (s.game && day.live_polls() == 0) {
            state.SkipWithError(
                ("the overlay stopped polling the live game:\n" + day.program().log()).c_str());
            return;
        }
        if (s.game && day.live_polls(true) == 0) {
            state.SkipWithError("the floor did not poll the live game");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = ours.cpu_pct;
        state.counters["bare_cpu_pct"] = yardstick.cpu_pct;
        state.counters["floor_cpu_pct"] = least.cpu_pct;
        state.counters["cpu_vs_bare"] = ratio(ours.cpu_pct, yardstick.cpu_pct);
        state.counters["cpu_vs_floor"] = ratio(ours.cpu_pct, least.cpu_pct);
        state.counters["pss_MiB"] = ours.memory.pss_kib / 1024;
        state.counters["bare_pss_MiB"] = yardstick.memory.pss_kib / 1024;
        state.counters["floor_pss_MiB"] = least.memory.pss_kib / 1024;
        state.counters["pss_vs_bare"] = ratio(ours.memory.pss_kib, yardstick.memory.pss_kib);
        state.counters["pss_vs_floor"] = ratio(ours.memory.pss_kib, least.memory.pss_kib);
        state.counters["host_pss_MiB"] = ours.memory.root_pss_kib / 1024;
        state.counters["bare_host_pss_MiB"] = yardstick.memory.root_pss_kib / 1024;
        state.counters["floor_host_pss_MiB"] = least.memory.root_pss_kib / 1024;
        state.counters["processes"] = ours.memory.processes;
        state.counters["bare_processes"] = yardstick.memory.processes;
        state.counters["floor_processes"] = least.memory.processes;
        state.counters["fps"] = ours.fps;
        state.counters["bare_fps"] = yardstick.fps;
        state.counters["floor_fps"] = least.fps;
        state.counters["kpx_per_s"] = ours.kpx_per_s;
        state.counters["bare_kpx_per_s"] = yardstick.kpx_per_s;
        state.counters["floor_kpx_per_s"] = least.kpx_per_s;
        state.counters["live_polls"] = double(day.live_polls());
        state.counters["load1"] = load;
    }
}

int register_day = [] {
    for (const Situation& s : kSituations)
        benchmark::RegisterBenchmark((std::string("BM_PlayerDay/") + s.name).c_str(), BM_PlayerDay,
                                     s)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    return 0;
}();

// What one host call costs over every process of a program: three floors
// in a game at 1920x1080 side by side, one as it is and two with one and
// ten more calls a second from the overlay's page (answered at once), over
// TARVO_BENCH_COMMAND_SECONDS (default 60). A call's CPU in milliseconds is
// the CPU above the plain floor's over the calls added: one percent of a
// core is 10 ms a second.
void BM_FloorHostCommand(benchmark::State& state) {
    const double seconds_wanted = env_seconds("TARVO_BENCH_COMMAND_SECONDS", 60);
    constexpr Situation kGame = kSituations[1];
    PlayerDay& day = player_day();
    for (auto _ : state) {
        if (std::string error = day.enter(kGame); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        FloorProgram plain(day, window_args(kGame));
        FloorProgram one(day, window_args(kGame), 1);
        FloorProgram ten(day, window_args(kGame), 10);
        for (FloorProgram* floor : {&plain, &one, &ten}) floor->answer("loaded");
        std::this_thread::sleep_for(5s);
        const double load = load_average();
        double seconds = 0;
        const auto readings = side_by_side({{plain.display(), plain.pid()},
                                            {one.display(), one.pid()},
                                            {ten.display(), ten.pid()}},
                                           seconds_wanted, seconds);
        state.SetIterationTime(seconds);
        state.counters["floor_cpu_pct"] = readings[0].cpu_pct;
        state.counters["plus1_cpu_pct"] = readings[1].cpu_pct;
        state.counters["plus10_cpu_pct"] = readings[2].cpu_pct;
        state.counters["ms_per_call_at_1"] = (readings[1].cpu_pct - readings[0].cpu_pct) * 10 / 1;
        state.counters["ms_per_call_at_10"] = (readings[2].cpu_pct - readings[0].cpu_pct) * 10 / 10;
        state.counters["load1"] = load;
    }
}
BENCHMARK(BM_FloorHostCommand)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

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
