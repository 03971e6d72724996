// The two programs as processes: start-up failures, and the test hooks that
// only tarvo-test carries.
#include <gtest/gtest.h>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;

// Each binary starts with both display variables empty and every XDG directory pointed at a fresh
// temporary directory, so no display is reachable and no user state is read. The run must end with
// code 101 and the start-up error prefix in the captured log.
TEST(ShellPrograms, StartWithoutDisplayFailsWith101AndTheMessage) {
    for (const std::string& binary : {tarvo_binary(), tarvo_test_binary()}) {
        TempDir home;
        std::string log = home.path() + "/out.log";
        Child program({binary},
                      {{"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""},
                       {"XDG_RUNTIME_DIR", home.path()},
                       {"XDG_DATA_HOME", home.path()},
                       {"XDG_CONFIG_HOME", home.path()},
                       {"XDG_CACHE_HOME", home.path()},
                       {"NO_AT_BRIDGE", "1"}},
                      log);
        // wait_exit gives an empty optional if the process still runs after 30 seconds, which
        // fails the assertion below instead of hanging the test.
        auto code = program.wait_exit(30s);
        ASSERT_TRUE(code.has_value()) << binary;
        EXPECT_EQ(*code, 101) << binary;
        EXPECT_NE(read_text(log).find("error al arrancar Tarvo: "), std::string::npos)
            << read_text(log);
    }
}

TEST(ShellPrograms, OnlyTarvoTestCarriesTheTestHooks) {
    // Reads the executables themselves as bytes: a mark found in a binary means the code carrying
    // that string was built into it.
    const std::string tarvo = read_text(tarvo_binary());
    const std::string test = read_text(tarvo_test_binary());
    ASSERT_FALSE(tarvo.empty());
    for (const char* mark : {"TARVO_TEST_CA_FILE", "automation-started", "create-web-view"}) {
        EXPECT_EQ(tarvo.find(mark), std::string::npos) << mark;
        EXPECT_NE(test.find(mark), std::string::npos) << mark;
    }
}

TEST(ShellPrograms, TarvoRefusesWebDriver) {
    LaunchOptions options;
    options.binary = tarvo_binary();
    options.attach = false;
    Program program(options);
    std::string server = program.environment().at("WEBKIT_INSPECTOR_SERVER");
    int port = std::stoi(server.substr(server.rfind(':') + 1));
    // Give the program time to open whatever it opens.
    ASSERT_TRUE(
        wait_until([&] { return !find_windows(program.display(), kMainTitle).empty(); }, 30s));
    // attached turns true only if the WebDriver constructor returns within its 10-second limit;
    // any exception it throws leaves it false.
    bool attached = false;
    try {
        WebDriver driver(port, {{"DISPLAY", program.display()}}, 10s);
        attached = true;
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(attached) << "tarvo must not let a WebDriver session in";
    // The refused session must not take the program down with it.
    EXPECT_TRUE(program.process().running());
}

}  // namespace
}  // namespace tarvo::testing::gui
