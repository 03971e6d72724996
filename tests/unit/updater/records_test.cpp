// What the updater remembers between runs: the installer's report of a
// failed install (read once, whatever its shape), the held version, and
// which copies of the program leave updates to a package manager.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "minisign_tool.hpp"
#include "shell/updater/records.hpp"

namespace {

using tarvo::testing::read_file;
using tarvo::testing::TempDir;
using tarvo::testing::write_file;
using tarvo::updater::FailedInstall;
using tarvo::updater::is_system_copy;
using tarvo::updater::read_held_version;
using tarvo::updater::take_failed_install;
using tarvo::updater::write_held_version;

namespace fs = std::filesystem;

TEST(FailedInstallRecord, IsReadOnceWhateverItHolds) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::optional<FailedInstall> taken;
        bool stays;  // the record is still there after the start
    };
    const auto text = [](std::string bytes) {
        return [bytes](const std::string& path) { write_file(path, bytes); };
    };
    const Case cases[] = {
        {"none", [](const std::string&) {}, std::nullopt, false},
        {"the installer's two lines", text("1.2.0\nel instalador está dañado\n"),
         FailedInstall{"1.2.0", "el instalador está dañado"}, false},
        {"CR LF and blanks", text("  1.2.0\r\nno queda espacio en el disco\r\n"),
         FailedInstall{"1.2.0", "no queda espacio en el disco"}, false},
        {"no reason", text("2.0.0-beta.1"), FailedInstall{"2.0.0-beta.1", ""}, false},
        {"a reason that is not UTF-8",
         text("1.2.0\nda\xf1"
              "ado\n"),
         FailedInstall{"1.2.0", ""}, false},
        {"a first line that is no version", text("Tarvo 1.2\nroto\n"), std::nullopt, false},
        {"empty", text(""), std::nullopt, false},
        // A reason that names a path of PATH_MAX bytes, as the installer
        // writes one, and a record of exactly the bound: both are read.
        {"a reason naming the longest path",
         text("1.2.0\nno se pudo escribir /" + std::string(4095, 'a') + "/tarvo\n"),
         FailedInstall{"1.2.0", "no se pudo escribir /" + std::string(4095, 'a') + "/tarvo"},
         false},
        {"exactly as large as a record",
         text("1.2.0\n" + std::string(tarvo::updater::max_record_bytes - 6, 'a')),
         FailedInstall{"1.2.0", std::string(tarvo::updater::max_record_bytes - 6, 'a')}, false},
        {"a byte larger than a record",
         text("1.2.0\n" + std::string(tarvo::updater::max_record_bytes - 5, 'a')), std::nullopt,
         false},
        // Refused whole: its first 16 KiB would pass for a record.
        {"larger than any record", text("1.2.0\nno se pudo escribir " + std::string(20000, 'a')),
         std::nullopt, false},
        {"a folder of that name", [](const std::string& path) { fs::create_directory(path); },
         std::nullopt, true},
        // A FIFO would block a reader that waits for a writer.
        {"a FIFO of that name", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
         std::nullopt, true},
        // Not followed: the file it points to is not the installer's.
        {"a link to a record",
         [](const std::string& path) {
             write_file(path + ".target", "1.2.0\nroto\n");
             fs::create_symlink(path + ".target", path);
         },
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        const std::string path = data / "update-failed";
        c.make(path);
        auto taken = take_failed_install(data.path());
        ASSERT_EQ(taken.has_value(), c.taken.has_value());
        if (taken) {
            EXPECT_EQ(taken->version, c.taken->version);
            EXPECT_EQ(taken->reason, c.taken->reason);
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.stays);
        // Read once: the next start finds nothing.
        if (!c.stays) {
            EXPECT_FALSE(take_failed_install(data.path()));
        }
    }
}

TEST(HeldVersionRecord, IsReplacedWholeAndNeverWrittenThroughALink) {
    TempDir data;
    const std::string folder = data / "com.oskvarin.tarvo";  // not there yet
    EXPECT_EQ(read_held_version(folder), std::nullopt);
    ASSERT_TRUE(write_held_version(folder, "1.10.0"));
    EXPECT_EQ(read_held_version(folder), std::optional<std::string>("1.10.0"));
    ASSERT_TRUE(write_held_version(folder, "1.2.0"));
    EXPECT_EQ(read_file(folder + "/update-held"), "1.2.0\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "a temporary file was left";

    // A link planted in its place is replaced, and its target left as it was.
    write_file(data / "elsewhere", "mine");
    fs::remove(folder + "/update-held");
    fs::create_symlink(data / "elsewhere", folder + "/update-held");
    EXPECT_EQ(read_held_version(folder), std::nullopt);
    ASSERT_TRUE(write_held_version(folder, "1.3.0"));
    EXPECT_EQ(read_file(data / "elsewhere"), "mine");
    EXPECT_FALSE(fs::is_symlink(folder + "/update-held"));
    EXPECT_EQ(read_held_version(folder), std::optional<std::string>("1.3.0"));

    write_file(folder + "/update-held", "no es una versión\n");
    EXPECT_EQ(read_held_version(folder), std::nullopt);
}

TEST(SystemCopy, IsOneUnderASystemPrefix) {
    const struct {
        const char* program;
        bool system;
    } cases[] = {
        {"/usr/bin/tarvo", true},                    // the .deb
        {"/usr/local/bin/tarvo", true},              // cmake --install --prefix /usr/local
        {"/opt/tarvo/bin/tarvo", true},              //
        {"/bin/tarvo", true},                        //
        {"/usr/bin/../local/bin/tarvo", true},       //
        {"/home/ana/.local/bin/tarvo", false},       // the per-user installer's
        {"/home/ana/src/tarvo/build/tarvo", false},  // a build of one's own
        {"/home/usr/bin/tarvo", false},              //
        {"/usr", false},                             //
        {"/optical/tarvo", false},                   //
    };
    for (const auto& c : cases) EXPECT_EQ(is_system_copy(c.program), c.system) << c.program;
}

}  // namespace
