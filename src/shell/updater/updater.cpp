/*
 * Runs the update cycle. check fetches and parses the manifest and offers a newer version for this
 * target. download fetches that version's installer into a fresh private folder and verifies it,
 * and callers of the same version share one fetch. install stages a download by its id and starts
 * the installer through /bin/sh in a detached process, then leaves exiting to the caller's steps.
 * The mutex guards held_, in_flight_, downloads_ and next_id_; the constructor sets failed_ and
 * system_copy_. A version whose install failed or whose download was refused is held, both in
 * held_ and in the held-version record, so that check can flag it for the player.
 */
#include "shell/updater/updater.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "shell/updater/http_fetch.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"

namespace tarvo::updater {

namespace {

// 1 << 20 = 1048576 bytes, the bound for the manifest fetch only; the installer's bound comes from
// the config.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::string system_error(int error) { return std::strerror(error); }

// What the player reads: what failed, in Spanish, then the detail as the
// library or the system wrote it.
Error failure(const std::string& what, const std::string& detail) {
    // The detail goes in parentheses after the sentence, e.g. "No se pudo guardar la versión 1.3.0
    // (No space left on device)".
    return fail(what + " (" + detail + ")");
}

// The shell that runs the installer, a script: a temporary folder mounted
// noexec stops an executed file, not a script read by the shell.
constexpr const char* kShell = "/bin/sh";

void remove_private_folder(const std::string& folder) {
    // Removes only the installer file and then the folder. rmdir fails while anything else is in
    // the folder, and then leaves it.
    if (folder.empty()) return;
    unlink((folder + "/tarvo-installer").c_str());
    rmdir(folder.c_str());
}

}  // namespace

InstallerFile::~InstallerFile() {
    // A started installer still needs its file, so the folder is kept. Otherwise the folder goes
    // when the last shared owner drops this object.
    if (!started) remove_private_folder(folder);
}

// A download in flight and the callers waiting for it.
struct Updater::InFlight {
    // The callbacks of every caller that asked for the same version while its fetch runs; the one
    // fetch answers them all.
    std::vector<Downloaded> waiting;
};

std::string Updater::system_copy_text() const {
    return "Esta copia de Tarvo (" + config_.program +
           ") la actualiza el gestor de paquetes del sistema";
}

Updater::Updater(UpdaterConfig config, InstallSteps steps)
    : config_(std::move(config)), steps_(std::move(steps)) {
    system_copy_ = !config_.program.empty() && is_system_copy(config_.program);
    // Without a record folder the records are neither read nor written, so nothing is held from an
    // earlier run.
    if (config_.record_folder.empty()) return;
    failed_ = take_failed_install(config_.record_folder);
    // The .value() calls below cannot fail, because the record readers return only versions that
    // SemVer::parse accepts. When the running version does not parse, no note is dropped and none
    // is added.
    const auto running = shell::SemVer::parse(config_.version);
    // A failure of this version or an older one did not keep this program
    // from running: a note left by a second installer that gave up while
    // the first installed it. It is spent and tells of nothing.
    if (failed_ && running &&
        compare(shell::SemVer::parse(failed_->version).value(), running.value()) <= 0) {
        failed_.reset();
    }
    // An installer of a version that brought an older program (a release
    // packed from another tree): the program it started is this one, which
    // would find that version offered again and install it at every start.
    // A note of this version or an older one is spent.
    const auto installed = take_installed_version(config_.record_folder);
    // Only when no failure note is left. E.g. running 1.3.0 with an installed note of 1.4.0
    // becomes a failed install of 1.4.0, while a note of 1.3.0 or older is read, removed and
    // ignored.
    if (!failed_ && installed && running &&
        compare(shell::SemVer::parse(*installed).value(), running.value()) > 0) {
        failed_ = FailedInstall{*installed, "el instalador trajo la versión " + config_.version};
    }
    // From now on that version waits for the player: installing it again by
    // itself is what would start the loop of failed installs.
    if (failed_) write_held_version(config_.record_folder, failed_->version);
    // A failure found at this start decides the held version and has just overwritten the record;
    // otherwise the record left by earlier runs stands.
    held_ = failed_ ? std::optional<std::string>(failed_->version)
                    : read_held_version(config_.record_folder);
}

// Changes held_ under the lock and writes the record after releasing it; holding the version that
// is already held writes nothing.
void Updater::hold(const std::string& version) {
    {
        std::lock_guard lock(mutex_);
        if (held_ == version) return;
        held_ = version;
    }
    if (!config_.record_folder.empty()) write_held_version(config_.record_folder, version);
}

Result<std::optional<Update>> Updater::check(const std::string& current_version) {
    // A current version that does not parse fails before any network use.
    auto current = shell::SemVer::parse(current_version);
    if (!current) {
        return failure("La versión de este programa no permite buscar actualizaciones",
                       "the program's version \"" + current_version +
                           "\" is not a Semantic Versioning version");
    }
    FetchRules rules;
    rules.allow_loopback_http = config_.allow_loopback_http;
    rules.max_bytes = kMaxManifestBytes;
    // The manifest fetch has a 30-second total bound, while the installer fetch uses the config's
    // rate rules instead.
    rules.total_timeout = std::chrono::seconds(30);
    auto text = fetch(config_.endpoint, rules);
    if (!text) return failure("No se pudo consultar el servidor de actualizaciones", text.error());
    auto manifest = parse_manifest(text.value());
    if (!manifest) {
        return failure("El servidor de actualizaciones envió datos no válidos", manifest.error());
    }
    const Manifest& m = manifest.value();
    // A version that is not newer, an equal one included, means no update: a success with an empty
    // optional, not an error.
    if (compare(m.version, current.value()) <= 0) return std::optional<Update>();
    auto platform = m.platforms.find(config_.target);
    if (platform == m.platforms.end()) {
        return failure("La versión " + m.version_text + " no trae instalador para este sistema",
                       "the update manifest offers version " + m.version_text +
                           " but nothing for " + config_.target);
    }
    Update update;
    update.version = m.version_text;
    update.current_version = current_version;
    update.date = m.pub_date;
    update.body = m.notes;
    update.target = config_.target;
    update.download_url = platform->second.url;
    update.signature = platform->second.signature;
    update.system_copy = system_copy_;
    // The stored reason goes only with the version that failed; an offer of any other version
    // comes without it.
    if (failed_ && failed_->version == update.version) update.failed_reason = failed_->reason;
    {
        std::lock_guard lock(mutex_);
        // held_ is read under the lock because hold may change it from a download job that `run`
        // may run on another thread.
        update.held = held_ == update.version;
    }
    return std::optional<Update>(std::move(update));
}

Result<std::shared_ptr<InstallerFile>> Updater::fetch_verified(const Update& update) {
    if (system_copy_) return fail(system_copy_text());
    const std::string version = "la versión " + update.version;
    auto key = parse_public_key(config_.pubkey);
    if (!key) {
        return failure("No se puede comprobar " + version,
                       "the updater's public key is unusable: " + key.error());
    }
    // The parent of the private folder is the config's, else a non-empty TMPDIR, else /tmp.
    std::string parent = config_.installer_parent;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    auto created = create_private_installer(parent);
    if (!created) return failure("No se pudo guardar " + version, created.error());
    std::shared_ptr<InstallerFile> installer = created.value().file;
    // The descriptor is open for writing and is closed below on every path. `installer` owns the
    // folder, so any early return from here on removes it.
    const int fd = created.value().fd;

    FetchRules rules;
    rules.allow_loopback_http = config_.allow_loopback_http;
    rules.max_bytes = config_.max_installer_bytes;
    rules.least_rate = config_.least_rate;
    rules.slow_window = config_.slow_window;
    Result<void, FetchError> fetched = fetch_to_file(update.download_url, rules, fd);
    // The fsync comes before close so that bytes which fail to reach the disk count as a write
    // failure. A close error is kept only when nothing failed before it.
    if (fetched && fsync(fd) != 0) fetched = write_failure(errno);
    if (close(fd) != 0 && fetched) fetched = write_failure(errno);
    if (!fetched) {
        const FetchFailure kind = fetched.failure().kind;
        // Write failures and most fetch failures leave the version unheld, so a later start tries
        // again; only too_large holds it.
        if (kind == FetchFailure::write)
            return failure("No se pudo guardar " + version, fetched.error());
        // An installer past the size bound is as large at the next try.
        if (kind == FetchFailure::too_large) hold(update.version);
        return failure("No se pudo descargar " + version, fetched.error());
    }

    // A refused download is not fetched again by itself: the same bytes
    // would be refused at every start.
    const std::string refused = "the downloaded update was refused: ";
    // Every refusal after a completed download holds the version before it returns.
    const auto refuse = [&](const std::string& what, const std::string& detail) {
        hold(update.version);
        return failure(what, refused + detail);
    };
    const std::string not_genuine =
        "La versión " + update.version + " descargada no es auténtica y se descartó";
    auto verified = verify_file_signature(installer->path, update.signature, key.value());
    // An unreadable file is a local problem and does not hold the version; every other signature
    // failure does.
    if (!verified && verified.failure().kind == VerifyFailure::unreadable) {
        return failure("No se pudo leer " + version + " descargada", verified.error());
    }
    if (!verified) return refuse(not_genuine, verified.error());
    auto signed_as = signed_version(verified.value().trusted_comment);
    if (!signed_as) return refuse(not_genuine, signed_as.error());
    // The signed version must equal the manifest's text exactly, so a genuine installer of another
    // release is refused when it is offered under this version.
    if (signed_as.value() != update.version) {
        return refuse(not_genuine, "its signature is for version " + signed_as.value() + ", not " +
                                       update.version);
    }
    auto signed_semver = shell::SemVer::parse(signed_as.value());
    auto current = shell::SemVer::parse(update.current_version);
    // Both versions must parse and the signed one must be strictly newer, e.g. 1.3.0 over 1.2.9;
    // an equal, older or unparsable version is refused and held.
    if (!signed_semver || !current || compare(signed_semver.value(), current.value()) <= 0) {
        return refuse(
            "La versión " + update.version + " descargada no es más nueva que esta y se descartó",
            "version " + signed_as.value() + " is not newer than " + update.current_version);
    }
    return installer;
}

// The first caller for a version leads and starts the fetch through `run`; later callers for the
// same version only queue their callback and return.
void Updater::download(const Update& update, Downloaded done, const RunBlocking& run) {
    std::shared_ptr<InFlight> flight;
    bool leads = false;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<InFlight>& slot = in_flight_[update.version];
        leads = !slot;
        if (leads) slot = std::make_shared<InFlight>();
        slot->waiting.push_back(std::move(done));
        flight = slot;
    }
    if (!leads) return;
    // Every caller gets the outcome, each with an id of its own.
    auto finish = [this, version = update.version,
                   flight](const Result<std::shared_ptr<InstallerFile>>& fetched) {
        std::vector<Downloaded> waiting;
        std::vector<Result<ResourceId>> outcomes;
        {
            std::lock_guard lock(mutex_);
            // The entry is erased before the callbacks run, so a caller that asks again after the
            // outcome starts a new fetch.
            in_flight_.erase(version);
            waiting = std::move(flight->waiting);
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if (!fetched) {
                    outcomes.emplace_back(fail(fetched.error()));
                    continue;
                }
                // Each waiter gets a fresh id, and every id maps to the same InstallerFile, so
                // discarding one id leaves the others usable.
                ResourceId id = next_id_++;
                downloads_.emplace(id, fetched.value());
                outcomes.emplace_back(id);
            }
        }
        // The callbacks run after the lock is released, so a callback may call back into the
        // Updater.
        for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i](std::move(outcomes[i]));
    };
    try {
        // `run` decides where the job runs; if `run` throws, finish answers every waiter at once
        // with the failure.
        run([this, update, finish] { finish(fetch_verified(update)); });
    } catch (const std::exception& e) {
        finish(failure("No se pudo descargar la versión " + update.version,
                       std::string("the download could not start: ") + e.what()));
    }
}

