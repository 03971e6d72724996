// The updater against a fake update server on 127.0.0.1, with installers
// signed at test time by the minisign program: which versions are offered,
// which downloads are refused (and never run), a version bound to its
// signature, one download of a version at a time, downloads that are too
// slow, too large or compressed, the quiet install of a valid one by a
// small installer script that records how it was started, the versions held
// back after a failed install or a refused download, and a system copy that
// installs nothing.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "minisign_tool.hpp"
#include "shell/updater/updater.hpp"

namespace {

using namespace std::chrono_literals;
using tarvo::testing::MinisignKey;
using tarvo::testing::read_file;
using tarvo::testing::TempDir;
using tarvo::testing::write_file;
using tarvo::updater::InstallSteps;
using tarvo::updater::Update;
using tarvo::updater::Updater;
using tarvo::updater::UpdaterConfig;

// The text of an install or a stage of an id that holds nothing.
const std::string kNotDownloaded =
    "La actualización ya no está descargada (no downloaded update has this id)";

// The fake update server (tests/support/fakes/update_server.py) over one folder.
class UpdateServer {
  public:
    UpdateServer(const std::string& root, const std::string& log, int slow_rate = 4096) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string rate = std::to_string(slow_rate);
            execl(TARVO_PYTHON3, TARVO_PYTHON3, TARVO_UPDATE_SERVER, "--root", root.c_str(),
                  "--log", log.c_str(), "--slow-rate", rate.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.empty()) throw std::runtime_error("the update server did not start");
        port_ = std::stoi(line);
    }
    ~UpdateServer() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool eventually(const std::function<bool()>& fn, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fn()) {
        if (std::chrono::steady_clock::now() >= deadline) return fn();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class UpdaterAgainstServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        std::filesystem::create_directory(installs);
        // The installer records its arguments, where it ran from and its
        // parent; the marker appears whole, by rename.
        installer =
            "#!/bin/sh\n"
            "{ printf '%s\\n' \"$0\" \"$PPID\" \"$@\"; } > '" +
            work / "ran.tmp" + "' && mv '" + work / "ran.tmp" + "' '" + marker + "'\n";
        write_file(served / "tarvo-1.4.0.run", installer);
    }

    UpdaterConfig config() const {
        UpdaterConfig c;
        c.endpoint = server.url("/latest.json");
        c.pubkey = release.pubkey();
        c.allow_loopback_http = true;
        c.installer_parent = installs;
        c.program = program;
        return c;
    }
    InstallSteps recording_steps() {
        return InstallSteps{[this](const tarvo::updater::StartProgram& start) {
                                auto started = start();
                                steps.push_back(started ? "lock handed over" : "lock kept");
                                return started;
                            },
                            [this](int code) { steps.push_back("exit " + std::to_string(code)); }};
    }

    // Publishes a manifest offering `version` with the installer and a
    // signature text of the installer by `key`.
    void publish(const std::string& version, const std::string& signature,
                 const std::string& file = "tarvo-1.4.0.run") {
        nlohmann::json manifest = {
            {"version", version},
            {"notes", "Mejoras del overlay"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", server.url("/" + file)}, {"signature", signature}}},
              {"windows-x86_64", {{"url", "https://example.test/x.exe"}, {"signature", "eA=="}}}}},
        };
        write_file(served / "latest.json", manifest.dump());
    }
    // The release's signature of the installer as version `version`.
    std::string signature_by(const MinisignKey& key, const std::string& version = "1.4.0",
                             bool legacy = false) {
        return key.sign(served / "tarvo-1.4.0.run", version, legacy);
    }
    std::vector<std::string> requests() {
        std::string log = read_file(work / "requests.log");
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < log.size()) {
            std::size_t nl = log.find('\n', start);
            lines.push_back(log.substr(start, nl - start));
            start = nl + 1;
        }
        return lines;
    }

    TempDir served;
    TempDir work;
    std::string installs = work / "installs";
    std::string marker = work / "ran";
    // The running program as the installer is told of it: a per-user copy.
    std::string program = work / "home/.local/bin/tarvo";
    std::string installer;
    MinisignKey release{work, "release"};
    UpdateServer server{served.path(), work / "requests.log"};
    std::vector<std::string> steps;
};

