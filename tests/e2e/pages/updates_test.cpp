// Silent updates in the real program: the fake update server offers a newer
// version signed at test time by minisign, and an installer that notes how
// it was started. An update found in champion select waits through the game
// and installs at the first safe moment after it, with the window in the
// tray; the tray's quit installs a pending one; a failed install keeps the
// program running and the download, and the next safe moment installs it;
// a version whose install failed at the end of the last run is not
// installed again by itself.
#include <atomic>
#include <thread>

#include "program_updates.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

TEST_F(Updates, FoundInChampSelectHeldThroughTheGameThenInstalledInTheTray) {
    ASSERT_NO_FATAL_FAILURE(download_in_champ_select());

    // Champion select, the game, and the game's last moments while its live
    // data still answers: nothing is installed.
    auto game = std::make_unique<FakeLiveServer>();
    game->snapshot({{"gameData", {{"gameTime", 60.0}, {"mapNumber", 11}}}});
    for (const char* busy : {"ChampSelect", "InProgress", "WaitingForStats"}) {
        client_.phase(busy);
        ASSERT_TRUE(wait_for_pill(std::string("Ana#LAN · ") + busy)) << context();
        std::this_thread::sleep_for(4s);
        EXPECT_FALSE(installer_ran()) << busy;
        EXPECT_EQ(restart_mode(), std::nullopt) << busy;
        EXPECT_TRUE(program_->process().running()) << busy;
    }

    // The game is gone: the next phase change installs, for a start in the
    // tray.
    game.reset();
    client_.phase("EndOfGame");
    expect_installed_with("hidden");
    EXPECT_EQ(installer_downloads(), 1);
}

TEST_F(Updates, TheTraysQuitInstallsAPendingUpdateForNoStartAtAll) {
    client_.phase("Lobby");
    open_client();
    launch_.session_bus = true;
    start();
    TrayHost tray(program_->environment());
    // The user works in the window, so no automatic install may restart it.
    program_->main_page().execute(
        "window.dispatchEvent(new PointerEvent('pointerdown')); return true;");
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();

    offer();
    ASSERT_TRUE(tray.click("Buscar actualizaciones"));
    ASSERT_TRUE(wait_for_entry("Versión 1.2.0 descargada", 30s)) << context();
    EXPECT_EQ(update_button(), kReadyToInstall);
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(installer_ran());

    ASSERT_TRUE(tray.click("Salir"));
    expect_installed_with("quit");
}

