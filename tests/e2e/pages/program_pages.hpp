// The fixture of the page tests in the real program: the program under Xvfb
// with the stateful fakes of the League client and the panel, the pages'
// storage written before they read it, and readers of the main window's log
// and status pill.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui.hpp"
#include "peers/peers.hpp"

namespace tarvo::testing::gui {

using namespace std::chrono_literals;

class ProgramPages : public ::testing::Test {
  protected:
    // Starts the program with the fakes (and what `launch_` adds); `settings`
    // is written into the pages' storage and both pages are reloaded to read
    // it.
    void start(const nlohmann::json& settings = nlohmann::json::object()) {
        LaunchOptions options = launch_;
        options.env["TARVO_TEST_CA_FILE"] = TestCertificates::shared().ca_file;
        options.env["TARVO_TEST_PANEL_BASE"] = panel_.base();
        program_ = std::make_unique<Program>(options);
        nlohmann::json record = settings;
        record["importMode"] = 2;
        record["baseMode"] = 2;
        WebDriver& main = program_->main_page();
        main.execute("localStorage.setItem('settings', arguments[0]); return true;",
                     nlohmann::json::array({record.dump()}));
        main.navigate_refresh();
        program_->overlay_page().navigate_refresh();
        wait_loaded(program_->main_page());
    }

    // A page in the middle of a reload may fail the script: not loaded yet.
    void wait_loaded(WebDriver& page) {
        ASSERT_TRUE(wait_until(
            [&] {
                try {
                    nlohmann::json r = page.execute(
                        "return document.readyState === 'complete' && !!window.__SHELL__;");
                    return r == nlohmann::json(true);
                } catch (const std::exception&) {
                    return false;
                }
            },
            20s))
            << program_->log();
    }

    // The launch ends, `meanwhile` runs with no program about, and the
    // program starts again on the same desktop and folders.
    void start_again(const std::function<void()>& meanwhile) {
        program_->process().stop();
        meanwhile();
        program_->restart();
        wait_loaded(program_->main_page());
    }

    void open_client() { process_.emplace(client_.port(), client_.token()); }

    // The log's messages, oldest first, without their times.
    std::vector<std::string> log() {
        nlohmann::json items = program_->main_page().execute(
            "return [...document.querySelectorAll('#log li')].map((li) => "
            "li.textContent.replace(/^.*? · /, '')).reverse();");
        return items.get<std::vector<std::string>>();
    }

    std::string pill() {
        return program_->main_page().execute(
            "return document.getElementById('status').textContent;");
    }

    // Whether the log holds `entry` exactly, or an entry that starts with
    // `prefix`.
    bool logged(const std::string& entry) {
        auto entries = log();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    bool logged_starting(const std::string& prefix) {
        auto entries = log();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }

    // How many times the log holds `entry` exactly.
    std::size_t count_logged(const std::string& entry) {
        auto entries = log();
        return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
    }

    bool wait_for_entry(const std::string& entry, std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return logged(entry); }, limit);
    }

    bool wait_for_pill(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return pill() == text; }, limit);
    }

    bool overlay_mapped() {
        auto windows = find_windows(program_->display(), kOverlayTitle);
        return !windows.empty() && windows.front().mapped;
    }

    std::string context() {
        std::string text = "log:";
        for (const auto& entry : log()) text += "\n  " + entry;
        return text + "\nprogram:\n" + program_->log();
    }

    // A WebDriver call that throws ends the test without its context: a page's
    // web process or the program itself went away. Say which, with what the
    // program wrote (a web process that ended is logged there with its reason).
    void TearDown() override {
        if (!HasFailure() || !program_) return;
        std::fprintf(stderr, "program %s; its output:\n%s\n",
                     program_->process().running() ? "running" : "ended", program_->log().c_str());
    }

    // What the program's launch adds (a window manager, a compositor, a
    // session bus, arguments, environment); set before start().
    LaunchOptions launch_;
    FakeLeagueClient client_;
    FakePanel panel_;
    std::optional<LeagueClientProcess> process_;
    std::unique_ptr<Program> program_;
};

}  // namespace tarvo::testing::gui
