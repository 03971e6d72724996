#pragma once
// The updater: check the manifest endpoint for a newer version, download and
// verify its installer, install it in the quiet mode.
//
// Safety: nothing downloaded runs unless its minisign signature verifies with
// the configured public key. Only `download` creates installable resources,
// and it keeps the bytes only after they verified; `install` runs exactly
// those bytes.
//
// Threads: `check`, `download` and `stage` block on the network or the disk;
// call them from a worker thread. `launch` (and `install`, which stages and
// launches) runs the lock's hand-over: call it on the thread that holds the
// single-instance lock, the main thread in the program. The resource table
// has its own mutex, never held across a transfer, a write or a child
// process.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tarvo::updater {

struct UpdaterConfig {
    std::string endpoint;  // the update manifest's address
    std::string pubkey;    // base64 of the minisign public-key file
    std::string target = "linux-x86_64";
    // Plain HTTP to 127.0.0.1 is admitted only when this is set: the test
    // build sets it for its endpoint hook, the program never does.
    bool allow_loopback_http = false;
    // Where the installer is written before it runs; empty: $TMPDIR, else /tmp.
    std::string installer_parent;
};

struct Update {
    std::string version;          // the offered version, as the manifest writes it
    std::string current_version;  // the version that asked
    std::string date;             // the manifest's pub_date, as written (may be empty)
    std::string body;             // the manifest's notes
    std::string target;
    std::string download_url;
    std::string signature;  // base64 of the minisign signature file
};

using ResourceId = std::uint32_t;

// Starts another program; what a hand-over of the single-instance lock runs.
using StartProgram = std::function<Result<void>()>;

// The steps of a quiet install that belong to other parts of the program.
struct InstallSteps {
    // Runs `start` so that the new version can become the running instance:
    // the lock goes only once it started, and stays when the start failed.
    // Empty: just run `start`.
    std::function<Result<void>(const StartProgram& start)> hand_over_instance;
    // Ends the program with the given exit code (posted to the main loop).
    std::function<void(int)> exit_program;
};

// A downloaded update written out for its install; move-only in effect,
// since it holds the verified bytes while they are out of the table.
struct StagedInstall {
    ResourceId id = 0;
    std::string bytes;   // put back into the table when the start fails
    std::string folder;  // the private folder that holds the installer
    std::string path;    // the installer
};

class Updater {
  public:
    Updater(UpdaterConfig config, InstallSteps steps);

    // Reads the manifest. Nothing when the offered version is not newer than
    // `current_version` (Semantic Versioning precedence); an error when the
    // endpoint cannot be read, the manifest is malformed, or a newer version
    // offers nothing for this platform.
    Result<std::optional<Update>> check(const std::string& current_version);

    // Fetches the update's installer and verifies its signature with the
    // configured key. Answers the id under which the verified bytes are kept
    // until they are installed or the program ends; a signature that does not
    // verify fails and keeps nothing.
    Result<ResourceId> download(const Update& update);

    // Quiet install of a downloaded update in one go: stage, then launch.
    // Answers only if the program has not ended by then.
    Result<void> install(ResourceId id);

    // The slow half of an install, for a worker thread: takes the verified
    // bytes of `id` out of the table (so one update never runs twice) and
    // writes them, synced, as an executable in a new private folder (mode
    // 0700). On failure nothing stays on disk and the bytes go back.
    Result<StagedInstall> stage(ResourceId id);

    // The quick half, on the thread that owns the single-instance lock:
    // starts the staged installer detached with "--quiet" during the lock's
    // hand-over, then ends the program with code 0. A failed start removes
    // the folder and puts the bytes back for another try.
    Result<void> launch(StagedInstall staged);

    // Forgets a downloaded update (the page closed its resource).
    void discard(ResourceId id);

  private:
    void put_back(ResourceId id, std::string bytes);

    UpdaterConfig config_;
    InstallSteps steps_;
    std::mutex mutex_;  // guards downloads_ and next_id_ only
    std::map<ResourceId, std::string> downloads_;
    ResourceId next_id_ = 1;
};

// Writes `bytes` as an executable file, synced, in a new private folder (mode
// 0700) under `parent` and answers its path. A failure leaves no folder.
Result<std::string> write_private_executable(const std::string& parent, const std::string& bytes);

// Removes a folder that write_private_executable made, with its installer.
void remove_private_folder(const std::string& folder);

// Starts `path` with `args` in a session of its own, not as a child of this
// process, with standard input from /dev/null. Fails when it cannot be
// executed.
Result<void> start_detached(const std::string& path, const std::vector<std::string>& args);

}  // namespace tarvo::updater
