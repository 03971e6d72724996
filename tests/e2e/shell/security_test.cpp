// The page policy and the permission check, as the real pages meet them.
#include <gtest/gtest.h>

#include <thread>

#include "app/context/build_context.hpp"
#include "gui/gui.hpp"
#include "peers/peers.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json invoke(WebDriver& page, const std::string& cmd, const json& args = json::object()) {
    return page.await("__SHELL__.core.invoke(args[0], args[1])", json::array({cmd, args}));
}

// Records the page's policy violations from now on.
void record_violations(WebDriver& page) {
    page.execute(
        "window.__violations = []; document.addEventListener('securitypolicyviolation', (e) =>"
        " __violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI, policy: "
        "e.originalPolicy }));");
}

json violations(WebDriver& page) { return page.execute("return window.__violations;"); }

// The panel serves `html` at `path`.
void serve_page(FakePanel& panel, const std::string& path, const std::string& html) {
    panel.answer(path, Answer{200, html, {{"Content-Type", "text/html"}}, 0});
}

// Appends an iframe of `url` to the page; {"ok": true} once it loaded.
json frame_in_page(WebDriver& page, const std::string& url) {
    return page.await(
        "new Promise((resolve) => { const f = document.createElement('iframe'); f.onload = () => "
        "resolve(true); f.src = args[0]; document.body.append(f); })",
        json::array({url}));
}

std::string expected_policy(const std::string& key) {
    auto context = app::build_context(app::embedded_assets());
    if (!context) throw std::runtime_error(context.error());
    return context.value().config.security.page_header(context.value().assets, key);
}

TEST(ShellPolicy, InlineScriptRefusedUnderThePageHeaderInBothPages) {
    Program program;
    struct Case {
        bool overlay;
        const char* key;
    };
    for (const Case& c : {Case{false, "/index.html"}, Case{true, "/overlay.html"}}) {
        WebDriver& page = c.overlay ? program.overlay_page() : program.main_page();
        record_violations(page);
        page.execute(
            "const s = document.createElement('script'); s.textContent = 'window.__inline = 1;';"
            " document.body.append(s);");
        ASSERT_TRUE(wait_until([&] { return violations(page).size() >= 1; }, 5s)) << c.key;
        EXPECT_EQ(page.execute("return window.__inline === undefined;"), json(true));
        json v = violations(page)[0];
        EXPECT_EQ(v["directive"].get<std::string>().rfind("script-src", 0), 0u) << v.dump();
        EXPECT_EQ(v["policy"], expected_policy(c.key));
        // The page's own module scripts ran under the same policy.
        EXPECT_EQ(page.execute("return document.readyState;"), json("complete"));
    }
    // The main page's module and the modules it imports loaded.
    WebDriver& main = program.main_page();
    EXPECT_EQ(main.execute("return document.getElementById('base').placeholder;"),
              json("https://tarvo.oskvarin.com"));
    ASSERT_TRUE(wait_until(
        [&] {
            return main.execute("return document.getElementById('version').textContent;") ==
                   json("v1.0.0");
        },
        5s));
}

TEST(ShellPolicy, FetchRefusedWhileThePanelCommandSucceeds) {
    FakePanel panel;
    panel.answer("/api/static", Answer{200, R"({"version":"14.1.1"})", {}, 0});
    Program program;
    WebDriver& page = program.main_page();
    record_violations(page);
    json fetched = page.await(
        "fetch(args[0] + '/api/static').then(() => 'loaded', (e) => 'refused: ' + e.name)",
        json::array({panel.base()}));
    EXPECT_EQ(fetched, json({{"ok", "refused: TypeError"}}));
    EXPECT_TRUE(panel.requests().empty()) << "the page's own fetch must not reach the server";
    ASSERT_GE(violations(page).size(), 1u);
    EXPECT_EQ(violations(page)[0]["directive"], "connect-src");

    json through = invoke(page, "panel", {{"base", panel.base() + "/"}, {"path", "/api/static"}});
    EXPECT_EQ(through, json({{"ok", {{"version", "14.1.1"}}}})) << through.dump();
    EXPECT_EQ(panel.requests().size(), 1u);
}

