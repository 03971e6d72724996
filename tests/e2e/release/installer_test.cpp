// The installer tools/release makes, run as the updater runs it
// (/bin/sh INSTALLER --quiet --from PROGRAM, from another folder) over a
// stand-in program that notes each start: what it installs where, what it
// leaves alone, that it starts nothing while a Tarvo of the user still runs,
// what a failed, abandoned or ended install leaves (a note of the failure, a
// program running again, the old version's files whole, no partial file)
// and that it takes its own download with it. Then tools/release itself: its
// refusals, and the same files whenever and under whatever umask it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "gui/gui.hpp"
#include "minisign_tool.hpp"

namespace tarvo::testing::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr fs::perms kProgramMode = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
constexpr fs::perms kFileMode =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// The files an install puts under the XDG data folder besides the program.
const std::vector<std::string> kSharedFiles = {
    "applications/com.oskvarin.tarvo.desktop",
    "icons/hicolor/32x32/apps/com.oskvarin.tarvo.png",
    "icons/hicolor/128x128/apps/com.oskvarin.tarvo.png",
    "icons/hicolor/128x128@2/apps/com.oskvarin.tarvo.png",
    "icons/hicolor/256x256/apps/com.oskvarin.tarvo.png",
    "metainfo/com.oskvarin.tarvo.metainfo.xml",
};

// The configuration a program carries, as the build embeds it: its version
// and the key its updater trusts, which the release reads from it.
std::string embedded_config(const std::string& version, const std::string& pubkey) {
    return "{\n  \"identity\": {\n    \"identifier\": \"com.oskvarin.tarvo\",\n    \"version\": "
           "\"" +
           version + "\"\n  },\n  \"plugins\": {\n    \"updater\": {\n      \"pubkey\": \"" +
           pubkey + "\"\n    }\n  }\n}";
}

// A program that notes the path it was started by, in the temporary folder
// whatever HOME is, with `config` in a comment, and runs on for
// STAND_IN_RUNS seconds when that is set; the new version is padded past
// what a small full disk can take.
std::string stand_in(const std::string& config, bool padded) {
    std::string text =
        "#!/bin/sh\necho \"$0\" \"$@\" >> \"$TMPDIR/started\"\n"
        "[ -z \"$STAND_IN_RUNS\" ] || sleep \"$STAND_IN_RUNS\"\n";
    if (!config.empty()) text += ": '" + config + "'\n";
    if (padded) text += "# " + std::string(64 * 1024, 'x') + "\n";
    return text;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
        names.insert(item.path().filename().string());
    return names;
}

