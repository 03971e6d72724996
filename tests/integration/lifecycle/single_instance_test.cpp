// One running instance per user, with real processes: the probe program acts as
// the first launch or as a later one.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testkit.hpp"

namespace fs = std::filesystem;
using tarvo::testkit::Child;
using tarvo::testkit::TempHome;
using namespace std::chrono_literals;

namespace {

const std::string probe = TARVO_INSTANCE_PROBE;

class SingleInstance : public ::testing::Test {
  protected:
    fs::path folder() const { return home_.runtime() / "com.oskvarin.tarvo"; }

    // Starts the first launch and waits until it listens.
    std::unique_ptr<Child> start_primary(std::map<std::string, std::string> env = {}) {
        auto child = std::make_unique<Child>(std::vector<std::string>{probe, "first"}, env);
        auto line = child->read_line(10s);
        EXPECT_EQ(line, std::optional<std::string>("primary"));
        return child;
    }

    // A later launch; answers its first line and exit code.
    std::pair<std::optional<std::string>, std::optional<int>> launch(
        std::vector<std::string> args, std::map<std::string, std::string> env = {},
        std::optional<fs::path> cwd = std::nullopt) {
        args.insert(args.begin(), probe);
        Child child(args, env, cwd);
        auto line = child.read_line(15s);
        if (line == "primary") child.write_line("exit");
        return {line, child.wait(15s)};
    }

    static nlohmann::json parse_launch(const std::optional<std::string>& line) {
        if (!line || line->rfind("launch ", 0) != 0) {
            ADD_FAILURE() << "expected a launch line, got " << line.value_or("<nothing>");
            return nullptr;
        }
        return nlohmann::json::parse(line->substr(7));
    }

    TempHome home_;
};

}  // namespace

TEST_F(SingleInstance, ALaterLaunchHandsOverAndEnds) {
    auto primary = start_primary();
    struct stat info {};
    ASSERT_EQ(::lstat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    fs::path cwd = home_.root() / "some folder";
    fs::create_directory(cwd);
    auto [line, code] = launch({"--minimized", "two words", "ünï"},
                               {{"DESKTOP_STARTUP_ID", "launcher-1234_TIME5678"}}, cwd);
    EXPECT_EQ(line, std::optional<std::string>("forwarded"));
    EXPECT_EQ(code, std::optional<int>(0));

    auto received = parse_launch(primary->read_line(10s));
    EXPECT_EQ(received["args"], nlohmann::json({probe, "--minimized", "two words", "ünï"}));
    EXPECT_EQ(received["cwd"], cwd.string());
    EXPECT_EQ(received["startup_id"], "launcher-1234_TIME5678");
    EXPECT_EQ(received["main_thread"], true);  // from the main loop, on the main thread
    EXPECT_EQ(received["in_loop"], true);

    // Without a startup id, the id is empty; the running instance goes on serving.
    auto [line2, code2] = launch({}, {{"DESKTOP_STARTUP_ID", ""}});
    EXPECT_EQ(line2, std::optional<std::string>("forwarded"));
    EXPECT_EQ(parse_launch(primary->read_line(10s))["startup_id"], "");
}

TEST_F(SingleInstance, TwoConcurrentLaterLaunchesBothArrive) {
    auto primary = start_primary();
    Child a({probe, "from-a"});
    Child b({probe, "from-b"});
    EXPECT_EQ(a.read_line(15s), std::optional<std::string>("forwarded"));
    EXPECT_EQ(b.read_line(15s), std::optional<std::string>("forwarded"));
    EXPECT_EQ(a.wait(), std::optional<int>(0));
    EXPECT_EQ(b.wait(), std::optional<int>(0));
    std::set<std::string> seen;
    for (int i = 0; i < 2; ++i) seen.insert(parse_launch(primary->read_line(10s))["args"][1]);
    EXPECT_EQ(seen, (std::set<std::string>{"from-a", "from-b"}));
}

TEST_F(SingleInstance, AStaleSocketAfterACrashIsHarmless) {
    auto crashed = start_primary();
    crashed->kill();  // SIGTERM: no clean-up runs
    ASSERT_TRUE(fs::exists(folder() / "instance.sock"));

    auto primary = start_primary();
    auto [line, code] = launch({"after-crash"});
    EXPECT_EQ(line, std::optional<std::string>("forwarded"));
    EXPECT_EQ(parse_launch(primary->read_line(10s))["args"][1], "after-crash");
}

TEST_F(SingleInstance, ASocketFileWithNobodyBehindItIsReplaced) {
    // A socket bound and closed without unlinking, and no lock held.
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder() / "instance.sock").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    auto [line, code] = launch({});
    EXPECT_EQ(line, std::optional<std::string>("primary"));
}

