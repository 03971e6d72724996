// The installer tools/release makes, run as the updater runs it
// (/bin/sh INSTALLER --quiet --from PROGRAM, from another folder) over a
// stand-in program that notes each start: what it installs where, what it
// leaves alone, that it starts nothing while a Tarvo of the user still runs,
// what a failed or abandoned install leaves (a note of the failure, a
// program running again, no partial file) and that it takes its own
// download with it. Then the refusals of tools/release itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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

// A program that notes the path it was started by, in the temporary folder
// whatever HOME is; the new version is padded past what a small full disk
// can take.
std::string stand_in(bool padded) {
    std::string text = "#!/bin/sh\necho \"$0\" \"$@\" >> \"$TMPDIR/started\"\n";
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
        const std::string stage = work_ / "stage";
        Child install({TARVO_CMAKE, "--install", TARVO_BUILD_DIR, "--prefix", stage}, {},
                      work_ / "install.log");
        ASSERT_EQ(install.wait_exit(60s), std::optional<int>(0))
            << read_file(work_ / "install.log");
        write_file(stage + "/bin/tarvo", stand_in(true));
        Child release({TARVO_RELEASE_TOOL, "--stage", stage, "--version", "2.0.0", "--base-url",
                       "http://127.0.0.1:1/", "--out", work_ / "out", "--pubkey", key_.pubkey()},
                      {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}}, work_ / "release.log");
        ASSERT_EQ(release.wait_exit(60s), std::optional<int>(0))
            << read_file(work_ / "release.log");
        // The program of a system install, which ran the updater.
        fs::create_directories(work_ / "usr/bin");
        write_file(system_program(), stand_in(false));
        fs::permissions(system_program(), kProgramMode);
        use_home("the [player]");
    }

    // A home with a blank and brackets in its name: the desktop entry
    // quotes the one, and the installer takes the others as text. Its data
    // folder as a running program leaves it.
    void use_home(const std::string& name) {
        home_ = work_ / name;
        fs::create_directories(data_folder() + "/webview");
        write_file(data_folder() + "/webview/storage", "the player's storage");
        write_file(data_folder() + "/restart-mode", "hidden");
    }

    // The XDG data folder by its default, under HOME.
    std::map<std::string, std::string> environment() const {
        return {{"HOME", home_},
                {"XDG_DATA_HOME", ""},
                {"XDG_RUNTIME_DIR", work_ / "runtime"},
                {"TMPDIR", work_.path()}};
    }
    std::string data_home() const { return home_ + "/.local/share"; }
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

    // The old version, installed for the user.
    void install_old_program() {
        fs::create_directories(bin_folder());
        write_file(program(), stand_in(false));
        fs::permissions(program(), kProgramMode);
    }
    // The installer with its payload cut: signed as it is, it fails its
    // own checksum.
    std::string damaged_installer() {
        const std::string damaged = work_ / "damaged.run";
        fs::copy_file(installer(), damaged, fs::copy_options::overwrite_existing);
        fs::resize_file(damaged, fs::file_size(damaged) - 4096);
        return damaged;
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
};

