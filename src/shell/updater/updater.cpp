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

constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::string system_error(int error) { return std::strerror(error); }

void remove_private_folder(const std::string& folder) {
    if (folder.empty()) return;
    unlink((folder + "/tarvo-installer").c_str());
    rmdir(folder.c_str());
}

}  // namespace

InstallerFile::~InstallerFile() {
    if (!started) remove_private_folder(folder);
}

// A download in flight and the callers waiting for it.
struct Updater::InFlight {
    std::vector<Downloaded> waiting;
};

Updater::Updater(UpdaterConfig config, InstallSteps steps)
    : config_(std::move(config)), steps_(std::move(steps)) {}

Result<std::optional<Update>> Updater::check(const std::string& current_version) {
    auto current = shell::SemVer::parse(current_version);
    if (!current) {
        return fail("the program's version \"" + current_version +
                    "\" is not a Semantic Versioning version");
    }
    FetchRules rules;
    rules.allow_loopback_http = config_.allow_loopback_http;
    rules.max_bytes = kMaxManifestBytes;
    rules.total_timeout = std::chrono::seconds(30);
    auto text = fetch(config_.endpoint, rules);
    if (!text) return fail(text.error());
    auto manifest = parse_manifest(text.value());
    if (!manifest) return fail(manifest.error());
    const Manifest& m = manifest.value();
    if (compare(m.version, current.value()) <= 0) return std::optional<Update>();
    auto platform = m.platforms.find(config_.target);
    if (platform == m.platforms.end()) {
        return fail("the update manifest offers version " + m.version_text + " but nothing for " +
                    config_.target);
    }
    Update update;
    update.version = m.version_text;
    update.current_version = current_version;
    update.date = m.pub_date;
    update.body = m.notes;
    update.target = config_.target;
    update.download_url = platform->second.url;
    update.signature = platform->second.signature;
    return std::optional<Update>(std::move(update));
}

Result<std::shared_ptr<InstallerFile>> Updater::fetch_verified(const Update& update) {
    auto key = parse_public_key(config_.pubkey);
    if (!key) return fail("the updater's public key is unusable: " + key.error());
    std::string parent = config_.installer_parent;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    auto created = create_private_installer(parent);
    if (!created) return fail(created.error());
    std::shared_ptr<InstallerFile> installer = created.value().file;
    const int fd = created.value().fd;

    FetchRules rules;
    rules.allow_loopback_http = config_.allow_loopback_http;
    rules.max_bytes = config_.max_installer_bytes;
    rules.least_rate = config_.least_rate;
    rules.slow_window = config_.slow_window;
    Result<void> fetched = fetch_to_file(update.download_url, rules, fd);
    if (fetched && fsync(fd) != 0)
        fetched = fail("could not write the installer: " + system_error(errno));
    if (close(fd) != 0 && fetched)
        fetched = fail("could not write the installer: " + system_error(errno));
    if (!fetched) return fail(fetched.error());

    const std::string refused = "the downloaded update was refused: ";
    auto verified = verify_file_signature(installer->path, update.signature, key.value());
    if (!verified) return fail(refused + verified.error());
    auto version = signed_version(verified.value().trusted_comment);
    if (!version) return fail(refused + version.error());
    if (version.value() != update.version) {
        return fail(refused + "its signature is for version " + version.value() + ", not " +
                    update.version);
    }
    auto signed_semver = shell::SemVer::parse(version.value());
    auto current = shell::SemVer::parse(update.current_version);
    if (!signed_semver || !current || compare(signed_semver.value(), current.value()) <= 0) {
        return fail(refused + "version " + version.value() + " is not newer than " +
                    update.current_version);
    }
    return installer;
}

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
            in_flight_.erase(version);
            waiting = std::move(flight->waiting);
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if (!fetched) {
                    outcomes.emplace_back(fail(fetched.error()));
                    continue;
                }
                ResourceId id = next_id_++;
                downloads_.emplace(id, fetched.value());
                outcomes.emplace_back(id);
            }
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i](std::move(outcomes[i]));
    };
    try {
        run([this, update, finish] { finish(fetch_verified(update)); });
    } catch (const std::exception& e) {
        finish(fail(std::string("the download could not start: ") + e.what()));
    }
}

Result<ResourceId> Updater::download(const Update& update) {
    std::promise<Result<ResourceId>> outcome;
    auto answer = outcome.get_future();
    download(
        update, [&outcome](Result<ResourceId> got) { outcome.set_value(std::move(got)); },
        [](std::function<void()> job) { job(); });
    return answer.get();
}

Result<void> Updater::install(ResourceId id) {
    auto staged = stage(id);
    if (!staged) return fail(staged.error());
    return launch(std::move(staged).value());
}

Result<StagedInstall> Updater::stage(ResourceId id) {
    StagedInstall staged;
    staged.id = id;
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(id);
    if (it == downloads_.end()) return fail("no downloaded update has this id");
    staged.installer = std::move(it->second);
    downloads_.erase(it);
    staged.folder = staged.installer->folder;
    staged.path = staged.installer->path;
    return staged;
}

Result<void> Updater::launch(StagedInstall staged) {
    StartProgram start = [&] { return start_detached(staged.path, {"--quiet"}); };
    Result<void> started = steps_.hand_over_instance ? steps_.hand_over_instance(start) : start();
    if (!started) {
        put_back(staged.id, std::move(staged.installer));
        return fail(started.error());
    }
    staged.installer->started = true;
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
    if (it == downloads_.end()) return;
    dropped = std::move(it->second);
    downloads_.erase(it);
}

Result<NewInstaller> create_private_installer(const std::string& parent) {
    std::string pattern = parent + "/tarvo-update-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        return fail("could not create a folder for the installer: " + system_error(errno));
    }
    auto file = std::make_shared<InstallerFile>();
    file->folder = folder.data();
    file->path = file->folder + "/tarvo-installer";
    int fd = open(file->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    // Executable for its owner alone, whatever the umask made of the mode.
    if (fd < 0 || fchmod(fd, 0700) != 0) {
        int error = errno;
        if (fd >= 0) close(fd);
        return fail("could not write the installer: " + system_error(error));
    }
    return NewInstaller{std::move(file), fd};
}

Result<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
    // Everything the children need is prepared before fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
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
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        signal(SIGPIPE, SIG_DFL);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            if (null_fd != 0) close(null_fd);
        }
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        execv(argv[0], argv.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t n;
    do {
        n = read(report[0], &exec_error, sizeof exec_error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("could not start the installer");
    }
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        return fail("could not start the installer: " + system_error(exec_error));
    }
    return {};
}

}  // namespace tarvo::updater