TEST_F(SingleInstance, ReleaseLetsANewLaunchBecomeTheRunningInstance) {
    auto old_instance = start_primary();
    old_instance->write_line("release");
    ASSERT_EQ(old_instance->read_line(10s), std::optional<std::string>("released"));
    auto successor = start_primary();  // while the old process still runs
    auto [line, code] = launch({"to-successor"});
    EXPECT_EQ(line, std::optional<std::string>("forwarded"));
    EXPECT_EQ(parse_launch(successor->read_line(10s))["args"][1], "to-successor");
    EXPECT_EQ(old_instance->read_line(300ms), std::nullopt);
}

TEST_F(SingleInstance, AHandOverKeepsTheLockUntilTheStartSucceeded) {
    struct Case {
        const char* name;
        bool start_succeeds;
        const char* answer;
    };
    for (const Case& c : {Case{"a start that succeeds", true, "handed over"},
                          Case{"a start that fails", false, "kept"}}) {
        SCOPED_TRACE(c.name);
        auto old_instance = start_primary();
        old_instance->write_line(c.start_succeeds ? "hand-over ok" : "hand-over fail");
        // While the new program starts it takes no launches, and the lock
        // keeps any other launch from becoming the running instance.
        EXPECT_EQ(old_instance->read_line(10s),
                  std::optional<std::string>("starting: lock held, socket absent"));
        ASSERT_EQ(old_instance->read_line(10s), std::optional<std::string>(c.answer));
        if (c.start_succeeds) {
            // The lock is free for the new program while the old one ends.
            auto successor = start_primary();
            EXPECT_EQ(old_instance->read_line(300ms), std::nullopt);
        } else {
            // Still the running instance: a later launch is handed to it.
            auto [line, code] = launch({"after-a-failed-start"});
            EXPECT_EQ(line, std::optional<std::string>("forwarded"));
            EXPECT_EQ(parse_launch(old_instance->read_line(10s))["args"][1],
                      "after-a-failed-start");
        }
    }
}

TEST_F(SingleInstance, ALaunchWaitsForAnInstanceThatIsStillStarting) {
    // The lock is held but nobody listens yet: as while the first launch starts.
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    int lock = ::open((folder() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    {  // Nobody ever answers: the launch gives up after its wait, with an error.
        auto [line, code] = launch({}, {{"TARVO_PROBE_WAIT_MS", "300"}});
        EXPECT_EQ(line, std::optional<std::string>("error La instancia en marcha no responde"));
        EXPECT_EQ(code, std::optional<int>(3));
    }
    // The holder goes away during the wait: the waiting launch takes over.
    Child waiting({probe, "waiting"});
    std::this_thread::sleep_for(300ms);
    ::close(lock);
    EXPECT_EQ(waiting.read_line(10s), std::optional<std::string>("primary"));
}

// A running instance whose loop is stuck takes the connection but reads
// nothing: a long argument list fills the socket, and the launch must still
// give up after its wait instead of blocking in the send.
TEST_F(SingleInstance, ALaunchGivesUpOnAnInstanceThatReadsNothing) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    int lock = ::open((folder() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder() / "instance.sock").c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    // Eight arguments of 100 KB: far more than a socket buffer holds.
    std::vector<std::string> args(8, std::string(100000, 'a'));
    auto started = std::chrono::steady_clock::now();
    auto [line, code] = launch(args, {{"TARVO_PROBE_WAIT_MS", "500"}});
    EXPECT_EQ(line, std::optional<std::string>("error La instancia en marcha no responde"));
    EXPECT_EQ(code, std::optional<int>(3));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ::close(listener);
    ::close(lock);
}

// Out of descriptors, the running instance cannot take a waiting launch; it
// must neither spin on it nor stop listening once descriptors are free again.
TEST_F(SingleInstance, AnInstanceOutOfDescriptorsIdlesAndRecovers) {
    auto primary = start_primary();
    const pid_t pid = primary->pid();
    // A limit at the lowest free descriptor number leaves no slot to open.
    auto lowest_free_fd = [&] {
        std::set<long> used;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
            used.insert(std::stol(entry.path().filename().string()));
        long n = 0;
        while (used.count(n)) ++n;
        return static_cast<rlim_t>(n);
    };
    auto cpu_ticks = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 11; ++i) rest >> field;  // state .. cmajflt
        long user = 0, system = 0;
        rest >> user >> system;
        return user + system;
    };
    rlimit saved{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &saved), 0);
    rlimit tight{lowest_free_fd(), saved.rlim_max};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);

    Child later({probe, "later"}, {{"TARVO_PROBE_WAIT_MS", "8000"}});
    std::this_thread::sleep_for(300ms);
    long before = cpu_ticks();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LT(cpu_ticks() - before, 50);  // a spinning loop burns ~150 ticks here

    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
    EXPECT_EQ(later.read_line(10s), std::optional<std::string>("forwarded"));
    EXPECT_EQ(parse_launch(primary->read_line(10s))["args"][1], "later");
}

