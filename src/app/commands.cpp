/*
 * Dispatches the host commands that pages call by name. invoke_handler matches the whole command
 * name and either runs the body at once on the calling thread or moves the call into a detached
 * task on the shared request runtime. Each body collects its arguments in a fixed order and
 * rejects with the shell's own text at the first one that is missing or of the wrong type, so
 * later arguments are never examined. Bridge-backed bodies hand the responder to the bridge as a
 * Reply callback; the others resolve directly. hosted_panel_redirect is the only state shared
 * between the main loop and the workers.
 */
#include "app/commands.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "app/lifecycle.hpp"
#include "app/states.hpp"
#include "bridge/allowlist.hpp"
#include "bridge/requests.hpp"
#include "net/runtime.hpp"
#include "overlay_commands/game_rect.hpp"
#include "overlay_commands/hotkeys.hpp"
#include "shell/plugins/plugins.hpp"

namespace tarvo::app {
namespace {

using nlohmann::json;
using shell::Invocation;

// Each collector answers the shell's own text on failure; the body then does
// not run.
template <class T>
using Arg = Result<T>;

// Presence is checked before type, so the two failures give different texts: {"path": 3} gives
// "expected a string", while an absent "path" gives "missing required key".
Arg<std::string> string_arg(const Invocation& call, const char* key) {
    auto it = call.args.find(key);
    if (it == call.args.end())
        return fail(shell::invalid_argument_text(call.command, key, "missing required key"));
    if (!it->is_string())
        return fail(shell::invalid_argument_text(call.command, key, "expected a string"));
    return it->get<std::string>();
}

// Any JSON value; an absent key is null (a request without a body).
json any_arg(const Invocation& call, const char* key) {
    auto it = call.args.find(key);
    return it == call.args.end() ? json(nullptr) : *it;
}

// The whole list is refused at the first bad element, so no partial list ever reaches set_hotkeys:
// [["Ctrl+A","x"],["Ctrl+B"]] fails on its second pair. An empty array is accepted and yields an
// empty list.
Arg<overlay_commands::HotkeyPairs> pairs_arg(const Invocation& call, const char* key) {
    auto it = call.args.find(key);
    if (it == call.args.end())
        return fail(shell::invalid_argument_text(call.command, key, "missing required key"));
    const char* shape = "expected an array of [accelerator, action] string pairs";
    if (!it->is_array()) return fail(shell::invalid_argument_text(call.command, key, shape));
    overlay_commands::HotkeyPairs out;
    for (const json& pair : *it) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return fail(shell::invalid_argument_text(call.command, key, shape));
        out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return out;
}

// A call without an app and an app without the registered state produce the same missing-state
// text, which names `name`.
template <class T>
Arg<T*> state_arg(const Invocation& call, const char* name) {
    T* s = call.app ? call.app->state<T>() : nullptr;
    if (!s) return fail(shell::missing_state_text(call.command, name));
    return s;
}

// The responder is copied into the callback, so the answer does not depend on the Invocation it
// came from staying alive.
Reply reply_to(const shell::Responder& responder) {
    return [responder](Outcome outcome) { responder.answer(std::move(outcome)); };
}

// Runs `body` as a detached task on the request runtime's workers with the
// whole call moved into it; the arguments are collected inside the task. The
// bodies never block, so no number of calls in flight, nor any blocking work
// of the shell, holds one back.
void spawn_task(Invocation& call, void (*body)(Invocation&)) {
    // The call is moved into shared ownership because the task runs after invoke_handler has
    // returned. From here on, the caller's Invocation is left moved-from.
    auto moved = std::make_shared<Invocation>(std::move(call));
    net::Runtime::shared().post([moved, body] {
        // An exception escaping a body still answers the page: a std::exception rejects with its
        // what() text, and anything else rejects with a text naming the command.
        try {
            body(*moved);
        } catch (const std::exception& e) {
            moved->responder.reject(e.what());
        } catch (...) {
            moved->responder.reject("unexpected failure in command `" + moved->command + "`");
        }
    });
}

// Checks run in order: the bridge state, then method, then path. The body is optional, so a
// request sent without one passes null.
void run_lcu(Invocation& call) {
    auto bridge = state_arg<bridge::Bridge>(call, "bridge");
    if (!bridge) return call.responder.reject(bridge.error());
    auto method = string_arg(call, "method");
    if (!method) return call.responder.reject(method.error());
    auto path = string_arg(call, "path");
    if (!path) return call.responder.reject(path.error());
    json body = any_arg(call, "body");
    bridge::lcu(*bridge.value(), std::move(method.value()), std::move(path.value()),
                std::move(body), reply_to(call.responder));
}

// Written once before the main loop starts, read by the worker tasks.
std::string hosted_panel_redirect;

void run_panel(Invocation& call) {
    auto bridge = state_arg<bridge::Bridge>(call, "bridge");
    if (!bridge) return call.responder.reject(bridge.error());
    auto base = string_arg(call, "base");
    if (!base) return call.responder.reject(base.error());
    auto path = string_arg(call, "path");
    if (!path) return call.responder.reject(path.error());
    // The base is swapped only when a redirect was set and the base equals the hosted panel URL
    // byte for byte. Every other base passes unchanged.
    if (!hosted_panel_redirect.empty() && base.value() == bridge::kHostedPanelUrl)
        base.value() = hosted_panel_redirect;
    bridge::panel(*bridge.value(), std::move(base.value()), std::move(path.value()),
                  reply_to(call.responder));
}

void run_live(Invocation& call) {
    auto bridge = state_arg<bridge::Bridge>(call, "bridge");
    if (!bridge) return call.responder.reject(bridge.error());
    bridge::live(*bridge.value(), reply_to(call.responder));
}

void run_game_rect(Invocation& call) {
    // Without an app, a GameWindows state or an opened locator, game_rect is given a null locator
    // instead of the call being rejected.
    GameWindows* windows = call.app ? call.app->state<GameWindows>() : nullptr;
    auto rect = overlay_commands::game_rect(windows ? windows->locator.get() : nullptr);
    // No rectangle resolves null rather than rejecting. Otherwise the four values are sent as a
    // JSON array in their stored order.
    if (!rect) return call.responder.resolve(nullptr);
    call.responder.resolve(json::array({(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]}));
}

void run_set_hotkeys(Invocation& call) {
    // The app is checked first, so a call without one names "app" rather than "hotkeys" in its
    // rejection.
    if (!call.app) return call.responder.reject(shell::missing_state_text(call.command, "app"));
    auto hotkeys = state_arg<overlay_commands::Hotkeys>(call, "hotkeys");
    if (!hotkeys) return call.responder.reject(hotkeys.error());
    auto list = pairs_arg(call, "list");
    if (!list) return call.responder.reject(list.error());
    auto shortcuts = state_arg<shell::GlobalShortcuts>(call, "global-shortcut");
    if (!shortcuts)
        return call.responder.reject(shell::missing_state_text(call.command, "global-shortcut"));
    // The reply is always an array of failure texts; an empty array means set_hotkeys reported no
    // failure.
    json failures = json::array();
    // Without a facility set_hotkeys is never called, the Hotkeys state stays untouched, and each
    // pair gets one "accelerator: reason" entry.
    if (!shortcuts.value()->facility) {
        // A session without X: no pair can be registered.
        for (const auto& pair : list.value())
            failures.push_back(pair.first + ": " + shortcuts.value()->unavailable);
        return call.responder.resolve(failures);
    }
    for (std::string& text : overlay_commands::set_hotkeys(*shortcuts.value()->facility,
                                                           *hotkeys.value(), list.value()))
        failures.push_back(std::move(text));
    call.responder.resolve(failures);
}

// The calling window's opacity as a whole, where the host draws it: a
// transparent window painted without compositing, whose page then draws its
// boxes opaque. Answers whether the host took it; elsewhere the page's own
// translucency holds.
void run_window_opacity(Invocation& call) {
    if (!call.app) return call.responder.reject(shell::missing_state_text(call.command, "app"));
    auto it = call.args.find("opacity");
    if (it == call.args.end())
        return call.responder.reject(
            shell::invalid_argument_text(call.command, "opacity", "missing required key"));
    // Only finite numbers pass, so NaN and infinities are refused here. No range is checked: a
    // value such as 1.5 is handed to set_opacity as it stands.
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        return call.responder.reject(
            shell::invalid_argument_text(call.command, "opacity", "expected a number"));
    // The window is found by the caller's label. An unknown label resolves false rather than
    // rejecting.
    platform::WebWindow* window = call.app->engine().window(call.window_label);
    call.responder.resolve(window != nullptr && window->set_opacity(it->get<double>()));
}

void run_mark_restart(Invocation& call) {
    if (!call.app) return call.responder.reject(shell::missing_state_text(call.command, "app"));
    auto mode = string_arg(call, "mode");
    if (!mode) return call.responder.reject(mode.error());
    // A failure from mark_restart_command becomes the rejection text, and success resolves null.
    auto ok = mark_restart_command(mode.value());
    if (!ok) return call.responder.reject(ok.error());
    call.responder.resolve(nullptr);
}

void run_started_hidden(Invocation& call) {
    if (!call.app) return call.responder.reject(shell::missing_state_text(call.command, "app"));
    call.responder.resolve(started_hidden_command(*call.app));
}

void run_desktop_state(Invocation& call) {
    if (!call.app) return call.responder.reject(shell::missing_state_text(call.command, "app"));
    call.responder.resolve(desktop_state(*call.app));
}

void run_quit_app(Invocation& call) {
    if (!call.app) return call.responder.reject(shell::missing_state_text(call.command, "app"));
    quit_app_command(*call.app);
    call.responder.resolve(nullptr);
}

}  // namespace

// The global is read by worker tasks without any locking, so this must run before the main loop
// starts any of them.
void redirect_hosted_panel(std::string base) { hosted_panel_redirect = std::move(base); }

// Only lcu, panel and live leave the calling thread. The comma expressions run a body, which
// answers the responder itself, and then report true. For an unknown name the call is neither
// moved nor answered.
bool invoke_handler(Invocation& call) {
    const std::string& name = call.command;
    // Whole names only, byte for byte.
    if (name == "lcu") return spawn_task(call, &run_lcu), true;
    if (name == "panel") return spawn_task(call, &run_panel), true;
    if (name == "live") return spawn_task(call, &run_live), true;
    if (name == "game_rect") return run_game_rect(call), true;
    if (name == "set_hotkeys") return run_set_hotkeys(call), true;
    if (name == "window_opacity") return run_window_opacity(call), true;
    if (name == "mark_restart") return run_mark_restart(call), true;
    if (name == "started_hidden") return run_started_hidden(call), true;
    if (name == "quit_app") return run_quit_app(call), true;
    if (name == "desktop_state") return run_desktop_state(call), true;
    return false;
}

}  // namespace tarvo::app
