#include "app/plugins.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/lifecycle.hpp"
#include "overlay_commands/hotkeys.hpp"
#include "platform/autostart.hpp"
#include "platform/paths.hpp"
#include "shell/plugins/plugins.hpp"

namespace tarvo::app {
namespace {

Result<void> hand_over_single_instance(shell::App& app,
                                       const std::function<Result<void>()>& start) {
    auto* lifecycle = app.state<Lifecycle>();
    return lifecycle ? lifecycle->hand_over_instance(start) : start();
}

// Every press of a registered shortcut goes to every window as `hotkey`.
void on_shortcut(shell::App& app, const platform::Shortcut& shortcut,
                 platform::ShortcutState state) {
    auto* hotkeys = app.state<overlay_commands::Hotkeys>();
    if (!hotkeys) return;
    overlay_commands::on_global_shortcut(
        *hotkeys, shortcut, state,
        [&app](const std::string& action) { app.emit("hotkey", action); });
}

#ifdef TARVO_TEST_HOOKS
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Records what the opener would open, one URL a line.
shell::UrlOpener open_log(std::string path) {
    return [path](const std::string& url) -> Result<void> {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << url << '\n';
        out.flush();
        if (!out) return fail("cannot write " + path);
        return {};
    };
}
#endif

}  // namespace

void add_plugins(shell::Builder& builder, std::vector<std::string> args) {
    // The login entry starts the program with exactly one argument.
    builder.plugin(std::make_unique<shell::AutostartPlugin>(
        platform::Autostart(std::string(platform::app_identifier), "Tarvo", {"--minimized"})));

    shell::UpdaterOverrides overrides;
    shell::UrlOpener opener = &shell::open_with_default_handler;
#ifdef TARVO_TEST_HOOKS
    if (auto endpoint = env_text("TARVO_TEST_UPDATER_ENDPOINT")) {
        overrides.endpoint = endpoint;
        overrides.allow_loopback_http = true;
    }
    overrides.pubkey = env_text("TARVO_TEST_UPDATER_PUBKEY");
    if (auto log = env_text("TARVO_TEST_OPEN_LOG")) opener = open_log(*log);
#endif
    // The installer reports a failed install in the local data folder, beside
    // the restart mode; the updater keeps its own record there too.
    auto data = platform::local_data_dir();
    builder.plugin(std::make_unique<shell::UpdaterPlugin>(
        &hand_over_single_instance, overrides, data ? data.value().string() : std::string()));
    builder.plugin(
        std::make_unique<shell::ProcessPlugin>(std::move(args), &hand_over_single_instance));
    builder.plugin(std::make_unique<shell::OpenerPlugin>(std::move(opener)));

    auto shortcuts = std::make_shared<shell::GlobalShortcuts>();
    builder.manage(shortcuts);
    builder.plugin(std::make_unique<shell::GlobalShortcutPlugin>(shortcuts, &on_shortcut));
}

}  // namespace tarvo::app
