// The build-time generator against manifests with mistakes: each must stop
// the build with a message that names the problem, and a good manifest must
// give the same output every time.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One generator run: the exit status, which stays -1 when the pipe could not be made or the child
// did not exit normally, and stdout and stderr captured together.
struct GenRun {
    int status = -1;
    std::string output;
};

class Generator : public ::testing::Test {
  public:
    // Each test gets its own temporary tree: the source manifest and fixture UI copied in, an
    // overlay page added, and one small file per page script whose content is just its name.
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-gen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::copy(TARVO_SOURCE_DIR "/manifest", root_ / "manifest", fs::copy_options::recursive);
        fs::copy(TARVO_FIXTURE_UI, root_ / "ui", fs::copy_options::recursive);
        // The fixture has no overlay page; the real windows open these two.
        write(root_ / "ui" / "overlay.html", "<!doctype html><title>o</title>");
        fs::create_directories(root_ / "js");
        for (const char* name : kScripts) write(root_ / "js" / (std::string(name) + ".js"), name);
    }
    // Removes the whole tree, generated outputs included.
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Parses a manifest JSON file, lets the caller change it, and writes it back indented by two
    // spaces.
    void edit(const char* file, const std::function<void(json&)>& change) {
        const fs::path p = root_ / "manifest" / file;
        json j = json::parse(read_bytes(p));
        change(j);
        write(p, j.dump(2));
    }

    // Changes the directory entry of the icon.ico image of width byte
    // `side` (0 for 256), given the entry of the PNG image beside it.
    void edit_icon(std::uint8_t side,
                   const std::function<void(std::uint8_t*, const std::uint8_t*)>& change) {
        const fs::path p = root_ / "manifest" / "icons" / "icon.ico";
        std::string bytes = read_bytes(p);
        auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
        // ICO layout: a 6-byte header whose bytes 4 and 5 hold the little-endian image count, then
        // one 16-byte directory entry per image. In each entry byte 0 is the width (0 for 256),
        // bytes 8 to 11 the data size, and bytes 12 to 15 the little-endian data offset.
        const std::size_t count = data[4] | data[5] << 8;
        std::uint8_t* entry = nullptr;
        const std::uint8_t* png = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* e = data + 6 + 16 * i;
            // The top byte is widened to size_t before its shift so that the shift cannot overflow
            // int.
            const std::size_t offset = e[12] | e[13] << 8 | e[14] << 16 | std::size_t{e[15]} << 24;
            // An image whose data starts with the PNG signature marks its entry as the PNG one; if
            // there are several, the last one found is kept.
            if (bytes.compare(offset, 4, "\x89PNG") == 0) png = e;
            if (e[0] == side) entry = e;
        }
        // A failure here ends only this helper and leaves the icon file as it was.
        ASSERT_TRUE(entry && png) << "the icon has a PNG image and one of " << int(side);
        change(entry, png);
        write(p, bytes);
    }

    // Runs the built generator as a child process with this tree's manifest, scripts and output
    // paths. The update key and the endpoint can be overridden to exercise their checks.
    GenRun generate(const std::string& pubkey = TARVO_DEFAULT_UPDATER_PUBKEY,
                    const std::string& endpoint = "https://downloads.example/app/latest.json") {
        std::vector<std::string> args = {TARVO_GEN_CONTEXT,
                                         "--manifest",
                                         (root_ / "manifest").string(),
                                         "--endpoint",
                                         endpoint,
                                         "--pubkey",
                                         pubkey,
                                         "--package-name",
                                         "tarvo",
                                         "--out-assets",
                                         (root_ / "out" / "assets.cpp").string(),
                                         "--out-manifest",
                                         (root_ / "out" / "manifest.cpp").string()};
        for (const char* name : kScripts) {
            args.push_back("--script");
            args.push_back(std::string(name) + "=" +
                           (root_ / "js" / (std::string(name) + ".js")).string());
        }
        // A single pipe takes both stdout and stderr, so messages are captured in the order they
        // were written.
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return {};
        pid_t pid = fork();
        // In the child: redirect the output, close the read end and exec. Exit code 127 reports an
        // exec that failed, and _exit skips the copied process's atexit handlers and stream
        // flushing.
        if (pid == 0) {
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
            close(pipe_fds[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The parent must close its write end, or read would never see end-of-file.
        close(pipe_fds[1]);
        GenRun run;
        char buf[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) run.output.append(buf, n);
        close(pipe_fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The page scripts passed with --script, one file each under js/.
    static constexpr const char* kScripts[] = {"core",   "autostart", "global-shortcut",
                                               "opener", "process",   "updater"};
    fs::path root_;
};

TEST_F(Generator, AGoodManifestGivesTheSameSourcesEveryTime) {
    GenRun first = generate();
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string assets = read_bytes(root_ / "out" / "assets.cpp");
    const std::string manifest = read_bytes(root_ / "out" / "manifest.cpp");
    EXPECT_NE(assets.find("\"/lib/util.js\""), std::string::npos);
    // Long literals are wrapped; join them again before looking inside.
    std::string joined = manifest;
    // Each join removes 7 characters: a quote, a newline, four spaces and a quote.
    for (std::size_t at; (at = joined.find("\"\n    \"")) != std::string::npos;)
        joined.erase(at, 7);
    EXPECT_NE(joined.find("https://downloads.example/app/latest.json"), std::string::npos);
    GenRun second = generate();
    ASSERT_EQ(second.status, 0) << second.output;
    // A second run must give byte-for-byte the same files, since the output depends only on the
    // input tree.
    EXPECT_TRUE(read_bytes(root_ / "out" / "assets.cpp") == assets);
    EXPECT_TRUE(read_bytes(root_ / "out" / "manifest.cpp") == manifest);
}

TEST_F(Generator, TakesTheFolderAsItIs) {
    // The ui folder is read as it stands: an added script is embedded with its hash, a removed
    // page disappears, and a dot file is skipped.
    write(root_ / "ui" / "added.js", "export const added = 1;\n");
    fs::remove(root_ / "ui" / "about.html");
    write(root_ / "ui" / ".swp", "editor leftover");
    ASSERT_EQ(generate().status, 0);
    const std::string assets = read_bytes(root_ / "out" / "assets.cpp");
    EXPECT_NE(assets.find("\"/added.js\""), std::string::npos);
    EXPECT_NE(assets.find(sha256_source("export const added = 1;\n")), std::string::npos);
    EXPECT_EQ(assets.find("\"/about.html\""), std::string::npos);
    EXPECT_EQ(assets.find(".swp"), std::string::npos);
}

TEST_F(Generator, AMissingPageScriptIsEmbeddedEmptyWithAWarning) {
    // A missing page script does not fail the run; the run succeeds and prints a warning instead.
    fs::remove(root_ / "js" / "updater.js");
    GenRun run = generate();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("warning: page script"), std::string::npos) << run.output;
}

TEST_F(Generator, RefusesManifestsWithMistakes) {
    struct Case {
        const char* name;
        std::function<void(Generator&)> spoil;
        const char* message;
    };
    // Each case spoils one part of a fresh manifest and names a fragment that the output must
    // contain. The run must also end with a non-zero status.
    const Case cases[] = {
        {"misspelt window setting",
         [](Generator& g) { g.edit("windows.json", [](json& j) { j[1]["alwaysOnTopp"] = true; }); },
         "unknown setting \"alwaysOnTopp\""},
        {"two windows, one label",
         [](Generator& g) { g.edit("windows.json", [](json& j) { j[1]["label"] = "main"; }); },
         "two windows with the label"},
        {"window opening a page that is not a web file",
         [](Generator& g) { fs::remove(g.root_ / "ui" / "overlay.html"); },
         "opens overlay.html, which is not among the web files"},
        {"unknown operation",
         [](Generator& g) {
             g.edit("capabilities/pages.json",
                    [](json& j) { j["grants"].push_back("core:window:allow-fly"); });
         },
         "names no operation"},
        {"unknown catalogue entry",
         [](Generator& g) {
             g.edit("capabilities/pages.json",
                    [](json& j) { j["grants"].push_back("telepathy:default"); });
         },
         "unknown entry"},
        {"window pattern without a window",
         [](Generator& g) {
             // "overlya" matches no window label.
             g.edit("capabilities/pages.json", [](json& j) { j["windows"] = {"main", "overlya"}; });
         },
         "matches no window"},
        {"pattern that does not compile",
         [](Generator& g) {
             g.edit("capabilities/pages.json", [](json& j) {
                 // "[overlay" opens a bracket it never closes, so the pattern cannot compile.
                 j["windows"] = {"main", "[overlay"};
             });
         },
         "unclosed ["},
        {"update key in the manifest",
         [](Generator& g) {
             // The update key belongs to the build settings given on the command line, so the
             // manifest may not set it.
             g.edit("plugins.json", [](json& j) { j["updater"]["pubkey"] = "x"; });
         },
         "build settings"},
        {"unknown install mode",
         [](Generator& g) {
             g.edit("plugins.json",
                    [](json& j) { j["updater"]["windows"]["installMode"] = "loud"; });
         },
         "unknown mode"},
        {"default set naming an unknown operation",
         [](Generator& g) {
             g.edit("permissions/catalogue.json",
                    [](json& j) { j["updater"]["default"].push_back("teleport"); });
         },
         "default names an unknown operation"},
        {"version that is not semantic",
         [](Generator& g) {
             g.edit("app.json", [](json& j) { j["identity"]["version"] = "1.0"; });
         },
         "invalid version"},
        {"broken icon",
         [](Generator& g) { write(g.root_ / "manifest" / "icons" / "icon.ico", "not an icon"); },
         "icon.ico"},
        // The window icon is read from the 32 px image: a PNG one there would
        // leave the program with another image scaled down.
        {"icon whose standard-size image is PNG",
         [](Generator& g) {
             g.edit_icon(32, [](std::uint8_t* entry, const std::uint8_t* png) {
                 std::copy(png + 8, png + 16, entry + 8);  // size and offset of the PNG image
             });
         },
         "32 px image is PNG-compressed"},
        {"icon without its 256 px image",
         [](Generator& g) {
             // Changing the 256 px entry's width and height bytes to 128 leaves the icon without
             // its 256 px size.
             g.edit_icon(
                 0, [](std::uint8_t* entry, const std::uint8_t*) { entry[0] = entry[1] = 128; });
         },
         "16, 24, 32, 48, 64 and 256"},
        {"policy source with a blank",
         [](Generator& g) {
             // A source containing a blank would split into two sources once the policy is written
             // out.
             g.edit("security.json", [](json& j) { j["csp"][0].push_back("'self' data:"); });
         },
         "bad source"},
    };
    for (const Case& c : cases) {
        // A fresh copy of the good manifest for each mistake.
        TearDown();
        SetUp();
        c.spoil(*this);
        GenRun run = generate();
        EXPECT_NE(run.status, 0) << c.name;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
    }
}

TEST_F(Generator, RefusesBadUpdaterBuildSettings) {
    // First a key that is not a valid public key file, then an http endpoint; each must fail the
    // run with its own message.
    GenRun key = generate("aGVsbG8gd29ybGQ=");
    EXPECT_NE(key.status, 0);
    EXPECT_NE(key.output.find("update public key"), std::string::npos) << key.output;
    GenRun endpoint =
        generate(TARVO_DEFAULT_UPDATER_PUBKEY, "http://downloads.example/latest.json");
    EXPECT_NE(endpoint.status, 0);
    EXPECT_NE(endpoint.output.find("not an https URL"), std::string::npos) << endpoint.output;
}

}  // namespace
}  // namespace tarvo::test
