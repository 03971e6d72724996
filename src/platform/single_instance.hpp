#pragma once
// One running instance per user. The first launch takes a lock file and listens
// on a Unix socket in the per-user runtime folder; a later launch hands its
// arguments, working folder and startup-notification id to it and learns that it
// must end. The folder must be a real folder of this user with mode 0700, and
// both ends check that the peer runs as the same user.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/paths.hpp"

namespace tarvo::platform {

// What one launch hands over.
struct LaunchInfo {
    std::vector<std::string> args;  // the whole argument list, program path first
    std::string cwd;                // the launch's working folder
    std::string startup_id;         // its DESKTOP_STARTUP_ID, empty when there is none

    // This process's launch: argv, the working folder and DESKTOP_STARTUP_ID.
    static LaunchInfo current(int argc, char** argv);
};

class SingleInstance {
  public:
    // Called on the thread that called acquire, from its GLib main context (the
    // GTK main loop in the program), once per later launch.
    using Handler = std::function<void(const LaunchInfo& launch)>;

    enum class Role {
        primary,    // this process is the running instance
        forwarded,  // the launch was handed to the running instance: end now
    };

    // Main thread, before any window exists. A later launch waits up to `wait`
    // for a running instance that is still starting. Errors: an unsafe or
    // unusable runtime folder, a running instance that does not answer.
    static Result<SingleInstance> acquire(const LaunchInfo& self, Handler on_second_instance,
                                          std::string_view identifier = app_identifier,
                                          std::chrono::milliseconds wait = std::chrono::seconds(5));

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    ~SingleInstance();

    Role role() const;

    // Primary only, main thread: stop listening, remove the socket and drop the
    // lock, so that a relaunched or updated program can become the running
    // instance while this one ends. Safe to call twice.
    void release();

    // Starts the program that is to become the running instance: `start`
    // runs while this instance takes no launches (the socket is gone, the
    // lock still held, so the new program waits for it), and the lock is
    // dropped only once `start` succeeded. When it fails, this instance
    // listens again and stays the running one. Answers what `start` answered.
    // Main thread. Without the lock (forwarded, released) it only runs `start`.
    Result<void> hand_over(const std::function<Result<void>()>& start);

  private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::platform
