// A release as a player gets it: the program installed for one user
// (~/.local/bin/tarvo, this build's tarvo-test), and the next patch version
// built from this tree (tarvo-test-next) laid out by the install rule,
// packed and signed by tools/release and served with its manifest by the
// fake update site. The installed program finds it, installs it in the
// tray, and the installer starts the new version in the same folders, also
// through a temporary folder mounted noexec; a damaged installer, or one
// labelled as the next version that brings this one's program, leaves the
// old version running as the only instance, which does not fetch that
// version again by itself. The download never stays behind.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_updates.hpp"

namespace tarvo::testing::gui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kStorageProbe = "minimap:1280x1024";
const std::string kProbeValue = R"({"x":0.84,"y":0.74,"w":0.15,"h":0.25})";

// The processes (not zombies) whose program is `path`.
std::vector<pid_t> processes_running(const std::string& path) {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == path) out.push_back(std::stoi(name));
    }
    return out;
}

class Release : public Updates {
  protected:
    void SetUp() override {
        Updates::SetUp();
        fs::create_directories(fs::path(installed()).parent_path());
        // This version's program as a release ships it: stripped, so that
        // its installer has a real one's size.
        run({"strip", "-o", this_version(), tarvo_test_binary()});
        trust_the_test_key(this_version());
        fs::copy_file(this_version(), installed());
        launch_.env["HOME"] = user_home_.path();
        // The updater downloads into a temporary folder the test can see.
        fs::create_directories(temporary());
        launch_.env["TMPDIR"] = temporary();
        launch_.binary = installed();
        launch_.args = {"--minimized"};
    }

    // The program the installer started is no child of the test.
    void TearDown() override {
        for (pid_t pid : processes_running(installed())) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        wait_until([&] { return processes_running(installed()).empty(); }, 10s);
    }

