// The program with silent updates and its tray: the fake update server
// offering a newer version signed at test time by minisign, an installer
// that notes how it was started, and the fake tray host (a
// StatusNotifierWatcher) on the program's session bus. Needs
// TARVO_UPDATE_SERVER and TARVO_FAKE_SNI_WATCHER from the suite's build.
#pragma once

#include <algorithm>
#include <filesystem>
#include <thread>

#include "gui/update_site.hpp"
#include "minisign_tool.hpp"
#include "program_pages.hpp"
#include "testkit.hpp"

namespace tarvo::testing::gui {

class Updates : public ProgramPages {
  protected:
    // The site offers 1.2.0 (from `offer` on) with an installer signed by
    // the key the program trusts.
    void SetUp() override {
        installer_ = site_.write_installer("tarvo-installer", marker_);
        launch_.env["TARVO_TEST_UPDATER_ENDPOINT"] = site_.endpoint();
        launch_.env["TARVO_TEST_UPDATER_PUBKEY"] = key_.pubkey();
    }
    void offer() const {
        site_.write_manifest("1.2.0", "tarvo-installer", key_.sign(installer_, "1.2.0"));
    }

    // Started in the tray in champion select, then offered 1.2.0: the
    // header's check downloads it, held for the game's end.
    void download_in_champ_select() {
        client_.phase("ChampSelect");
        open_client();
        launch_.args = {"--minimized"};
        start();
        ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << context();
        offer();
        check_now();
        ASSERT_TRUE(wait_for_entry("Versión 1.2.0 descargada", 30s)) << context();
        ASSERT_EQ(update_button(), kHeldForTheGame);
    }

    // The header's "check now".
    void check_now() {
        program_->main_page().execute(
            "document.getElementById('update-check').click(); return true;");
    }

    // Where the program notes how the installed version is to start.
    std::filesystem::path restart_mode_file() const {
        return std::filesystem::path(program_->home()) / "data/com.oskvarin.tarvo/restart-mode";
    }
    std::optional<std::string> restart_mode() const {
        if (!std::filesystem::exists(restart_mode_file())) return std::nullopt;
        return read_text(restart_mode_file());
    }
    bool installer_ran() const { return std::filesystem::exists(marker_); }

    // Where the installer reports an install that failed, as it does before
    // it starts the program again.
    void report_failed_install(const std::string& version, const std::string& reason) const {
        std::filesystem::create_directories(restart_mode_file().parent_path());
        write_file(failed_install_file().string(), version + "\n" + reason + "\n");
    }
    std::filesystem::path failed_install_file() const {
        return restart_mode_file().parent_path() / "update-failed";
    }

    // How the installer is started: quietly, told which program to start
    // again should the install fail.
    static std::vector<std::string> installer_arguments() {
        return {"--quiet", "--from", std::filesystem::canonical(tarvo_test_binary()).string()};
    }

    // The header button of a downloaded update held until the game ends.
    const nlohmann::json kHeldForTheGame = {
        {"hidden", false},
        {"disabled", true},
        {"title", "Versión 1.2.0: se instala sola al terminar la partida"},
        {"text", "Actualización lista"}};

    // The header button of a downloaded update that may install now.
    const nlohmann::json kReadyToInstall = {
        {"hidden", false},
        {"disabled", false},
        {"title", "Versión 1.2.0: se instala sola al cerrar Tarvo. Clic para instalarla ya."},
        {"text", "Actualización lista"}};

    // The header button as the user sees it.
    nlohmann::json update_button() {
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
        EXPECT_TRUE(wait_until([&] { return read_lines(marker_) == installer_arguments(); }, 10s))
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
        for (const nlohmann::json& item : next("layout").value("items", nlohmann::json::array()))
            if (item.value("label", "") == label) {
                watcher_.write_line("click " + std::to_string(item["id"].get<int>()));
                return !next("done").is_null();
            }
        return false;
    }

  private:
    nlohmann::json next(const std::string& event) {
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = watcher_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line) break;
            nlohmann::json j = nlohmann::json::parse(*line);
            if (j["event"] == event) return j;
        }
        return nullptr;
    }
    testkit::Child watcher_;
};

}  // namespace tarvo::testing::gui
