// The install rule: `cmake --install` of this build under a fresh prefix
// lays out the program, its desktop entry, its hicolor icons, its AppStream
// metainfo and the Debian package's documents, and the freedesktop
// validators accept the entry and the metainfo. The Debian package holds
// the same files with the program stripped, and the release's date in its
// changelog and its metainfo never depends on when the build was
// configured.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    std::optional<int> code;
    std::string output;
};

Outcome run(const std::vector<std::string>& argv, const TempDir& folder,
            const std::map<std::string, std::string>& env = {}) {
    const std::string log = folder.path() + "/run.log";
    std::optional<int> code;
    {
        Child child(argv, env, log);
        code = child.wait_exit(120s);
    }
    Outcome outcome{code, read_text(log)};
    fs::remove(log);
    return outcome;
}

// A PNG's width and height, from its header chunk.
std::pair<int, int> png_size(const fs::path& file) {
    const std::string bytes = read_text(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = value * 256 + static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {word(16), word(20)};
}

class InstallRule : public ::testing::Test {
  protected:
    void SetUp() override {
        Outcome installed =
            run({TARVO_CMAKE, "--install", TARVO_BUILD_DIR, "--prefix", prefix()}, folder_);
        ASSERT_EQ(installed.code, std::optional<int>(0)) << installed.output;
    }
    std::string prefix() const { return folder_.path() + "/prefix"; }
    std::string entry() const {
        return prefix() + "/share/applications/com.oskvarin.tarvo.desktop";
    }
    std::string metainfo() const {
        return prefix() + "/share/metainfo/com.oskvarin.tarvo.metainfo.xml";
    }

    TempDir folder_{"tarvo-install"};
};

TEST_F(InstallRule, LaysOutTheProgramItsEntryItsIconsAndItsMetainfo) {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(prefix()))
        if (!item.is_directory()) files.insert(fs::relative(item.path(), prefix()).string());
    const std::set<std::string> expected = {
        "bin/tarvo",
        "share/applications/com.oskvarin.tarvo.desktop",
        "share/doc/tarvo/changelog.gz",
        "share/doc/tarvo/copyright",
        "share/icons/hicolor/128x128/apps/com.oskvarin.tarvo.png",
        "share/icons/hicolor/128x128@2/apps/com.oskvarin.tarvo.png",
        "share/icons/hicolor/256x256/apps/com.oskvarin.tarvo.png",
        "share/icons/hicolor/32x32/apps/com.oskvarin.tarvo.png",
        "share/metainfo/com.oskvarin.tarvo.metainfo.xml",
    };
    EXPECT_EQ(files, expected);
    EXPECT_EQ(fs::status(prefix() + "/bin/tarvo").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);

    // Each icon's pixels fit its folder: a scaled folder holds that many
    // times the size.
    const std::vector<std::pair<std::string, int>> icons = {
        {"32x32", 32}, {"128x128", 128}, {"128x128@2", 256}, {"256x256", 256}};
    for (const auto& [folder, side] : icons) {
        EXPECT_EQ(
            png_size(prefix() + "/share/icons/hicolor/" + folder + "/apps/com.oskvarin.tarvo.png"),
            std::make_pair(side, side))
            << folder;
    }
}

TEST_F(InstallRule, TheEntryAndTheMetainfoPassTheirValidatorsAndNameEachOther) {
    // Hints count as faults here: the entry is ours to keep clean.
    Outcome desktop = run({"desktop-file-validate", entry()}, folder_);
    EXPECT_EQ(desktop.code, std::optional<int>(0)) << desktop.output;
    EXPECT_EQ(desktop.output, "");
    // Pedantic: its hints too, such as a metainfo that names no release.
    Outcome appstream =
        run({"appstreamcli", "validate", "--pedantic", "--no-net", metainfo()}, folder_);
    EXPECT_EQ(appstream.code, std::optional<int>(0)) << appstream.output;
    EXPECT_EQ(appstream.output.find(": "), std::string::npos) << appstream.output;

    const auto lines = read_lines(entry());
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The program by its installed name, the icon by the installed icons'
    // name, and the window's class as GTK names it after the program.
    EXPECT_TRUE(has("Exec=tarvo"));
    EXPECT_TRUE(has("Icon=com.oskvarin.tarvo"));
    EXPECT_TRUE(has("StartupWMClass=Tarvo"));
    EXPECT_TRUE(has("StartupNotify=true"));
    const std::string meta = read_text(metainfo());
    EXPECT_NE(meta.find("<id>com.oskvarin.tarvo</id>"), std::string::npos);
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">com.oskvarin.tarvo.desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(meta.find("<binary>tarvo</binary>"), std::string::npos);
    EXPECT_NE(meta.find("<release version=\"" TARVO_PROGRAM_VERSION "\" date=\""),
              std::string::npos)
        << meta;
}