class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The install rule's tree, with the stand-in as the program.
        Child install({TARVO_CMAKE, "--install", TARVO_BUILD_DIR, "--prefix", stage()}, {},
                      work_ / "install.log");
        ASSERT_EQ(install.wait_exit(60s), std::optional<int>(0))
            << read_file(work_ / "install.log");
        write_file(stage() + "/bin/tarvo", new_program());
        Child release({TARVO_RELEASE_TOOL, "--stage", stage(), "--version", "2.0.0", "--base-url",
                       "http://127.0.0.1:1/", "--out", work_ / "out", "--pubkey", key_.pubkey()},
                      {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}}, work_ / "release.log");
        ASSERT_EQ(release.wait_exit(60s), std::optional<int>(0))
            << read_file(work_ / "release.log");
        // The program of a system install, which ran the updater.
        fs::create_directories(work_ / "usr/bin");
        write_file(system_program(), old_program());
        fs::permissions(system_program(), kProgramMode);
        use_home("the [player]");
    }

    // A home with a blank and brackets in its name: the desktop entry
    // quotes the one, and the installer takes the others as text. Its data
    // folder (under it by default, else `data`) as a running program leaves
    // it.
    void use_home(const std::string& name, const std::string& data = {}) {
        home_ = work_ / name;
        data_home_ = data.empty() ? home_ + "/.local/share" : data;
        data_apart_ = !data.empty();
        fs::create_directories(data_folder() + "/webview");
        write_file(data_folder() + "/webview/storage", "the player's storage");
        write_file(data_folder() + "/restart-mode", "hidden");
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", home_},
                {"XDG_DATA_HOME", data_apart_ ? data_home_ : ""},
                {"XDG_RUNTIME_DIR", work_ / "runtime"},
                {"TMPDIR", work_.path()}};
    }
    std::string stage() const { return work_ / "stage"; }
    std::string new_program() const {
        return stand_in(embedded_config("2.0.0", key_.pubkey()), true);
    }
    static std::string old_program() { return stand_in({}, false); }
    std::string data_home() const { return data_home_; }
    std::string data_folder() const { return data_home() + "/com.oskvarin.tarvo"; }
    std::string failure_note() const { return data_folder() + "/update-failed"; }
    std::string bin_folder() const { return home_ + "/.local/bin"; }
    std::string program() const { return bin_folder() + "/tarvo"; }
    std::string system_program() const { return work_ / "usr/bin/tarvo"; }
    std::string entry() const { return data_home() + "/applications/com.oskvarin.tarvo.desktop"; }
    std::string lock_file() const { return work_ / "runtime/com.oskvarin.tarvo/instance.lock"; }
    std::string started() const { return work_ / "started"; }
    std::string installer() const { return work_ / "out/tarvo-installer-2.0.0.run"; }
    std::string log() const { return read_file(work_ / "installer.log"); }

    // The old version, installed for the user: its program, entry, icons
    // and metainfo.
    void install_old_program() {
        fs::create_directories(bin_folder());
        write_file(program(), old_program());
        fs::permissions(program(), kProgramMode);
        for (const std::string& file : kSharedFiles) {
            const std::string path = data_home() + "/" + file;
            fs::create_directories(fs::path(path).parent_path());
            write_file(path, "the old version's " + file);
        }
    }
    // Every file of the old version as it was (its program too, unless
    // that is not a file), and nothing beside them.
    void expect_the_old_version(bool program_too = true) {
        EXPECT_EQ(names_in(bin_folder()), std::set<std::string>{"tarvo"});
        if (program_too) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program())));
            EXPECT_EQ(read_file(program()), old_program());
        }
        for (const std::string& file : kSharedFiles) {
            const fs::path path = data_home() + "/" + file;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << file;
            EXPECT_EQ(read_file(path), "the old version's " + file) << file;
            EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{path.filename()}) << file;
        }
    }
    // The installer with its payload cut: signed as it is, it fails its
    // own checksum.
    std::string damaged_installer() {
        const std::string damaged = work_ / "damaged.run";
        fs::copy_file(installer(), damaged, fs::copy_options::overwrite_existing);
        fs::resize_file(damaged, fs::file_size(damaged) - 4096);
        return damaged;
    }
    // A command of the installer replaced by `script`, first on PATH.
    std::map<std::string, std::string> stub(const std::string& command, const std::string& script) {
        const std::string folder = work_ / "stubs";
        fs::create_directories(folder);
        write_file(folder + "/" + command, "#!/bin/sh\n" + script);
        fs::permissions(folder + "/" + command, kProgramMode);
        return {{"PATH", folder + ":" + std::getenv("PATH")}};
    }

    // Runs the installer from another folder with nothing to read, as the
    // updater does; `wrap` runs before it in the same shell. The log holds
    // this run's output alone.
    std::unique_ptr<Child> run_installer(std::vector<std::string> args = {"--quiet"},
                                         std::string file = {},
                                         const std::map<std::string, std::string>& env = {},
                                         const std::string& wrap = ":") {
        std::vector<std::string> argv = {"/bin/sh", "-c",
                                         wrap + "; cd / && exec /bin/sh \"$@\" </dev/null", "sh",
                                         file.empty() ? installer() : file};
        argv.insert(argv.end(), args.begin(), args.end());
        auto all = environment();
        for (const auto& [name, value] : env) all[name] = value;
        fs::remove(work_ / "installer.log");
        fs::remove(started());
        return std::make_unique<Child>(argv, all, work_ / "installer.log");
    }

    // What a quiet install that failed for `reason` leaves: its one message,
    // the note of the version and the reason for the program's next start,
    // `again` started, the player's data as it was, and no file of its own.
    void expect_failed(const std::string& reason, const std::string& again) {
        EXPECT_EQ(log(), "No se pudo instalar Tarvo 2.0.0: " + reason + "\n");
        EXPECT_EQ(read_lines(failure_note()), (std::vector<std::string>{"2.0.0", reason}));
        EXPECT_EQ(fs::status(failure_note()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(read_lines(started()), std::vector<std::string>{again});
        EXPECT_EQ(read_file(data_folder() + "/webview/storage"), "the player's storage");
        EXPECT_EQ(read_file(data_folder() + "/restart-mode"), "hidden");
        EXPECT_EQ(names_in(data_folder()),
                  (std::set<std::string>{"restart-mode", "update-failed", "webview"}));
        for (const auto& name : names_in(work_.path()))
            EXPECT_NE(name.rfind("tarvo-install.", 0), 0u) << name;
    }

    testing::TempDir work_;
    MinisignKey key_{work_, "release"};
    std::string home_;
    std::string data_home_;
    bool data_apart_ = false;
};

// Over the old version: every file replaced, nothing of the install left
// beside them or in the temporary folder, and a note that names the
// version installed for the program it starts.
TEST_F(Installer, InstallsForTheUserLeavesTheDataFolderAndStartsTheProgram) {
    install_old_program();
    // A note of an earlier failed install no longer holds once one succeeds.
    write_file(failure_note(), "1.9.0\nel instalador está dañado\n");
    auto installer = run_installer({"--quiet", "--from", system_program()});
    ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(0)) << log();
    EXPECT_EQ(fs::status(program()).permissions(), kProgramMode);
    EXPECT_EQ(read_file(program()), new_program());
    // The installed version starts, whichever program ran the updater.
    EXPECT_TRUE(wait_until([&] { return read_lines(started()).size() == 1; }, 10s));
    EXPECT_EQ(read_lines(started()), std::vector<std::string>{program()});

    const auto lines = read_lines(entry());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Exec=\"" + program() + "\""), lines.end());
    for (const std::string& file : kSharedFiles) {
        const fs::path path = data_home() + "/" + file;
        EXPECT_EQ(fs::status(path).permissions(), kFileMode) << file;
        EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{path.filename()}) << file;
        // The entry as the installer rewrote it, the others as the tree has them.
        if (file != kSharedFiles.front()) {
            EXPECT_EQ(read_file(path), read_file(stage() + "/share/" + file)) << file;
        }
    }
    EXPECT_EQ(names_in(bin_folder()), std::set<std::string>{"tarvo"});
    EXPECT_EQ(read_file(data_folder() + "/webview/storage"), "the player's storage");
    EXPECT_EQ(read_file(data_folder() + "/restart-mode"), "hidden");
    EXPECT_EQ(read_file(data_folder() + "/update-installed"), "2.0.0\n");
    EXPECT_EQ(fs::status(data_folder() + "/update-installed").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(data_folder()),
              (std::set<std::string>{"restart-mode", "update-installed", "webview"}));
    for (const auto& name : names_in(work_.path()))
        EXPECT_NE(name.rfind("tarvo-install.", 0), 0u) << name;
}