TEST_F(Updates, AFailedInstallKeepsTheProgramAndTheDownloadForTheNextSafeMoment) {
    testing::TempDir temporary;
    launch_.env["TMPDIR"] = temporary.path();
    client_.phase("Lobby");
    open_client();
    start();
    // The player works in the window, so only the header button installs.
    program_->main_page().execute(
        "window.dispatchEvent(new PointerEvent('pointerdown')); return true;");
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
    offer();
    check_now();
    ASSERT_TRUE(wait_for_entry("Versión 1.2.0 descargada", 30s)) << context();
    ASSERT_EQ(update_button(), kReadyToInstall);

    // A cleaner of the temporary folder takes the downloaded installer away.
    std::filesystem::path downloaded;
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
        if (entry.path().filename().string().starts_with("tarvo-update-"))
            downloaded = entry.path() / "tarvo-installer";
    ASSERT_TRUE(std::filesystem::remove(downloaded)) << downloaded;
    program_->main_page().execute("document.getElementById('update').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return logged_starting("No se pudo instalar: "); }, 30s))
        << context();
    EXPECT_TRUE(
        logged("No se pudo instalar: No se pudo iniciar el instalador (could not start "
               "the installer: No such file or directory)"))
        << context();
    EXPECT_EQ(program_->main_page().execute(
                  "return [...document.querySelectorAll('#log li.bad')].some((li) =>"
                  " li.textContent.includes(' · No se pudo instalar: '));"),
              json(true));
    // Still pending, and ready to be tried again.
    EXPECT_EQ(update_button(), kReadyToInstall);
    // The next start is an ordinary one, not one in the tray.
    EXPECT_EQ(restart_mode(), std::optional<std::string>("visible"));
    EXPECT_FALSE(installer_ran());
    EXPECT_TRUE(program_->process().running());

    // It is still the running instance: a later launch hands itself over
    // and ends. To the tray then.
    Child later({tarvo_test_binary()}, program_->environment(), temporary / "later.log");
    EXPECT_EQ(later.wait_exit(30s), std::optional<int>(0)) << read_text(temporary / "later.log");
    EXPECT_TRUE(program_->process().running());
    auto main_mapped = [&] {
        auto windows = find_windows(program_->display(), kMainTitle);
        return windows.size() == 1 && windows.front().mapped;
    };
    EXPECT_TRUE(wait_until(main_mapped, 20s)) << context();
    EXPECT_EQ(program_->main_page().await("__SHELL__.window.getCurrentWindow().hide()"),
              (json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_until([&] { return !main_mapped(); }, 20s));

    // The installer is back, without its execute bit, as in a temporary
    // folder mounted noexec: the shell reads it all the same. The site no
    // longer serves it: the next safe moment (a phase change) installs the
    // download the program kept.
    write_file(downloaded.string(), read_text(installer_));
    std::filesystem::permissions(
        downloaded, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove(installer_);
    client_.phase("Matchmaking");
    expect_installed_with("hidden");
    EXPECT_EQ(installer_downloads(), 1);
}

// The installer of 1.2.0 failed at the end of the last run (a damaged
// installer, a full disk) and started this program again, which finds 1.2.0
// offered at its first check. It tells the player once and downloads
// nothing, also at the start after it: before, it downloaded, handed over
// and ended, about once a second for as long as 1.2.0 was offered.
class UpdatesAfterAFailedInstall : public Updates {
  protected:
    const std::string kTold =
        "No se pudo instalar la versión 1.2.0: el instalador está dañado. «Buscar "
        "actualizaciones» la intenta de nuevo.";

    void start_after_the_failed_install() {
        launch_.args = {"--minimized"};
        client_.phase("Lobby");
        open_client();
        start();
        ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
        long checks = manifest_requests();
        start_again([&] {
            report_failed_install("1.2.0", "el instalador está dañado");
            offer();
        });
        ASSERT_TRUE(wait_for_entry(kTold, 30s)) << context();
        EXPECT_FALSE(std::filesystem::exists(failed_install_file()));
        ASSERT_NO_FATAL_FAILURE(expect_nothing_downloaded(checks));
        EXPECT_EQ(count_logged(kTold), 1u) << context();

        // The memory outlives the run: the next start neither downloads
        // 1.2.0 nor tells of it again.
        checks = manifest_requests();
        start_again([] {});
        ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
        ASSERT_NO_FATAL_FAILURE(expect_nothing_downloaded(checks));
        EXPECT_FALSE(logged(kTold)) << context();
    }

    long manifest_requests() const {
        auto paths = site_.requests();
        return std::count(paths.begin(), paths.end(), "/latest.json");
    }

    // Some seconds after this run's first check (the manifest was fetched
    // more than `before` times): the program runs in the tray, where a
    // downloaded update would install at once, and has fetched nothing else.
    void expect_nothing_downloaded(long before) {
        ASSERT_TRUE(wait_until([&] { return manifest_requests() > before; }, 30s)) << context();
        std::this_thread::sleep_for(4s);
        EXPECT_EQ(installer_downloads(), 0);
        EXPECT_FALSE(installer_ran());
        EXPECT_TRUE(program_->process().running());
        EXPECT_EQ(update_button().value("hidden", false), true);
    }
};

TEST_F(UpdatesAfterAFailedInstall, ThePlayersCheckStillInstallsIt) {
    ASSERT_NO_FATAL_FAILURE(start_after_the_failed_install());
    check_now();
    expect_installed_with("hidden");
    EXPECT_EQ(installer_downloads(), 1);
}

TEST_F(UpdatesAfterAFailedInstall, ANewerVersionInstallsByItself) {
    ASSERT_NO_FATAL_FAILURE(start_after_the_failed_install());
    program_->process().stop();
    site_.write_manifest("1.3.0", "tarvo-installer", key_.sign(installer_, "1.3.0"));
    try {
        program_->restart();
    } catch (const std::exception&) {
        // The start's first check installs 1.3.0 at once: the program may
        // end before its pages are reached.
    }
    expect_installed_with("hidden");
    EXPECT_EQ(installer_downloads(), 1);
}

}  // namespace
}  // namespace tarvo::testing::gui