Result<ResourceId> Updater::download(const Update& update) {
    std::promise<Result<ResourceId>> outcome;
    auto answer = outcome.get_future();
    // The job runs inline, so a leading call returns once the fetch is done. A call that joins a
    // fetch already running blocks until the leader's job answers.
    download(
        update, [&outcome](Result<ResourceId> got) { outcome.set_value(std::move(got)); },
        [](std::function<void()> job) { job(); });
    return answer.get();
}

Result<void> Updater::install(ResourceId id) {
    // stage takes the download out of downloads_ first, so two installs of one id cannot both
    // launch it.
    auto staged = stage(id);
    if (!staged) return fail(staged.error());
    return launch(std::move(staged).value());
}

Result<StagedInstall> Updater::stage(ResourceId id) {
    StagedInstall staged;
    staged.id = id;
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(id);
    // An id that is unknown, already staged or discarded fails here.
    if (it == downloads_.end()) {
        return failure("La actualización ya no está descargada",
                       "no downloaded update has this id");
    }
    staged.installer = std::move(it->second);
    downloads_.erase(it);
    staged.folder = staged.installer->folder;
    staged.path = staged.installer->path;
    return staged;
}

Result<void> Updater::launch(StagedInstall staged) {
    if (system_copy_) {
        // A refusal puts the installer back under its id, so the download can still be installed
        // or discarded later.
        put_back(staged.id, std::move(staged.installer));
        return fail(system_copy_text());
    }
    // The shell gets the installer path as its script, then "--quiet", and, when the program path
    // is known, "--from" with that path.
    std::vector<std::string> args = {staged.path, "--quiet"};
    if (!config_.program.empty()) {
        args.push_back("--from");
        args.push_back(config_.program);
    }
    StartProgram start = [&]() -> Result<void> {
        // The shell would start and then find nothing to read: tell it here.
        if (access(staged.path.c_str(), R_OK) != 0)
            return fail("could not start the installer: " + system_error(errno));
        return start_detached(kShell, args);
    };
    // When hand_over_instance is set, the caller's step runs `start`. It must do so within that
    // call, because `start` captures locals by reference.
    Result<void> started = steps_.hand_over_instance ? steps_.hand_over_instance(start) : start();
    if (!started) {
        put_back(staged.id, std::move(staged.installer));
        return failure("No se pudo iniciar el instalador", started.error());
    }
    // Set only after a successful start, so that the folder outlives this InstallerFile for the
    // installer to read.
    staged.installer->started = true;
    // exit_program gets status 0; when it is not set, the call returns success and the program
    // keeps running.
    if (steps_.exit_program) steps_.exit_program(0);
    return {};
}

