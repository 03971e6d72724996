/*
 * Connects the page bridge to host code. Builder::build moves the handler, hooks, states and
 * plugins into an App, creates the engine with callbacks that point back at it, then sets up the
 * plugins in order; App::run then creates windows and calls the setup hook inside the main loop. A
 * page message goes from on_page_message, which parses it and builds an Invocation whose Responder
 * posts the reply to the main loop, to dispatch. dispatch checks permissions first, then routes to
 * the app's handler, the core operations or the named plugin.
 */
#include "shell/shell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "net/runtime.hpp"
#include "shell/bridge_script.hpp"
#include "shell/core_ops.hpp"
#include "shell/serve.hpp"

namespace tarvo::shell {

using nlohmann::json;

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view detail) {
    return "command `" + std::string(command) + "`: invalid argument `" + std::string(key) +
           "`: " + std::string(detail);
}

std::string missing_state_text(std::string_view command, std::string_view argument) {
    return "command `" + std::string(command) + "`: the state `" + std::string(argument) +
           "` is not registered";
}

// ---- Responder ----

struct Responder::State {
    // Set by exchange, so when several threads answer at once exactly one of them sees false and
    // delivers.
    std::atomic<bool> answered{false};
    std::function<void(Outcome)> deliver;
    ~State() {
        // Dropped unanswered: release the page's promise.
        if (!answered.exchange(true) && deliver)
            deliver(Outcome(fail("the command ended without an answer")));
    }
};

// Copies of a Responder share this one State, so they share one answered flag, and the drop-time
// rejection runs only when the last copy goes.
Responder::Responder(std::function<void(Outcome)> deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
}

void Responder::answer(Outcome outcome) const {
    // A default-constructed responder has no state and ignores every answer.
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->deliver) state_->deliver(std::move(outcome));
}

// A default-constructed responder always reports false.
bool Responder::answered() const { return state_ && state_->answered.load(); }

namespace {

// Accepts "#RRGGBB" or "#RRGGBBAA". For example "#1020ff" gives {16, 32, 255, 255} and "#1020ff80"
// gives alpha 128. A length other than 9 leaves alpha at 255, and characters after the ones read
// are ignored.
std::optional<std::array<std::uint8_t, 4>> parse_color(const std::optional<std::string>& text) {
    if (!text || text->size() < 7 || (*text)[0] != '#') return std::nullopt;
    auto hex = [&](size_t i) -> int {
        try {
            // std::stoi throws on a pair with no hex digit; the catch turns that into -1, which
            // the caller treats as a refusal.
            return std::stoi(text->substr(i, 2), nullptr, 16);
        } catch (...) {
            return -1;
        }
    };
    // Alpha defaults to opaque, for the six-digit form.
    std::array<std::uint8_t, 4> c{0, 0, 0, 255};
    for (size_t i = 0; i < 3; ++i) {
        int v = hex(1 + 2 * i);
        if (v < 0) return std::nullopt;
        c[i] = std::uint8_t(v);
    }
    if (text->size() == 9) {
        int v = hex(7);
        if (v < 0) return std::nullopt;
        c[3] = std::uint8_t(v);
    }
    return c;
}

}  // namespace

platform::WindowSettings window_settings(const WindowConfig& c) {
    platform::WindowSettings s;
    s.label = c.label;
    s.title = c.title;
    s.url = c.page_url();
    // Assigns the whole WindowLayout part of the settings from the config in one step, so layout
    // fields need no copying one by one.
    static_cast<platform::WindowLayout&>(s) = c;
    s.zoom_hotkeys_enabled = c.zoom_hotkeys_enabled;
    s.javascript_disabled = c.javascript_disabled;
    // Throttling stays on unless the config says disabled explicitly; an absent value counts as
    // throttle.
    s.background_throttling = c.background_throttling.value_or(BackgroundThrottling::throttle) !=
                              BackgroundThrottling::disabled;
    // The browser arguments are the Windows web view's; their one intent
    // that matters here is sound without a user gesture.
    s.autoplay_without_gesture = c.autoplay_without_gesture();
    s.devtools = c.devtools.value_or(false);
    s.user_agent = c.user_agent;
    // An absent or malformed colour gives nullopt rather than an error.
    s.background_color = parse_color(c.background_color);
    // The page learns its own window label; the label is configuration, and
    // it is written as a JSON literal.
    s.init_script =
        "Object.defineProperty(window, '__SHELL_WINDOW__', {value: Object.freeze({label: " +
        json(c.label).dump() + "})});";
    return s;
}

// ---- App ----

struct App::Impl {
    AppContext context;
    std::unique_ptr<platform::WebEngine> engine;
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler handler;
    SetupHook setup;
    WindowEventListener listener;
    // Built from the permission catalogue in build; a failure there stops the build.
    CoreOperations core;
    // Last, so that the resources go before the plugins that made them.
    mutable ResourceTable resources;
};