// The Debian package of this build: the install rule's files under /usr,
// the program stripped of its symbols.
TEST_F(InstallRule, TheDebianPackageHoldsTheSameFilesWithTheProgramStripped) {
    const std::string packages = folder_.path() + "/packages";
    const std::string cpack = (fs::path(TARVO_CMAKE).parent_path() / "cpack").string();
    Outcome packed = run({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" -G DEB -B \"$2\"",
                          TARVO_BUILD_DIR, cpack, packages},
                         folder_);
    ASSERT_EQ(packed.code, std::optional<int>(0)) << packed.output;
    const std::string deb = packages + "/tarvo_" TARVO_PROGRAM_VERSION "_amd64.deb";
    const std::string tree = folder_.path() + "/deb";
    Outcome unpacked = run({"dpkg-deb", "-x", deb, tree}, folder_);
    ASSERT_EQ(unpacked.code, std::optional<int>(0)) << unpacked.output;
    for (const auto& item : fs::recursive_directory_iterator(prefix())) {
        if (item.is_directory()) continue;
        const auto file = fs::relative(item.path(), prefix());
        EXPECT_TRUE(fs::is_regular_file(tree + "/usr/" + file.string())) << file;
    }
    Outcome sections =
        run({"readelf", "--section-headers", "--wide", tree + "/usr/bin/tarvo"}, folder_);
    ASSERT_EQ(sections.code, std::optional<int>(0)) << sections.output;
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
    EXPECT_EQ(sections.output.find(".debug_"), std::string::npos);
}

// The release's date, in the package's changelog and the metainfo's
// release: SOURCE_DATE_EPOCH when set, else the tree's own; a configure
// later the same tree writes the same files.
TEST(ReleaseDate, ComesFromSourceDateEpochOrTheTreeNeverTheConfigure) {
    TempDir folder{"tarvo-date"};
    const std::string build = folder.path() + "/build";
    auto configure = [&](const std::string& epoch) {
        Outcome configured = run({TARVO_CMAKE, "-S", TARVO_SOURCE_DIR, "-B", build, "-G", "Ninja",
                                  "-DTARVO_GUI=OFF", "-DTARVO_TESTS=OFF", "-DTARVO_BENCH=OFF"},
                                 folder, {{"SOURCE_DATE_EPOCH", epoch}});
        EXPECT_EQ(configured.code, std::optional<int>(0)) << configured.output;
        Outcome changelog = run({"gzip", "-dc", build + "/doc/changelog.gz"}, folder);
        return std::make_pair(changelog.output,
                              read_text(build + "/com.oskvarin.tarvo.metainfo.xml"));
    };
    const auto first = configure("");
    std::this_thread::sleep_for(1100ms);
    const auto again = configure("");
    EXPECT_EQ(again, first);

    const auto given = configure("1700000000");
    EXPECT_NE(
        given.first.find(" -- Oskvarin <tarvo@oskvarin.com>  Tue, 14 Nov 2023 22:13:20 +0000\n"),
        std::string::npos)
        << given.first;
    EXPECT_NE(
        given.second.find("<release version=\"" TARVO_PROGRAM_VERSION "\" date=\"2023-11-14\"/>"),
        std::string::npos)
        << given.second;
}

}  // namespace
}  // namespace tarvo::testing::gui
