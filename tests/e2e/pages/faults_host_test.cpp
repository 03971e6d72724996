// Faults of the host in a player's session, in the real program: the web
// process crashing in the middle of a game (the pages come back with the
// overlay over the game, the camp marks and the settings), a shortcut
// another program holds when the program starts, manifests the update
// server should not have served (a bad signature, no newer version, a
// malformed one), and something else than a file where the restart mode
// lives. Nothing is lost, the program goes on, and the player reads why.
#include <signal.h>
#include <sys/stat.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "gui/game_window.hpp"
#include "overlay_view.hpp"
#include "program_updates.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

// Where the game stands on the 1280x1024 screen, clear of the overlay's
// first place (12, 140, 290 x 560) so a fit shows.
constexpr int kGameX = 340, kGameY = 60, kGameW = 900, kGameH = 600;

// The web processes the program started (its children of that name).
std::vector<pid_t> web_processes_of(pid_t parent) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string line = read_text("/proc/" + std::to_string(pid) + "/stat");
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string comm = line.substr(open + 1, close - open - 1);
        char state = 0;
        pid_t ppid = 0;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == parent && comm.rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
    }
    closedir(proc);
    return out;
}

class FaultsHost : public ProgramPages {
  protected:
    WebDriver& main() { return program_->main_page(); }
    WebDriver& overlay() { return program_->overlay_page(); }

    // Made anew on each call: a restart replaces the program.
    OverlayView view() { return OverlayView(*program_); }

    // The main page registers the shortcuts in the step that draws its
    // hotkey rows; its call answers before any later one of the test.
    void wait_for_shortcuts() {
        ASSERT_TRUE(view().wait_for_shortcuts()) << context();
        json r = main().await("__SHELL__.core.invoke('started_hidden')");
        ASSERT_TRUE(r.contains("ok")) << r.dump();
    }

    json stored_settings() {
        return json::parse(
            main().execute("return localStorage.getItem('settings');").get<std::string>());
    }

    // Every `hotkey` payload the page receives from now on, in window.__got.
    void listen(WebDriver& page) {
        json r = page.await(
            "__SHELL__.event.listen('hotkey', (e) => (window.__got = window.__got || [])"
            ".push(e.payload)).then(() => true)");
        ASSERT_EQ(r, json({{"ok", true}})) << r.dump();
    }
    json got(WebDriver& page) { return page.execute("return window.__got || [];"); }

    FakeLiveServer live_;
};

TEST_F(FaultsHost, AWebProcessCrashInAGameBringsThePagesBackWithTheMarksAndTheSettings) {
    live_.live(json::object());  // Ana plays on the blue side
    live_.play_from(600);
    client_.phase("InProgress");
    open_client();
    start({{"opacity", 0.6}, {"hotkeys", {{"camp:ownBlue", "Ctrl+Shift+F7"}}}});
    GameWindow game(program_->display(), kGameX, kGameY, kGameW, kGameH);
    ASSERT_TRUE(view().wait_fitted(game)) << view().geometry().dump() << "\n" << context();
    wait_for_shortcuts();

    // "Tu azul" on the player's own key: 5:00 from now.
    view().xdotool({"key", "ctrl+shift+F7"});
    ASSERT_TRUE(view().wait_for_chip("Azul", 270, 300)) << context();
    const int before = OverlayView::seconds_of(view().chip("Azul")->time);

    const pid_t program = program_->process().pid();
    auto crashed = web_processes_of(program);
    ASSERT_FALSE(crashed.empty()) << context();
    for (pid_t p : crashed) kill(p, SIGKILL);
    ASSERT_TRUE(wait_until(
        [&] {
            auto now = web_processes_of(program);
            return !now.empty() && std::none_of(now.begin(), now.end(), [&](pid_t p) {
                return std::find(crashed.begin(), crashed.end(), p) != crashed.end();
            });
        },
        20s))
        << program_->log();
    EXPECT_TRUE(program_->process().running());
    program_->reattach();
    ASSERT_NO_FATAL_FAILURE(wait_loaded(main()));
    ASSERT_NO_FATAL_FAILURE(wait_loaded(overlay()));

    // The mark runs on from where it stood, in the overlay that covers the
    // game again and follows it.
    EXPECT_TRUE(view().wait_for_chip("Azul", 200, before)) << context();
    game.move(kGameX - 100, kGameY + 40);
    EXPECT_TRUE(view().wait_fitted(game)) << view().geometry().dump() << "\n" << context();
    // The player's settings: the look of the overlay, the key of the row.
    EXPECT_EQ(
        overlay().execute("return document.documentElement.style.getPropertyValue('--alpha');"),
        json("0.6"));
    json stored = stored_settings();
    EXPECT_EQ(stored["opacity"], json(0.6));
    EXPECT_EQ(stored["hotkeys"]["camp:ownBlue"], json("Ctrl+Shift+F7"));
    wait_for_shortcuts();
    EXPECT_EQ(main().execute("return document.querySelector('#hotkeys .key').textContent;"),
              json("Ctrl+Shift+F7"));

    // The key still works, on the mark that came back: cancelled.
    view().xdotool({"key", "ctrl+shift+F7"});
    EXPECT_TRUE(wait_until([&] { return !view().chip("Azul"); }, 10s)) << context();
    EXPECT_TRUE(program_->process().running());
}