TEST_F(UpdaterAgainstServer, OffersOnlyAVersionNewerThanThePackage) {
    const struct {
        const char* offered;
        bool newer;
    } cases[] = {
        {"1.0.1", true},  {"1.1.0", true},       {"2.0.0-beta.1", true},   {"1.0.0", false},
        {"0.9.9", false}, {"1.0.0-rc.1", false}, {"1.0.0+build.2", false},
    };
    Updater updater(config(), recording_steps());
    for (const auto& c : cases) {
        publish(c.offered, signature_by(release, c.offered));
        auto checked = updater.check("1.0.0");
        ASSERT_TRUE(checked) << c.offered << ": " << checked.error();
        ASSERT_EQ(checked.value().has_value(), c.newer) << c.offered;
        if (c.newer) {
            const Update& u = *checked.value();
            EXPECT_EQ(u.version, c.offered);
            EXPECT_EQ(u.current_version, "1.0.0");
            EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
            EXPECT_EQ(u.body, "Mejoras del overlay");
            EXPECT_EQ(u.download_url, server.url("/tarvo-1.4.0.run"));
        }
    }
    EXPECT_TRUE(steps.empty());
}

TEST_F(UpdaterAgainstServer, ACheckThatCannotReadTheManifestFailsWithItsReason) {
    write_file(served / "broken.json", "<html>not json</html>");
    write_file(served / "other-platform.json",
               R"({"version": "9.0.0", "platforms": {"windows-x86_64":
                   {"url": "https://example.test/x.exe", "signature": "eA=="}}})");
    std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
    // What failed in Spanish, then the detail as it came.
    const std::string unreachable = "No se pudo consultar el servidor de actualizaciones (";
    const std::string invalid = "El servidor de actualizaciones envió datos no válidos (";
    const struct {
        std::string endpoint;
        std::string error_start;
    } cases[] = {
        {dead, unreachable + "could not fetch " + dead + ": "},
        {server.url("/missing.json"),
         unreachable + "the server answered " + server.url("/missing.json") + " with status 404"},
        {server.url("/broken.json"), invalid + "the update manifest is not valid JSON"},
        {server.url("/other-platform.json"),
         "La versión 9.0.0 no trae instalador para este sistema (the update manifest offers "
         "version 9.0.0 but nothing for linux-x86_64)"},
    };
    for (const auto& c : cases) {
        UpdaterConfig cfg = config();
        cfg.endpoint = c.endpoint;
        auto checked = Updater(cfg, recording_steps()).check("1.0.0");
        ASSERT_FALSE(checked) << c.endpoint;
        EXPECT_EQ(checked.error().rfind(c.error_start, 0), 0u) << checked.error();
    }
}

TEST_F(UpdaterAgainstServer, PlainHttpIsRefusedOutsideTheTestHookAndItsLoopbackAddress) {
    publish("2.0.0", signature_by(release, "2.0.0"));
    const struct {
        std::string endpoint;
        bool allow_loopback_http;
    } cases[] = {
        {server.url("/latest.json"), false},
        {"http://localhost:" + std::to_string(server.port()) + "/latest.json", true},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/latest.json", true},
    };
    for (const auto& c : cases) {
        UpdaterConfig cfg = config();
        cfg.endpoint = c.endpoint;
        cfg.allow_loopback_http = c.allow_loopback_http;
        auto checked = Updater(cfg, recording_steps()).check("1.0.0");
        ASSERT_FALSE(checked) << c.endpoint;
        EXPECT_EQ(checked.error(),
                  "No se pudo consultar el servidor de actualizaciones (updates are fetched over "
                  "HTTPS only, not from " +
                      c.endpoint + ")");
    }
    EXPECT_TRUE(requests().empty()) << "a refused address was fetched";

    // Under the hook the manifest may name a plain-HTTP download only on
    // 127.0.0.1 as well.
    UpdaterConfig cfg = config();
    Updater updater(cfg, recording_steps());
    auto update = updater.check("1.0.0").value().value();
    update.download_url = "http://localhost:" + std::to_string(server.port()) + "/tarvo-1.4.0.run";
    auto downloaded = updater.download(update);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(),
              "No se pudo descargar la versión 2.0.0 (updates are fetched over HTTPS only, not "
              "from " +
                  update.download_url + ")");
}