// What keeps a Tarvo of the user running for the installer: its
// single-instance lock, a web process that still holds its storage, the
// installed program running, or the program that ran the updater.
TEST_F(Installer, StartsNothingWhileATarvoOfTheUserStillRuns) {
    const std::string other_program = work_ / "opt/tarvo";
    struct Case {
        std::string name;
        std::function<std::vector<std::string>()> holder;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"the lock",
         [&] {
             fs::create_directories(fs::path(lock_file()).parent_path());
             return std::vector<std::string>{"flock", lock_file(), "sleep", "6"};
         },
         {"--quiet"}},
        {"the storage",
         [&] {
             return std::vector<std::string>{"/bin/sh", "-c", "exec 3<\"$0\"; sleep 6",
                                             data_folder() + "/webview/storage"};
         },
         {"--quiet"}},
        {"the installed program",
         [&] {
             fs::create_directories(bin_folder());
             fs::copy_file("/bin/sleep", program(), fs::copy_options::overwrite_existing);
             return std::vector<std::string>{program(), "6"};
         },
         {"--quiet"}},
        {"the program that ran the updater",
         [&] {
             fs::create_directories(fs::path(other_program).parent_path());
             fs::copy_file("/bin/sleep", other_program, fs::copy_options::overwrite_existing);
             return std::vector<std::string>{other_program, "6"};
         },
         {"--quiet", "--from", other_program}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove(started());
        Child holder(test.holder(), environment());
        std::this_thread::sleep_for(500ms);
        auto installer = run_installer(test.args);
        // The holder runs for 6 s, far longer than an install takes.
        ASSERT_EQ(holder.wait_exit(15s), std::optional<int>(0));
        EXPECT_FALSE(fs::exists(started()));
        EXPECT_TRUE(installer->running());
        EXPECT_EQ(installer->wait_exit(20s), std::optional<int>(0)) << log();
        EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
    }
}

// A quiet install that fails notes why for the next start, which then does
// not fetch that version again by itself, and starts a program again: the
// one that ran the updater when it is known and can run, else the user's.
// Whatever failed, every file of the old version is as it was: none is
// replaced unless all are.
TEST_F(Installer, AQuietInstallThatFailsNotesWhyAndStartsAProgramAgain) {
    enum class Fault { damaged, folder, odd_home, rename };
    struct Case {
        std::string name;
        Fault fault;
        std::string from;   // the value of --from; empty: none given
        bool system_again;  // the system's program starts again, else the user's
        std::string home;   // the home's name, when it is the fault
        std::string data;   // the data folder, when it is not under the home
        std::string reason;
    };
    const std::string newline_in_home =
        "el nombre de la carpeta personal (HOME) tiene un salto de línea";
    const std::vector<Case> cases = {
        {"a damaged installer", Fault::damaged, "", false, "", "", "el instalador está dañado"},
        {"a damaged installer run from a system install", Fault::damaged, system_program(), true,
         "", "", "el instalador está dañado"},
        {"a damaged installer from a program that is gone", Fault::damaged, work_ / "gone/tarvo",
         false, "", "", "el instalador está dañado"},
        {"a damaged installer from a relative path", Fault::damaged, "usr/bin/tarvo", false, "", "",
         "el instalador está dañado"},
        {"the program's place is a folder", Fault::folder, system_program(), true, "", "", ""},
        // The note goes where the program reads it, whatever the name.
        {"a newline in HOME", Fault::odd_home, system_program(), true, "the\nplayer", "",
         newline_in_home},
        {"a newline in HOME, the data folder apart", Fault::odd_home, system_program(), true,
         "the\nplayer", work_ / "data", newline_in_home},
        {"a newline in the data folder", Fault::odd_home, system_program(), true, "",
         work_ / "da\nta",
         "el nombre de la carpeta de datos (XDG_DATA_HOME) tiene un salto de línea"},
        // The last step, the program's rename, fails: the files already
        // replaced are put back.
        {"the program's rename fails", Fault::rename, system_program(), true, "", "", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        const std::string suffix = " " + std::to_string(i);
        use_home((test.home.empty() ? "the [player]" : test.home) + suffix,
                 test.data.empty() ? "" : test.data + suffix);
        install_old_program();
        std::vector<std::string> args = {"--quiet"};
        if (!test.from.empty()) args.insert(args.end(), {"--from", test.from});
        std::string file;
        std::map<std::string, std::string> env;
        std::string reason = test.reason;
        switch (test.fault) {
            case Fault::damaged:
                file = damaged_installer();
                break;
            case Fault::folder:
                fs::remove(program());
                fs::create_directories(program());
                write_file(program() + "/kept", "kept");
                reason = program() + " es una carpeta, no un archivo";
                break;
            case Fault::odd_home:
                break;
            case Fault::rename:
                env = stub("mv",
                           "for last; do :; done\n"
                           "[ \"$last\" != \"$FAIL_AT\" ] || exit 1\n"
                           "exec /bin/mv \"$@\"\n");
                env["FAIL_AT"] = program();
                reason = "no se pudo reemplazar " + program();
                break;
        }
        auto installer = run_installer(args, file, env);
        ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(1)) << log();
        expect_failed(reason, test.system_again ? system_program() : program());
        if (test.fault == Fault::folder) {
            EXPECT_EQ(names_in(program()), std::set<std::string>{"kept"});
        }
        expect_the_old_version(test.fault != Fault::folder);
    }
}