TEST(ShellPolicy, ImagesFromLoopbackLoadOthersAreRefused) {
    FakePanel panel;
    panel.answer("/img/a.svg",
                 Answer{200,
                        "<svg xmlns='http://www.w3.org/2000/svg' width='3' height='2'/>",
                        {{"Content-Type", "image/svg+xml"}},
                        0});
    Program program;
    WebDriver& page = program.main_page();
    record_violations(page);
    const std::string port = std::to_string(panel.port());
    const std::string load =
        "new Promise((resolve) => { const i = new Image(); i.onload = () => resolve('loaded ' + "
        "i.naturalWidth);"
        " i.onerror = () => resolve('refused'); i.src = args[0]; })";
    struct Case {
        std::string url;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + port + "/img/a.svg", "loaded 3"},
        {"http://localhost:" + port + "/img/a.svg", "loaded 3"},
        {"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='5' height='1'/>",
         "loaded 5"},
        {"http://127.0.0.2:" + port + "/img/a.svg", "refused"},
        // The hosted panel is admitted over https only.
        {"http://tarvo.oskvarin.com/img/a.svg", "refused"},
        {"https://example.invalid/img/a.svg", "refused"},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(page.await(load, json::array({c.url})), json({{"ok", c.expected}})) << c.url;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.url << ": " << e.what();
        }
    }
    // The refusals were the policy's, not the network's.
    json v = violations(page);
    ASSERT_EQ(v.size(), 3u) << v.dump();
    for (const json& one : v) EXPECT_EQ(one["directive"], "img-src");
}

TEST(ShellPermissions, RefusedOperationsNameTheirKeyAndChangeNothing) {
    Program program;
    const char* refused[] = {"plugin:process|exit",
                             "plugin:window|close",
                             "plugin:window|set_focus",
                             "plugin:window|minimize",
                             "plugin:window|destroy",
                             "plugin:window|set_always_on_top",
                             "plugin:global-shortcut|register",
                             "plugin:global-shortcut|unregister_all",
                             "plugin:opener|open_path",
                             "plugin:opener|reveal_item_in_dir",
                             "plugin:app|app_hide",
                             "plugin:webview|create_webview_window",
                             "plugin:nothing|at_all"};
    for (bool overlay : {false, true}) {
        WebDriver& page = overlay ? program.overlay_page() : program.main_page();
        for (const char* key : refused) {
            for (const char* label : {"main", "overlay"}) {
                json r = invoke(page, key, {{"label", label}, {"code", 0}});
                EXPECT_EQ(
                    r, json({{"rejected", std::string("Command ") + key + " not allowed by ACL"}}))
                    << r.dump();
            }
        }
        // Through the page interface too.
        EXPECT_EQ(page.await("__SHELL__.process.exit(0)"),
                  json({{"rejected", "Command plugin:process|exit not allowed by ACL"}}));
        EXPECT_EQ(page.await("__SHELL__.window.getCurrentWindow().close()"),
                  json({{"rejected", "Command plugin:window|close not allowed by ACL"}}));
        // Admitted, but the group has no such operation.
        EXPECT_EQ(
            invoke(page, "plugin:webview|internal_toggle_devtools"),
            json({{"rejected", "Command plugin:webview|internal_toggle_devtools not found"}}));
    }
    EXPECT_TRUE(program.process().running());
    ASSERT_EQ(find_windows(program.display(), kMainTitle).size(), 1u);
    EXPECT_TRUE(find_windows(program.display(), kMainTitle)[0].mapped);
    EXPECT_EQ(find_windows(program.display(), kOverlayTitle).size(), 1u);
}

TEST(ShellPermissions, MainShowsAndHidesTheOverlayByLabel) {
    Program program;
    WebDriver& page = program.main_page();
    auto overlay_mapped = [&] {
        return find_windows(program.display(), kOverlayTitle).at(0).mapped;
    };
    ASSERT_FALSE(overlay_mapped());
    EXPECT_EQ(invoke(page, "plugin:window|show", {{"label", "overlay"}}), json({{"ok", nullptr}}));
    EXPECT_TRUE(wait_until(overlay_mapped, 10s));
    EXPECT_EQ(invoke(page, "plugin:window|is_visible", {{"label", "overlay"}}),
              json({{"ok", true}}));
    EXPECT_EQ(invoke(page, "plugin:window|hide", {{"label", "overlay"}}), json({{"ok", nullptr}}));
    EXPECT_TRUE(wait_until([&] { return !overlay_mapped(); }, 10s));
    // The main window itself stayed as it was.
    EXPECT_TRUE(find_windows(program.display(), kMainTitle).at(0).mapped);
}