TEST_F(UpdaterAgainstServer, ADownloadThatDoesNotVerifyIsRefusedAndNeverRuns) {
    MinisignKey stranger(work, "stranger");
    write_file(served / "other.run", "#!/bin/sh\nexit 0\n");
    std::string of_other = release.sign(served / "other.run", "1.4.0");
    std::string tampered = installer + "touch '" + work / "tampered" + "'\n";
    auto signed_with = [&](const std::string& comment) {
        return tarvo::testing::base64(release.sign_text(served / "tarvo-1.4.0.run", comment));
    };

    const struct {
        const char* what;
        std::string offered;  // the manifest's version
        std::string signature;
        std::string served_bytes;  // what the server hands out after signing
        std::string error_end;
    } cases[] = {
        {"signed with another key", "1.4.0", signature_by(stranger), installer,
         "the signature was made with another key"},
        {"a changed byte", "1.4.0", signature_by(release),
         std::string(installer).replace(installer.find("PPID") + 3, 1, "X"),
         "the signature does not match the downloaded file"},
        {"a line added", "1.4.0", signature_by(release, "1.4.0", true), tampered,
         "the signature does not match the downloaded file"},
        {"the signature of another file", "1.4.0", of_other, installer,
         "the signature does not match the downloaded file"},
        {"no signature at all", "1.4.0", "", installer,
         "the signature is not a minisign signature file"},
        // An old release's genuine installer offered as a newer version.
        {"signed for 0.9.0, offered as 9.9.9", "9.9.9", signature_by(release, "0.9.0"), installer,
         "its signature is for version 0.9.0, not 9.9.9"},
        {"signed for 1.4.0, offered as 1.4.0+build.2", "1.4.0+build.2", signature_by(release),
         installer, "its signature is for version 1.4.0, not 1.4.0+build.2"},
        {"no version in the trusted comment", "1.4.0",
         signed_with("timestamp:1765000000 file:tarvo-installer-1.4.0.run"), installer,
         "its signature names no version"},
        {"two versions in the trusted comment", "1.4.0",
         signed_with("timestamp:1 version:1.4.0 file:x version:1.4.0"), installer,
         "its signature names more than one version"},
    };
    Updater updater(config(), recording_steps());
    for (const auto& c : cases) {
        write_file(served / "tarvo-1.4.0.run", installer);
        publish(c.offered, c.signature);
        auto update = updater.check("1.0.0");
        ASSERT_TRUE(update && update.value()) << c.what;
        write_file(served / "tarvo-1.4.0.run", c.served_bytes);
        auto downloaded = updater.download(*update.value());
        ASSERT_FALSE(downloaded) << c.what;
        EXPECT_EQ(downloaded.error().rfind("La versión " + c.offered +
                                               " descargada no es auténtica y se descartó (the "
                                               "downloaded update was refused: ",
                                           0),
                  0u)
            << downloaded.error();
        EXPECT_NE(downloaded.error().find(c.error_end), std::string::npos) << downloaded.error();
    }
    // The signed version must be newer than the running one too (the check
    // asked for 1.0.0; this download is for a program at 1.4.0 already).
    write_file(served / "tarvo-1.4.0.run", installer);
    publish("1.4.0", signature_by(release));
    Update same = updater.check("1.0.0").value().value();
    same.current_version = "1.4.0";
    auto not_newer = updater.download(same);
    ASSERT_FALSE(not_newer);
    EXPECT_EQ(not_newer.error(),
              "La versión 1.4.0 descargada no es más nueva que esta y se descartó (the downloaded "
              "update was refused: version 1.4.0 is not newer than 1.4.0)");

    // Nothing was kept to install, nothing was written, nothing ran.
    for (tarvo::updater::ResourceId id = 0; id < 16; ++id) {
        auto installed = updater.install(id);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), kNotDownloaded);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(work / "tampered"));
    EXPECT_TRUE(std::filesystem::is_empty(installs));
    EXPECT_TRUE(steps.empty());
}

