// The installer tools/release makes, run as the updater runs it (--quiet,
// from another folder) over a stand-in program that notes each start: what
// it installs where, what it leaves alone, and that it starts nothing while
// a Tarvo of the user still runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "gui/gui.hpp"
#include "minisign_tool.hpp"

namespace tarvo::testing::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        // A home with a blank in its name, as the desktop entry must quote.
        home_ = work_ / "the player";
        // The install rule's tree, with the stand-in as the program.
        const std::string stage = work_ / "stage";
        Child install({TARVO_CMAKE, "--install", TARVO_BUILD_DIR, "--prefix", stage}, {},
                      work_ / "install.log");
        ASSERT_EQ(install.wait_exit(60s), std::optional<int>(0))
            << read_file(work_ / "install.log");
        write_file(stage + "/bin/tarvo", "#!/bin/sh\necho started \"$@\" >> \"$HOME/started\"\n");
        Child release({TARVO_RELEASE_TOOL, "--stage", stage, "--version", "2.0.0", "--base-url",
                       "http://127.0.0.1:1/", "--out", work_ / "out", "--pubkey", key_.pubkey()},
                      {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}}, work_ / "release.log");
        ASSERT_EQ(release.wait_exit(60s), std::optional<int>(0))
            << read_file(work_ / "release.log");
        // The player's data folder as a running program leaves it.
        fs::create_directories(data_folder() + "/webview");
        write_file(data_folder() + "/webview/storage", "the player's storage");
        write_file(data_folder() + "/restart-mode", "hidden");
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", home_},
                {"XDG_DATA_HOME", work_ / "data"},
                {"XDG_RUNTIME_DIR", work_ / "runtime"},
                {"TMPDIR", work_.path()}};
    }
    std::string data_folder() const { return work_ / "data/com.oskvarin.tarvo"; }
    std::string lock_file() const { return work_ / "runtime/com.oskvarin.tarvo/instance.lock"; }
    std::string started() const { return home_ + "/started"; }

    std::unique_ptr<Child> run_installer() {
        return std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c", "cd / && exec \"$0\" --quiet",
                                     work_ / "out/tarvo-installer-2.0.0.run"},
            environment(), work_ / "installer.log");
    }

    testing::TempDir work_;
    MinisignKey key_{work_, "release"};
    std::string home_;
};

TEST_F(Installer, InstallsForTheUserLeavesTheDataFolderAndStartsTheProgram) {
    auto installer = run_installer();
    ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(0))
        << read_file(work_ / "installer.log");
    const std::string program = home_ + "/.local/bin/tarvo";
    EXPECT_TRUE(fs::status(program).permissions() ==
                (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                 fs::perms::others_read | fs::perms::others_exec));
    EXPECT_TRUE(wait_until([&] { return read_lines(started()).size() == 1; }, 10s));
    EXPECT_EQ(read_lines(started()), std::vector<std::string>{"started"});

    const auto entry = read_lines(work_ / "data/applications/com.oskvarin.tarvo.desktop");
    EXPECT_NE(std::find(entry.begin(), entry.end(), "Exec=\"" + program + "\""), entry.end());
    EXPECT_EQ(read_file(data_folder() + "/webview/storage"), "the player's storage");
    EXPECT_EQ(read_file(data_folder() + "/restart-mode"), "hidden");
    // Nothing of the install stays behind in the temporary folder.
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(work_.path()))
        if (item.path().filename().string().rfind("tarvo-install.", 0) == 0)
            left.push_back(item.path());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// What keeps a Tarvo of the user running for the installer: its
// single-instance lock, or a web process that still holds its storage.
TEST_F(Installer, StartsNothingWhileATarvoOfTheUserStillRuns) {
    auto lock_holder = [this] {
        fs::create_directories(fs::path(lock_file()).parent_path());
        return std::vector<std::string>{"flock", lock_file(), "sleep", "6"};
    };
    auto storage_holder = [this] {
        return std::vector<std::string>{"/bin/sh", "-c", "exec 3<\"$0\"; sleep 6",
                                        data_folder() + "/webview/storage"};
    };
    for (const auto& [name, argv] :
         std::vector<std::pair<std::string, std::function<std::vector<std::string>()>>>{
             {"the lock", lock_holder}, {"the storage", storage_holder}}) {
        SCOPED_TRACE(name);
        fs::remove(started());
        Child holder(argv(), environment());
        std::this_thread::sleep_for(500ms);
        auto installer = run_installer();
        // The holder runs for 6 s, far longer than an install takes.
        ASSERT_EQ(holder.wait_exit(15s), std::optional<int>(0));
        EXPECT_FALSE(fs::exists(started()));
        EXPECT_TRUE(installer->running());
        EXPECT_EQ(installer->wait_exit(20s), std::optional<int>(0))
            << read_file(work_ / "installer.log");
        EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
    }
}

}  // namespace
}  // namespace tarvo::testing::gui