TEST_F(Installer, InstallsForTheUserLeavesTheDataFolderAndStartsTheProgram) {
    // A note of an earlier failed install no longer holds once one succeeds.
    write_file(failure_note(), "1.9.0\nel instalador está dañado\n");
    auto installer = run_installer({"--quiet", "--from", system_program()});
    ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(0)) << log();
    EXPECT_EQ(fs::status(program()).permissions(), kProgramMode);
    EXPECT_EQ(read_file(program()), stand_in(true));
    // The installed version starts, whichever program ran the updater.
    EXPECT_TRUE(wait_until([&] { return read_lines(started()).size() == 1; }, 10s));
    EXPECT_EQ(read_lines(started()), std::vector<std::string>{program()});

    const auto lines = read_lines(entry());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Exec=\"" + program() + "\""), lines.end());
    EXPECT_EQ(read_file(data_folder() + "/webview/storage"), "the player's storage");
    EXPECT_EQ(read_file(data_folder() + "/restart-mode"), "hidden");
    EXPECT_FALSE(fs::exists(failure_note()));
    // Nothing of the install stays behind, in the temporary folder or
    // beside the files it put in place.
    EXPECT_EQ(names_in(bin_folder()), std::set<std::string>{"tarvo"});
    EXPECT_EQ(names_in(data_home() + "/applications"),
              std::set<std::string>{"com.oskvarin.tarvo.desktop"});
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
// one that ran the updater when it is known and can run, else the user's,
// which the failure left as it was.
TEST_F(Installer, AQuietInstallThatFailsNotesWhyAndStartsAProgramAgain) {
    enum class Fault { damaged, folder, newline_in_home };
    struct Case {
        std::string name;
        Fault fault;
        std::string from;   // the value of --from; empty: none given
        bool system_again;  // the system's program starts again, else the user's
    };
    const std::vector<Case> cases = {
        {"a damaged installer", Fault::damaged, "", false},
        {"a damaged installer run from a system install", Fault::damaged, system_program(), true},
        {"a damaged installer from a program that is gone", Fault::damaged, work_ / "gone/tarvo",
         false},
        {"a damaged installer from a relative path", Fault::damaged, "usr/bin/tarvo", false},
        {"the program's place is a folder", Fault::folder, system_program(), true},
        {"a newline in HOME", Fault::newline_in_home, system_program(), true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& test = cases[i];
        SCOPED_TRACE(test.name);
        use_home("the [player] " + std::to_string(i));
        fs::remove(started());
        install_old_program();
        std::vector<std::string> args = {"--quiet"};
        if (!test.from.empty()) args.insert(args.end(), {"--from", test.from});
        std::string file;
        std::map<std::string, std::string> env;
        std::string reason;
        switch (test.fault) {
            case Fault::damaged:
                file = damaged_installer();
                reason = "el instalador está dañado";
                break;
            case Fault::folder:
                fs::remove(program());
                fs::create_directories(program());
                write_file(program() + "/kept", "kept");
                reason = program() + " es una carpeta, no un archivo";
                break;
            case Fault::newline_in_home:
                // The data folder, given apart from HOME, takes the note.
                env = {{"HOME", work_ / "the\nplayer"}, {"XDG_DATA_HOME", data_home()}};
                reason = "el nombre de la carpeta personal (HOME) tiene un salto de línea";
                break;
        }
        auto installer = run_installer(args, file, env);
        ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(1)) << log();
        expect_failed(reason, test.system_again ? system_program() : program());
        if (test.fault == Fault::folder) {
            EXPECT_EQ(names_in(program()), std::set<std::string>{"kept"});
        } else {
            EXPECT_EQ(read_file(program()), stand_in(false));
            EXPECT_EQ(names_in(bin_folder()), std::set<std::string>{"tarvo"});
        }
        EXPECT_FALSE(fs::exists(work_ / "the\nplayer"));
    }
}

// A full home disk: the program's copy that cannot be written leaves no
// partial file, and the old program, whole, starts again. The disk is a
// small tmpfs over ~/.local/bin in a mount namespace of the installer's.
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
}

// The old program ended, but a process of the player's keeps a file of the
// data folder open past the minute the installer waits: it gives up, notes
// it, and starts the program again.
TEST_F(Installer, GivingUpTheWaitNotesItAndStartsAProgramAgain) {
    install_old_program();
    Child holder({"/bin/sh", "-c", "exec 3<\"$0\"; sleep 100", data_folder() + "/webview/storage"},
                 environment());
    std::this_thread::sleep_for(500ms);
    auto installer = run_installer({"--quiet", "--from", system_program()});
    ASSERT_EQ(installer->wait_exit(100s), std::optional<int>(1)) << log();
    EXPECT_TRUE(holder.running());
    expect_failed("Tarvo sigue abierto", system_program());
    EXPECT_EQ(read_file(program()), stand_in(false));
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

// Links planted where the installer once wrote its temporary files
// (beside each file, named after its process) are not written through: the
// files they point at keep their bytes and their mode.
TEST_F(Installer, LinksAtTheOldTemporaryNamesAreNotWrittenThrough) {
    const std::string victim = work_ / "victim";
    write_file(victim, "the player's file");
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    const std::string wrap =
        "mkdir -p \"$HOME/.local/bin\" \"$HOME/.local/share/applications\" "
        "\"$HOME/.local/share/metainfo\";"
        "for file in \"$HOME/.local/bin/tarvo\" "
        "\"$HOME/.local/share/applications/com.oskvarin.tarvo.desktop\" "
        "\"$HOME/.local/share/metainfo/com.oskvarin.tarvo.metainfo.xml\"; do "
        "ln -s \"$VICTIM\" \"$file.new-$$\"; done";
    auto installer = run_installer({"--quiet"}, {}, {{"VICTIM", victim}}, wrap);
    ASSERT_EQ(installer->wait_exit(30s), std::optional<int>(0)) << log();
    EXPECT_EQ(read_file(victim), "the player's file");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(program()), stand_in(true));
    EXPECT_EQ(fs::status(program()).permissions(), kProgramMode);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry())));
}

