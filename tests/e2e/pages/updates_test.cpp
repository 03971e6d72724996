// Silent updates in the real program: the fake update server offers a newer
// version signed at test time by minisign, and an installer that notes how
// it was started. An update found in champion select waits through the game
// and installs at the first safe moment after it, with the window in the
// tray; the tray's quit installs a pending one; a failed install keeps the
// program running and the download, and the next safe moment installs it.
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
    // The downloaded installer cannot be started (as from a temporary
    // folder mounted noexec): the test takes its execute bit away while it
    // downloads, slowly.
    testing::TempDir temporary;
    launch_.env["TMPDIR"] = temporary.path();
    launch_.args = {"--minimized"};
    client_.phase("Lobby");
    open_client();
    start();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();

    std::atomic<bool> watching = true;
    std::filesystem::path downloaded;
    std::thread noexec([&] {
        while (watching && downloaded.empty()) {
            for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
                if (entry.path().filename().string().starts_with("tarvo-update-")) {
                    std::filesystem::permissions(
                        entry.path() / "tarvo-installer",
                        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
                    downloaded = entry.path() / "tarvo-installer";
                }
            std::this_thread::sleep_for(1ms);
        }
    });
    site_.write_manifest("1.2.0", "slow/tarvo-installer", key_.sign(installer_, "1.2.0"));
    check_now();
    ASSERT_TRUE(wait_until([&] { return logged_starting("No se pudo instalar: "); }, 30s))
        << context();
    watching = false;
    noexec.join();
    auto entries = log();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "No se pudo instalar: could not start the installer: Permission denied"),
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

    // The installer may run again and the site no longer serves it: the
    // next safe moment (a phase change) installs the download it kept.
    std::filesystem::permissions(downloaded, std::filesystem::perms::owner_all);
    std::filesystem::remove(installer_);
    client_.phase("Matchmaking");
    expect_installed_with("hidden");
    auto paths = site_.requests();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/slow/tarvo-installer"), 1);
}

}  // namespace
}  // namespace tarvo::testing::gui
