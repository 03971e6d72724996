#pragma once
// One running instance per user. The first launch takes a lock file and listens
// on a Unix socket in the per-user runtime folder; a later launch hands its
// arguments, working folder and startup-notification id to it and learns that it
// must end. The folder must be a real folder of this user with mode 0700, and
// both ends check that the peer runs as the same user.

#include <chrono>
#include <cstddef>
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

// The message a later launch sends: a frame of a 4-byte little-endian body
// length, then the body, "TARVO-LAUNCH-1" and a NUL, the working folder, the
// startup id and each argument, every text ended by a NUL (the texts of a
// launch cannot hold one).
std::string encode_launch(const LaunchInfo& launch);

// What the bytes a connection has sent so far amount to. `received` may run
// past the frame; what follows it is not read.
struct LaunchFrame {
    enum class Read {
        incomplete,  // not a whole frame yet
        launch,      // a whole frame holding a launch
        refused,     // a length past the limit, or a whole frame that is no launch
    };
    Read read = Read::incomplete;
    LaunchInfo launch;  // set with Read::launch
};
LaunchFrame read_launch_frame(std::string_view received);

// The largest body a frame may declare.
inline constexpr std::size_t max_launch_message = 1 << 20;  // generous for any argument list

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