// A refused release leaves nothing it wrote in the output folder: a key in
// the repository (reached through a link to it), a key other than the one
// the program trusts, a wrong password.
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

    struct Case {
        std::string name;
        std::string tool;
        std::map<std::string, std::string> env;
        std::string pubkey;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a key in the repository, reached through a link",
         work_ / "link/tools/release",
         {{"TARVO_SIGNING_KEY_FILE", work_ / "link/keys/release.key"}},
         key_.pubkey(),
         "release: the signing key must not lie in the repository"},
        {"another key than the program trusts",
         TARVO_RELEASE_TOOL,
         {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}},
         other.pubkey(),
         "release: the signing key is not the one the program trusts"},
        {"a wrong password",
         TARVO_RELEASE_TOOL,
         {{"TARVO_SIGNING_KEY_FILE", locked_key}, {"TARVO_SIGNING_KEY_PASSWORD", "wrong"}},
         locked_pubkey,
         "Wrong password for that key"},
    };
    // An output folder with an earlier file in it, and a fresh log.
    const std::string out = work_ / "refused";
    auto fresh_output = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
        write_file(out + "/earlier.txt", "an earlier file");
        fs::remove(work_ / "refused.log");
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fresh_output();
        Child release({test.tool, "--stage", work_ / "stage", "--version", "2.0.1", "--base-url",
                       "http://127.0.0.1:1/", "--out", out, "--pubkey", test.pubkey},
                      test.env, work_ / "refused.log");
        auto code = release.wait_exit(60s);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        EXPECT_NE(read_file(work_ / "refused.log").find(test.message), std::string::npos)
            << read_file(work_ / "refused.log");
        EXPECT_EQ(names_in(out), std::set<std::string>{"earlier.txt"});
    }
    // The same encrypted key with its password makes the release.
    fresh_output();
    Child release({TARVO_RELEASE_TOOL, "--stage", work_ / "stage", "--version", "2.0.1",
                   "--base-url", "http://127.0.0.1:1/", "--out", out, "--pubkey", locked_pubkey},
                  {{"TARVO_SIGNING_KEY_FILE", locked_key}, {"TARVO_SIGNING_KEY_PASSWORD", "right"}},
                  work_ / "refused.log");
    EXPECT_EQ(release.wait_exit(60s), std::optional<int>(0)) << read_file(work_ / "refused.log");
    EXPECT_EQ(names_in(out),
              (std::set<std::string>{"earlier.txt", "latest.json", "tarvo-installer-2.0.1.run",
                                     "tarvo-installer-2.0.1.run.minisig"}));
}

// Two releases of one tree at one SOURCE_DATE_EPOCH make the same files,
// however much later the second runs and whenever the tree's files were
// laid out; the manifest and the signature carry that time.
TEST_F(Installer, TwoReleasesAtOneTimeMakeTheSameFiles) {
    auto release = [&](const std::string& out) {
        Child tool(
            {TARVO_RELEASE_TOOL, "--stage", work_ / "stage", "--version", "2.0.1", "--base-url",
             "http://127.0.0.1:1/", "--out", out, "--pubkey", key_.pubkey()},
            {{"TARVO_SIGNING_KEY_FILE", key_.secret_file()}, {"SOURCE_DATE_EPOCH", "1765900000"}},
            work_ / "again.log");
        EXPECT_EQ(tool.wait_exit(60s), std::optional<int>(0)) << read_file(work_ / "again.log");
    };
    release(work_ / "first");
    std::this_thread::sleep_for(1100ms);
    fs::last_write_time(work_ / "stage/bin/tarvo", fs::file_time_type::clock::now());
    release(work_ / "second");
    for (const char* name :
         {"latest.json", "tarvo-installer-2.0.1.run", "tarvo-installer-2.0.1.run.minisig"}) {
        EXPECT_EQ(read_file(work_ / "second/" + name), read_file(work_ / "first/" + name)) << name;
    }
    const std::string manifest = read_file(work_ / "first/latest.json");
    EXPECT_NE(manifest.find("\"pub_date\": \"2025-12-16T15:46:40Z\""), std::string::npos)
        << manifest;
    const std::string signature = read_file(work_ / "first/tarvo-installer-2.0.1.run.minisig");
    EXPECT_NE(signature.find("trusted comment: timestamp:1765900000 file:"), std::string::npos)
        << signature;
}

}  // namespace
}  // namespace tarvo::testing::gui
