// Silent updates in the real program: the fake update server offers a newer
// version signed at test time by minisign, and an installer that notes how
// it was started. An update found in champion select waits through the game
// and installs at the first safe moment after it, with the window in the
// tray; the tray's quit installs a pending one; a failed install keeps the
// program running and the download, and the next safe moment installs it.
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
    // The installer's temporary folder is not there (as a full or read-only
    // one would be): the installer cannot be written.
    testing::TempDir temporary;
    const std::string missing = temporary / "not-yet";
    launch_.env["TMPDIR"] = missing;
    launch_.args = {"--minimized"};
    client_.phase("Lobby");
    open_client();
    start();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();

    offer();
    check_now();
    ASSERT_TRUE(wait_until([&] { return logged_starting("No se pudo instalar: "); }, 30s))
        << context();
    auto entries = log();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "No se pudo instalar: could not create a folder for the installer: No "
                        "such file or directory"),
              entries.end())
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
    // and ends, and this one shows its window. Back to the tray then.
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

    // The folder is back and the site no longer serves the installer: the
    // next safe moment (a phase change) installs the download it kept.
    std::filesystem::create_directory(missing);
    std::filesystem::remove(installer_);
    client_.phase("Matchmaking");
    expect_installed_with("hidden");
    EXPECT_EQ(installer_downloads(), 1);
}

}  // namespace
}  // namespace tarvo::testing::gui
