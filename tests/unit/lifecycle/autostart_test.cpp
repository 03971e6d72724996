// The XDG autostart entry: quoting of the Exec line, checked by hand for a few
// forms and against GLib's own desktop-entry reader, and a real launch of the
// entry by GLib with a program path full of blanks and quotes.

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "platform/autostart.hpp"
#include "testkit.hpp"

namespace fs = std::filesystem;
using tarvo::platform::Autostart;
using tarvo::platform::exec_value;
using tarvo::platform::quote_exec_argument;
using namespace std::chrono_literals;

namespace {

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string rather
// than an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decodes an Exec value the way GLib's launcher does: the string escape of the
// key file, then %% to %, then shell-style word splitting.
std::vector<std::string> decode_with_glib(const std::string& exec) {
    // The value is wrapped in a minimal key file so that GLib applies its own string unescaping,
    // the first decoding layer, before the shell step.
    std::string data = "[Desktop Entry]\nExec=" + exec + "\n";
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(
        g_key_file_load_from_data(file, data.c_str(), data.size(), G_KEY_FILE_NONE, nullptr));
    gchar* value = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    g_key_file_free(file);
    EXPECT_NE(value, nullptr);
    std::string expanded;
    // Walks the unescaped value pair by pair: "100%%" becomes "100%", and "%%%" gives two percent
    // signs. A lone percent is copied as it stands. The null check on p keeps the loop safe when
    // the EXPECT_NE above has already failed without stopping the test.
    for (const char* p = value; p && *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            expanded += '%';
            ++p;
        } else {
            expanded += *p;
        }
    }
    g_free(value);
    gchar** argv = nullptr;
    GError* error = nullptr;
    std::vector<std::string> out;
    // g_shell_parse_argv applies shell quoting rules without running anything. A parse error is
    // recorded as a test failure and an empty vector comes back, so the caller's comparison fails
    // as well.
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &error)) {
        for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
        g_strfreev(argv);
    } else {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return out;
}

// Arguments chosen to hit each quoting rule: blanks, both quote kinds, single and double
// backslashes, the shell specials $, backtick, semicolon, ampersand, pipe, redirection, tilde,
// hash and glob, percent field codes, tab, newline and CR, an empty string, and non-ASCII text.
const std::vector<std::string> hostile_args = {
    "--minimized", "with space", "quote\"d", "it's",   "back\\slash", "two\\\\back",
    "dollar$HOME", "back`tick`", "100%",     "%f",     "%%u",         "tab\there",
    "new\nline",   "",           "a;b&c|d",  "~tilde", "#hash",       "*?[x]",
    "(paren)",     "<in>out",    "ünïcødé",  "a=b",    "cr\rlf",      "\\",
};

}  // namespace

TEST(LifecycleAutostart, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* arg;
        const char* quoted;
    };
    const Case cases[] = {
        {"--minimized", "--minimized"},
        {"/usr/bin/tarvo", "/usr/bin/tarvo"},
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$x`y`", "\"\\$x\\`y\\`\""},
        {"a\\b", "\"a\\\\b\""},
        {"50%", "50%%"},
        {"50% off", "\"50%% off\""},
        {"it's", "\"it's\""},
        {"~", "\"~\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(quote_exec_argument(c.arg), c.quoted);
    }
    // The string escape comes on top: a literal backslash in quotes is four.
    EXPECT_EQ(exec_value("/opt/x", {"a\\b"}), "/opt/x \"a\\\\\\\\b\"");
    // The program path follows the same rule as the arguments: the blank forces quotes around it,
    // while the bare --minimized is left as is.
    EXPECT_EQ(exec_value("/opt/my app/tarvo", {"--minimized"}),
              "\"/opt/my app/tarvo\" --minimized");
}

TEST(LifecycleAutostart, GlibReadsBackEveryArgument) {
    // The program path itself mixes an apostrophe, double quotes, $, % and backticks, so the first
    // element goes through the same quoting as the arguments.
    const std::string program = "/opt/Tarvo's \"dir\" $HOME/100% `x`/tarvo";
    auto decoded = decode_with_glib(exec_value(program, hostile_args));
    std::vector<std::string> expected = {program};
    // After both decoding layers GLib must give back the program followed by every argument,
    // exactly and in order.
    expected.insert(expected.end(), hostile_args.begin(), hostile_args.end());
    EXPECT_EQ(decoded, expected);
}