App::App() : impl_(std::make_unique<Impl>()) {}
App::~App() {
    // The states go first, out of the table: a callback of a platform
    // object that fires while they go (a tray icon, a window, the instance)
    // finds no state rather than one half torn down.
    auto states = std::move(states_);
    // A moved-from map is valid but unspecified; clearing it guarantees that state<T>() finds
    // nothing while the moved states are destroyed.
    states_.clear();
    states.clear();
}

// The engine is null until build has created it, so lookups before then find no window.
Window* App::window(std::string_view label) const {
    return impl_->engine ? impl_->engine->window(std::string(label)) : nullptr;
}

std::vector<Window*> App::windows() const {
    return impl_->engine ? impl_->engine->windows() : std::vector<Window*>{};
}

platform::WebEngine& App::engine() const { return *impl_->engine; }
const AppContext& App::context() const { return impl_->context; }

// Serialised once on the calling thread, with invalid UTF-8 replaced rather than thrown. The
// posted task holds a raw App pointer, so the App must still exist when the main loop runs it. It
// reaches the windows that exist at that moment.
void App::emit(const std::string& event, const json& payload) const {
    std::string text = json{{"event", event}, {"payload", payload}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    const App* self = this;
    platform::post_to_main([self, text] {
        for (Window* w : self->windows()) w->deliver(text);
    });
}

void App::emit_to(const std::string& label, const std::string& event, const json& payload) const {
    std::string text = json{{"event", event}, {"payload", payload}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    const App* self = this;
    platform::post_to_main([self, label, text] {
        // The label is looked up when the task runs; a window closed by then simply gets nothing.
        if (Window* w = self->window(label)) w->deliver(text);
    });
}

void App::request_exit(int code) const { platform::request_exit(code); }

void App::spawn(std::function<void()> task) const {
    // The network layer's pool for long blocking work: a task may wait as
    // long as a download, and there it holds back neither the request
    // commands nor the League-client discovery. The host drains it before
    // the application goes.
    net::Runtime::shared().run_long_blocking(std::move(task));
}

void App::run_on_main(std::function<void()> task) const { platform::post_to_main(std::move(task)); }

ResourceTable& App::resources() const { return impl_->resources; }

// For example rid 7 is accepted, while "7", -1, 1.5 and 4294967296 are refused as not a resource
// id.
Result<ResourceId> resource_id_arg(const Invocation& call) {
    auto it = call.args.find("rid");
    if (it == call.args.end())
        return fail(invalid_argument_text(call.command, "rid", "missing required key"));
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return fail(invalid_argument_text(call.command, "rid", "expected a resource id"));
    return it->get<ResourceId>();
}

int App::run() {
    // Posted rather than run directly, so window creation and the setup hook run inside the loop
    // that run_main_loop starts.
    platform::post_to_main([this] {
        auto fail_setup = [](const std::string& text) {
            std::fprintf(stderr, "failed to set up the application: %s\n", text.c_str());
            std::fflush(stderr);
            // std::_Exit ends the process without running destructors or exit handlers.
            std::_Exit(101);
        };
        for (const WindowConfig& wc : impl_->context.config.windows) {
            if (!wc.create) continue;
            auto made = impl_->engine->create_window(window_settings(wc));
            if (!made) fail_setup(made.error());
        }
        if (impl_->setup) {
            // A placeholder; each path below overwrites it.
            Result<void> r = fail("");
            try {
                r = impl_->setup(*this);
            } catch (const std::exception& e) {
                r = fail(e.what());
            } catch (...) {
                r = fail("unknown error");
            }
            if (!r) fail_setup(r.error());
        }
    });
    return platform::run_main_loop();
}

void App::on_page_message(platform::PageMessage message) {
    // Main thread. The message is {"id": N, "cmd": KEY, "args": {...}}.
    json id = nullptr;
    // Shared so that the send closure, each responder copy and every posted reply task use one
    // reply callback.
    auto reply = std::make_shared<std::function<void(std::string)>>(std::move(message.reply));
    // The value moves into the message and the text into the task: an answer
    // is held once as a value and once as text, never copied.
    auto send = [reply](const json& id, Outcome outcome) {
        json m = {{"id", id}, {"ok", outcome.ok()}};
        if (outcome.ok())
            m["value"] = std::move(outcome).value();
        else
            m["error"] = outcome.error();
        std::string text = m.dump(-1, ' ', false, json::error_handler_t::replace);
        m = nullptr;
        // The reply is always posted, so it reaches the page on the main thread whatever thread
        // answered.
        platform::post_to_main(
            [reply, text = std::move(text)]() mutable { (*reply)(std::move(text)); });
    };
    // Parses without exceptions; bad JSON comes back as a discarded value.
    json body = json::parse(message.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("cmd") ||
        !body["cmd"].is_string()) {
        send(id, Outcome(fail("invalid bridge message")));
        return;
    }
    if (body.contains("id")) id = body["id"];
    Invocation call;
    call.command = body["cmd"].get<std::string>();
    // An absent or null "args" keeps the default empty object; any other non-object, such as [1],
    // is refused below.
    if (body.contains("args") && !body["args"].is_null()) call.args = body["args"];
    if (!call.args.is_object()) {
        send(id, Outcome(fail("command `" + call.command + "`: the arguments must be an object")));
        return;
    }
    call.window_label = message.window ? message.window->label() : "";
    call.app = this;
    // Every answer, including the rejection when a Responder is dropped, goes through send with
    // this call's id.
    call.responder = Responder([send, id](Outcome o) { send(id, std::move(o)); });
    call.origin = CallerOrigin{is_local_origin(message.page_uri), message.page_uri};
    // Local pages carry no URL, so checks can only tell them apart by the flag.
    if (call.origin.local) call.origin.url.clear();
    std::string key = call.command;
    // Kept as separate copies, so a body that changes call.command or call.origin does not change
    // the key used for the not-found text.
    CallerOrigin origin = call.origin;
    dispatch(call, key, origin);
}

void App::dispatch(Invocation& call, const std::string& key, const CallerOrigin& origin) {
    // The permission check runs before any routing; a refused call never reaches a handler or
    // plugin.
    auto admitted =
        impl_->context.permissions.resolve(call.window_label, call.window_label, origin, key);
    if (!admitted) {
        call.responder.reject(admitted.error());
        return;
    }
    CommandKey parsed = parse_command_key(key);
    bool taken = false;
    try {
        // A key with no plugin part goes to the app's handler; with no handler set the call counts
        // as not taken.
        if (!parsed.plugin) {
            taken = impl_->handler && impl_->handler(call);
        } else if (impl_->core.handle(*this, key, call)) {
            taken = true;
        } else {
            for (auto& p : impl_->plugins) {
                if (p->name() == parsed.group) {
                    // The span views the admitted vector, so it is valid only during this handle
                    // call.
                    std::span<const Grant* const> grants(admitted.value().data(),
                                                         admitted.value().size());
                    // Only the first plugin whose name matches is asked; the break keeps later
                    // plugins with the same name from ever seeing the call.
                    taken = p->handle(parsed.operation, call, grants);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // An exception becomes a rejection; if the body had already answered, this reject is
        // ignored.
        call.responder.reject(e.what());
        return;
    } catch (...) {
        call.responder.reject("unknown error");
        return;
    }
    // A body that returned true but never answers is rejected later, by the Responder's
    // destructor, when its last copy goes.
    if (!taken && !call.responder.answered()) call.responder.reject(not_found_text(key));
}

// ---- Builder ----

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventListener listener) {
    listener_ = std::move(listener);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
    // Uses new because App's constructor is private to its friend Builder.
    std::unique_ptr<App> app(new App());
    App* raw = app.get();
    auto& impl = *app->impl_;
    impl.context = std::move(context);
    impl.handler = std::move(handler_);
    impl.setup = std::move(setup_);
    impl.listener = std::move(listener_);
    auto core = CoreOperations::from_catalogue(impl.context.permissions.catalogue());
    if (!core) return fail(core.error());
    impl.core = std::move(core.value());
    app->states_ = std::move(states_);

    platform::EngineOptions options;
    options.scheme = std::string(kAppScheme);
    options.identifier = impl.context.config.identity.identifier;
    if (impl.context.global_scripts && impl.context.config.security.global_shell_object)
        for (std::string_view s : *impl.context.global_scripts)
            options.page_scripts.emplace_back(s);
    options.bridge_script = std::string(bridge_script());
    // The serve callback keeps a pointer into the Impl, so it depends on the App's context staying
    // where it is for the engine's lifetime.
    const AppContext* ctx = &impl.context;
    options.serve = [ctx](const std::string& path) { return serve_app_request(*ctx, path); };
    options.on_message = [raw](platform::PageMessage m) { raw->on_page_message(std::move(m)); };
    options.on_window_event = [raw](Window& w, WindowEvent& e) {
        if (raw->impl_->listener) raw->impl_->listener(*raw, w, e);
    };
    auto engine = platform::create_engine(std::move(options));
    if (!engine) return fail(engine.error());
    impl.engine = std::move(engine.value());
    if (impl.context.default_window_icon) {
        const RgbaImage& icon = *impl.context.default_window_icon;
        impl.engine->set_default_icon(platform::IconImage{icon.rgba, icon.width, icon.height});
    }
    // Runs after the engine exists and before any plugin's setup.
    impl.context.assets.on_setup();
    impl.plugins = std::move(plugins_);
    for (auto& p : impl.plugins) {
        // The first failing plugin stops the build with its name as prefix; the partly built App
        // is destroyed on return.
        if (auto ok = p->setup(*app); !ok) return fail(p->name() + ": " + ok.error());
    }
    return app;
}

}  // namespace tarvo::shell
