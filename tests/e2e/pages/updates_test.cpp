// Silent updates in the real program: the fake update server offers a newer
// version signed at test time by minisign, and an installer that notes how
// it was started. An update found in champion select waits through the game
// and installs at the first safe moment after it, with the window in the
// tray; the tray's quit installs a pending one; a failed install keeps the
// program running and the download, and the next safe moment installs it.
#include <thread>

#include "gui/update_site.hpp"
#include "minisign_tool.hpp"
#include "program_pages.hpp"
#include "testkit.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Updates : public ProgramPages {
  protected:
    // The site offers 1.2.0 (from `offer` on) with an installer signed by
    // the key the program trusts.
    void SetUp() override {
        installer_ = site_.write_installer("tarvo-installer", marker_);
        launch_.env["TARVO_TEST_UPDATER_ENDPOINT"] = site_.endpoint();
        launch_.env["TARVO_TEST_UPDATER_PUBKEY"] = key_.pubkey();
    }
    void offer() const { site_.write_manifest("1.2.0", "tarvo-installer", key_.sign(installer_)); }

    std::optional<std::string> restart_mode() const {
        const std::string path = program_->home() + "/data/com.oskvarin.tarvo/restart-mode";
        if (!std::filesystem::exists(path)) return std::nullopt;
        return read_text(path);
    }
    bool installer_ran() const { return std::filesystem::exists(marker_); }

    // The header button of a downloaded update that may install now.
    const json kReadyToInstall = {
        {"hidden", false},
        {"disabled", false},
        {"title", "Versión 1.2.0: se instala sola al cerrar Tarvo. Clic para instalarla ya."},
        {"text", "Actualización lista"}};

    // The header button as the user sees it.
    json update_button() {
        return program_->main_page().execute(
            "const b = document.getElementById('update');"
            "return {hidden: b.hidden, disabled: b.disabled, title: b.title,"
            " text: document.getElementById('update-text').textContent};");
    }

    // How many times the installer itself was fetched.
    long installer_downloads() const {
        auto paths = site_.requests();
        return std::count(paths.begin(), paths.end(), "/tarvo-installer");
    }

    // The program ended with 0 after starting the installer quietly, with
    // the restart mode for the new version left in place; nothing started
    // the program again (a new start would read and delete that file).
    void expect_installed_with(const std::string& mode) {
        auto code = program_->process().wait_exit(30s);
        ASSERT_TRUE(code.has_value()) << "the program did not end\n" << program_->log();
        EXPECT_EQ(*code, 0);
        EXPECT_TRUE(wait_until(
            [&] { return read_lines(marker_) == std::vector<std::string>{"--quiet"}; }, 10s))
            << read_text(marker_);
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(restart_mode(), std::optional<std::string>(mode));
        EXPECT_TRUE(find_windows(program_->display(), kMainTitle).empty())
            << "something started the program again\n"
            << program_->log();
    }

    testing::TempDir keys_;
    MinisignKey key_{keys_, "release"};
    std::string marker_ = keys_ / "installer-ran";
    UpdateSite site_;
    std::string installer_;
};

TEST_F(Updates, FoundInChampSelectHeldThroughTheGameThenInstalledInTheTray) {
    client_.phase("ChampSelect");
    open_client();
    launch_.args = {"--minimized"};
    start();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << context();
    // The site offers the update from now on; the header's check finds it.
    offer();
    program_->main_page().execute("document.getElementById('update-check').click(); return true;");
    ASSERT_TRUE(wait_for_entry("Versión 1.2.0 descargada", 30s)) << context();
    EXPECT_EQ(update_button(),
              (json{{"hidden", false},
                    {"disabled", true},
                    {"title", "Versión 1.2.0: se instala sola al terminar la partida"},
                    {"text", "Actualización lista"}}));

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

// The fake tray host on the program's session bus.
class TrayHost {
  public:
    explicit TrayHost(const std::map<std::string, std::string>& env)
        : watcher_({"/usr/bin/python3", TARVO_FAKE_SNI_WATCHER}, env) {
        if (next("ready").is_null()) throw std::runtime_error("the tray host did not start");
        if (next("registered").is_null()) throw std::runtime_error("the tray item did not come");
    }
    // Clicks the menu entry with this label; false when it did not go.
    bool click(const std::string& label) {
        watcher_.write_line("layout");
        for (const json& item : next("layout").value("items", json::array()))
            if (item.value("label", "") == label) {
                watcher_.write_line("click " + std::to_string(item["id"].get<int>()));
                return !next("done").is_null();
            }
        return false;
    }

  private:
    json next(const std::string& event) {
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = watcher_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line) break;
            json j = json::parse(*line);
            if (j["event"] == event) return j;
        }
        return nullptr;
    }
    testkit::Child watcher_;
};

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
    program_->main_page().execute("document.getElementById('update-check').click(); return true;");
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