TEST_F(FaultsHost, AShortcutAnotherProgramHoldsAtStartIsLoggedAndTheOthersWork) {
    start();
    wait_for_shortcuts();
    const std::string grab_log = program_->home() + "/grab.log";
    std::unique_ptr<Child> holder;
    // Another program takes the player's "Tu azul" while Tarvo is not running.
    start_again([&] {
        holder = std::make_unique<Child>(
            std::vector<std::string>{TARVO_TEST_GRAB_KEY, "F1", "ctrl,shift", "hold"},
            std::map<std::string, std::string>{{"DISPLAY", program_->display()}}, grab_log);
        ASSERT_TRUE(wait_until(
            [&] { return read_text(grab_log).find("grabbed") != std::string::npos; }, 10s))
            << read_text(grab_log);
    });
    if (HasFatalFailure()) return;
    wait_for_shortcuts();

    const std::string refused =
        "Atajo no registrado: Ctrl+Shift+F1: this key combination is held by another program";
    ASSERT_TRUE(wait_for_entry(refused)) << context();
    EXPECT_EQ(count_logged(refused), 1u) << context();
    EXPECT_EQ(main().execute("return [...document.querySelectorAll('#log li')].find((li) =>"
                             " li.textContent.endsWith(' · ' + arguments[0])).className;",
                             json::array({refused})),
              json("bad"));
    // The player's choice stays as it was.
    EXPECT_EQ(main().execute("return document.querySelector('#hotkeys .key').textContent;"),
              json("Ctrl+Shift+F1"));
    EXPECT_EQ(stored_settings()["hotkeys"]["camp:ownBlue"], json("Ctrl+Shift+F1"));

    // The other shortcuts reach both pages; the held one stays the other
    // program's.
    listen(main());
    listen(overlay());
    view().xdotool({"key", "ctrl+shift+F1"});
    view().xdotool({"key", "ctrl+shift+F2"});
    EXPECT_TRUE(
        wait_until([&] { return got(main()).size() == 1 && got(overlay()).size() == 1; }, 10s));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(got(main()), json({"camp:ownRed"}));
    EXPECT_EQ(got(overlay()), json({"camp:ownRed"}));
    EXPECT_NE(read_text(grab_log).find("press"), std::string::npos) << read_text(grab_log);
    EXPECT_TRUE(program_->process().running());
}

// The update site offers what the test writes, signed by the key the
// program trusts unless a case says otherwise.
class FaultsHostUpdates : public Updates {
  protected:
    WebDriver& main() { return program_->main_page(); }
};

