#include "app/lifecycle.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/start_and_tray/restart.hpp"
#include "app/start_and_tray/tray_actions.hpp"
#include "overlay_commands/game_rect.hpp"
#include "platform/webview.hpp"
#include "shell/plugins/plugins.hpp"

namespace tarvo::app {
namespace {

class SingleInstancePlugin final : public shell::Plugin {
  public:
    explicit SingleInstancePlugin(platform::LaunchInfo self) : self_(std::move(self)) {}

    std::string name() const override { return "single-instance"; }

    Result<void> setup(shell::App& app) override {
        Lifecycle* state = app.state<Lifecycle>();
        if (!state) return fail("sin estado del ciclo de vida");
        shell::App* owner = &app;
        // The handler runs from the main loop; the App outlives its plugins.
        // The second launch's arguments and folder do not matter: it always
        // means "show me the program", --minimized or not.
        auto acquired =
            platform::SingleInstance::acquire(self_, [owner](const platform::LaunchInfo& launch) {
                show_main_window(*owner, launch.startup_id);
            });
        if (!acquired) return fail(acquired.error());
        if (acquired.value().role() == platform::SingleInstance::Role::forwarded) {
            // The running instance took this launch over. End here, before
            // any later plugin, the windows or the setup step can act.
            std::fflush(nullptr);
            std::_Exit(exit_ok);
        }
        state->instance.emplace(std::move(acquired.value()));
        return {};
    }

  private:
    platform::LaunchInfo self_;
};

TrayHost tray_host(shell::App& app) {
    shell::App* owner = &app;
    TrayHost host;
    host.show_main_window = [owner] { show_main_window(*owner); };
    host.emit = [owner](const std::string& payload) {
        owner->emit(std::string(tray_event), payload);
    };
    // Runs on the delayed-exit thread, which may outlive the App: the exit
    // request of the main loop is safe from any thread at any time.
    host.request_exit = [] { platform::request_exit(exit_ok); };
    host.hand_off = &restart_hand_off();
    return host;
}

}  // namespace

void register_single_instance(shell::Builder& builder, platform::LaunchInfo self) {
    builder.manage(std::make_shared<Lifecycle>());
    builder.plugin(std::make_unique<SingleInstancePlugin>(std::move(self)));
}

// Where no tray host shows the icon, nothing could bring a hidden main
// window back: it is minimised instead, and the task bar or the task
// switcher reaches it.
void hide_main_on_close(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::cut_away_changed && window.label() == "overlay") {
        app.emit(desktop_event, desktop_state(app));
        return;
    }
    if (event.kind != shell::WindowEventKind::close_requested) return;
    if (window.label() != "main") return;
    // Always keep main, even if the hide below does nothing.
    if (event.prevent_close) *event.prevent_close = true;
    const Lifecycle* state = app.state<Lifecycle>();
    if (state && state->tray_shown == true)
        window.hide();
    else
        window.minimize();
}

nlohmann::json desktop_state(const shell::App& app) {
    const Lifecycle* state = app.state<Lifecycle>();
    const auto* shortcuts = app.state<shell::GlobalShortcuts>();
    nlohmann::json tray = nullptr;
    if (state && state->tray_shown) tray = *state->tray_shown;
    // Without X11, the page says whether the user's GDK_BACKEND chose that.
    const std::string& backend = platform::chosen_backend();
    const shell::Window* overlay = app.window("overlay");
    return {{"x11", platform::x11_display()},
            {"hotkeys", shortcuts && shortcuts->facility != nullptr},
            {"tray", tray},
            {"backend", backend.empty() ? nlohmann::json(nullptr) : nlohmann::json(backend)},
            {"overlayCutAway", overlay && overlay->is_cut_away()}};
}

void show_main_window(shell::App& app, const std::string& startup_id) {
    shell::Window* main = app.window("main");
    if (!main) return;
    main->show();
    main->unminimize();
    main->focus(startup_id);
}

Result<void> build_tray(shell::App& app) {
    Lifecycle* state = app.state<Lifecycle>();
    if (!state) return fail("sin estado del ciclo de vida");
    const auto& icon = app.context().default_window_icon;
    if (!icon) return fail("La aplicación no tiene icono de ventana");

    platform::TraySpec item;
    item.id = std::string(tray_id);
    item.title = app.context().package.name;
    item.tooltip = std::string(tray_tooltip);
    item.icon = platform::TrayImage{static_cast<int>(icon->width), static_cast<int>(icon->height),
                                    icon->rgba};
    for (const TrayEntry& entry : tray_entries()) item.menu.push_back({entry.id, entry.label});
    TrayHost host = tray_host(app);
    item.on_activate = [host] { on_tray_activate(host); };
    item.on_menu = [host](const std::string& id) { on_tray_menu(host, id); };
    shell::App* owner = &app;
    item.on_shown = [owner](bool shown) {
        Lifecycle* state = owner->state<Lifecycle>();
        if (!state) return;
        state->tray_shown = shown;
        owner->emit(desktop_event, desktop_state(*owner));
    };

    auto tray = platform::Tray::create(std::move(item));
    if (!tray) return fail(tray.error());
    state->tray.emplace(std::move(tray.value()));
    return {};
}

Result<void> setup_app(shell::App& app, const std::vector<std::string>& args) {
    if (shell::Window* overlay = app.window("overlay")) {
        if (platform::x11_display()) {
            // Window managers stack a keep-above window under a focused
            // full-screen game (KWin, openbox) or hold it below their top
            // bar (GNOME); out of their hands the overlay stays over the
            // game, exactly where it puts itself.
            overlay->set_unmanaged(true);
            // No manager withdraws it on another workspace either: it keeps
            // to the game's, as a window of the game's workspace would.
            overlay->follow_workspace_of(overlay_commands::kGameWindowTitle);
        } else {
            // Without X11 it could neither place itself over the game nor
            // stay above it: a window over the whole monitor is all it would
            // show. It goes for the run; the main page says why.
            overlay->close();
        }
    }
    shell::App* owner = &app;
    SetupHost host;
    host.args = args;
    host.request_exit = [owner](int code) { owner->request_exit(code); };
    host.build_tray = [owner] { return build_tray(*owner); };
    host.show_main_window = [owner] { show_main_window(*owner); };
    return app::setup_app(host);
}

Result<void> mark_restart_command(const std::string& mode) { return restart_hand_off().mark(mode); }

bool started_hidden_command(shell::App& app) {
    shell::Window* main = app.window("main");
    // GTK keeps a minimised window "visible", which is the answer wanted.
    return started_hidden(main ? std::optional<bool>(main->is_visible()) : std::nullopt);
}

void quit_app_command(shell::App& app) { app.request_exit(exit_ok); }

}  // namespace tarvo::app
