// How a start of the real program ends up: the restart mode an update left
// behind, --minimized, and the file's fate; and what mark_restart writes for
// the next start.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/desktop.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

const json shown_answer = {{"ok", false}};
const json hidden_answer = {{"ok", true}};
constexpr const char* started_hidden = "__SHELL__.core.invoke('started_hidden')";

struct StartCase {
    const char* name;
    std::optional<std::string> file;  // the restart-mode file's bytes, none: no file
    std::vector<std::string> args;
    bool main_shown;
    bool file_stays;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(Start, ShowsOrHidesMainAndConsumesTheFile) {
    const StartCase& c = GetParam();
    Desktop desktop;
    if (c.file) desktop.write_restart_mode(*c.file);
    desktop.start(c.args);

    if (c.main_shown) {
        EXPECT_TRUE(desktop.wait_main_on_screen(true)) << desktop.log();
    } else {
        // The setup step ran before the pages loaded, so main would be up
        // by now.
        EXPECT_FALSE(desktop.main_on_screen());
    }
    EXPECT_EQ(desktop.await_in(desktop.main_page(), started_hidden),
              c.main_shown ? shown_answer : hidden_answer);
    if (c.file_stays)
        EXPECT_EQ(desktop.read_restart_mode(), c.file);
    else
        EXPECT_FALSE(std::filesystem::exists(desktop.restart_mode_file()));
    EXPECT_TRUE(desktop.program().running());
}

const StartCase start_cases[] = {
    {"NoFileNoArgument", std::nullopt, {}, true, false},
    {"Minimized", std::nullopt, {"--minimized"}, false, false},
    {"MinimizedLastOfSeveral", std::nullopt, {"--verbose", "extra", "--minimized"}, false, false},
    {"MinimizedWithCapitalM", std::nullopt, {"--Minimized"}, true, false},
    {"MinimizedWithValue", std::nullopt, {"--minimized=1"}, true, false},
    // Arguments that are not text (an encoded lone surrogate, a stray byte)
    // match nothing and leave the rest of the start alone.
    {"ArgumentNotText", std::nullopt, {"\xED\xA0\x80"}, true, false},
    {"MinimizedAfterAnArgumentNotText", std::nullopt, {"\xFF", "--minimized"}, false, false},
    {"HiddenWithBlankAndCrLf", " hidden\r\n", {}, false, false},
    {"HiddenInTabsAndUnicodeSpaces", "\t\xE3\x80\x80hidden\xE2\x80\xA8\t", {}, false, false},
    {"HiddenWithCapitalH", "Hidden", {}, true, false},
    {"QuitInCapitals", "QUIT", {}, true, false},
    {"Visible", "visible", {}, true, false},
    {"VisibleWithMinimized", "visible", {"--minimized"}, false, false},
    {"EmptyFile", "", {}, true, false},
    {"ByteOrderMarkBeforeHidden", "\xEF\xBB\xBFhidden", {}, true, false},
    {"NotUtf8StaysInPlace",
     "hid\xFF\xFE"
     "den",
     {},
     true,
     true},
};

INSTANTIATE_TEST_SUITE_P(LifecycleStart, Start, ::testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// "quit" ends the start before any window maps, with or without
// --minimized, and the start after it is an ordinary one.
TEST(LifecycleStartQuit, EndsWithZeroBeforeAnyWindowMaps) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--minimized"}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        Desktop desktop;
        desktop.write_restart_mode("quit");
        MapWatch watch(desktop.display());
        auto program = desktop.launch(args);
        EXPECT_EQ(program->wait_exit(30s), std::optional<int>(0)) << desktop.log();
        EXPECT_EQ(watch.maps(), 0);
        EXPECT_FALSE(std::filesystem::exists(desktop.restart_mode_file()));

        if (!args.empty()) continue;
        desktop.start();
        EXPECT_TRUE(desktop.wait_main_on_screen(true)) << desktop.log();
    }
}

