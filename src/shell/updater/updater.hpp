#pragma once
// The updater: check the manifest endpoint for a newer version, download and
// verify its installer, install it in the quiet mode.
//
// Safety: nothing downloaded runs unless its minisign signature verifies with
// the configured public key and its trusted comment names, as its one
// "version:" token, the version the manifest offers, newer than the running
// one (an old signed installer cannot pass for a newer version). Only
// `download` creates installable resources; `install` runs exactly the file
// that verified, which sits in a private folder (mode 0700) of its own.
//
// Memory: the installer goes to its file as it arrives and is verified from
// there, so a download costs a small buffer whatever its size; it is taken
// without content encoding, within max_installer_bytes.
//
// Runs: the installer is a shell script, started as `/bin/sh INSTALLER
// --quiet --from PROGRAM`, so that a temporary folder mounted noexec does not
// stop it; PROGRAM is the running program, which the installer starts again
// when the install fails. A copy under a system prefix installs nothing: its
// package manager updates it (check still tells of a newer version).
//
// Memory between runs (records.hpp): a version whose install failed (an
// install that started an older program than that version included), or
// whose download was refused or passed the size bound, is held: check marks
// it, and the page installs it only when the player asks.
//
// Errors: each names in Spanish what failed, for the player, followed by the
// detail in parentheses as the library or the system wrote it.
//
// Threads: `check`, `download` and `stage` block on the network or the disk;
// call them from a worker thread. `launch` (and `install`, which stages and
// launches) runs the lock's hand-over: call it on the thread that holds the
// single-instance lock, the main thread in the program. The resource table
// has its own mutex, never held across a transfer, a write or a child
// process.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/updater/records.hpp"

namespace tarvo::updater {

// The largest installer a download takes. A release's installer is about
// 0.7 MB (the program and its few files, compressed); this leaves room for a
// few times that, and stops a server that sends without end after that much
// of the temporary folder, not after a gigabyte at every try.
inline constexpr std::size_t kMaxInstallerBytes = std::size_t{4} << 20;

struct UpdaterConfig {
    std::string endpoint;  // the update manifest's address
    std::string pubkey;    // base64 of the minisign public-key file
    std::string target = "linux-x86_64";
    // Plain HTTP to 127.0.0.1 is admitted only when this is set: the test
    // build sets it for its endpoint hook, the program never does.
    bool allow_loopback_http = false;
    // Where the installer is written as it downloads; empty: $TMPDIR, else /tmp.
    std::string installer_parent;
    // A download fails when less than `least_rate` bytes a second arrive for
    // `slow_window`. A least rate rather than a total limit: how long an
    // honest installer takes grows with its size and the line, neither known
    // here, and a total limit would fail a slow line at every try, for good;
    // the rate says only that the transfer still moves. With the size bound
    // it also bounds a download's time, to kMaxInstallerBytes / least_rate.
    std::size_t least_rate = 32 * 1024;
    std::chrono::seconds slow_window{60};
    std::size_t max_installer_bytes = kMaxInstallerBytes;
    // The running program's absolute path, handed to the installer; empty:
    // none is handed over.
    std::string program;
    // The running program's version, against which the version of the last
    // install is checked; empty: not checked.
    std::string version;
    // The local data folder with the records of failed installs; empty:
    // nothing is remembered.
    std::string record_folder;
};

struct Update {
    std::string version;          // the offered version, as the manifest writes it
    std::string current_version;  // the version that asked
    std::string date;             // the manifest's pub_date, as written (may be empty)
    std::string body;             // the manifest's notes
    std::string target;
    std::string download_url;
    std::string signature;  // base64 of the minisign signature file
    // The version's install failed before, or its download was refused:
    // installed only when the player asks for it.
    bool held = false;
    // Why its install failed, as the installer said at this start; empty
    // when it did not fail at the end of the last run.
    std::string failed_reason;
    // This copy is updated by the system's package manager, not by us.
    bool system_copy = false;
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

// A verified installer on disk in its private folder. The folder goes with
// the last holder, unless the installer was started (it runs from there).
struct InstallerFile {
    std::string folder;
    std::string path;
    bool started = false;  // set on the main loop by a successful launch
    ~InstallerFile();
};

// A downloaded update taken out of the table for its install.
struct StagedInstall {
    ResourceId id = 0;
    std::shared_ptr<InstallerFile> installer;  // put back when the start fails
    std::string folder;                        // the private folder that holds the installer
    std::string path;                          // the installer
};

// The outcome of a download, for one caller.
using Downloaded = std::function<void(Result<ResourceId>)>;
// Runs a blocking job (the transfer) on a thread that may wait.
using RunBlocking = std::function<void(std::function<void()> job)>;

class Updater {
  public:
    // Reads the records of `config.record_folder`: a failed install that
    // the installer reported, or an install that went through but started a
    // program older than its version (either record goes, the version is
    // held from then on), and the held version.
    Updater(UpdaterConfig config, InstallSteps steps);