TEST_F(UpdaterAgainstServer, AVerifiedInstallerRunsQuietlyAndDetachedThenTheProgramEnds) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        std::filesystem::remove(marker);
        steps.clear();
        publish("1.4.0", signature_by(release, "1.4.0", legacy));
        Updater updater(config(), recording_steps());
        auto update = updater.check("1.0.0");
        ASSERT_TRUE(update && update.value());
        auto id = updater.download(*update.value());
        ASSERT_TRUE(id) << id.error();
        EXPECT_FALSE(std::filesystem::exists(marker)) << "downloading must not run anything";

        ASSERT_TRUE(updater.install(id.value()));
        EXPECT_EQ(steps, (std::vector<std::string>{"lock handed over", "exit 0"}));
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
        std::string record = read_file(marker);
        std::vector<std::string> lines;
        for (std::size_t s = 0; s < record.size();) {
            std::size_t nl = record.find('\n', s);
            lines.push_back(record.substr(s, nl - s));
            s = nl + 1;
        }
        ASSERT_EQ(lines.size(), 5u) << record;
        // Started quietly, told which program to start again should the
        // install fail ...
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
                  (std::vector<std::string>{"--quiet", "--from", program}));
        // ... from a private folder of its own ...
        std::filesystem::path ran_from = lines[0];
        EXPECT_EQ(ran_from.parent_path().parent_path(), std::filesystem::path(installs));
        struct stat folder {};
        ASSERT_EQ(stat(ran_from.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(read_file(ran_from), installer);
        // ... and not as a child of this process.
        EXPECT_NE(std::stoi(lines[1]), getpid());

        // An installed update is gone from the table.
        auto again = updater.install(id.value());
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), kNotDownloaded);
    }
}

// The page closed an update: its verified installer is gone, the others
// stay installable.
TEST_F(UpdaterAgainstServer, ADiscardedDownloadIsGoneAndTheOthersStay) {
    publish("1.4.0", signature_by(release));
    Updater updater(config(), recording_steps());
    auto update = updater.check("1.0.0").value().value();
    auto discarded = updater.download(update);
    auto kept = updater.download(update);
    ASSERT_TRUE(discarded && kept);
    ASSERT_NE(discarded.value(), kept.value());
    updater.discard(discarded.value());
    updater.discard(discarded.value());  // twice does no harm
    auto installed = updater.install(discarded.value());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kNotDownloaded);
    EXPECT_TRUE(steps.empty());
    ASSERT_TRUE(updater.install(kept.value()));
    EXPECT_EQ(steps, (std::vector<std::string>{"lock handed over", "exit 0"}));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
}

TEST_F(UpdaterAgainstServer, ADownloadThatCannotWriteTheInstallerFailsAndKeepsNothing) {
    publish("1.4.0", signature_by(release));
    UpdaterConfig cfg = config();
    cfg.installer_parent = work / "no-such-folder";
    Updater updater(cfg, recording_steps());
    auto downloaded = updater.download(*updater.check("1.0.0").value());
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().rfind(
                  "No se pudo guardar la versión 1.4.0 (could not create a folder for the "
                  "installer: ",
                  0),
              0u)
        << downloaded.error();
    EXPECT_EQ(requests(), std::vector<std::string>{"/latest.json"}) << "nowhere to write it to";
    EXPECT_TRUE(steps.empty());
}

// A write that fails midway (here past a file size limit of this process,
// as a full disk would) is the player's disk, not the server: it says so,
// keeps nothing and holds nothing, so the next try may go.
TEST_F(UpdaterAgainstServer, AWriteThatFailsMidwayIsNoFailedDownloadAndHoldsNothing) {
    write_file(served / "tarvo-1.4.0.run", installer + std::string(1 << 20, '#') + "\n");
    publish("1.4.0", signature_by(release));
    UpdaterConfig cfg = config();
    cfg.record_folder = work / "data";
    Updater updater(cfg, recording_steps());
    const Update update = updater.check("1.0.0").value().value();
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 256 << 10;
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto downloaded = updater.download(update);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(),
              "No se pudo guardar la versión 1.4.0 (could not write the installer: File too "
              "large)");
    EXPECT_TRUE(std::filesystem::is_empty(installs));
    EXPECT_FALSE(updater.check("1.0.0").value()->held);
    EXPECT_FALSE(std::filesystem::exists(work / "data/update-held"));
    EXPECT_TRUE(updater.download(update)) << "the next try goes";
}