// Where the data folder's file system has no hard links (exFAT, FAT; here
// an `ln` that always fails), the old files are kept as copies: the install
// goes through and leaves nothing beside its files, and a failure at the
// last step still puts every old file back. A first install that fails
// takes away the folders it made.
TEST_F(Installer, InstallsWhereTheFileSystemHasNoHardLinks) {
    struct Case {
        std::string name;
        bool first;  // no version installed before
        bool fails;  // the program's rename fails
    };
    const std::vector<Case> cases = {
        {"an update", false, false},
        {"an update whose last rename fails", false, true},
        {"a first install whose last rename fails", true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        use_home("the [player] " + std::to_string(i));
        if (!test.first) install_old_program();
        fs::remove_all(work_ / "stubs");
        auto env = stub("ln", "echo \"ln: $*: Operation not permitted\" >&2\nexit 1\n");
        if (test.fails) {
            env = stub("mv",
                       "for last; do :; done\n"
                       "[ \"$last\" != \"$FAIL_AT\" ] || exit 1\n"
                       "exec /bin/mv \"$@\"\n");
            env["FAIL_AT"] = program();
        }
        auto installer = run_installer({"--quiet", "--from", system_program()}, {}, env);
        ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(test.fails ? 1 : 0)) << log();
        if (!test.fails) {
            EXPECT_EQ(read_file(program()), new_program());
            EXPECT_EQ(names_in(bin_folder()), std::set<std::string>{"tarvo"});
            for (const std::string& file : kSharedFiles) {
                const fs::path path = data_home() + "/" + file;
                EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{path.filename()});
                EXPECT_EQ(fs::status(path).permissions(), kFileMode) << file;
            }
            EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
        } else {
            expect_failed("no se pudo reemplazar " + program(), system_program());
            if (test.first) {
                EXPECT_EQ(names_in(home_ + "/.local"), std::set<std::string>{"share"});
                EXPECT_EQ(names_in(data_home()), std::set<std::string>{"com.oskvarin.tarvo"});
            } else {
                expect_the_old_version();
            }
        }
    }
}

// An install cut at any of its steps (SIGKILL, as a power cut: nothing of
// its own cleans up) leaves its copies and its temporary folder; the next
// install takes them away with it, and nothing else.
TEST_F(Installer, TheNextInstallRemovesWhatACutOneLeft) {
    struct Case {
        std::string name;
        std::string command;  // the command at which the install is cut
        bool at_the_program;  // when it works on the program, else at once
    };
    const std::vector<Case> cases = {
        {"writing the new files", "chmod", false},
        {"keeping the old files", "ln", true},
        {"renaming the new files over the old", "mv", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        use_home("the [player] " + std::to_string(i));
        install_old_program();
        fs::remove_all(work_ / "stubs");
        auto env = stub(test.command,
                        "for arg; do\n"
                        "    [ \"$arg\" != \"${CUT_AT:-$1}\" ] || { kill -KILL $PPID; exit 1; }\n"
                        "done\n"
                        "PATH=${PATH#*:} exec " +
                            test.command + " \"$@\"\n");
        env["CUT_AT"] = test.at_the_program ? program() : "";
        auto cut = run_installer({"--quiet"}, {}, env);
        ASSERT_TRUE(cut->wait_exit(30s).has_value()) << log();
        // The copies beside the installed files, named after them.
        std::size_t left = 0;
        for (const auto& item : fs::recursive_directory_iterator(home_))
            left += item.path().filename().string().rfind(".com.oskvarin.tarvo", 0) == 0 ||
                            item.path().filename().string().rfind(".tarvo.", 0) == 0
                        ? 1
                        : 0;
        EXPECT_GT(left, 0u) << "the cut left no copy";
        bool folder_left = false;
        for (const auto& name : names_in(work_.path()))
            folder_left = folder_left || name.rfind("tarvo-install.", 0) == 0;
        EXPECT_TRUE(folder_left) << "the cut left no temporary folder" << log();

        auto installer = run_installer({"--quiet"});
        ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(0)) << log();
        EXPECT_EQ(read_file(program()), new_program());
        EXPECT_EQ(names_in(bin_folder()), std::set<std::string>{"tarvo"});
        for (const std::string& file : kSharedFiles) {
            const fs::path path = data_home() + "/" + file;
            EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{path.filename()}) << file;
        }
        for (const auto& name : names_in(work_.path()))
            EXPECT_NE(name.rfind("tarvo-install.", 0), 0u) << name;
        EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
    }
}

