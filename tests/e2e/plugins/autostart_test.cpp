// Start at login from the pages: the XDG autostart entry written, read and
// removed, with the program and its one argument on the Exec line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugin_calls.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;

using nlohmann::json;

std::string entry_path(const Program& program) {
    return program.home() + "/config/autostart/com.oskvarin.tarvo.desktop";
}

std::string exec_line(const std::string& entry) {
    for (const std::string& line : read_lines(entry))
        if (line.rfind("Exec=", 0) == 0) return line;
    return {};
}

TEST(PluginAutostart, EntryIsWrittenReadAndRemoved) {
    Program program;
    const std::string entry = entry_path(program);
    WebDriver& main = program.main_page();
    // On its first run the main page turns start at login on by itself.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(entry); }, 20s));
    EXPECT_EQ(invoke(main, "plugin:autostart|is_enabled"), ok(true));
    EXPECT_EQ(invoke(main, "plugin:autostart|disable"), ok(nullptr));
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Removing an entry that is not there is no error.
    EXPECT_EQ(invoke(main, "plugin:autostart|disable"), ok(nullptr));

    ASSERT_EQ(invoke(main, "plugin:autostart|enable"), ok(nullptr));
    ASSERT_TRUE(std::filesystem::exists(entry));
    const std::vector<std::string> lines = read_lines(entry);
    EXPECT_EQ(lines.at(0), "[Desktop Entry]");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Type=Application"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Name=Tarvo"), lines.end());
    EXPECT_EQ(exec_line(entry), "Exec=" + tarvo_test_binary() + " --minimized");

    // The other window sees the same entry.
    EXPECT_EQ(invoke(program.overlay_page(), "plugin:autostart|is_enabled"), ok(true));
    EXPECT_EQ(invoke(program.main_page(), "plugin:autostart|disable"), ok(nullptr));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(invoke(program.main_page(), "plugin:autostart|is_enabled"), ok(false));
}

TEST(PluginAutostart, ExecQuotesAProgramPathWithABlank) {
    TempDir folder("tarvo-autostart");
    const std::string dir = folder.path() + "/My Programs";
    std::filesystem::create_directories(dir);
    const std::string copy = dir + "/tarvo-test";
    std::filesystem::copy_file(tarvo_test_binary(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

    LaunchOptions options;
    options.binary = copy;
    Program program(options);
    ASSERT_EQ(invoke(program.main_page(), "plugin:autostart|enable"), ok(nullptr));
    EXPECT_EQ(exec_line(entry_path(program)), "Exec=\"" + copy + "\" --minimized");
}

// A copy elsewhere (~/apps/tarvo, say) wrote the entry, then its update
// installed the program in the per-user place and started it there: the
// copy that runs takes the entry over, so the next login starts the
// installed version instead of the old copy, which would fetch it again.
TEST(PluginAutostart, TheCopyThatRunsTakesOverAnEntryThatStartsAnother) {
    Program program;
    const std::string entry = entry_path(program);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(entry); }, 20s));
    const std::string mine = "Exec=" + tarvo_test_binary() + " --minimized";
    const std::string other = "Exec=" + program.home() + "/home/apps/tarvo --minimized";
    std::ofstream(entry, std::ios::trunc) << "[Desktop Entry]\nType=Application\nName=Tarvo\n"
                                          << other << "\n";

    program.restart();
    EXPECT_TRUE(wait_until([&] { return exec_line(entry) == mine; }, 20s)) << exec_line(entry);
    EXPECT_EQ(invoke(program.main_page(), "plugin:autostart|is_enabled"), ok(true));
}

}  // namespace
}  // namespace tarvo::testing::gui