TEST(LifecycleAutostart, EnableDisableAndIsEnabled) {
    tarvo::testkit::TempHome home;
    Autostart autostart("com.oskvarin.tarvo", "Tarvo", {"--minimized"},
                        fs::path("/opt/tarvo/tarvo"));
    // The entry path must land under home.config(), so the whole test writes only inside the
    // temporary home.
    auto path = autostart.entry_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path.value(), home.config() / "autostart/com.oskvarin.tarvo.desktop");

    EXPECT_FALSE(autostart.is_enabled().value());
    EXPECT_TRUE(autostart.disable());  // nothing to remove is no error
    ASSERT_TRUE(autostart.enable());   // creates the autostart folder
    EXPECT_TRUE(autostart.is_enabled().value());
    std::string entry = read_file(path.value());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Tarvo\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=/opt/tarvo/tarvo --minimized\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable());  // again: replaced, not appended
    EXPECT_EQ(read_file(path.value()), entry);
    // Besides the identical content, no ".tmp" sibling may remain next to the entry after a write.
    EXPECT_FALSE(fs::exists(path.value().string() + ".tmp"));

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(path.value()));
    EXPECT_FALSE(autostart.is_enabled().value());

    // An entry the user turned off in the session settings counts as disabled.
    std::ofstream(path.value()) << "[Desktop Entry]\nType=Application\nExec=x\nHidden = true\n";
    // Key lines are read with blanks around "=" allowed, so "Hidden = true" turns the entry off.
    EXPECT_FALSE(autostart.is_enabled().value());
    std::ofstream(path.value()) << "[Other]\nHidden=true\n[Desktop Entry]\nExec = /opt/tarvo/tarvo "
                                   "--minimized\nHiddenX=true\n";
    // Hidden in another group and the key HiddenX are both ignored. An Exec with blanks around "="
    // that starts this program with these arguments still counts as enabled.
    EXPECT_TRUE(autostart.is_enabled().value());
    // One that starts another copy, or this one otherwise, is not this
    // copy's: the page writes it again for the copy that runs.
    for (const char* exec : {"/home/ana/apps/tarvo --minimized", "/opt/tarvo/tarvo",
                             "/opt/tarvo/tarvo --minimized --other", "\"/opt/tarvo/tarvo\""}) {
        // Each Exec differs from what exec_value writes for this program and these arguments:
        // another path, a missing or an extra argument, or quotes the path does not need. Each one
        // must read as disabled.
        SCOPED_TRACE(exec);
        std::ofstream(path.value()) << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n";
        EXPECT_FALSE(autostart.is_enabled().value());
    }
}