    // Reads the manifest. Nothing when the offered version is not newer than
    // `current_version` (Semantic Versioning precedence); an error when the
    // endpoint cannot be read, the manifest is malformed, or a newer version
    // offers nothing for this platform.
    Result<std::optional<Update>> check(const std::string& current_version);

    // Fetches the update's installer to a file and verifies it. `done` gets
    // the id under which the verified file is kept until it is installed, or
    // discarded, or the program ends; a file that does not verify fails and
    // nothing is kept. One download of a version at a time: while one runs,
    // another call for the same version joins it (its own id for the same
    // file) instead of fetching again. `run` gets the transfer only when
    // this call starts one; `done` runs on the thread that ran it, or on
    // `run`'s own when it failed to start. The Updater must outlive the job.
    void download(const Update& update, Downloaded done, const RunBlocking& run);

    // The same, blocking: the transfer runs on the calling thread, or the
    // call waits for the one it joined.
    Result<ResourceId> download(const Update& update);

    // Quiet install of a downloaded update in one go: stage, then launch.
    // Answers only if the program has not ended by then.
    Result<void> install(ResourceId id);

    // Takes the verified installer of `id` out of the table, so that one
    // update never runs twice.
    Result<StagedInstall> stage(ResourceId id);

    // On the thread that owns the single-instance lock: starts the staged
    // installer detached through /bin/sh with "--quiet" and "--from" the
    // program during the lock's hand-over, then ends the program with code
    // 0. A failed start puts the installer back for another try; a system
    // copy starts nothing.
    Result<void> launch(StagedInstall staged);

    // Forgets a downloaded update (the page closed its resource).
    void discard(ResourceId id);

    // The failed install that the installer reported at this start, if any:
    // only of a version newer than this program's (a note of this version or
    // an older one is spent unread).
    std::optional<FailedInstall> failed_install() const { return failed_; }

  private:
    struct InFlight;
    Result<std::shared_ptr<InstallerFile>> fetch_verified(const Update& update);
    void put_back(ResourceId id, std::shared_ptr<InstallerFile> installer);
    void hold(const std::string& version);
    std::string system_copy_text() const;

    UpdaterConfig config_;
    bool system_copy_ = false;
    std::optional<FailedInstall> failed_;  // set at construction, then read only
    InstallSteps steps_;
    std::mutex mutex_;  // guards downloads_, in_flight_, next_id_ and held_ only
    std::optional<std::string> held_;
    std::map<ResourceId, std::shared_ptr<InstallerFile>> downloads_;
    std::map<std::string, std::shared_ptr<InFlight>> in_flight_;  // by version
    ResourceId next_id_ = 1;
};

// Makes a new private folder (mode 0700) under `parent` with an empty
// installer file in it (mode 0700), open for writing. A failure leaves no
// folder.
struct NewInstaller {
    std::shared_ptr<InstallerFile> file;
    int fd = -1;
};
Result<NewInstaller> create_private_installer(const std::string& parent);

// Starts `path` with `args` in a session of its own, not as a child of this
// process, with standard input from /dev/null. Fails when it cannot be
// executed.
Result<void> start_detached(const std::string& path, const std::vector<std::string>& args);

}  // namespace tarvo::updater