// The installer is a script that /bin/sh reads: one in a folder mounted
// noexec (here: without its execute bit, which stops even root's execve)
// still runs. One that is gone from its folder (a cleaner of the temporary
// folder) cannot start: the lock stays, and so does the download.
TEST_F(UpdaterAgainstServer, TheInstallerRunsThroughTheShellAndOneThatIsGoneKeepsTheLock) {
    publish("1.4.0", signature_by(release));
    Updater updater(config(), recording_steps());
    auto id = updater.download(*updater.check("1.0.0").value());
    ASSERT_TRUE(id) << id.error();
    std::filesystem::path downloaded;
    for (const auto& entry : std::filesystem::directory_iterator(installs))
        downloaded = entry.path() / "tarvo-installer";
    ASSERT_EQ(read_file(downloaded), installer);
    std::filesystem::remove(downloaded);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "first attempt" : "the kept download, again");
        steps.clear();
        auto installed = updater.install(id.value());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(),
                  "No se pudo iniciar el instalador (could not start the installer: No such file "
                  "or directory)");
        EXPECT_EQ(steps, std::vector<std::string>{"lock kept"});
        // The download stays in its private folder for another try.
        EXPECT_TRUE(std::filesystem::is_directory(downloaded.parent_path()));
    }

    write_file(downloaded, installer);
    std::filesystem::permissions(
        downloaded, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    steps.clear();
    ASSERT_TRUE(updater.install(id.value()));
    EXPECT_EQ(steps, (std::vector<std::string>{"lock handed over", "exit 0"}));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(read_file(marker).substr(0, downloaded.string().size() + 1),
              downloaded.string() + "\n");
}

// A version is held when its install failed (the installer says so in the
// data folder before it starts the program again) or its download was
// refused; the memory outlives the run, and a newer version is not held.
TEST_F(UpdaterAgainstServer, AFailedInstallOrARefusedDownloadHoldsItsVersionAcrossStarts) {
    const std::string data = work / "data";
    UpdaterConfig cfg = config();
    cfg.record_folder = data;
    const auto offered = [&](Updater& updater) { return *updater.check("1.0.0").value(); };

    // The install of 1.4.0 failed at the end of the last run.
    std::filesystem::create_directories(data);
    write_file(data + "/update-failed", "1.4.0\nel instalador está dañado\n");
    publish("1.4.0", signature_by(release));
    {
        Updater updater(cfg, recording_steps());
        EXPECT_FALSE(std::filesystem::exists(data + "/update-failed"));
        Update update = offered(updater);
        EXPECT_TRUE(update.held);
        EXPECT_EQ(update.failed_reason, "el instalador está dañado");
        ASSERT_TRUE(updater.failed_install());
        EXPECT_EQ(updater.failed_install()->version, "1.4.0");
        // The player may still ask for it.
        EXPECT_TRUE(updater.download(update));
    }
    // The next start: still held, with nothing more to tell.
    {
        Updater updater(cfg, recording_steps());
        Update update = offered(updater);
        EXPECT_TRUE(update.held);
        EXPECT_EQ(update.failed_reason, "");
        EXPECT_FALSE(updater.failed_install());
    }
    // A newer version is not held; its refused download holds it in turn.
    MinisignKey stranger(work, "stranger");
    publish("1.5.0", signature_by(stranger, "1.5.0"));
    {
        Updater updater(cfg, recording_steps());
        Update update = offered(updater);
        EXPECT_FALSE(update.held);
        EXPECT_FALSE(updater.download(update));
        EXPECT_TRUE(offered(updater).held) << "held at once";
    }
    {
        Updater updater(cfg, recording_steps());
        EXPECT_TRUE(offered(updater).held) << "and at the next start";
        // A cut or failed transfer holds nothing: the next try may go.
        publish("1.6.0", signature_by(release, "1.6.0"), "missing.run");
        Update update = offered(updater);
        EXPECT_FALSE(updater.download(update));
        EXPECT_FALSE(offered(updater).held);
        // A body past the size bound would be as large at every try.
        publish("1.7.0", signature_by(release, "1.7.0"), "endless/tarvo-1.4.0.run");
        EXPECT_FALSE(updater.download(offered(updater)));
    }
    {
        Updater updater(cfg, recording_steps());
        EXPECT_TRUE(offered(updater).held) << "a body past the size bound, at the next start";
    }
    EXPECT_TRUE(steps.empty());
}