// A second installer while one runs (a Tarvo started from the menu during
// an install, and updated in turn) gives up at once and says so; it notes
// no failure and starts nothing, and the first installs and starts the
// program once.
TEST_F(Installer, ASecondInstallerGivesUpAndLeavesTheInstallToTheFirst) {
    install_old_program();
    // The first waits while a web process of the old program holds its
    // storage.
    Child holder({"/bin/sh", "-c", "exec 3<\"$0\"; sleep 100", data_folder() + "/webview/storage"},
                 environment());
    std::this_thread::sleep_for(500ms);
    const std::string first_log = work_ / "first.log";
    std::vector<std::string> argv = {"/bin/sh", installer(), "--quiet", "--from", system_program()};
    auto first_env = environment();
    first_env["STAND_IN_RUNS"] = "5";
    Child first(argv, first_env, first_log);
    // Once the first holds the install lock.
    const std::string install_lock = work_ / "runtime/com.oskvarin.tarvo/install.lock";
    ASSERT_TRUE(wait_until(
        [&] {
            return run_quietly({"flock", "-n", install_lock, "true"}) == 1;
        },
        10s));
    auto second = run_installer({"--quiet", "--from", system_program()});
    ASSERT_EQ(second->wait_exit(30s), std::optional<int>(1)) << log();
    EXPECT_EQ(log(), "No se pudo instalar Tarvo 2.0.0: otra instalación de Tarvo está en curso\n");
    EXPECT_FALSE(fs::exists(failure_note()));
    EXPECT_TRUE(first.running());
    holder.stop();
    ASSERT_EQ(first.wait_exit(30s), std::optional<int>(0)) << read_file(first_log);
    EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_lines(started()), std::vector<std::string>{program()});
    EXPECT_EQ(read_file(program()), new_program());
    EXPECT_FALSE(fs::exists(failure_note()));
    EXPECT_EQ(read_file(data_folder() + "/update-installed"), "2.0.0\n");
    // The program it started holds no lock of the installer's: its own
    // updates install.
    EXPECT_EQ(run_quietly({"flock", "-n", install_lock, "true"}), 0);
}

// A full home disk: the program's copy that cannot be written leaves no
// partial file, and the old version, whole (its entry, icons and metainfo
// too), starts again. The disk is a small tmpfs over ~/.local/bin in a
// mount namespace of the installer's.
TEST_F(Installer, AFullDiskLeavesNoPartialFileAndTheOldProgramRunning) {
    if (run_quietly({"unshare", "--mount", "true"}) != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    install_old_program();
    const std::string old = work_ / "old-program";
    fs::copy_file(program(), old);
    const std::string left = work_ / "left";
    // What the tmpfs holds after the install, seen from inside.
    const std::string wrap =
        "mount -t tmpfs -o size=16k tmpfs \"$HOME/.local/bin\" || exit 99;"
        "cp -p \"$OLD\" \"$HOME/.local/bin/tarvo\";"
        "(cd / && /bin/sh \"$@\" </dev/null); code=$?;"
        "ls -A \"$HOME/.local/bin\" > \"$LEFT\";"
        "cmp -s \"$OLD\" \"$HOME/.local/bin/tarvo\" || echo changed >> \"$LEFT\";"
        "exit $code";
    auto env = environment();
    env.insert({{"OLD", old}, {"LEFT", left}});
    Child installer(
        {"unshare", "--mount", "/bin/sh", "-c", wrap, "sh", this->installer(), "--quiet"}, env,
        work_ / "installer.log");
    ASSERT_EQ(installer.wait_exit(30s), std::optional<int>(1)) << log();
    expect_failed("no se pudo escribir " + program() + " (¿falta espacio en el disco?)", program());
    EXPECT_EQ(read_lines(left), std::vector<std::string>{"tarvo"});
    expect_the_old_version();
}

// The old program ended, but a process of the player's keeps a file of the
// data folder open. The installer gives up once a minute has passed by its
// clock (here one that moves on 7 s at each look), and at once when it is
// told to end; either way it notes it and starts the program again, the old
// version's files untouched.
TEST_F(Installer, AWaitThatEndsBeforeTheOldProgramNotesItAndStartsAProgramAgain) {
    struct Case {
        std::string name;
        bool terminated;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a minute passes", false, "Tarvo sigue abierto"},
        {"SIGTERM while it waits", true, "la instalación se interrumpió"},
    };
    const std::string clock = work_ / "clock";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        use_home("the [player] " + std::to_string(i));
        install_old_program();
        Child holder(
            {"/bin/sh", "-c", "exec 3<\"$0\"; sleep 100", data_folder() + "/webview/storage"},
            environment());
        std::this_thread::sleep_for(500ms);
        std::map<std::string, std::string> env;
        if (!test.terminated) {
            env = stub("date",
                       "now=$(cat \"$CLOCK\" 2>/dev/null || echo 1000)\n"
                       "echo $((now + 7)) >\"$CLOCK\"\n"
                       "echo \"$now\"\n");
            env["CLOCK"] = clock;
        }
        auto installer = run_installer({"--quiet", "--from", system_program()}, {}, env);
        if (test.terminated) {
            std::this_thread::sleep_for(1s);
            ASSERT_TRUE(installer->running());
            kill(installer->pid(), SIGTERM);
            // Promptly, not after another minute of waiting.
            ASSERT_EQ(installer->wait_exit(10s), std::optional<int>(1)) << log();
        } else {
            ASSERT_EQ(installer->wait_exit(60s), std::optional<int>(1)) << log();
            // At its first look past the minute, not before.
            const int waited = std::stoi(read_file(clock)) - 7 - 1000;
            EXPECT_GE(waited, 60);
            EXPECT_LT(waited, 67);
        }
        EXPECT_TRUE(holder.running());
        expect_failed(test.reason, system_program());
        expect_the_old_version();
    }
}