TEST_F(SingleInstance, RefusesAnUnsafeFolder) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> prepare;  // false: not possible here
    };
    const fs::path elsewhere = home_.root() / "elsewhere";
    const Case cases[] = {
        {"a symbolic link",
         [&](const fs::path& f) {
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, f);
             return true;
         }},
        {"a plain file", [](const fs::path& f) { return bool(std::ofstream(f) << "x"); }},
        {"another user's",
         [](const fs::path& f) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
             return ::chown(f.c_str(), 65534, 65534) == 0;  // needs root
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::remove_all(elsewhere);
        if (!c.prepare(folder())) continue;
        auto [line, code] = launch({});
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "error La carpeta de instancia única no es segura: " + folder().string());
        EXPECT_EQ(code, std::optional<int>(3));
    }
}

// The web view's cache shares the folder when there is no runtime folder, and
// creates it open to others: an own folder is closed to them, not refused.
TEST_F(SingleInstance, ClosesAnOwnFolderThatIsOpenToOthers) {
    for (mode_t mode : {0750, 0777}) {
        SCOPED_TRACE(mode);
        fs::remove_all(folder());
        ASSERT_TRUE(fs::create_directory(folder()));
        ASSERT_EQ(::chmod(folder().c_str(), mode), 0);
        auto primary = start_primary({});
        struct stat info {};
        ASSERT_EQ(::stat(folder().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST_F(SingleInstance, RefusesARunningInstanceOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the other user's instance";
    // The other user's instance serves a runtime folder of its own, which this
    // user (root) can still reach.
    fs::permissions(home_.root(), fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_EQ(::chown(home_.runtime().c_str(), 65534, 65534), 0);
    auto other = start_primary({{"TARVO_PROBE_UID", "65534"}});
    auto [line, code] = launch({"--minimized"});
    EXPECT_EQ(line, std::optional<std::string>(
                        "error La carpeta de instancia única no es segura: " + folder().string()));
    // Even past the folder check, the peer check holds: hand the folder to
    // this user again while the other user's socket stays in it.
    ASSERT_EQ(::chown(folder().c_str(), 0, 0), 0);
    auto [line2, code2] = launch({}, {{"TARVO_PROBE_WAIT_MS", "500"}});
    EXPECT_EQ(line2, std::optional<std::string>("error La instancia en marcha es de otro usuario"));
    EXPECT_EQ(other->read_line(500ms), std::nullopt);  // nothing reached it
}

TEST_F(SingleInstance, BadPeersDoNotDisturbTheRunningInstance) {
    auto primary = start_primary();
    const std::string sock = (folder() / "instance.sock").string();
    auto connect_raw = [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, sock.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    auto frame = [](std::string body) {
        std::uint32_t n = static_cast<std::uint32_t>(body.size());
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return out + body;
    };
    const std::string payloads[] = {
        "",                                                   // connects and goes
        "\x05",                                               // half a length
        frame("NOT-A-LAUNCH\0/\0\0x\0"),                      // wrong magic
        frame(std::string("TARVO-LAUNCH-1\0", 15) + "/tmp"),  // a field without its end
        std::string("\xff\xff\xff\x7f") + "TARVO",            // a length past any launch
        std::string(70000, 'x'),                              // a flood of bytes
    };
    std::vector<int> held;
    for (const auto& payload : payloads) {
        int fd = connect_raw();
        if (!payload.empty()) {
            ASSERT_EQ(::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL),
                      ssize_t(payload.size()));
        }
        held.push_back(fd);  // kept open: a stalled peer must not block the others
    }
    auto [line, code] = launch({"still-served"});
    EXPECT_EQ(line, std::optional<std::string>("forwarded"));
    EXPECT_EQ(parse_launch(primary->read_line(10s))["args"][1], "still-served");
    // Garbage, a field without its end and an impossible length are refused
    // at once, without waiting for the stalled-peer time-out.
    for (std::size_t i : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(i);
        pollfd p{held[i], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        char byte;
        EXPECT_EQ(::recv(held[i], &byte, 1, 0), 0);
    }
    for (int fd : held) ::close(fd);
    EXPECT_EQ(primary->read_line(300ms), std::nullopt);  // none of them counted as a launch
}