TEST(ShellPermissions, CrossOriginFrameReachesNoCommand) {
    FakePanel panel;
    serve_page(panel, "/frame.html", "<!doctype html><title>framed</title><p>framed</p>");
    Program program;
    WebDriver& page = program.main_page();
    ASSERT_EQ(frame_in_page(page, panel.base() + "/frame.html"), json({{"ok", true}}));

    // The page's own frames come first; the test's frame is the last one.
    page.switch_to_frame(page.execute("return window.frames.length - 1;").get<int>());
    EXPECT_EQ(
        page.execute("return [typeof window.webkit, typeof window.__SHELL__, document.title];"),
        json({"undefined", "undefined", "framed"}));
    // Everything a framed page can send the top document: messages in every
    // form, and events on its own document.
    page.execute(
        "const call = JSON.stringify({ id: 1, cmd: 'plugin:window|hide', args: { label: 'main' } "
        "});"
        "parent.postMessage(call, '*');"
        "parent.postMessage({ id: 2, cmd: 'plugin:window|hide', args: { label: 'main' } }, '*');"
        "document.dispatchEvent(new CustomEvent('__shell:call', { detail: call }));");
    page.switch_to_parent_frame();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(find_windows(program.display(), kMainTitle).at(0).mapped);

    // Nor can the top-level document leave the app's own origin.
    page.execute("location.href = arguments[0] + '/frame.html';", json::array({panel.base()}));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(page.execute("return location.href;"), json("tarvo://localhost/index.html"));
    EXPECT_EQ(invoke(page, "plugin:app|name"), json({{"ok", "Tarvo"}}));
}

TEST(ShellPermissions, AnAppPageFramedByAPanelPageReachesNoCommand) {
    // A loopback page that the policy lets the app frame, and that frames an
    // app page in turn: same-origin with the top document, such a page
    // could reach the bridge through top.document.
    FakePanel panel;
    serve_page(panel, "/nest.html",
               "<!doctype html><title>nest</title>"
               "<iframe src='tarvo://localhost/overlay.html'></iframe>");
    Program program;
    WebDriver& page = program.main_page();
    ASSERT_EQ(frame_in_page(page, panel.base() + "/nest.html"), json({{"ok", true}}));
    std::this_thread::sleep_for(1s);  // the nested frame's load, or its refusal

    // The page's own frames come first; the test's frame is the last one.
    page.switch_to_frame(page.execute("return window.frames.length - 1;").get<int>());
    EXPECT_EQ(page.execute("return [document.title, document.querySelectorAll('iframe').length];"),
              json({"nest", 1}));
    // Whatever the nested frame holds (if the driver can enter it at all),
    // it is no app document, and what it sends the top document is not heard.
    bool entered = false;
    try {
        page.switch_to_frame(0);
        entered = true;
        std::string nested = page.execute("return location.href;").get<std::string>();
        EXPECT_EQ(nested.find("tarvo://"), std::string::npos) << nested;
        page.execute(
            "const call = JSON.stringify({ id: 1, cmd: 'plugin:window|hide', args: { label: "
            "'main' } });"
            "top.document.dispatchEvent(new CustomEvent('__shell:call', { detail: call }));");
    } catch (const std::exception&) {
        // Refused: no document there, or none that reaches the top one.
    }
    if (entered) page.switch_to_parent_frame();
    page.switch_to_parent_frame();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(find_windows(program.display(), kMainTitle).at(0).mapped);
    // The top document's own calls still go through.
    EXPECT_EQ(invoke(page, "plugin:app|name"), json({{"ok", "Tarvo"}}));
}

}  // namespace
}  // namespace tarvo::testing::gui