// The updater downloads into a private folder, tarvo-update-XXXXXX in the
// temporary folder; a quiet installer there removes itself and that folder
// at its end, whatever the outcome, and nothing else anywhere.
TEST_F(Installer, AQuietInstallerRemovesTheUpdatersDownloadAndNothingElse) {
    enum class Left { nothing, the_other_file, the_installer };
    struct Case {
        std::string name;
        std::string folder;  // under TMPDIR
        std::vector<std::string> args;
        bool damaged;
        Left left;
    };
    const std::vector<std::string> quiet = {"--quiet"};
    const std::string download = "tarvo-update-Ab3dE9";
    const std::vector<Case> cases = {
        {"its download, installed", download, quiet, false, Left::nothing},
        {"its download, failed", download, quiet, true, Left::nothing},
        {"its download, from a system install",
         download,
         {"--quiet", "--from", system_program()},
         false,
         Left::nothing},
        {"its download beside another file", download, quiet, false, Left::the_other_file},
        {"another folder", "tarvo-update-Ab3dE", quiet, false, Left::the_installer},
        {"a download folder deeper down", "sub/" + download, quiet, false, Left::the_installer},
        {"an install that is not quiet", download, {}, false, Left::the_installer},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string folder = work_ / test.folder;
        const std::string file = folder + "/tarvo-installer";
        fs::create_directories(folder);
        const std::string source = test.damaged ? damaged_installer() : installer();
        fs::copy_file(source, file);
        if (test.left == Left::the_other_file) write_file(folder + "/other", "someone else's");
        auto installer = run_installer(test.args, file);
        ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(test.damaged ? 1 : 0)) << log();
        switch (test.left) {
            case Left::nothing:
                EXPECT_FALSE(fs::exists(folder));
                break;
            case Left::the_other_file:
                EXPECT_EQ(names_in(folder), std::set<std::string>{"other"});
                EXPECT_EQ(read_file(folder + "/other"), "someone else's");
                break;
            case Left::the_installer:
                EXPECT_EQ(names_in(folder), std::set<std::string>{"tarvo-installer"});
                EXPECT_EQ(read_file(file), read_file(source));
                break;
        }
        EXPECT_TRUE(fs::exists(this->installer()));
        fs::remove_all(work_ / "sub");
        fs::remove_all(folder);
    }
}

// Links planted where the installer writes are not written through: the
// file they point at keeps its bytes and its mode, and no link takes a
// file's place. Beside each file under the names the installer once used
// (named after its process), the install goes on; in place of a file that
// mktemp made for it (the name raced), it fails and leaves the old version.
TEST_F(Installer, LinksPlantedWhereItWritesAreNotWrittenThrough) {
    const std::string victim = work_ / "victim";
    const std::string old_names =
        "mkdir -p \"$HOME/.local/bin\" \"$HOME/.local/share/applications\" "
        "\"$HOME/.local/share/metainfo\";"
        "for file in \"$HOME/.local/bin/tarvo\" "
        "\"$HOME/.local/share/applications/com.oskvarin.tarvo.desktop\" "
        "\"$HOME/.local/share/metainfo/com.oskvarin.tarvo.metainfo.xml\"; do "
        "ln -s \"$VICTIM\" \"$file.new-$$\"; done";
    struct Case {
        std::string name;
        std::string wrap;
        std::string swap_in;  // the folder where made files become links
    };
    const std::vector<Case> cases = {
        {"at the old temporary names", old_names, ""},
        {"in place of the program's new file", ":", "/.local/bin"},
        {"in place of the entry's new file", ":", "/.local/share/applications"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        use_home("the [player] " + std::to_string(i));
        write_file(victim, "the player's file");
        fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
        std::map<std::string, std::string> env;
        if (!test.swap_in.empty()) {
            install_old_program();
            env = stub("mktemp",
                       "made=$(PATH=${PATH#*:} mktemp \"$@\") || exit\n"
                       "case $made in \"$SWAP_IN\"/*) rm -f -- \"$made\"; "
                       "ln -s -- \"$VICTIM\" \"$made\" ;; esac\n"
                       "printf '%s\\n' \"$made\"\n");
            env["SWAP_IN"] = home_ + test.swap_in;
        }
        env["VICTIM"] = victim;
        auto installer = run_installer({"--quiet"}, {}, env, test.wrap);
        const bool installs = test.swap_in.empty();
        EXPECT_EQ(installer->wait_exit(30s), std::optional<int>(installs ? 0 : 1)) << log();
        EXPECT_EQ(read_file(victim), "the player's file");
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        if (installs) {
            EXPECT_EQ(read_file(program()), new_program());
            EXPECT_EQ(fs::status(program()).permissions(), kProgramMode);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program())));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry())));
        } else {
            EXPECT_TRUE(wait_until([&] { return fs::exists(started()); }, 10s));
            EXPECT_TRUE(fs::exists(failure_note()));
            expect_the_old_version();
        }
    }
}