// With a system copy and the user's own, the login starts the user's, which
// updates itself: a start of the system copy leaves an entry for it alone,
// and a start of the user's copy takes an entry of the system one.
TEST(LifecycleAutostart, TheLoginStartsTheUsersCopyBeforeASystemOne) {
    tarvo::testkit::TempHome home;
    const fs::path users = home.root() / "home/.local/bin/tarvo";
    fs::create_directories(users.parent_path());
    // All three Autostart objects share the id, name and arguments, so they read the same entry
    // file and differ only in the program they run.
    const std::vector<std::string> args = {"--minimized"};
    Autostart system("com.oskvarin.tarvo", "Tarvo", args, fs::path("/usr/bin/tarvo"));
    Autostart own("com.oskvarin.tarvo", "Tarvo", args, users);
    Autostart elsewhere("com.oskvarin.tarvo", "Tarvo", args, home.root() / "apps/tarvo");
    const fs::path path = system.entry_path().value();
    fs::create_directories(path.parent_path());
    const auto entry_for = [&](const fs::path& program) {
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nExec="
                            << exec_value(program.string(), args) << "\n";
    };
    // The rows expect the following. The system copy keeps an entry for the user's copy only while
    // that file exists. The user's copy rejects an entry for the system copy. A copy in a third
    // place rejects an entry for the user's copy.
    const struct {
        const char* what;
        bool users_copy;  // the user's copy is there and runs
        const Autostart& running;
        fs::path entry;  // the program the entry starts
        bool kept;
    } cases[] = {
        {"the system copy, the entry the user's copy's", true, system, users, true},
        {"the system copy, the user's copy gone", false, system, users, false},
        {"the user's copy, the entry the system copy's", true, own, "/usr/bin/tarvo", false},
        {"a copy elsewhere, the entry the user's copy's", true, elsewhere, users, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The user's copy is removed on every pass and, when the row wants it, recreated as an
        // executable script, so no row inherits the previous row's file.
        fs::remove(users);
        if (c.users_copy) {
            std::ofstream(users) << "#!/bin/sh\n";
            fs::permissions(users, fs::perms::owner_all);
        }
        // entry_for writes the Exec exactly as exec_value formats it for the named program, so
        // only the program path differs between rows.
        entry_for(c.entry);
        EXPECT_EQ(c.running.is_enabled().value(), c.kept);
    }
}

TEST(LifecycleAutostart, DefaultProgramIsTheRunningExecutable) {
    tarvo::testkit::TempHome home;
    // No program path is given. The Exec line must match one built from /proc/self/exe, the test
    // binary's own path.
    Autostart autostart("com.oskvarin.tarvo", "Tarvo", {"--minimized"});
    ASSERT_TRUE(autostart.enable());
    char exe[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length n. One
    // byte of the buffer is kept spare.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string entry = read_file(autostart.entry_path().value());
    EXPECT_NE(entry.find("\nExec=" + exec_value(std::string(exe, n), {"--minimized"}) + "\n"),
              std::string::npos);
}

TEST(LifecycleAutostart, ReportsAFolderThatCannotBeCreated) {
    tarvo::testkit::TempHome home;
    // A plain file in the autostart folder's place makes creating the folder fail. enable must
    // report this with a non-empty message.
    std::ofstream(home.config() / "autostart") << "a file where the folder goes";
    Autostart autostart("com.oskvarin.tarvo", "Tarvo", {"--minimized"}, fs::path("/opt/tarvo"));
    auto result = autostart.enable();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
}

TEST(LifecycleAutostart, GlibLaunchesTheEntryWithTheExactArguments) {
    tarvo::testkit::TempHome home;
    // The program sits in a folder whose name needs every kind of quoting.
    fs::path folder = home.root() / "Tarvo's \"test\" $HOME `dir` (x)";
    fs::create_directories(folder);
    fs::path program = folder / "argv recorder";
    fs::copy_file(TARVO_ARGV_RECORDER, program);
    fs::permissions(program, fs::perms::owner_all);
    // The recorder receives this output path through TARVO_ARGV_OUT. The data it writes is split
    // on NUL bytes below.
    fs::path out = home.root() / "argv.out";
    setenv("TARVO_ARGV_OUT", out.c_str(), 1);

    std::vector<std::string> args = hostile_args;
    Autostart autostart("com.oskvarin.tarvo", "Tarvo", args, program);
    ASSERT_TRUE(autostart.enable());

    // GLib parses the entry itself and launches the program, so the quoting is checked end to end
    // through a real process start.
    GDesktopAppInfo* info =
        g_desktop_app_info_new_from_filename(autostart.entry_path().value().c_str());
    ASSERT_NE(info, nullptr) << "GLib refused the entry";
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << (error ? error->message : "");
    g_object_unref(info);
    // The launch returns before the child has written anything, so the file's appearance is polled
    // for up to ten seconds.
    ASSERT_TRUE(tarvo::testkit::poll_until([&] { return fs::exists(out); }, 10s));

    std::string raw = read_file(out);
    std::vector<std::string> received;
    // Each argument ends in a NUL byte, so the pieces come out as the program followed by each
    // argument. The empty hostile argument appears as an empty piece.
    for (std::size_t start = 0; start < raw.size();) {
        auto end = raw.find('\0', start);
        received.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    // The first element must be the program path exactly as the Exec line names it, blanks and
    // quotes included.
    std::vector<std::string> expected = {program.string()};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(received, expected);
}

TEST(LifecycleAutostart, AnExecutableReplacedByAnUpdateKeepsItsPath) {
    tarvo::testkit::TempHome home;
    // One pass leaves the probe's file in place. The other runs the probe with --delete-self, so
    // its file is gone while it runs.
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "in place");
        // The folder name has a blank, so the expected Exec wraps the program path in double
        // quotes.
        fs::path program = home.root() / "Tarvo app" / "tarvo";
        fs::create_directories(program.parent_path());
        // overwrite_existing lets the second pass copy over the file the first pass left.
        fs::copy_file(TARVO_AUTOSTART_PROBE, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all);
        std::vector<std::string> argv = {program.string()};
        if (deleted) argv.push_back("--delete-self");
        tarvo::testkit::Child child(argv);
        // The probe reports "ok" and exits with 0. The entry it wrote must name the original path
        // in both passes, even when that file no longer exists.
        EXPECT_EQ(child.read_line(10s), std::optional<std::string>("ok"));
        EXPECT_EQ(child.wait(10s), std::optional<int>(0));
        EXPECT_EQ(fs::exists(program), !deleted);
        std::string entry = read_file(home.config() / "autostart/com.oskvarin.tarvo.desktop");
        EXPECT_NE(entry.find("\nExec=\"" + program.string() + "\" --minimized\n"),
                  std::string::npos)
            << entry;
    }
}