    std::string installed() const { return user_home_.path() + "/.local/bin/tarvo"; }
    std::string temporary() const { return work_ / "tmp"; }
    std::string this_version() const { return work_ / "tarvo-this-version"; }
    // What the updater's downloads left in the temporary folder.
    std::vector<std::string> downloads_left() const {
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(temporary()))
            if (item.path().filename().string().rfind("tarvo-update-", 0) == 0)
                left.push_back(item.path().filename().string());
        return left;
    }
    long downloads_of_the_installer() const {
        auto paths = site_.requests();
        return std::count(paths.begin(), paths.end(), "/" + installer_name());
    }
    fs::path data_home() const { return fs::path(program_->home()) / "data"; }
    std::string installer_name() const {
        return std::string("tarvo-installer-") + TARVO_NEXT_VERSION + ".run";
    }

    // Runs a tool to its end; its output on failure.
    // The build's program trusts the maker's key; the test's copies trust
    // the test's signing key instead, in the same place, as a release built
    // with that key would (the release tool refuses a program that trusts
    // another key than the one that signs).
    void trust_the_test_key(const std::string& program) {
        const std::string maker = TARVO_DEFAULT_UPDATER_PUBKEY;
        const std::string test_key = key_.pubkey();
        ASSERT_EQ(maker.size(), test_key.size());
        std::string bytes = testing::read_file(program);
        std::size_t found = 0;
        for (auto at = bytes.find(maker); at != std::string::npos; at = bytes.find(maker, at)) {
            bytes.replace(at, maker.size(), test_key);
            ++found;
        }
        ASSERT_GT(found, 0u) << program << " holds no updater key";
        const auto mode = fs::status(program).permissions();
        testing::write_file(program, bytes);
        fs::permissions(program, mode);
    }

    void run(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& env = {}) {
        const std::string out = work_ / "tool.log";
        Child tool(argv, env, out);
        EXPECT_EQ(tool.wait_exit(120s), std::optional<int>(0)) << read_text(out);
    }

    // A release as tools/release makes it from the install rule's tree of
    // this build (unstripped, as the ci preset's build type leaves it) with
    // `program`, signed with the key the program trusts, into `out`. The
    // tool strips the program, so its installer keeps within the updater's
    // bound and the installed program is the one `strip` makes.
    void release(const std::string& program, const std::string& version, const std::string& out) {
        const std::string stage = work_ / "stage";
        run({TARVO_CMAKE, "--install", TARVO_BUILD_DIR, "--prefix", stage});
        fs::copy_file(program, stage + "/bin/tarvo", fs::copy_options::overwrite_existing);
        trust_the_test_key(stage + "/bin/tarvo");
        run({TARVO_RELEASE_TOOL, "--stage", stage, "--version", version, "--base-url",
             site_.url(""), "--out", out, "--pubkey", key_.pubkey()},
            {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}});
    }
    // The next version, into the site.
    void release_next() { release(TARVO_TEST_NEXT_BINARY, TARVO_NEXT_VERSION, site_.root()); }
    // The installer of this version's tree labelled as the next version, as
    // a release tool that does not check the program's version made it,
    // signed as the next version and offered by the site.
    void release_this_as_next() {
        const std::string made = work_ / "made";
        release(tarvo_test_binary(), TARVO_PROGRAM_VERSION, made);
        std::string installer =
            testing::read_file(made + "/tarvo-installer-" TARVO_PROGRAM_VERSION ".run");
        const std::string label = "version='" TARVO_PROGRAM_VERSION "'";
        ASSERT_NE(installer.find(label), std::string::npos);
        installer.replace(installer.find(label), label.size(), "version='" TARVO_NEXT_VERSION "'");
        const std::string offered = site_.root() + "/" + installer_name();
        testing::write_file(offered, installer);
        site_.write_manifest(TARVO_NEXT_VERSION, installer_name(),
                             key_.sign(offered, TARVO_NEXT_VERSION));
    }

    // The player's settings and one more key of the pages' storage. Nothing
    // is offered yet, so the first automatic check finds nothing.
    void start_with_the_players_storage() {
        start({{"base", panel_.base()}});
        program_->main_page().execute("localStorage.setItem(arguments[0], arguments[1]);",
                                      json::array({kStorageProbe, kProbeValue}));
        EXPECT_EQ(version(), json({{"ok", TARVO_PROGRAM_VERSION}}));
    }

    // The main page's version, of the program now running.
    json version() { return program_->main_page().await("__SHELL__.app.getVersion()"); }
    json stored(const std::string& key) {
        return program_->main_page().execute("return localStorage.getItem(arguments[0]);",
                                             json::array({key}));
    }

    // Checks now; the download installs at once, for a start in the tray:
    // the program ends and the installer it started takes over.
    void install_from_the_tray() {
        check_now();
        auto code = program_->process().wait_exit(60s);
        ASSERT_TRUE(code.has_value()) << "the program did not end\n" << context();
        EXPECT_EQ(*code, 0);
    }

    // The program the installer started, attached once it serves its pages.
    void attach_to_the_started_program() {
        ASSERT_TRUE(wait_until([&] { return !processes_running(installed()).empty(); }, 90s))
            << "the installer started nothing\n"
            << program_->log();
        ASSERT_TRUE(program_->reattach_when_served(60s)) << program_->log();
        ASSERT_TRUE(program_->driver().switch_to_title(kMainTitle, 30s));
        wait_loaded(program_->main_page());
    }

    bool main_window_hidden() {
        auto windows = find_windows(program_->display(), kMainTitle);
        return windows.size() == 1 && !windows.front().mapped;
    }

    // After an install of the next version that left this version: the
    // old version, started again, tells why, once, with `reason`, holds
    // that version (it is still offered) and does not fetch it again by
    // itself, with the player's storage and the installed program as they
    // were and no record of the install left to read.
    void expect_the_next_version_held(const std::string& reason) {
        ASSERT_NO_FATAL_FAILURE(attach_to_the_started_program());
        const std::string failed =
            std::string("No se pudo instalar la versión ") + TARVO_NEXT_VERSION + ": " + reason;
        EXPECT_TRUE(wait_until([&] { return logged_starting(failed); }, 30s)) << context();
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(downloads_of_the_installer(), 1) << context();
        EXPECT_EQ(count_logged(failed + ". «Buscar actualizaciones» la intenta de nuevo."), 1u)
            << context();
        const fs::path records = data_home() / "com.oskvarin.tarvo";
        EXPECT_FALSE(fs::exists(records / "update-failed"));
        EXPECT_FALSE(fs::exists(records / "update-installed"));
        EXPECT_EQ(testing::read_file(records / "update-held"), TARVO_NEXT_VERSION "\n");
        EXPECT_EQ(downloads_left(), std::vector<std::string>{});
        EXPECT_EQ(version(), json({{"ok", TARVO_PROGRAM_VERSION}}));
        EXPECT_TRUE(testing::read_file(installed()) == testing::read_file(this_version()))
            << "the installed program is not this version's";
        EXPECT_EQ(stored(kStorageProbe), json(kProbeValue));
        // The restart mode "hidden" steered this start, and is spent.
        EXPECT_EQ(restart_mode(), std::nullopt);
        EXPECT_TRUE(main_window_hidden());
    }

    testing::TempDir user_home_;
    testing::TempDir work_;
};

