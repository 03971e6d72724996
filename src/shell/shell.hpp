#pragma once
// The desktop web-view shell: an application builder (plugins, managed
// state, one command handler, one setup hook, one window-event listener),
// the application handle host code reaches windows, states, events and the
// exit request through, and the page bridge's dispatch with its permission
// check. Generic: it knows the application only through its AppContext.
//
// Thread affinity: the builder, the App and the windows are main-thread
// objects. Responder::answer, App::spawn, App::request_exit and the event
// emitters may be called from any thread.

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "platform/webview.hpp"
#include "shell/config/context.hpp"
#include "shell/resources.hpp"

namespace tarvo::shell {

using Window = platform::WebWindow;
using WindowEvent = platform::WindowEvent;
using WindowEventKind = platform::WindowEventKind;

// The shell's own texts for calls it cannot hand to a body.
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view detail);
std::string missing_state_text(std::string_view command, std::string_view argument);

// Answers one page call exactly once, from any thread; the answer travels to
// the page on the main loop. A responder dropped without an answer rejects
// the call, so no page promise is left hanging.
class Responder {
  public:
    Responder() = default;
    explicit Responder(std::function<void(Outcome)> deliver);

    void resolve(nlohmann::json value) const { answer(Outcome(std::move(value))); }
    void reject(std::string text) const { answer(Outcome(fail(std::move(text)))); }
    // The first answer wins; later ones are ignored.
    void answer(Outcome outcome) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

class App;

// One call of a host command.
struct Invocation {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    // The calling page: local (the app's own files) or remote with its URL;
    // scoped operations (the opener) check against it.
    CallerOrigin origin;
    App* app = nullptr;
    Responder responder;
};

// The call's `rid` argument: a resource id, or the shell's invalid-argument
// text.
Result<ResourceId> resource_id_arg(const Invocation& call);

// The command handler: takes the call (true) or leaves it unanswered (false),
// and the shell then rejects it with "Command NAME not found".
using CommandHandler = std::function<bool(Invocation&)>;
using SetupHook = std::function<Result<void>(App&)>;
using WindowEventListener = std::function<void(App&, Window&, WindowEvent&)>;

// A plugin: set up in registration order when the application is built; it
// serves the admitted "plugin:NAME|OP" calls of its group.
class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual Result<void> setup(App&) { return {}; }
    // False when the group has no operation of that name.
    virtual bool handle(std::string_view operation, Invocation& call,
                        std::span<const Grant* const> grants) {
        (void)operation;
        (void)call;
        (void)grants;
        return false;
    }
};

class Builder;

// The application handle.
class App {
  public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Main thread. Null when no such window exists (or it was destroyed).
    Window* window(std::string_view label) const;
    std::vector<Window*> windows() const;
    platform::WebEngine& engine() const;
    const AppContext& context() const;

    // Managed state by type; null when none is registered.
    template <class T>
    T* state() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second).get();
    }

    // Any thread. Payloads travel as JSON data.
    void emit(const std::string& event, const nlohmann::json& payload) const;
    void emit_to(const std::string& label, const std::string& event,
                 const nlohmann::json& payload) const;

    // Any thread: ends the main loop and the process with `code`.
    void request_exit(int code) const;

    // Any thread: runs `task`, which may block as long as a transfer, on the
    // network layer's pool for long blocking work.
    void spawn(std::function<void()> task) const;

    // Any thread: runs `task` on the main loop.
    void run_on_main(std::function<void()> task) const;

    // Any thread: what the pages hold by id; "plugin:resources|close" closes
    // one. The resources left open go with the application.
    ResourceTable& resources() const;

    // Main loop; returns the exit code. Creates the windows of the
    // configuration, then runs the setup hook; either failing writes the
    // shell's notice and ends the process with 101.
    int run();

  private:
    friend class Builder;
    struct Impl;
    App();
    void on_page_message(platform::PageMessage message);
    void dispatch(Invocation& call, const std::string& key, const CallerOrigin& origin);

    std::unique_ptr<Impl> impl_;
    std::map<std::type_index, std::any> states_;
};

class Builder {
  public:
    Builder();
    ~Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Refuses (false) a second state of one type.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return states_.emplace(std::type_index(typeid(T)), std::any(std::move(value))).second;
    }
    template <class T>
    bool manage(T value) {
        return manage(std::make_shared<T>(std::move(value)));
    }
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventListener listener);

    // Builds the application: toolkit, engine, plugins in order. Needs the
    // toolkit initialised (platform::init_toolkit).
    Result<std::unique_ptr<App>> build(AppContext context);

  private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::type_index, std::any> states_;
    CommandHandler handler_;
    SetupHook setup_;
    WindowEventListener listener_;
};

// The window settings of one configuration record (sizes logical).
platform::WindowSettings window_settings(const WindowConfig& config);

}  // namespace tarvo::shell
