// Restart mode, the start decision, the setup step's order and the delayed exit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/start_and_tray/restart.hpp"

namespace fs = std::filesystem;
using namespace tarvo::app;

namespace {

// Each test gets its own XDG_DATA_HOME, removed afterwards.
class RestartFiles : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX in place and creates the folder, so root_ names a fresh
    // directory for this test alone.
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-restart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Only XDG_DATA_HOME is redirected, and the expected restart file is derived from it:
        // data, then the app folder, then restart-mode.
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        folder_ = root_ / "data" / "com.oskvarin.tarvo";
        file_ = folder_ / "restart-mode";
    }
    void TearDown() override {
        // Permissions are restored first because some tests leave the root, the folder or the file
        // read-only or unreadable, and remove_all could otherwise fail. The error_code overload
        // keeps a failed permission change on the folder from throwing.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        std::error_code ec;
        if (fs::exists(folder_))
            fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_);
    }
    // Creates the app folder if needed and writes the bytes verbatim in binary mode, so CR LF and
    // invalid UTF-8 reach the file unchanged.
    void write_file(std::string_view bytes) {
        fs::create_directories(folder_);
        std::ofstream(file_, std::ios::binary) << bytes;
    }
    std::string read_file() {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root_, folder_, file_;
};

}  // namespace

TEST_F(RestartFiles, PathIsTheDataFolderJoinedWithTheFileName) {
    auto path = restart_mode_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, file_);
}

// The second take finds the file still missing. With only the program path as argument, no mode
// means showing the main window.
TEST_F(RestartFiles, NoFileIsNoMode) {
    EXPECT_EQ(take_restart_mode(), std::nullopt);
    EXPECT_EQ(decide_start(take_restart_mode(), {"/usr/bin/tarvo"}), StartDecision::show_main);
}

// One row of TakeReadsTrimsAndDeletes: the file's raw bytes, the expected answer, whether the file
// survives, and the decision for that answer.
struct TakeCase {
    const char* name;
    std::string content;
    std::optional<std::string> mode;  // what take_restart_mode answers
    bool file_stays;
    StartDecision decision;  // with no arguments but the program path
};

TEST_F(RestartFiles, TakeReadsTrimsAndDeletes) {
    // The rows expect Unicode white space at either end to be trimmed, including CR LF, no-break,
    // ideographic, paragraph-separator and NEL spaces. Case, a byte-order mark and a zero-width
    // space are kept, so those modes match nothing and the main window shows. Bytes that are not
    // valid UTF-8 give no mode and leave the file as written.
    const TakeCase cases[] = {
        {"quit", "quit", "quit", false, StartDecision::quit},
        {"hidden with CR LF", "hidden\r\n", "hidden", false, StartDecision::stay_hidden},
        {"hidden in blanks and tabs", " \t hidden\t ", "hidden", false, StartDecision::stay_hidden},
        {"hidden in wide spaces", "\u3000\u00a0hidden\u2029\u0085", "hidden", false,
         StartDecision::stay_hidden},
        {"visible", "visible", "visible", false, StartDecision::show_main},
        {"capital H", "Hidden", "Hidden", false, StartDecision::show_main},
        {"quit in capitals", "QUIT", "QUIT", false, StartDecision::show_main},
        {"empty", "", "", false, StartDecision::show_main},
        {"byte-order mark", "\xEF\xBB\xBFhidden", "\xEF\xBB\xBFhidden", false,
         StartDecision::show_main},
        {"zero-width space is not white space", "hidden\u200b", "hidden\u200b", false,
         StartDecision::show_main},
        {"not UTF-8",
         "hid\xFF\xFE"
         "den",
         std::nullopt, true, StartDecision::show_main},
        {"lone surrogate", "\xED\xA0\x80hidden", std::nullopt, true, StartDecision::show_main},
        {"overlong blank", "\xC0\xA0quit", std::nullopt, true, StartDecision::show_main},
        {"truncated sequence", "quit\xE3\x80", std::nullopt, true, StartDecision::show_main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.content);
        auto mode = take_restart_mode();
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(fs::exists(file_), c.file_stays);
        if (c.file_stays) {
            EXPECT_EQ(read_file(), c.content);
        }
        EXPECT_EQ(decide_start(mode, {"/usr/bin/tarvo"}), c.decision);
        // A mode steers one start only.
        if (!c.file_stays) {
            // A consumed file must be gone, so a second take returns no mode.
            EXPECT_EQ(take_restart_mode(), std::nullopt);
        }
        // Removes a file that stayed, so the next row starts without one.
        fs::remove(file_);
    }
}

