#pragma once
// The shell's plugins behind the page scripts: start at login, the updater,
// process relaunch, the URL opener and the system-wide shortcut facility.
// Generic: each takes what it needs of the application in its constructor
// and knows nothing of the program that registers it.
//
// Thread affinity: set-up and every operation start on the main loop. The
// updater's check and download (which writes the installer as it arrives)
// run on the network layer's pool for blocking work (App::spawn; the
// responder delivers on the main loop); the start of the installer and
// everything else run on the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/hotkeys.hpp"
#include "shell/shell.hpp"
#include "shell/updater/updater.hpp"

namespace tarvo::shell {

// Starts another copy of the program (relaunch, install) so that it can
// become the running instance: the single-instance lock is handed over only
// once `start` succeeded and stays with this one when it failed. Answers
// what `start` answered. Main thread; empty: just run `start`.
using HandOverInstance =
    std::function<Result<void>(App&, const std::function<Result<void>()>& start)>;

// "plugin:autostart|enable", "disable", "is_enabled".
class AutostartPlugin final : public Plugin {
  public:
    explicit AutostartPlugin(platform::Autostart autostart) : autostart_(std::move(autostart)) {}
    std::string name() const override { return "autostart"; }
    bool handle(std::string_view operation, Invocation& call,
                std::span<const Grant* const> grants) override;

  private:
    platform::Autostart autostart_;
};

// What a build may put in place of the configured updater settings.
struct UpdaterOverrides {
    std::optional<std::string> endpoint;
    std::optional<std::string> pubkey;
    bool allow_loopback_http = false;
};

// What the updater plugin shares with its worker tasks and the resources it
// hands out, which may outlive the plugin while the application ends.
struct UpdaterState;

// "plugin:updater|check", "download", "install", "download_and_install".
// The endpoint and key come from the application's configuration when the
// plugin is set up. check answers the update's metadata under a resource id
// of the application's resource table, with `held` (install it only when the
// player asks), `failedReason` (its install failed at the end of the last
// run) and `systemInstall` (the package manager updates this copy); download
// keeps the verified installer under that id until it is installed, the
// page closes the id, or the program ends. `record_folder` keeps what the
// updater remembers between runs (empty: nothing).
class UpdaterPlugin final : public Plugin {
  public:
    UpdaterPlugin(HandOverInstance hand_over, UpdaterOverrides overrides = {},
                  std::string record_folder = {});
    std::string name() const override { return "updater"; }
    Result<void> setup(App& app) override;
    bool handle(std::string_view operation, Invocation& call,
                std::span<const Grant* const> grants) override;

  private:
    void check(Invocation& call);
    void download(Invocation& call, bool then_install);
    void install(Invocation& call);

    HandOverInstance hand_over_;
    UpdaterOverrides overrides_;
    std::string record_folder_;
    std::shared_ptr<UpdaterState> state_;
};

// "plugin:process|restart" and "exit". restart starts the program again with
// the arguments it was started with, handing the single-instance lock over
// to it, and ends this process with code 0; a failed start keeps the lock.
class ProcessPlugin final : public Plugin {
  public:
    ProcessPlugin(std::vector<std::string> args, HandOverInstance hand_over)
        : args_(std::move(args)), hand_over_(std::move(hand_over)) {}
    std::string name() const override { return "process"; }
    bool handle(std::string_view operation, Invocation& call,
                std::span<const Grant* const> grants) override;

  private:
    std::vector<std::string> args_;  // without the program path
    HandOverInstance hand_over_;
};

// Opens a URL; the default one hands it to the desktop's default handler.
using UrlOpener = std::function<Result<void>(const std::string& url)>;
Result<void> open_with_default_handler(const std::string& url);

// "plugin:opener|open_url", within the opener's scope of the permission
// grants; its page script turns link clicks into such calls.
class OpenerPlugin final : public Plugin {
  public:
    explicit OpenerPlugin(UrlOpener open = &open_with_default_handler) : open_(std::move(open)) {}
    std::string name() const override { return "opener"; }
    bool handle(std::string_view operation, Invocation& call,
                std::span<const Grant* const> grants) override;

  private:
    UrlOpener open_;
};

// The system-wide shortcut facility, held as a managed state so that host
// commands reach it. Main thread; null until the plugin is set up, and null
// for good where the window system has none to offer (a Wayland session
// without Xwayland): `unavailable` then says why.
struct GlobalShortcuts {
    std::unique_ptr<platform::HotkeyFacility> facility;
    std::string unavailable;
};

// Opens the facility when set up, with `handler` for every shortcut. A
// facility that cannot be opened leaves the program without shortcuts, not
// without a start. It offers no page operation of its own.
class GlobalShortcutPlugin final : public Plugin {
  public:
    using Handler = std::function<void(App&, const platform::Shortcut&, platform::ShortcutState)>;
    GlobalShortcutPlugin(std::shared_ptr<GlobalShortcuts> holder, Handler handler)
        : holder_(std::move(holder)), handler_(std::move(handler)) {}
    std::string name() const override { return "global-shortcut"; }
    Result<void> setup(App& app) override;

  private:
    std::shared_ptr<GlobalShortcuts> holder_;
    Handler handler_;
};

}  // namespace tarvo::shell
