#include "shell/plugins/plugins.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace tarvo::shell {
namespace {

using nlohmann::json;

void answer_void(const Responder& responder, const Result<void>& done) {
    if (done)
        responder.resolve(nullptr);
    else
        responder.reject(done.error());
}

// An operation whose body may throw answers the text instead; nothing
// crosses into the shell's dispatch or a worker thread.
template <class Body>
void guarded(const Responder& responder, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        responder.reject(e.what());
    } catch (...) {
        responder.reject("unexpected failure");
    }
}

std::string unknown_update_text(std::uint32_t rid) {
    return "no update with resource id " + std::to_string(rid);
}

// The running program's own file. After an update replaced it on disk the
// kernel marks the old inode " (deleted)"; the path then names the new one.
Result<std::string> own_program() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return fail("cannot find the running program: " + error.message());
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

}  // namespace

// ---- start at login ----

bool AutostartPlugin::handle(std::string_view operation, Invocation& call,
                             std::span<const Grant* const>) {
    if (operation == "is_enabled") {
        auto enabled = autostart_.is_enabled();
        if (enabled)
            call.responder.resolve(enabled.value());
        else
            call.responder.reject(enabled.error());
        return true;
    }
    if (operation == "enable") return answer_void(call.responder, autostart_.enable()), true;
    if (operation == "disable") return answer_void(call.responder, autostart_.disable()), true;
    return false;
}

// ---- updater ----

struct UpdaterState {
    App* app = nullptr;
    std::string current_version;
    std::unique_ptr<updater::Updater> updater;
};

namespace {

// One offered update, held by the page under its resource id, with the
// verified installer that its download keeps. Closing it (or the end of the
// application) frees that installer once no task works on it any more.
struct UpdateResource final : Resource {
    UpdateResource(std::shared_ptr<UpdaterState> state, updater::Update update)
        : state(std::move(state)), update(std::move(update)) {}
    ~UpdateResource() override {
        if (download) state->updater->discard(*download);
    }

    // Keeps `id` as this update's download; a second download of one update
    // replaces the first.
    void keep(updater::ResourceId id) {
        std::optional<updater::ResourceId> replaced;
        {
            std::lock_guard lock(mutex);
            replaced = std::exchange(download, id);
        }
        if (replaced && *replaced != id) state->updater->discard(*replaced);
    }
    std::optional<updater::ResourceId> current_download() {
        std::lock_guard lock(mutex);
        return download;
    }

    const std::shared_ptr<UpdaterState> state;
    const updater::Update update;