// A refused release leaves nothing it wrote in the output folder: a key in
// the repository (reached through a link to it), a signing key other than
// the one the program trusts (named by --pubkey or read from the program),
// a program that trusts another key than --pubkey, an installer the
// updater would not download, a program of another version than the
// release's or one whose version and key cannot be read, a wrong password.
TEST_F(Installer, ARefusedReleaseLeavesNothingInTheOutputFolder) {
    // A repository of the tool's own files, with a key in it.
    const std::string repo = work_ / "repo";
    fs::create_directories(repo + "/tools");
    fs::create_directories(repo + "/keys");
    const fs::path tool(TARVO_RELEASE_TOOL);
    fs::copy_file(tool, repo + "/tools/release");
    fs::copy_file(tool.parent_path() / "installer.sh", repo + "/tools/installer.sh");
    fs::copy_file(key_.secret_file(), repo + "/keys/release.key");
    fs::create_directory_symlink(repo, work_ / "link");
    // An encrypted key of the trusted pair's kind, with its password.
    const std::string locked_pub = work_ / "locked.pub", locked_key = work_ / "locked.key";
    ASSERT_EQ(run_quietly({"/bin/sh", "-c",
                           "printf 'right\\nright\\n' | minisign -G -f -p \"$0\" -s \"$1\"",
                           locked_pub, locked_key}),
              0);
    const std::string locked_pubkey = base64(read_file(locked_pub));
    MinisignKey other{work_, "other"};
    const auto program_of = [](const std::string& version, const std::string& pubkey) {
        return stand_in(embedded_config(version, pubkey), true);
    };
    const std::map<std::string, std::string> signing_key = {
        {"TARVO_SIGNING_KEY_FILE", key_.secret_file()}};
    const std::string program = stage() + "/bin/tarvo";
    // A key's id, as minisign names it in the public key's comment.
    const auto id_of = [](const MinisignKey& key) {
        const std::string comment =
            key.public_file_text().substr(0, key.public_file_text().find('\n'));
        return comment.substr(comment.rfind(' ') + 1);
    };
    // A program that no compression brings within the updater's 4 MiB.
    std::string past_the_bound = program_of("2.0.0", key_.pubkey()) + "# ";
    std::mt19937 noise(7);
    for (int i = 0; i < (6 << 20); ++i) past_the_bound += static_cast<char>('!' + noise() % 90);
    past_the_bound += "\n";

    struct Case {
        std::string name;
        std::string tool;
        std::map<std::string, std::string> env;
        std::string program;  // the staged program
        std::string pubkey;   // empty: no --pubkey
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a key in the repository, reached through a link",
         work_ / "link/tools/release",
         {{"TARVO_SIGNING_KEY_FILE", work_ / "link/keys/release.key"}},
         new_program(),
         key_.pubkey(),
         "release: the signing key must not lie in the repository"},
        {"another key than the program trusts", TARVO_RELEASE_TOOL, signing_key,
         program_of("2.0.0", other.pubkey()), other.pubkey(),
         "release: the signing key " + id_of(key_) + " is not the key " + id_of(other) +
             " the program trusts"},
        {"another key than the program trusts, read from it", TARVO_RELEASE_TOOL, signing_key,
         program_of("2.0.0", other.pubkey()), "",
         "release: the signing key " + id_of(key_) + " is not the key " + id_of(other) +
             " the program trusts"},
        // Signed and checked with --pubkey, its players would refuse every
        // later release.
        {"a program that trusts another key than --pubkey", TARVO_RELEASE_TOOL, signing_key,
         program_of("2.0.0", other.pubkey()), key_.pubkey(),
         "release: " + program + " trusts the key " + id_of(other) + ", not the key " +
             id_of(key_) + " of --pubkey"},
        {"an installer past the updater's bound", TARVO_RELEASE_TOOL, signing_key, past_the_bound,
         key_.pubkey(), "bytes, more than the 4194304 bytes (4 MiB) the updater downloads"},
        {"a program of another version", TARVO_RELEASE_TOOL, signing_key,
         program_of("1.9.9", key_.pubkey()), key_.pubkey(),
         "release: " + program + " is version 1.9.9, not 2.0.0"},
        {"a program without its version and key", TARVO_RELEASE_TOOL, signing_key, old_program(),
         "", "release: " + program + " names no version and key of Tarvo"},
        {"a wrong password",
         TARVO_RELEASE_TOOL,
         {{"TARVO_SIGNING_KEY_FILE", locked_key}, {"TARVO_SIGNING_KEY_PASSWORD", "wrong"}},
         program_of("2.0.0", locked_pubkey),
         locked_pubkey,
         "Wrong password for that key"},
    };
    // An output folder with an earlier file in it, and a fresh log.
    const std::string out = work_ / "refused";
    auto release = [&](const std::string& tool, const std::string& pubkey,
                       const std::map<std::string, std::string>& env) {
        fs::remove_all(out);
        fs::create_directories(out);
        write_file(out + "/earlier.txt", "an earlier file");
        fs::remove(work_ / "refused.log");
        std::vector<std::string> argv = {
            tool,    "--stage", stage(), "--version", "2.0.0", "--base-url", "http://127.0.0.1:1/",
            "--out", out};
        if (!pubkey.empty()) argv.insert(argv.end(), {"--pubkey", pubkey});
        Child release(argv, env, work_ / "refused.log");
        return release.wait_exit(60s);
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        write_file(program, test.program);
        auto code = release(test.tool, test.pubkey, test.env);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        EXPECT_NE(read_file(work_ / "refused.log").find(test.message), std::string::npos)
            << read_file(work_ / "refused.log");
        EXPECT_EQ(names_in(out), std::set<std::string>{"earlier.txt"});
    }
    // The same encrypted key with its password makes the release, checked
    // against the key read from the program.
    write_file(program, program_of("2.0.0", locked_pubkey));
    EXPECT_EQ(
        release(TARVO_RELEASE_TOOL, "",
                {{"TARVO_SIGNING_KEY_FILE", locked_key}, {"TARVO_SIGNING_KEY_PASSWORD", "right"}}),
        std::optional<int>(0))
        << read_file(work_ / "refused.log");
    EXPECT_EQ(names_in(out),
              (std::set<std::string>{"earlier.txt", "latest.json", "tarvo-installer-2.0.0.run",
                                     "tarvo-installer-2.0.0.run.minisig"}));
}