void Updater::put_back(ResourceId id, std::shared_ptr<InstallerFile> installer) {
    std::lock_guard lock(mutex_);
    downloads_.emplace(id, std::move(installer));
}

void Updater::discard(ResourceId id) {
    std::shared_ptr<InstallerFile> dropped;  // its folder goes after the lock
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(id);
    // An unknown id is ignored.
    if (it == downloads_.end()) return;
    dropped = std::move(it->second);
    downloads_.erase(it);
}

Result<NewInstaller> create_private_installer(const std::string& parent) {
    // mkdtemp makes a uniquely named folder with mode 0700, and the vector gives it the writable,
    // NUL-terminated buffer it needs.
    std::string pattern = parent + "/tarvo-update-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        return fail("could not create a folder for the installer: " + system_error(errno));
    }
    auto file = std::make_shared<InstallerFile>();
    file->folder = folder.data();
    file->path = file->folder + "/tarvo-installer";
    // O_EXCL and O_NOFOLLOW refuse any existing file or link under that name.
    int fd = open(file->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    // Executable for its owner alone, whatever the umask made of the mode.
    if (fd < 0 || fchmod(fd, 0700) != 0) {
        // Returning drops `file`, whose destructor removes the folder and any file already created
        // in it.
        int error = errno;
        if (fd >= 0) close(fd);
        return fail("could not write the installer: " + system_error(error));
    }
    // The caller owns fd and must close it; `file` removes the folder when it is dropped.
    return NewInstaller{std::move(file), fd};
}

