// The URL opener: its scope (plain-HTTP loopback addresses with a port, no
// program named), the test build's record of what it would open, and the
// page script that turns link clicks into opener calls.
#include <gtest/gtest.h>

#include "plugin_calls.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Points TARVO_TEST_OPEN_LOG at a file in the test's temporary folder; the tests read each of its
// lines as one URL that the program would have opened.
LaunchOptions with_open_log(const TempDir& dir) {
    LaunchOptions options;
    options.env["TARVO_TEST_OPEN_LOG"] = dir.path() + "/opened.log";
    return options;
}

// Every case runs from the main page and then from the overlay, so each admitted URL is expected
// twice in the log, in call order.
TEST(PluginOpener, OpensOnlyPlainHttpLoopbackAddressesWithAPort) {
    TempDir dir("tarvo-opener");
    Program program(with_open_log(dir));
    // One opener call: the URL, a program to open it with or null, and whether the opener should
    // accept it.
    struct Case {
        const char* url;
        json with;  // null: no program named
        bool admitted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/", nullptr, true},
        {"http://localhost:3000/some/path?q=1#part", nullptr, true},
        {"http://127.0.0.1:1", nullptr, true},
        {"https://127.0.0.1:8080/", nullptr, false},
        {"https://localhost:3000/", nullptr, false},
        {"http://localhost/", nullptr, false},
        {"http://localhost", nullptr, false},
        {"http://127.0.0.1/", nullptr, false},
        {"http://127.0.0.1.example.com:80/", nullptr, false},
        {"http://example.com:8080/", nullptr, false},
        {"mailto:someone@example.com", nullptr, false},
        {"file:///etc/passwd", nullptr, false},
        {"http://127.0.0.1:8080/with", "firefox", false},
    };
    // Collects admitted URLs over both passes; for example, four admitted cases times two pages
    // gives eight expected lines.
    std::vector<std::string> expected;
    for (bool overlay : {false, true}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        for (const Case& c : cases) {
            json args = {{"url", c.url}};
            // The "with" key is sent only when a program is named, so the other calls carry only
            // "url".
            if (!c.with.is_null()) args["with"] = c.with;
            json answer = invoke(page, "plugin:opener|open_url", args);
            if (c.admitted) {
                EXPECT_EQ(answer, ok(nullptr)) << c.url;
                expected.push_back(c.url);
            } else {
                // The refusal text repeats the URL exactly as sent.
                EXPECT_EQ(answer, rejected(std::string("Not allowed to open url ") + c.url))
                    << c.url;
            }
        }
    }
    // Comparing the whole list shows that refused calls left no line and that each admitted call
    // left exactly one.
    EXPECT_EQ(read_lines(dir.path() + "/opened.log"), expected);
    // The other operations of the group are not granted.
    EXPECT_EQ(invoke(program.main_page(), "plugin:opener|open_path", {{"path", "/tmp"}}),
              rejected("Command plugin:opener|open_path not allowed by ACL"));
}

// Only the _blank, ctrl and shift clicks and the final marker are expected in the log; the alt,
// meta, middle, fragment, https, cancelled and plain clicks leave no line.
TEST(PluginOpener, LinkClicksMeantForOutsideGoThroughTheOpener) {
    TempDir dir("tarvo-opener");
    Program program(with_open_log(dir));
    WebDriver& page = program.main_page();
    // Each case: href, target, click options, whether the page cancels it.
    // The last one marks the end: once it is recorded, every earlier click
    // has been handled.
    page.execute(R"(
      const cases = [
        ['http://127.0.0.1:4000/blank', '_blank', {}, false],
        ['http://127.0.0.1:4000/ctrl', '', {ctrlKey: true}, false],
        ['http://localhost:4000/shift', '', {shiftKey: true}, false],
        ['http://127.0.0.1:4000/cancelled', '_blank', {}, true],
        ['http://127.0.0.1:4000/alt', '_blank', {altKey: true}, false],
        ['http://127.0.0.1:4000/meta', '_blank', {metaKey: true}, false],
        ['http://127.0.0.1:4000/middle', '_blank', {button: 1}, false],
        ['#here', '', {ctrlKey: true}, false],
        ['https://127.0.0.1:4000/out-of-scope', '_blank', {}, false],
        ['http://127.0.0.1:4000/plain', '', {}, true],
        ['http://127.0.0.1:4000/last', '_blank', {}, false],
      ];
      for (const [href, target, options, cancel] of cases) {
        const a = document.createElement('a');
        a.href = href;
        if (target) a.target = target;
        a.textContent = href;
        if (cancel) a.addEventListener('click', (e) => e.preventDefault());
        document.body.appendChild(a);
        a.dispatchEvent(new MouseEvent('click', Object.assign(
            {bubbles: true, cancelable: true, button: 0}, options)));
      }
      return true;
    )");
    const std::string log = dir.path() + "/opened.log";
    // Clicks reach the log asynchronously, so the test waits up to 10 seconds for the final case's
    // URL to become the last line and prints the log if it never does.
    ASSERT_TRUE(wait_until(
        [&] {
            auto lines = read_lines(log);
            return !lines.empty() && lines.back() == "http://127.0.0.1:4000/last";
        },
        10s))
        << read_text(log);
    // The expected lines follow the order in which the clicks were dispatched.
    EXPECT_EQ(read_lines(log), (std::vector<std::string>{
                                   "http://127.0.0.1:4000/blank",
                                   "http://127.0.0.1:4000/ctrl",
                                   "http://localhost:4000/shift",
                                   "http://127.0.0.1:4000/last",
                               }));
    // The page stayed where it was.
    EXPECT_EQ(program.main_page().execute("return location.origin + location.pathname;"),
              "tarvo://localhost/index.html");
}

// Reads both binaries whole and searches their raw bytes for each hook variable name: every name
// must be absent from the tarvo binary and present in the test binary.
TEST(PluginOpener, OnlyTarvoTestCarriesThePluginHooks) {
    const std::string tarvo = read_text(tarvo_binary());
    const std::string test = read_text(tarvo_test_binary());
    // If the read came back empty, every search of it would miss and the absence checks would pass
    // vacuously, so the test stops here instead.
    ASSERT_FALSE(tarvo.empty());
    for (const char* mark : {"TARVO_TEST_UPDATER_ENDPOINT", "TARVO_TEST_UPDATER_PUBKEY",
                             "TARVO_TEST_OPEN_LOG", "TARVO_TEST_PANEL_BASE"}) {
        EXPECT_EQ(tarvo.find(mark), std::string::npos) << mark;
        EXPECT_NE(test.find(mark), std::string::npos) << mark;
    }
}

}  // namespace
}  // namespace tarvo::testing::gui