TEST_F(RestartFiles, UnreadableEntriesAreNoModeAndStay) {
    // A folder of that name.
    fs::create_directories(file_);
    // A folder in the file's place gives no mode and must be left as a folder.
    EXPECT_EQ(take_restart_mode(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(file_));
    fs::remove(file_);
    // A FIFO must not block the start.
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    EXPECT_EQ(take_restart_mode(), std::nullopt);
    // The FIFO itself must still be there after the take.
    EXPECT_TRUE(fs::exists(file_));
    fs::remove(file_);
    if (geteuid() != 0) {  // root reads through permissions
        write_file("hidden");
        // With every permission bit cleared, the read fails. The take must answer no mode and keep
        // the file.
        fs::permissions(file_, fs::perms::none);
        EXPECT_EQ(take_restart_mode(), std::nullopt);
        EXPECT_TRUE(fs::exists(file_));
    }
}

TEST_F(RestartFiles, AFileThatCannotBeDeletedSteersEveryStart) {
    if (geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    write_file("hidden");
    // The folder becomes read and search only, so the file can still be read but not unlinked.
    // Each take then answers the same mode again.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(take_restart_mode(), std::optional<std::string>("hidden"));
    EXPECT_EQ(take_restart_mode(), std::optional<std::string>("hidden"));
}

TEST_F(RestartFiles, MarkRestartWritesExactlyTheModeAndCreatesTheFolder) {
    // The data folder does not exist yet, so mark_restart must create the whole chain of folders.
    ASSERT_FALSE(fs::exists(root_ / "data"));
    ASSERT_TRUE(mark_restart("hidden"));
    EXPECT_EQ(read_file(), "hidden");
    // Writing "visible" and then the shorter "quit" checks that the file is truncated, not
    // overwritten in place.
    ASSERT_TRUE(mark_restart("visible"));
    ASSERT_TRUE(mark_restart("quit"));
    EXPECT_EQ(read_file(), "quit");  // four bytes, nothing left of "visible"
    EXPECT_EQ(take_restart_mode(), std::optional<std::string>("quit"));
}

TEST_F(RestartFiles, MarkRestartRefusesUnknownModesAndTouchesNothing) {
    // Near misses of the accepted modes, namely changed case, extra blanks, a trailing newline,
    // the empty string and an unrelated word, must each fail. The message must be a fixed text
    // followed by the mode, and no folder may be created.
    const char* unknown[] = {"Quit", "HIDDEN", "", "visible ", " quit", "hidden\n", "restart"};
    for (const char* mode : unknown) {
        SCOPED_TRACE(mode);
        auto result = mark_restart(mode);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::string("Modo de reinicio desconocido: ") + mode);
        EXPECT_FALSE(fs::exists(root_ / "data"));
    }
    write_file("visible");
    // A refused mode must also leave an existing file's content untouched.
    EXPECT_FALSE(mark_restart("Quit"));
    EXPECT_EQ(read_file(), "visible");
}

TEST_F(RestartFiles, MarkRestartReportsTheSystemError) {
    // The data folder's place is taken by a plain file.
    fs::create_directories(root_ / "data");
    // folder_ is a plain file here, so creating anything inside it fails with ENOTDIR. The error
    // text must be exactly the system's message for that code.
    std::ofstream(folder_) << "x";
    auto result = mark_restart("quit");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::system_category().message(ENOTDIR));
    fs::remove(folder_);
    // The file's place is taken by a folder.
    fs::create_directories(file_);
    // With a folder at the file's path, the write must fail with the system's EISDIR message.
    result = mark_restart("quit");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::system_category().message(EISDIR));
}