Result<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
    // Everything the children need is prepared before fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The report pipe carries the exec error back. Both ends close on exec, so a successful exec
    // leaves the parent reading end of file, and a failed one writes errno first.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return fail("could not start the installer: " + system_error(errno));
    }
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return fail("could not start the installer: " + system_error(error));
    }
    if (child == 0) {
        // The intermediate child: a new session, then the installer in a
        // grandchild that init adopts at once, so no zombie is left behind.
        setsid();
        pid_t grandchild = fork();
        // The intermediate child exits at once, with status 1 when the second fork failed, so the
        // parent's waitpid returns soon.
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        sigset_t all;
        sigemptyset(&all);
        // A signal mask and ignored signals survive exec, so the installer gets an empty mask and
        // the default SIGPIPE action.
        sigprocmask(SIG_SETMASK, &all, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // Standard input becomes /dev/null, while standard output and standard error stay as
        // inherited.
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            if (null_fd != 0) close(null_fd);
        }
        // Marks every descriptor from 3 up as close-on-exec instead of closing it, so the report
        // pipe's write end stays usable if execv fails.
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        execv(argv[0], argv.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        // Status 127 only ends the grandchild; the parent learns of the failure through the pipe.
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    // Reaps the intermediate child and retries when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t n;
    do {
        // Blocks until every write end is closed: the intermediate child's when it exits, and the
        // grandchild's on exec or after it has written errno.
        n = read(report[0], &exec_error, sizeof exec_error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("could not start the installer");
    }
    // A full int read means execv failed, and 0 bytes mean it succeeded.
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        return fail("could not start the installer: " + system_error(exec_error));
    }
    return {};
}

}  // namespace tarvo::updater
