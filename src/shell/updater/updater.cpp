#include "shell/updater/updater.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/updater/http_fetch.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"

namespace tarvo::updater {

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxInstallerBytes = std::size_t{1} << 30;

std::string system_error(int error) { return std::strerror(error); }

}  // namespace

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

Result<ResourceId> Updater::download(const Update& update) {
    auto key = parse_public_key(config_.pubkey);
    if (!key) return fail("the updater's public key is unusable: " + key.error());
    FetchRules rules;
    rules.allow_loopback_http = config_.allow_loopback_http;
    rules.max_bytes = kMaxInstallerBytes;
    auto bytes = fetch(update.download_url, rules);
    if (!bytes) return fail(bytes.error());
    auto verified = verify_signature(bytes.value(), update.signature, key.value());
    if (!verified) return fail("the downloaded update was refused: " + verified.error());
    std::lock_guard lock(mutex_);
    ResourceId id = next_id_++;
    downloads_.emplace(id, std::move(bytes).value());
    return id;
}

Result<void> Updater::install(ResourceId id) {
    auto staged = stage(id);
    if (!staged) return fail(staged.error());
    return launch(std::move(staged).value());
}

Result<StagedInstall> Updater::stage(ResourceId id) {
    StagedInstall staged;
    staged.id = id;
    {
        std::lock_guard lock(mutex_);
        auto it = downloads_.find(id);
        if (it == downloads_.end()) return fail("no downloaded update has this id");
        staged.bytes = std::move(it->second);
        downloads_.erase(it);
    }
    std::string parent = config_.installer_parent;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    auto path = write_private_executable(parent, staged.bytes);
    if (!path) {
        put_back(id, std::move(staged.bytes));
        return fail(path.error());
    }
    staged.path = std::move(path).value();
    staged.folder = staged.path.substr(0, staged.path.rfind('/'));
    return staged;
}

Result<void> Updater::launch(StagedInstall staged) {
    StartProgram start = [&] { return start_detached(staged.path, {"--quiet"}); };
    Result<void> started = steps_.hand_over_instance ? steps_.hand_over_instance(start) : start();
    if (!started) {
        remove_private_folder(staged.folder);
        put_back(staged.id, std::move(staged.bytes));
        return fail(started.error());
    }
    if (steps_.exit_program) steps_.exit_program(0);
    return {};
}

void Updater::put_back(ResourceId id, std::string bytes) {
    std::lock_guard lock(mutex_);
    downloads_.emplace(id, std::move(bytes));
}

void Updater::discard(ResourceId id) {
    std::lock_guard lock(mutex_);
    downloads_.erase(id);
}

Result<std::string> write_private_executable(const std::string& parent, const std::string& bytes) {
    std::string pattern = parent + "/tarvo-update-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        return fail("could not create a folder for the installer: " + system_error(errno));
    }
    std::string path = std::string(folder.data()) + "/tarvo-installer";
    auto failed = [&](int error) -> Result<std::string> {
        remove_private_folder(folder.data());
        return fail("could not write the installer: " + system_error(error));
    };
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return failed(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            return failed(error);
        }
        written += static_cast<std::size_t>(n);
    }
    // Executable for its owner alone, whatever the umask made of the mode.
    if (fchmod(fd, 0700) != 0 || fsync(fd) != 0) {
        int error = errno;
        close(fd);
        return failed(error);
    }
    if (close(fd) != 0) return failed(errno);
    return path;
}

void remove_private_folder(const std::string& folder) {
    if (folder.empty()) return;
    unlink((folder + "/tarvo-installer").c_str());
    rmdir(folder.c_str());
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