// The installer notes the version it installed before it starts the
// program. A program older than that version is not what the install was
// to bring (a release packed from another tree): that version is held and
// told once, as after a failed install, instead of being installed again at
// every start. The program's own version, an older one or a note that names
// no version holds nothing.
TEST_F(UpdaterAgainstServer, AnInstallThatStartedAnOlderProgramHoldsItsVersion) {
    const struct {
        const char* what;
        const char* note;
        bool held;
    } cases[] = {
        {"a newer version than the program", "1.4.0\n", true},
        {"the program's version", "1.0.0\n", false},
        {"an older version", "0.9.0\n", false},
        {"no version", "Tarvo\n", false},
    };
    publish("1.4.0", signature_by(release));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        UpdaterConfig cfg = config();
        cfg.record_folder = data.path();
        cfg.version = "1.0.0";
        write_file(data / "update-installed", c.note);
        {
            Updater updater(cfg, recording_steps());
            EXPECT_FALSE(std::filesystem::exists(data / "update-installed"));
            Update update = *updater.check("1.0.0").value();
            EXPECT_EQ(update.held, c.held);
            EXPECT_EQ(update.failed_reason, c.held ? "el instalador trajo la versión 1.0.0" : "");
        }
        // The next start holds it still, with nothing more to tell.
        Updater updater(cfg, recording_steps());
        Update update = *updater.check("1.0.0").value();
        EXPECT_EQ(update.held, c.held);
        EXPECT_EQ(update.failed_reason, "");
    }
    EXPECT_TRUE(steps.empty());
}

// A note of a failed install is the program's only while the version it
// names is newer than the one that starts: a failure of the running
// version or of an older one did not happen to this program (a second
// installer gave up while the first installed it), so it is spent, tells
// of nothing and holds nothing.
TEST_F(UpdaterAgainstServer, AFailureNoteOfTheRunningVersionOrAnOlderOneIsSpent) {
    const struct {
        const char* what;
        const char* running;
        bool held;
    } cases[] = {
        {"a newer version than the program", "1.3.0", true},
        {"the program's version", "1.4.0", false},
        {"an older version", "1.5.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        UpdaterConfig cfg = config();
        cfg.record_folder = data.path();
        cfg.version = c.running;
        write_file(data / "update-failed", "1.4.0\notra instalación de Tarvo está en curso\n");
        Updater updater(cfg, recording_steps());
        EXPECT_FALSE(std::filesystem::exists(data / "update-failed"));
        EXPECT_EQ(updater.failed_install().has_value(), c.held);
        EXPECT_EQ(std::filesystem::exists(data / "update-held"), c.held);
    }
    EXPECT_TRUE(steps.empty());
}

// The .deb's /usr/bin/tarvo and `cmake --install --prefix /usr/local` leave
// updates to the package manager: the check still tells of a newer version,
// but nothing is downloaded or started.
TEST_F(UpdaterAgainstServer, ASystemCopyTellsOfANewerVersionAndInstallsNothing) {
    publish("1.4.0", signature_by(release));
    for (const char* system_program : {"/usr/bin/tarvo", "/usr/local/bin/tarvo"}) {
        SCOPED_TRACE(system_program);
        UpdaterConfig cfg = config();
        cfg.program = system_program;
        Updater updater(cfg, recording_steps());
        auto checked = updater.check("1.0.0");
        ASSERT_TRUE(checked && checked.value()) << (checked ? "no update" : checked.error());
        EXPECT_TRUE(checked.value()->system_copy);
        auto downloaded = updater.download(*checked.value());
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error(), std::string("Esta copia de Tarvo (") + system_program +
                                          ") la actualiza el gestor de paquetes del sistema");
    }
    EXPECT_EQ(requests(), (std::vector<std::string>{"/latest.json", "/latest.json"}));
    EXPECT_TRUE(std::filesystem::is_empty(installs));
    // The per-user copy downloads as ever.
    Updater updater(config(), recording_steps());
    Update update = *updater.check("1.0.0").value();
    EXPECT_FALSE(update.system_copy);
    EXPECT_TRUE(updater.download(update));
    EXPECT_TRUE(steps.empty());
}