TEST_F(FaultsHostUpdates,
       ManifestsWithABadSignatureOrNoNewerVersionInstallNothingAndKeepThePending) {
    ASSERT_NO_FATAL_FAILURE(download_in_champ_select());

    // A newer version whose installer notes its start elsewhere.
    const std::string other_marker = keys_ / "other-installer-ran";
    const std::string other = site_.write_installer("tarvo-installer-1.3.0", other_marker);
    MinisignKey stranger{keys_, "stranger"};
    const std::string refused =
        "Actualizaciones: La versión 1.3.0 descargada no es auténtica y se descartó (the "
        "downloaded update was refused: ";
    const std::string invalid =
        "Actualizaciones: El servidor de actualizaciones envió datos no válidos (";
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string entry;  // logged once by the check; a prefix where `prefix`
        bool prefix = false;
    };
    const Case cases[] = {
        {"signed by another key",
         [&] {
             site_.write_manifest("1.3.0", "tarvo-installer-1.3.0", stranger.sign(other, "1.3.0"));
         },
         refused + "the signature was made with another key", true},
        {"the signature of other bytes",
         [&] {
             site_.write_manifest("1.3.0", "tarvo-installer-1.3.0", key_.sign(installer_, "1.3.0"));
         },
         refused + "the signature does not match the downloaded file)"},
        {"no signature at all",
         [&] { site_.write_manifest("1.3.0", "tarvo-installer-1.3.0", "no es una firma"); },
         refused + "the signature is not a minisign signature file)"},
        {"an old release's installer offered as a newer version",
         [&] { site_.write_manifest("9.9.9", "tarvo-installer-1.3.0", key_.sign(other, "0.9.0")); },
         "Actualizaciones: La versión 9.9.9 descargada no es auténtica y se descartó (the "
         "downloaded update was refused: its signature is for version 0.9.0, not 9.9.9)"},
        {"the running version",
         [&] { site_.write_manifest("0.1.0", "tarvo-installer-1.3.0", key_.sign(other, "0.1.0")); },
         "Ya tienes la última versión"},
        {"an older version",
         [&] { site_.write_manifest("0.0.9", "tarvo-installer-1.3.0", key_.sign(other, "0.0.9")); },
         "Ya tienes la última versión"},
        {"a version that is no version",
         [&] { site_.write_manifest("1.3", "tarvo-installer-1.3.0", key_.sign(other, "1.3")); },
         invalid + "the update manifest's version \"1.3\" is not a Semantic Versioning version)"},
        {"a manifest that is not JSON",
         [&] { std::ofstream(site_.root() + "/latest.json") << "{\"version\": \"1.3.0\","; },
         invalid + "the update manifest is not valid JSON)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto matches = [&] {
            auto all = log();
            return std::count_if(all.begin(), all.end(), [&](const std::string& e) {
                return c.prefix ? e.rfind(c.entry, 0) == 0 : e == c.entry;
            });
        };
        const long seen = matches();
        c.serve();
        check_now();
        ASSERT_TRUE(wait_until([&] { return matches() == seen + 1; }, 30s)) << context();
        // The entry's own line (another may have come above it meanwhile).
        EXPECT_EQ(main().execute("return [...document.querySelectorAll('#log li')].find((li) => {"
                                 "  const text = li.textContent.replace(/^.*? · /, '');"
                                 "  return arguments[1] ? text.startsWith(arguments[0])"
                                 "                      : text === arguments[0];"
                                 "})?.className;",
                                 json::array({c.entry, c.prefix})),
                  json(c.entry.rfind("Ya tienes", 0) == 0 ? "ok" : "bad"))
            << context();
        // Nothing ran, nothing was marked, and 1.2.0 still waits.
        EXPECT_EQ(update_button(), kHeldForTheGame);
        EXPECT_FALSE(installer_ran());
        EXPECT_FALSE(std::filesystem::exists(other_marker));
        EXPECT_EQ(restart_mode(), std::nullopt);
        EXPECT_TRUE(program_->process().running());
    }
    EXPECT_FALSE(logged("Versión 1.3.0 descargada")) << context();

    // The game is over: the download that was kept installs, and only it.
    client_.phase("EndOfGame");
    expect_installed_with("hidden");
    EXPECT_FALSE(std::filesystem::exists(other_marker));
    EXPECT_EQ(installer_downloads(), 1);
}

TEST_F(FaultsHostUpdates, SomethingElseThanAFileWhereTheRestartModeLivesNeitherStopsNorHangs) {
    client_.phase("Lobby");
    open_client();
    start();
    // Each stands where the restart mode lives at the next start; that start
    // is an ordinary one, and the update it finds cannot note its restart.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string error;
    };
    const Case cases[] = {
        {"a folder", [](const auto& at) { std::filesystem::create_directory(at); },
         "Is a directory"},
        {"a FIFO", [](const auto& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         "No se puede guardar el modo de reinicio: " + restart_mode_file().string() +
             " no es un archivo normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_again([&] {
            std::filesystem::create_directories(restart_mode_file().parent_path());
            std::filesystem::remove_all(restart_mode_file());
            c.make(restart_mode_file());
        });
        if (HasFatalFailure()) return;
        EXPECT_TRUE(wait_until(
            [&] {
                auto windows = find_windows(program_->display(), kMainTitle);
                return windows.size() == 1 && windows.front().mapped;
            },
            20s))
            << context();
        EXPECT_EQ(main().await("__SHELL__.core.invoke('started_hidden')"), json({{"ok", false}}));
        EXPECT_TRUE(std::filesystem::exists(restart_mode_file()));
        EXPECT_FALSE(std::filesystem::is_regular_file(restart_mode_file()));

        // The site offers 1.2.0; just after the start it installs at once,
        // but the restart cannot be noted: nothing runs, the download stays.
        offer();
        const std::string failed = "No se pudo instalar: " + c.error;
        // The start's own check may have found it already.
        const std::size_t seen = count_logged(failed);
        check_now();
        ASSERT_TRUE(wait_until([&] { return count_logged(failed) > seen; }, 30s)) << context();
        EXPECT_EQ(update_button(), kReadyToInstall);
        EXPECT_FALSE(installer_ran());
        EXPECT_TRUE(program_->process().running());
        // Marking answers at once, every time.
        EXPECT_EQ(main().await("__SHELL__.core.invoke('mark_restart', {mode: 'hidden'})"),
                  json({{"rejected", c.error}}));
    }

    // The name is free again: the player's click installs the download.
    std::filesystem::remove(restart_mode_file());
    main().execute("document.getElementById('update').click(); return true;");
    expect_installed_with("visible");
}

}  // namespace
}  // namespace tarvo::testing::gui
