// The updater from the main page against the fake update server, with
// installers signed at test time by minisign: which versions are offered,
// which downloads are refused and never run, the quiet install that ends
// the program, and an update the page closes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "gui/update_site.hpp"
#include "minisign_tool.hpp"
#include "peers/peers.hpp"
#include "plugin_calls.hpp"

namespace tarvo::testing::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

LaunchOptions updater_hooks(const UpdateSite& site, const std::string& pubkey) {
    LaunchOptions options;
    options.env["TARVO_TEST_UPDATER_ENDPOINT"] = site.endpoint();
    options.env["TARVO_TEST_UPDATER_PUBKEY"] = pubkey;
    // The live-data fake of a running game trusts this authority.
    options.env["TARVO_TEST_CA_FILE"] = TestCertificates::shared().ca_file;
    return options;
}

// A game in progress: the main page then keeps any update it finds for
// after the game, so only the test's own calls install one.
std::unique_ptr<FakeLiveServer> game_in_progress() {
    auto game = std::make_unique<FakeLiveServer>();
    game->snapshot({{"gameData", {{"gameTime", 60.0}, {"mapNumber", 11}}}});
    return game;
}

// How the installer was started: quietly, told which program to start
// again should the install fail.
std::vector<std::string> installer_arguments() {
    return {"--quiet", "--from", std::filesystem::canonical(tarvo_test_binary()).string()};
}

// Keeps the update of check() in window.__update and answers its fields.
json check(WebDriver& page) {
    return page.await(
        "__SHELL__.updater.check().then((u) => (window.__update = u) && "
        "{version: u.version, date: u.date, body: u.body})");
}

TEST(PluginUpdater, OffersOnlyANewerVersion) {
    UpdateSite site;
    testing::TempDir keys;
    MinisignKey key(keys, "release");
    const std::string installer = site.write_installer("tarvo-installer", keys / "ran");
    const std::string signature = key.sign(installer, "1.0.1");
    auto game = game_in_progress();
    Program program(updater_hooks(site, key.pubkey()));

    struct Case {
        const char* version;
        bool offered;
    };
    // The program is 1.0.0.
    const Case cases[] = {
        {"1.0.1", true},  {"2.0.0-beta.1", true}, {"1.10.0", true},         {"1.0.0", false},
        {"0.9.9", false}, {"1.0.0-rc.1", false},  {"1.0.0+build.7", false},
    };
    for (const Case& c : cases) {
        site.write_manifest(c.version, "tarvo-installer", signature);
        json answer = check(program.main_page());
        if (c.offered) {
            EXPECT_EQ(answer, ok({{"version", c.version},
                                  {"date", "2026-12-01T10:00:00Z"},
                                  {"body", std::string("Notas de la versión ") + c.version}}))
                << c.version;
        } else {
            EXPECT_EQ(answer, ok(nullptr)) << c.version;
        }
    }
    // The overlay may check too.
    site.write_manifest("1.0.1", "tarvo-installer", signature);
    EXPECT_EQ(check(program.overlay_page()).value("ok", json()).value("version", ""), "1.0.1");

    // An endpoint with no manifest fails the check with a text, and nothing
    // else changes.
    std::filesystem::remove(site.root() + "/latest.json");
    json failed = check(program.main_page());
    ASSERT_TRUE(failed.contains("rejected")) << failed.dump();
    EXPECT_FALSE(failed["rejected"].get<std::string>().empty());
    EXPECT_TRUE(program.process().running());
    EXPECT_FALSE(std::filesystem::exists(keys / "ran"));
}

TEST(PluginUpdater, AnInstallerThatDoesNotVerifyIsRefusedAndNeverRuns) {
    struct Case {
        const char* name;
        bool other_key;     // the program trusts another key than the signer's
        bool changed_byte;  // the installer changed after it was signed
    };
    for (const Case& c : {Case{"signed with another key", true, false},
                          Case{"changed after signing", false, true}}) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        testing::TempDir keys;
        MinisignKey signer(keys, "signer");
        MinisignKey other(keys, "other");
        const std::string marker = keys / "ran";
        const std::string installer = site.write_installer("tarvo-installer", marker);
        const std::string signature = signer.sign(installer, "1.0.1");
        if (c.changed_byte) {
            std::string bytes = read_text(installer);
            bytes[bytes.size() - 2] ^= 0x01;
            write_file(installer, bytes);
        }
        site.write_manifest("1.0.1", "tarvo-installer", signature);
        auto game = game_in_progress();
        Program program(updater_hooks(site, c.other_key ? other.pubkey() : signer.pubkey()));
        WebDriver& page = program.main_page();
        ASSERT_EQ(check(page).value("ok", json()).value("version", ""), "1.0.1");

        json downloaded = page.await("window.__update.download().then(() => 'downloaded')");
        ASSERT_TRUE(downloaded.contains("rejected")) << downloaded.dump();
        EXPECT_NE(downloaded["rejected"].get<std::string>().find("refused"), std::string::npos)
            << downloaded.dump();
        json installed = page.await("window.__update.install().then(() => 'installed')");
        EXPECT_TRUE(installed.contains("rejected")) << installed.dump();

        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_TRUE(program.process().running());
    }
}