// Two releases of one tree at one SOURCE_DATE_EPOCH make the same files,
// with the same modes, however much later the second runs, whenever its
// tree's files were laid out and whatever the umask: the second's tree is
// laid out and released under umask 077. The manifest and the signature
// carry that time.
TEST_F(Installer, TwoReleasesAtOneTimeMakeTheSameFiles) {
    const auto under_umask = [](const std::string& mask, std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/bin/sh", "-c", "umask \"$0\" && exec \"$@\"", mask});
        return argv;
    };
    auto release = [&](const std::string& stage, const std::string& out, const std::string& mask) {
        Child tool(
            under_umask(mask,
                        {TARVO_RELEASE_TOOL, "--stage", stage, "--version", "2.0.0", "--base-url",
                         "http://127.0.0.1:1/", "--out", out, "--pubkey", key_.pubkey()}),
            {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}, {"SOURCE_DATE_EPOCH", "1765900000"}},
            work_ / "again.log");
        EXPECT_EQ(tool.wait_exit(60s), std::optional<int>(0)) << read_file(work_ / "again.log");
    };
    release(stage(), work_ / "first", "022");
    std::this_thread::sleep_for(1100ms);
    const std::string later = work_ / "later";
    Child install(
        under_umask("077", {TARVO_CMAKE, "--install", TARVO_BUILD_DIR, "--prefix", later}), {},
        work_ / "install.log");
    ASSERT_EQ(install.wait_exit(60s), std::optional<int>(0)) << read_file(work_ / "install.log");
    write_file(later + "/bin/tarvo", new_program());
    fs::permissions(later + "/bin/tarvo", fs::perms::owner_all);
    release(later, work_ / "second", "077");
    const std::vector<std::pair<std::string, fs::perms>> made = {
        {"latest.json", kFileMode},
        {"tarvo-installer-2.0.0.run", kProgramMode},
        {"tarvo-installer-2.0.0.run.minisig", kFileMode},
    };
    for (const auto& [name, mode] : made) {
        EXPECT_TRUE(read_file(work_ / "second/" + name) == read_file(work_ / "first/" + name))
            << name;
        EXPECT_EQ(fs::status(work_ / "first/" + name).permissions(), mode) << name;
        EXPECT_EQ(fs::status(work_ / "second/" + name).permissions(), mode) << name;
    }
    EXPECT_EQ(fs::status(work_ / "second").permissions(), kProgramMode);
    const std::string manifest = read_file(work_ / "first/latest.json");
    EXPECT_NE(manifest.find("\"pub_date\": \"2025-12-16T15:46:40Z\""), std::string::npos)
        << manifest;
    const std::string signature = read_file(work_ / "first/tarvo-installer-2.0.0.run.minisig");
    EXPECT_NE(signature.find("trusted comment: timestamp:1765900000 file:"), std::string::npos)
        << signature;
}

TEST(ReleaseTool, HelpPrintsTheUsage) {
    TempDir folder{"tarvo-release-help"};
    const std::string log = folder.path() + "/help.log";
    Child tool({TARVO_RELEASE_TOOL, "--help"}, {}, log);
    EXPECT_EQ(tool.wait_exit(10s), std::optional<int>(0)) << read_text(log);
    const std::string usage = read_text(log);
    EXPECT_EQ(usage.rfind("usage: tools/release --version X.Y.Z --base-url URL", 0), 0u) << usage;
    EXPECT_NE(usage.find("--stage DIR"), std::string::npos) << usage;
}

}  // namespace
}  // namespace tarvo::testing::gui