// A symbolic link in the file's place is neither read nor written through:
// the file it points at stays as it was, and so does the link.
TEST_F(RestartFiles, ALinkInTheFilesPlaceIsNeitherReadNorWrittenThrough) {
    fs::create_directories(folder_);
    const fs::path target = root_ / "elsewhere";
    std::ofstream(target) << "hidden";
    fs::create_symlink(target, file_);
    EXPECT_EQ(take_restart_mode(), std::nullopt);
    // Writing is refused with a message naming the path. The target's content and the link itself
    // must both stay unchanged.
    auto marked = mark_restart("quit");
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error(), "No se puede guardar el modo de reinicio: " + file_.string() +
                                  " no es un archivo normal");
    std::ifstream in(target);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "hidden");
    EXPECT_TRUE(fs::is_symlink(file_));
}

// Only the user may read or write the file, one an older version left
// readable to all included.
TEST_F(RestartFiles, TheFileIsTheUsersAlone) {
    // Masks out the file type and the special bits, so only the nine permission bits are compared.
    const auto mode = [&] { return fs::status(file_).permissions() & fs::perms::all; };
    const auto owner = fs::perms::owner_read | fs::perms::owner_write;
    ASSERT_TRUE(mark_restart("hidden"));
    EXPECT_EQ(mode(), owner);
    // The file is widened to group and others reading before the next mark, which must narrow it
    // back to owner read and write.
    fs::permissions(file_, owner | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(mark_restart("quit"));
    EXPECT_EQ(mode(), owner);
    EXPECT_EQ(read_file(), "quit");
}

// A FIFO in the file's place, with or without a reader: refused at once,
// the FIFO left as it was. A blocked write is let go by opening the FIFO for
// reading, so a regression fails here rather than hanging the suite.
TEST_F(RestartFiles, MarkRestartRefusesAFifoWithoutBlocking) {
    fs::create_directories(folder_);
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    const std::string expected =
        "No se puede guardar el modo de reinicio: " + file_.string() + " no es un archivo normal";
    for (bool with_reader : {false, true}) {
        SCOPED_TRACE(with_reader ? "a reader holds it open" : "no reader");
        // O_NONBLOCK lets this reader open succeed even though no writer exists yet.
        int reader = with_reader ? ::open(file_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(reader >= 0, with_reader);
        std::promise<tarvo::Result<void>> answer;
        auto result = answer.get_future();
        // mark_restart runs on a detached thread that owns the promise, so a call that blocks on
        // the FIFO cannot hang the test thread. The future is given five seconds.
        std::thread([answer = std::move(answer)]() mutable {
            answer.set_value(mark_restart("hidden"));
        }).detach();
        bool answered = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Opening a reader releases a writer blocked in open, so the result still arrives and is
        // checked, and the test reports the block instead of hanging.
        if (!answered) {
            int unblock = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK);
            result.wait();
            if (unblock >= 0) ::close(unblock);
        }
        EXPECT_TRUE(answered) << "mark_restart blocked on the FIFO";
        auto got = result.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), expected);
        if (reader >= 0) {
            char byte;
            // A read of at most zero covers both end of file and EAGAIN on the non-blocking
            // reader. Either way no byte was written.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
            ::close(reader);
        }
        struct stat info {};
        // lstat, not stat, so the check examines the FIFO entry itself.
        ASSERT_EQ(::lstat(file_.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
    // The name is free again: marking works.
    fs::remove(file_);
    ASSERT_TRUE(mark_restart("hidden"));
    EXPECT_EQ(read_file(), "hidden");
}

TEST(RestartStartDecision, ArgumentsAndModes) {
    struct Case {
        std::optional<std::string> mode;
        std::vector<std::string> args;
        StartDecision expected;
    };
    const std::string exe = "/usr/bin/tarvo";
    // The rows expect the following order of rules. A quit mode wins over everything. Otherwise a
    // hidden mode, or --minimized matched exactly anywhere in the arguments including the first
    // element, keeps the app hidden. Anything else, including no mode, an empty mode or a
    // differently capitalized mode, shows the main window. An invalid UTF-8 argument does not stop
    // the match.
    const Case cases[] = {
        {std::nullopt, {exe}, StartDecision::show_main},
        {std::nullopt, {exe, "--minimized"}, StartDecision::stay_hidden},
        {std::nullopt, {exe, "a", "b", "--minimized"}, StartDecision::stay_hidden},
        {std::nullopt, {"--minimized"}, StartDecision::stay_hidden},  // the first element counts
        {std::nullopt, {exe, "--Minimized"}, StartDecision::show_main},
        {std::nullopt, {exe, "--minimized=1"}, StartDecision::show_main},
        {std::nullopt, {exe, "--minimized "}, StartDecision::show_main},
        {std::nullopt, {exe, "-minimized"}, StartDecision::show_main},
        {std::nullopt, {exe, "\xED\xA0\x80", "--minimized"}, StartDecision::stay_hidden},
        {std::nullopt, {}, StartDecision::show_main},
        {"visible", {exe}, StartDecision::show_main},
        {"visible", {exe, "--minimized"}, StartDecision::stay_hidden},
        {"hidden", {exe}, StartDecision::stay_hidden},
        {"quit", {exe}, StartDecision::quit},
        {"quit", {exe, "--minimized"}, StartDecision::quit},
        {"", {exe}, StartDecision::show_main},
        {"Hidden", {exe}, StartDecision::show_main},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.value_or("<none>") + " / " + std::to_string(c.args.size()));
        EXPECT_EQ(decide_start(c.mode, c.args), c.expected);
    }
}

TEST_F(RestartFiles, SetupStepOrder) {
    struct Case {
        const char* file;  // nullptr: no file
        std::vector<std::string> args;
        bool tray_fails;
        std::string expected_calls;
        bool expected_ok;
    };
    // The call strings fix the order. A quit mode only requests exit(0) and builds no tray.
    // Otherwise the tray comes first, and the main window is shown only for a show_main decision.
    // When the tray fails, the window is never shown and setup returns the tray's error.
    const Case cases[] = {
        {nullptr, {"tarvo"}, false, "tray show ", true},
        {nullptr, {"tarvo", "--minimized"}, false, "tray ", true},
        {"quit", {"tarvo"}, false, "exit(0) ", true},
        {"quit", {"tarvo", "--minimized"}, false, "exit(0) ", true},
        {"hidden", {"tarvo"}, false, "tray ", true},
        {"visible", {"tarvo"}, false, "tray show ", true},
        {nullptr, {"tarvo"}, true, "tray ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "<none>") + " " + c.expected_calls);
        if (c.file) write_file(c.file);
        std::string calls;
        // Each host callback appends its name to calls, so the string records both which steps ran
        // and their order.
        SetupHost host;
        host.args = c.args;
        host.request_exit = [&](int code) { calls += "exit(" + std::to_string(code) + ") "; };
        host.build_tray = [&]() -> tarvo::Result<void> {
            calls += "tray ";
            if (c.tray_fails) return tarvo::fail("no tray");
            return {};
        };
        host.show_main_window = [&] { calls += "show "; };
        auto result = setup_app(host);
        EXPECT_EQ(calls, c.expected_calls);
        EXPECT_EQ(result.ok(), c.expected_ok);
        if (!result) {
            EXPECT_EQ(result.error(), "no tray");
        }
        EXPECT_FALSE(fs::exists(file_));  // consumed whatever followed
    }
}

TEST(RestartStartedHidden, AnswersFromTheWindowState) {
    EXPECT_TRUE(started_hidden(std::nullopt));  // missing window or unreadable state
    EXPECT_TRUE(started_hidden(false));
    EXPECT_FALSE(started_hidden(true));
}

// A sleeper whose sleep ends when the test opens the gate.
struct GatedSleeper {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // The delay passed to each sleep call, in call order.
    std::vector<std::chrono::milliseconds> requested;
    // The thread of each sleep call, used to check that every delayed exit runs off the test
    // thread and on a thread of its own.
    std::vector<std::thread::id> threads;

    // The returned sleeper records its delay and thread under the mutex, wakes the waiting test,
    // then blocks until open is set. Every sleeper made from one object shares that single gate.
    tarvo::app::Sleeper make() {
        return [this](std::chrono::milliseconds d) {
            std::unique_lock lock(m);
            requested.push_back(d);
            threads.push_back(std::this_thread::get_id());
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
        };
    }
};

TEST(RestartDelayedExit, ExitsOnItsOwnThreadOnlyAfterFiveSeconds) {
    // Shared so the detached threads never outlive what they touch.
    auto sleeper = std::make_shared<GatedSleeper>();
    auto exits = std::make_shared<std::atomic<int>>(0);
    auto exit_cv = std::make_shared<std::condition_variable>();
    // The exit callback takes the sleeper's mutex before counting. The test holds that mutex while
    // checking the count, so an exit cannot slip in between the check and the wait on exit_cv.
    auto request_exit = [sleeper, exits, exit_cv] {
        std::lock_guard lock(sleeper->m);
        exits->fetch_add(1);
        exit_cv->notify_all();
    };
    // "Salir" chosen twice: each choice has its own delayed exit.
    ASSERT_TRUE(start_delayed_exit(request_exit, sleeper->make()));
    ASSERT_TRUE(start_delayed_exit(request_exit, sleeper->make()));
    {
        std::unique_lock lock(sleeper->m);
        // Waits until both threads are inside their sleep. The wait releases the lock so the
        // sleepers can record their calls.
        ASSERT_TRUE(sleeper->cv.wait_for(lock, std::chrono::seconds(10),
                                         [&] { return sleeper->requested.size() == 2; }));
        EXPECT_EQ(sleeper->requested[0], std::chrono::milliseconds(5000));
        EXPECT_EQ(sleeper->requested[1], std::chrono::milliseconds(5000));
        EXPECT_NE(sleeper->threads[0], std::this_thread::get_id());
        EXPECT_NE(sleeper->threads[0], sleeper->threads[1]);
        EXPECT_EQ(exits->load(), 0);  // nothing before the delay has passed
        // The gate opens while the lock is held, and the wait on exit_cv releases it so both
        // sleepers can return and call the exit.
        sleeper->open = true;
        sleeper->cv.notify_all();
        ASSERT_TRUE(
            exit_cv->wait_for(lock, std::chrono::seconds(10), [&] { return exits->load() == 2; }));
    }
}

TEST(RestartDelayedExit, RealClockHonoursAShortDelay) {
    // The promise is shared, so the exit thread keeps it alive even if the test has already
    // returned.
    auto done = std::make_shared<std::promise<std::chrono::steady_clock::time_point>>();
    auto future = done->get_future();
    auto start = std::chrono::steady_clock::now();
    // An empty Sleeper must mean a real wait. The callback stamps the clock, and at least 200 ms
    // must lie between the start and the exit.
    ASSERT_TRUE(start_delayed_exit([done] { done->set_value(std::chrono::steady_clock::now()); },
                                   {}, std::chrono::milliseconds(200)));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_GE(future.get() - start, std::chrono::milliseconds(200));
}