TEST(PluginUpdater, AVerifiedInstallerRunsQuietlyAndTheProgramEnds) {
    // The pages download, then install; the one-step form takes the same way.
    for (bool one_step : {false, true}) {
        SCOPED_TRACE(one_step ? "downloadAndInstall" : "download, then install");
        UpdateSite site;
        testing::TempDir keys;
        MinisignKey key(keys, "release");
        const std::string marker = keys / "ran";
        const std::string installer = site.write_installer("tarvo-installer", marker);
        site.write_manifest("1.2.0", "tarvo-installer", key.sign(installer, "1.2.0"));
        auto game = game_in_progress();
        Program program(updater_hooks(site, key.pubkey()));
        WebDriver& page = program.main_page();
        ASSERT_EQ(check(page).value("ok", json()).value("version", ""), "1.2.0");
        if (!one_step) {
            ASSERT_EQ(page.await("window.__update.download().then(() => 'downloaded')"),
                      ok("downloaded"));
            EXPECT_FALSE(std::filesystem::exists(marker));
        }
        try {
            page.execute(one_step ? "window.__update.downloadAndInstall(); return true;"
                                  : "window.__update.install(); return true;");
        } catch (const std::exception&) {
            // The page may be gone with the program already.
        }
        auto code = program.process().wait_exit(30s);
        ASSERT_TRUE(code.has_value()) << "the program did not end\n" << program.log();
        EXPECT_EQ(*code, 0);
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }, 10s));
        EXPECT_TRUE(wait_until([&] { return read_lines(marker) == installer_arguments(); }, 5s))
            << read_text(marker);
    }
}

// The page closes an update it no longer keeps (a newer one replaced it, or
// a later check offered the one it already holds): the host forgets it and
// its downloaded installer, and every other update stays as it was.
TEST(PluginUpdater, AClosedUpdateIsForgottenWithItsDownload) {
    UpdateSite site;
    testing::TempDir keys;
    MinisignKey key(keys, "release");
    const std::string marker = keys / "ran";
    const std::string installer = site.write_installer("tarvo-installer", marker);
    site.write_manifest("1.2.0", "tarvo-installer", key.sign(installer, "1.2.0"));
    auto game = game_in_progress();
    Program program(updater_hooks(site, key.pubkey()));
    WebDriver& page = program.main_page();
    json rids = page.await(
        "(async () => { const u = await __SHELL__.updater.check(); await u.download();"
        " const v = await __SHELL__.updater.check(); await v.download();"
        " window.__closed = u; window.__kept = v; return [u.rid, v.rid]; })()");
    ASSERT_TRUE(rids.contains("ok")) << rids.dump();
    const unsigned closed = rids["ok"][0], kept = rids["ok"][1];
    ASSERT_NE(closed, kept);
    const std::string closed_text = std::to_string(closed);

    EXPECT_EQ(page.await("window.__closed.close()"), ok(nullptr));
    struct Case {
        const char* call;
        std::string answer;
    };
    const Case cases[] = {
        {"window.__closed.close()", "resource id " + closed_text + " is invalid"},
        {"window.__closed.install()", "no update with resource id " + closed_text},
        {"window.__closed.download()", "no update with resource id " + closed_text},
        {"__SHELL__.core.invoke('plugin:resources|close', {rid: 'one'})",
         "command `plugin:resources|close`: invalid argument `rid`: expected a resource id"},
        {"__SHELL__.core.invoke('plugin:resources|close', {})",
         "command `plugin:resources|close`: invalid argument `rid`: missing required key"},
    };
    for (const Case& c : cases) EXPECT_EQ(page.await(c.call), rejected(c.answer)) << c.call;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The other update kept its download and installs it.
    try {
        page.execute("window.__kept.install(); return true;");
    } catch (const std::exception&) {
        // The page may be gone with the program already.
    }
    auto code = program.process().wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << program.log();
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(wait_until([&] { return read_lines(marker) == installer_arguments(); }, 10s))
        << read_text(marker);
}

TEST(PluginUpdater, AnInstallerThatCannotStartKeepsTheProgramTheRunningInstance) {
    UpdateSite site;
    testing::TempDir keys;
    MinisignKey key(keys, "release");
    const std::string installer = site.write_installer("tarvo-installer", keys / "ran");
    site.write_manifest("1.2.0", "tarvo-installer", key.sign(installer, "1.2.0"));
    testing::TempDir installs;
    auto game = game_in_progress();
    LaunchOptions options = updater_hooks(site, key.pubkey());
    options.env["TMPDIR"] = installs.path();
    Program program(options);
    WebDriver& page = program.main_page();
    ASSERT_EQ(check(page).value("ok", json()).value("version", ""), "1.2.0");
    ASSERT_EQ(page.await("window.__update.download().then(() => 'downloaded')"), ok("downloaded"));
    // A cleaner of the temporary folder takes the verified installers away
    // (the page's own check may have downloaded one too).
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(installs.path())) {
        if (!entry.path().filename().string().starts_with("tarvo-update-")) continue;
        std::filesystem::remove(entry.path() / "tarvo-installer");
        folders.push_back(entry.path());
    }
    ASSERT_FALSE(folders.empty());
    json installed = page.await("window.__update.install().then(() => 'installed')");
    EXPECT_EQ(installed, rejected("No se pudo iniciar el instalador (could not start the "
                                  "installer: No such file or directory)"));
    // The download stays, for another try.
    for (const auto& folder : folders) EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(program.process().running());
    EXPECT_FALSE(std::filesystem::exists(keys / "ran"));

    // A later launch still hands itself over to the running program and
    // ends, instead of becoming a second running instance.
    Child later({tarvo_test_binary()}, program.environment(), installs.path() + "/later.log");
    EXPECT_EQ(later.wait_exit(30s), std::optional<int>(0))
        << "a second instance started\n"
        << read_text(installs.path() + "/later.log");
    EXPECT_TRUE(program.process().running());
    EXPECT_EQ(find_windows(program.display(), kMainTitle).size(), 1u);
}

}  // namespace
}  // namespace tarvo::testing::gui