TEST_F(UpdaterAgainstServer, StagingWritesTheInstallerAndTheLaunchStartsIt) {
    publish("1.4.0", signature_by(release));
    Updater updater(config(), recording_steps());
    auto id = updater.download(*updater.check("1.0.0").value());
    ASSERT_TRUE(id) << id.error();
    auto staged = updater.stage(id.value());
    ASSERT_TRUE(staged) << staged.error();
    // Written whole and executable before anything runs; taken out of the
    // table meanwhile, so that it cannot be installed twice.
    EXPECT_EQ(read_file(staged.value().path), installer);
    EXPECT_EQ(std::filesystem::path(staged.value().path).parent_path(),
              std::filesystem::path(staged.value().folder));
    EXPECT_EQ(access(staged.value().path.c_str(), X_OK), 0);
    EXPECT_FALSE(updater.stage(id.value()));
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(std::filesystem::exists(marker));

    ASSERT_TRUE(updater.launch(std::move(staged).value()));
    EXPECT_EQ(steps, (std::vector<std::string>{"lock handed over", "exit 0"}));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
}

// Checks of the page, of the tray and of the page before a reload may all
// find the version that is downloading: one transfer serves them all, each
// with an id of its own.
TEST_F(UpdaterAgainstServer, OneDownloadOfAVersionAtATime) {
    // About two seconds at the site's slow rate.
    write_file(served / "tarvo-1.4.0.run", installer + std::string(2 * 4096, '#') + "\n");
    publish("1.4.0", signature_by(release), "slow/tarvo-1.4.0.run");
    Updater updater(config(), recording_steps());
    const Update update = updater.check("1.0.0").value().value();
    auto installer_requests = [&] {
        auto paths = requests();
        return std::count(paths.begin(), paths.end(), "/slow/tarvo-1.4.0.run");
    };
    auto first = std::async(std::launch::async, [&] { return updater.download(update); });
    ASSERT_TRUE(eventually([&] { return installer_requests() == 1; }));
    auto second = std::async(std::launch::async, [&] { return updater.download(update); });
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(installer_requests(), 1);

    // One id closed, the other still installs the file they share.
    updater.discard(a.value());
    ASSERT_TRUE(updater.install(b.value()));
    EXPECT_EQ(steps, (std::vector<std::string>{"lock handed over", "exit 0"}));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));

    // Once it is done, a later download fetches again.
    ASSERT_TRUE(updater.download(update));
    EXPECT_EQ(installer_requests(), 2);
}