// An instance folder that is not a real folder of the user's (a link that
// could lead elsewhere, a file) is refused: the start fails before any
// window maps, and the restart mode is left for a later start.
TEST(LifecycleStartFailure, UnsafeInstanceFolderEndsWith101) {
    namespace fs = std::filesystem;
    struct Layout {
        const char* name;
        void (*make)(const fs::path& folder, const fs::path& elsewhere);
    };
    const Layout layouts[] = {
        {"a link to another folder",
         [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
         }},
        {"a file", [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "x"; }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Desktop desktop;
        fs::path runtime = desktop.environment()["XDG_RUNTIME_DIR"];
        layout.make(runtime / "com.oskvarin.tarvo", desktop.data_home() / "elsewhere");
        desktop.write_restart_mode("hidden");
        MapWatch watch(desktop.display());
        auto program = desktop.launch();
        EXPECT_EQ(program->wait_exit(30s), std::optional<int>(101)) << desktop.log();
        EXPECT_EQ(watch.maps(), 0);
        std::string log = desktop.log();
        EXPECT_NE(log.find("error al arrancar Tarvo: "), std::string::npos) << log;
        EXPECT_NE(log.find("La carpeta de instancia única no es segura"), std::string::npos) << log;
        EXPECT_EQ(desktop.read_restart_mode(), std::optional<std::string>("hidden"));
    }
}

// mark_restart from the page writes the file the next start reads; a
// refused mode leaves it alone; quit_app then ends the program for real.
TEST(LifecycleMarkRestart, WritesTheModeForTheNextStart) {
    Desktop desktop;
    desktop.start();
    auto& page = desktop.main_page();
    auto mark = [&](const std::string& args) {
        return desktop.await_in(page, "__SHELL__.core.invoke('mark_restart', " + args + ")");
    };

    EXPECT_EQ(mark("{mode: 'hidden'}"), (json{{"ok", nullptr}}));
    EXPECT_EQ(desktop.read_restart_mode(), std::optional<std::string>("hidden"));
    EXPECT_EQ(mark("{mode: 'visible'}"), (json{{"ok", nullptr}}));
    EXPECT_EQ(mark("{mode: 'quit'}"), (json{{"ok", nullptr}}));
    // Four bytes: nothing of the longer text is left.
    EXPECT_EQ(desktop.read_restart_mode(), std::optional<std::string>("quit"));

    struct Refused {
        const char* args;
        const char* error;
    };
    for (const Refused& r : {
             Refused{"{mode: 'Quit'}", "Modo de reinicio desconocido: Quit"},
             Refused{"{mode: ' hidden'}", "Modo de reinicio desconocido:  hidden"},
             Refused{"{mode: ''}", "Modo de reinicio desconocido: "},
         }) {
        SCOPED_TRACE(r.args);
        EXPECT_EQ(mark(r.args), (json{{"rejected", r.error}}));
        EXPECT_EQ(desktop.read_restart_mode(), std::optional<std::string>("quit"));
    }
    // Arguments of the wrong shape never reach the body.
    for (const char* args : {"{}", "{mode: 5}", "{mode: null}"}) {
        SCOPED_TRACE(args);
        json answer = mark(args);
        ASSERT_TRUE(answer.contains("rejected")) << answer.dump();
        EXPECT_NE(answer["rejected"].get<std::string>().find("mode"), std::string::npos);
        EXPECT_EQ(desktop.read_restart_mode(), std::optional<std::string>("quit"));
    }

    // quit_app ends the process with 0 (main is not merely hidden).
    // The answer may never come back: the program is gone.
    try {
        page.execute("__SHELL__.core.invoke('quit_app').catch(() => null); return null;");
    } catch (const std::exception&) {
    }
    EXPECT_EQ(desktop.program().wait_exit(20s), std::optional<int>(0)) << desktop.log();

    // The next start consumes "quit" and ends at once.
    auto next = desktop.launch();
    EXPECT_EQ(next->wait_exit(30s), std::optional<int>(0)) << desktop.log();
    EXPECT_FALSE(std::filesystem::exists(desktop.restart_mode_file()));
}

}  // namespace
}  // namespace tarvo::testing::gui