TEST_F(Release, TheNewVersionInstallsForTheUserAndRunsInTheTrayWithThePlayersStorage) {
    ASSERT_NO_FATAL_FAILURE(start_with_the_players_storage());
    ASSERT_NO_FATAL_FAILURE(release_next());
    ASSERT_NO_FATAL_FAILURE(install_from_the_tray());
    ASSERT_NO_FATAL_FAILURE(attach_to_the_started_program());

    EXPECT_EQ(version(), json({{"ok", TARVO_NEXT_VERSION}}));
    EXPECT_EQ(processes_running(installed()).size(), 1u);
    // The player's settings and web storage, as the old version left them.
    json settings = json::parse(stored("settings").get<std::string>());
    EXPECT_EQ(settings.value("base", ""), panel_.base());
    EXPECT_EQ(stored(kStorageProbe), json(kProbeValue));
    // The restart mode "hidden" steered this start, and is spent; so is
    // the installer's note of the version it installed, this one's.
    EXPECT_EQ(restart_mode(), std::nullopt);
    EXPECT_TRUE(main_window_hidden());
    EXPECT_FALSE(fs::exists(data_home() / "com.oskvarin.tarvo/update-installed"));
    EXPECT_FALSE(fs::exists(data_home() / "com.oskvarin.tarvo/update-held"));

    // The desktop entry starts the installed program and names the window's
    // class; the icons and the metainfo are the user's.
    const auto entry = read_lines(data_home() / "applications/com.oskvarin.tarvo.desktop");
    auto has = [&](const std::string& line) {
        return std::find(entry.begin(), entry.end(), line) != entry.end();
    };
    EXPECT_TRUE(has("Exec=\"" + installed() + "\""))
        << read_text(data_home() / "applications/com.oskvarin.tarvo.desktop");
    auto windows = find_windows(program_->display(), kMainTitle);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(has("StartupWMClass=" + windows.front().wm_class)) << windows.front().wm_class;
    for (const char* size : {"32x32", "128x128", "128x128@2", "256x256"}) {
        EXPECT_TRUE(fs::is_regular_file(data_home() / "icons/hicolor" / size /
                                        "apps/com.oskvarin.tarvo.png"))
            << size;
    }
    EXPECT_TRUE(fs::is_regular_file(data_home() / "metainfo/com.oskvarin.tarvo.metainfo.xml"));
    // The start-at-login entry still starts the path the program runs from.
    const auto autostart =
        read_lines(fs::path(program_->home()) / "config/autostart/com.oskvarin.tarvo.desktop");
    EXPECT_NE(std::find(autostart.begin(), autostart.end(), "Exec=" + installed() + " --minimized"),
              autostart.end());
    // The installer took its download with it.
    EXPECT_EQ(downloads_left(), std::vector<std::string>{});
}

// The updater's temporary folder mounted noexec, as many a player's /tmp
// is: the installer, a shell script, runs all the same.
TEST_F(Release, TheNewVersionInstallsThroughATemporaryFolderMountedNoexec) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    // A mount namespace of this test's process, which the program inherits.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("tmpfs", temporary().c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV,
                    "size=64m,mode=0700"),
              0)
        << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(start_with_the_players_storage());
    ASSERT_NO_FATAL_FAILURE(release_next());
    ASSERT_NO_FATAL_FAILURE(install_from_the_tray());
    ASSERT_NO_FATAL_FAILURE(attach_to_the_started_program());
    EXPECT_EQ(version(), json({{"ok", TARVO_NEXT_VERSION}}));
    EXPECT_EQ(stored(kStorageProbe), json(kProbeValue));
    EXPECT_EQ(downloads_left(), std::vector<std::string>{});
    umount2(temporary().c_str(), MNT_DETACH);
}

TEST_F(Release, ADamagedInstallerLeavesTheOldVersionRunningAsTheOnlyInstance) {
    ASSERT_NO_FATAL_FAILURE(start_with_the_players_storage());
    ASSERT_NO_FATAL_FAILURE(release_next());
    // Damaged before it was signed: the signature verifies, the payload's
    // checksum does not.
    const std::string installer = site_.root() + "/" + installer_name();
    fs::resize_file(installer, fs::file_size(installer) - 4096);
    site_.write_manifest(TARVO_NEXT_VERSION, installer_name(),
                         key_.sign(installer, TARVO_NEXT_VERSION));
    ASSERT_NO_FATAL_FAILURE(install_from_the_tray());
    ASSERT_NO_FATAL_FAILURE(expect_the_next_version_held("el instalador está dañado"));
    EXPECT_FALSE(fs::exists(data_home() / "applications/com.oskvarin.tarvo.desktop"));

    // It holds the single-instance lock: a later launch hands itself over
    // and ends, and the running one shows its window.
    Child later({installed()}, program_->environment(), work_ / "later.log");
    EXPECT_EQ(later.wait_exit(30s), std::optional<int>(0)) << read_text(work_ / "later.log");
    EXPECT_TRUE(wait_until([&] { return !main_window_hidden(); }, 20s)) << program_->log();
    EXPECT_EQ(processes_running(installed()).size(), 1u);
}

// The install goes through, but the program it starts is this version
// again: it holds the version the installer was labelled with rather than
// install it at every start.
TEST_F(Release, AnInstallerThatBringsThisVersionAsTheNextIsHeld) {
    ASSERT_NO_FATAL_FAILURE(start_with_the_players_storage());
    ASSERT_NO_FATAL_FAILURE(release_this_as_next());
    ASSERT_NO_FATAL_FAILURE(install_from_the_tray());
    ASSERT_NO_FATAL_FAILURE(
        expect_the_next_version_held("el instalador trajo la versión " TARVO_PROGRAM_VERSION));
    EXPECT_TRUE(fs::exists(data_home() / "applications/com.oskvarin.tarvo.desktop"));
}

}  // namespace
}  // namespace tarvo::testing::gui