// The peak resident memory of this process since `reset_peak_memory`, in KiB.
void reset_peak_memory() { write_file("/proc/self/clear_refs", "5"); }
long peak_memory_kib() {
    std::string status = read_file("/proc/self/status");
    std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// An installer goes to its file as it arrives: a large one costs no more
// memory than a small one. One above the size bound, one that trickles in
// below the least rate, and one sent compressed (a gzip bomb, labelled so
// whatever the updater asked for) fail without a trace and without memory.
TEST_F(UpdaterAgainstServer, DownloadsAreBoundedInSizeRateAndMemory) {
    constexpr long kLarge = 96L << 20;
    {
        std::ofstream(served / "large.run");
        std::filesystem::resize_file(served / "large.run", kLarge);
    }
    // 128 MiB of zeros, well under a MiB compressed.
    ASSERT_EQ(std::system(
                  ("head -c 134217728 /dev/zero | gzip -1 > '" + served / "bomb.gz" + "'").c_str()),
              0);
    write_file(served / "padded.run", installer + std::string(1 << 20, '#') + "\n");

    // Memory bound, by the peak resident size: the whole file would be
    // 96 MiB, the download's buffers are a few KiB.
    {
        publish("1.4.0", release.sign(served / "large.run", "1.4.0"), "large.run");
        UpdaterConfig cfg = config();
        cfg.max_installer_bytes = 128 << 20;
        Updater updater(cfg, recording_steps());
        const Update update = updater.check("1.0.0").value().value();
        reset_peak_memory();
        const long before = peak_memory_kib();
        auto id = updater.download(update);
        ASSERT_TRUE(id) << id.error();
        EXPECT_LT(peak_memory_kib() - before, 32L << 10) << "KiB more at the peak";
        updater.discard(id.value());
    }

    const struct {
        const char* what;
        std::string file;  // as the manifest names it
        std::string signed_file;
        std::function<void(UpdaterConfig&)> configure;
        std::string error_start;
        std::string error_part;
        bool held;  // not downloaded again by itself
    } cases[] = {
        // An installer is a few MB at most.
        {"above the size bound", "large.run", served / "large.run", [](UpdaterConfig&) {},
         "No se pudo descargar la versión 1.4.0 (the answer from " + server.url("/large.run") +
             " is larger than 4194304 bytes)",
         "", true},
        {"a body without end", "endless/tarvo-1.4.0.run", served / "tarvo-1.4.0.run",
         [](UpdaterConfig&) {},
         "No se pudo descargar la versión 1.4.0 (the answer from " +
             server.url("/endless/tarvo-1.4.0.run") + " is larger than 4194304 bytes)",
         "", true},
        {"below the least rate", "slow/padded.run", served / "padded.run",
         [](UpdaterConfig& c) {
             c.least_rate = 64 * 1024;
             c.slow_window = std::chrono::seconds(2);
         },
         "No se pudo descargar la versión 1.4.0 (could not fetch " +
             server.url("/slow/padded.run") + ": ",
         "too slow", false},
        // Not decoded: its bytes are not the signed installer's.
        {"a gzip bomb", "gzip/bomb.gz", served / "padded.run", [](UpdaterConfig&) {},
         "La versión 1.4.0 descargada no es auténtica y se descartó (the downloaded update was "
         "refused: the signature does not match the downloaded file",
         "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish("1.4.0", release.sign(c.signed_file, "1.4.0"), c.file);
        UpdaterConfig cfg = config();
        c.configure(cfg);
        Updater updater(cfg, recording_steps());
        const Update update = updater.check("1.0.0").value().value();
        reset_peak_memory();
        const long before = peak_memory_kib();
        const auto started = std::chrono::steady_clock::now();
        auto downloaded = updater.download(update);
        // The slow one would take four minutes at the site's 4 KiB/s.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().rfind(c.error_start, 0), 0u) << downloaded.error();
        EXPECT_NE(downloaded.error().find(c.error_part), std::string::npos) << downloaded.error();
        EXPECT_LT(peak_memory_kib() - before, 32L << 10) << "KiB more at the peak";
        EXPECT_TRUE(std::filesystem::is_empty(installs));
        EXPECT_EQ(updater.check("1.0.0").value()->held, c.held);
    }

    // Labelled compressed but sent as it is, the signed installer verifies:
    // the updater takes the bytes as the server stores them.
    publish("1.4.0", signature_by(release), "gzip/tarvo-1.4.0.run");
    Updater updater(config(), recording_steps());
    auto id = updater.download(updater.check("1.0.0").value().value());
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(updater.install(id.value()));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
}

// The least rate that a download must keep is 32 KiB a second, by default:
// an installer sent steadily below it fails once the slow window has passed,
// one sent above it arrives whole. Each is sent for about four seconds, twice
// the window.
TEST_F(UpdaterAgainstServer, TheDefaultLeastRateIs32KiBASecond) {
    const struct {
        int rate;  // bytes a second
        bool arrives;
    } cases[] = {
        {4 * 1024, false},
        {24 * 1024, false},
        {128 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " B/s");
        const std::size_t size = static_cast<std::size_t>(c.rate) * 4;
        write_file(served / "paced.run",
                   installer + std::string(size - installer.size() - 1, '#') + "\n");
        UpdateServer paced(served.path(), work / "paced.log", c.rate);
        nlohmann::json manifest = {
            {"version", "1.4.0"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", paced.url("/slow/paced.run")},
                {"signature", release.sign(served / "paced.run", "1.4.0")}}}}},
        };
        write_file(served / "latest.json", manifest.dump());
        UpdaterConfig cfg = config();
        cfg.slow_window = std::chrono::seconds(2);
        Updater updater(cfg, recording_steps());
        const Update update = updater.check("1.0.0").value().value();
        auto downloaded = updater.download(update);
        if (c.arrives) {
            ASSERT_TRUE(downloaded) << downloaded.error();
            updater.discard(downloaded.value());
        } else {
            ASSERT_FALSE(downloaded);
            EXPECT_TRUE(std::filesystem::is_empty(installs));
        }
    }
}

}  // namespace
