#include "app/app.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/context/build_context.hpp"
#include "app/lifecycle.hpp"
#include "app/plugins.hpp"
#include "app/start_and_tray/restart.hpp"
#include "app/states.hpp"
#include "bridge/bridge.hpp"
#include "net/runtime.hpp"
#include "overlay_commands/hotkeys.hpp"
#include "shell/shell.hpp"

namespace tarvo::app {
namespace {

[[noreturn]] void die(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

// How long the tasks still running at exit may take to end. With the network
// stopped they end at once, but for a League-client discovery (bounded by
// its own budget) or a file an update is writing.
constexpr std::chrono::milliseconds kDrainLimit{3000};

struct ContextJob {
    const shell::AssetTable* assets = nullptr;
    std::optional<Result<shell::AppContext>> result;
    std::string failure;
};

void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result.emplace(build_context(*job->assets));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack, which the
// caller joins at once.
shell::AppContext build_context_on_thread() {
    ContextJob job;
    job.assets = &embedded_assets();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_setname_np(thread, "context");
    pthread_join(thread, nullptr);
    if (!job.failure.empty() || !job.result || !job.result->ok()) {
        std::string why = !job.failure.empty() ? job.failure
                          : job.result         ? job.result->error()
                                               : "no result";
        std::fprintf(stderr, "context thread failed: %s\n", why.c_str());
        die("failed to create the generated application context");
    }
    return std::move(*job.result).value();
}

}  // namespace

int app_main(int argc, char** argv, const HostOptions& options) {
    // Before the toolkit starts: GTK takes DESKTOP_STARTUP_ID out of the
    // environment during its initialisation.
    platform::LaunchInfo self = platform::LaunchInfo::current(argc, argv);
    std::vector<std::string> args = self.args;

    shell::Builder builder;
    // The first plugin: a later launch is handed over before anything else.
    register_single_instance(builder, std::move(self));
    // Then start at login, updater, relaunch, opener and global shortcuts;
    // a relaunch repeats the arguments after the program path.
    add_plugins(builder,
                std::vector<std::string>(args.empty() ? args.end() : args.begin() + 1, args.end()));
    builder.manage(std::make_shared<overlay_commands::Hotkeys>());

    auto bridge =
        options.lcu_ca_pem ? bridge::make_bridge(*options.lcu_ca_pem) : bridge::make_bridge();
    if (!bridge) die("cliente HTTP: " + bridge.error());
    builder.manage(std::shared_ptr<bridge::Bridge>(std::move(bridge.value())));

    if (options.hosted_panel_base) redirect_hosted_panel(*options.hosted_panel_base);
    builder.invoke_handler(&invoke_handler);
    builder.setup([args](shell::App& app) { return setup_app(app, args); });
    builder.on_window_event(&hide_main_on_close);

    shell::AppContext context = build_context_on_thread();

    if (auto ok = platform::init_toolkit(argc, argv); !ok)
        die("error al arrancar Tarvo: " + ok.error());
    // A logout's SIGTERM, or an interrupt, quits as quit_app does.
    platform::exit_on_termination_signals(exit_ok);
    GameWindows game;
    if (auto locator = platform::WindowLocator::open(); locator)
        game.locator = std::move(locator.value());
    builder.manage(std::move(game));

    auto app = builder.build(std::move(context));
    if (!app) die("error al arrancar Tarvo: " + app.error());
    const int code = app.value()->run();
    // The loop has ended, and no reply reaches a page any more. The tasks
    // still running hold the application and its states (Bridge among
    // them), so they end before those go: the network stops, which fails
    // every transfer in flight, and each task runs to its end. One that
    // does not end in time is left to the end of the process.
    if (!net::Runtime::shared().shut_down(kDrainLimit)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace tarvo::app