  private:
    std::mutex mutex;  // guards `download` only; never held across a call out
    std::optional<updater::ResourceId> download;
};

// The quiet install of what `offered` downloaded: the installer, written
// and verified at download, is taken out of the table on a worker, then
// started on the main loop, which owns the single-instance lock. A failed
// install keeps the verified download for another try; the tasks hold
// `offered`, so a page that closes it meanwhile frees the download only once
// they are done. Worker thread.
void stage_and_launch(const std::shared_ptr<UpdateResource>& offered, updater::ResourceId id,
                      const Responder& responder) {
    auto& updater = *offered->state->updater;
    auto staged = updater.stage(id);
    if (!staged) return responder.reject(staged.error());
    auto ready = std::make_shared<updater::StagedInstall>(std::move(staged).value());
    offered->state->app->run_on_main([offered, responder, ready, id] {
        guarded(responder, [&] {
            auto launched = offered->state->updater->launch(std::move(*ready));
            // A download that replaced this one meanwhile is the one kept.
            if (!launched && offered->current_download() != id)
                offered->state->updater->discard(id);
            answer_void(responder, launched);
        });
    });
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(HandOverInstance hand_over, UpdaterOverrides overrides,
                             std::string record_folder)
    : hand_over_(std::move(hand_over)),
      overrides_(std::move(overrides)),
      record_folder_(std::move(record_folder)),
      state_(std::make_shared<UpdaterState>()) {}

Result<void> UpdaterPlugin::setup(App& app) {
    const UpdaterConfig& configured = app.context().config.updater;
    updater::UpdaterConfig config;
    if (overrides_.endpoint)
        config.endpoint = *overrides_.endpoint;
    else if (!configured.endpoints.empty())
        config.endpoint = configured.endpoints.front();
    config.pubkey = overrides_.pubkey ? *overrides_.pubkey : configured.pubkey;
    config.allow_loopback_http = overrides_.allow_loopback_http;
    // Where the installer starts the program again when it fails, and which
    // copy this is: one under a system prefix leaves updates to its package
    // manager.
    if (auto program = own_program()) config.program = program.value();
    config.version = app.context().package.version.to_string();
    config.record_folder = record_folder_;

    updater::InstallSteps steps;
    App* raw = &app;
    HandOverInstance hand_over = hand_over_;
    steps.hand_over_instance = [raw, hand_over](const updater::StartProgram& start) {
        return hand_over ? hand_over(*raw, start) : start();
    };
    steps.exit_program = [raw](int code) { raw->request_exit(code); };
    state_->app = &app;
    state_->current_version = app.context().package.version.to_string();
    state_->updater = std::make_unique<updater::Updater>(std::move(config), std::move(steps));
    return {};
}

bool UpdaterPlugin::handle(std::string_view operation, Invocation& call,
                           std::span<const Grant* const>) {
    if (operation == "check") return check(call), true;
    if (operation == "download") return download(call, false), true;
    if (operation == "download_and_install") return download(call, true), true;
    if (operation == "install") return install(call), true;
    return false;
}

void UpdaterPlugin::check(Invocation& call) {
    std::shared_ptr<UpdaterState> state = state_;
    Responder responder = call.responder;
    call.app->spawn([state, responder] {
        guarded(responder, [&] {
            auto found = state->updater->check(state->current_version);
            if (!found) return responder.reject(found.error());
            if (!found.value()) return responder.resolve(nullptr);
            const updater::Update& update = *found.value();
            json metadata = {
                {"currentVersion", update.current_version},
                {"version", update.version},
                {"date", update.date.empty() ? json(nullptr) : json(update.date)},
                {"body", update.body},
                {"held", update.held},
                {"failedReason",
                 update.failed_reason.empty() ? json(nullptr) : json(update.failed_reason)},
                {"systemInstall", update.system_copy}};
            metadata["rid"] = state->app->resources().add(
                std::make_shared<UpdateResource>(state, std::move(*found.value())));
            responder.resolve(std::move(metadata));
        });
    });
}

void UpdaterPlugin::download(Invocation& call, bool then_install) {
    auto rid = resource_id_arg(call);
    if (!rid) return call.responder.reject(rid.error());
    auto offered = call.app->resources().get<UpdateResource>(rid.value());
    if (!offered) return call.responder.reject(unknown_update_text(rid.value()));
    Responder responder = call.responder;
    std::shared_ptr<UpdaterState> state = state_;
    // A download of the version already in flight (another check of the
    // page, or of the page before a reload) is joined, not started again.
    offered->state->updater->download(
        offered->update,
        [offered, responder, then_install,
         id = rid.value()](Result<updater::ResourceId> downloaded) {
            guarded(responder, [&] {
                if (!downloaded) return responder.reject(downloaded.error());
                offered->keep(downloaded.value());
                // Closed while it downloaded: the download goes with `offered`.
                if (offered->state->app->resources().get<UpdateResource>(id) != offered)
                    return responder.reject(unknown_update_text(id));
                if (!then_install) return responder.resolve(nullptr);
                stage_and_launch(offered, downloaded.value(), responder);
            });
        },
        // The job holds the updater's state until it is done.
        [state](std::function<void()> job) {
            state->app->spawn([state, job = std::move(job)] { job(); });
        });
}

void UpdaterPlugin::install(Invocation& call) {
    auto rid = resource_id_arg(call);
    if (!rid) return call.responder.reject(rid.error());
    auto offered = call.app->resources().get<UpdateResource>(rid.value());
    if (!offered) return call.responder.reject(unknown_update_text(rid.value()));
    auto download = offered->current_download();
    if (!download) return call.responder.reject("the update has not been downloaded yet");
    Responder responder = call.responder;
    call.app->spawn([offered, responder, id = *download] {
        guarded(responder, [&] { stage_and_launch(offered, id, responder); });
    });
}

// ---- process ----

bool ProcessPlugin::handle(std::string_view operation, Invocation& call,
                           std::span<const Grant* const>) {
    if (operation == "exit") {
        int code = 0;
        if (auto it = call.args.find("code"); it != call.args.end()) {
            if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN ||
                it->get<std::int64_t>() > INT32_MAX)
                return call.responder.reject(
                           invalid_argument_text(call.command, "code", "expected an integer")),
                       true;
            code = it->get<int>();
        }
        call.app->request_exit(code);
        call.responder.resolve(nullptr);
        return true;
    }
    if (operation == "restart") {
        auto program = own_program();
        if (!program) return call.responder.reject(program.error()), true;
        if (access(program.value().c_str(), X_OK) != 0)
            return call.responder.reject("cannot start " + program.value() + ": " +
                                         std::strerror(errno)),
                   true;
        // The new copy must find the lock free once it runs, or it would hand
        // itself to this one, which is about to end; and this one must keep
        // the lock if the copy never starts.
        const std::function<Result<void>()> start = [&] {
            return updater::start_detached(program.value(), args_);
        };
        if (auto started = hand_over_ ? hand_over_(*call.app, start) : start(); !started)
            return call.responder.reject(started.error()), true;
        call.app->request_exit(0);
        call.responder.resolve(nullptr);
        return true;
    }
    return false;
}

// ---- URL opener ----

bool OpenerPlugin::handle(std::string_view operation, Invocation& call,
                          std::span<const Grant* const>) {
    if (operation != "open_url") return false;
    auto url = call.args.find("url");
    if (url == call.args.end())
        return call.responder.reject(
                   invalid_argument_text(call.command, "url", "missing required key")),
               true;
    if (!url->is_string())
        return call.responder.reject(
                   invalid_argument_text(call.command, "url", "expected a string")),
               true;
    std::optional<std::string> with;
    if (auto it = call.args.find("with"); it != call.args.end() && !it->is_null()) {
        if (!it->is_string())
            return call.responder.reject(
                       invalid_argument_text(call.command, "with", "expected a string")),
                   true;
        with = it->get<std::string>();
    }
    const std::string text = url->get<std::string>();
    auto admitted = call.app->context().permissions.check_open_url(
        call.window_label, call.origin, text,
        with ? std::optional<std::string_view>(*with) : std::nullopt);
    if (!admitted) return call.responder.reject(admitted.error()), true;
    answer_void(call.responder, open_(text));
    return true;
}

// ---- global shortcuts ----

Result<void> GlobalShortcutPlugin::setup(App& app) {
    App* raw = &app;
    Handler handler = handler_;
    auto facility = platform::HotkeyFacility::open(
        [raw, handler](const platform::Shortcut& shortcut, platform::ShortcutState state) {
            // A C callback is below us: nothing may escape.
            try {
                if (handler) handler(*raw, shortcut, state);
            } catch (...) {
            }
        });
    if (!facility) {
        holder_->unavailable = facility.error();
        return {};
    }
    holder_->facility = std::move(facility.value());
    return {};
}

}  // namespace tarvo::shell
