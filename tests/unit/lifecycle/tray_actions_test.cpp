// The tray's entries and what choosing each one does.

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app/start_and_tray/tray_actions.hpp"

using namespace tarvo::app;

namespace {

// Records the host calls; the delayed exit's sleep returns at once but is noted.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;

    void add(std::string call) {
        std::lock_guard lock(m);
        calls.push_back(std::move(call));
        cv.notify_all();
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
};

TrayHost host_for(const std::shared_ptr<Recorder>& r) {
    TrayHost host;
    host.show_main_window = [r] { r->add("show"); };
    host.emit = [r](const std::string& payload) { r->add("emit " + payload); };
    host.request_exit = [r] { r->add("exit"); };
    host.sleep = [r](std::chrono::milliseconds d) { r->add("sleep " + std::to_string(d.count())); };
    return host;
}

}  // namespace

TEST(LifecycleTrayActions, TheMenuInOrder) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : tray_entries()) entries.emplace_back(e.id, e.label);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                           {"open", "Abrir Tarvo"},
                           {"overlay", "Mostrar u ocultar el overlay"},
                           {"update", "Buscar actualizaciones"},
                           {"quit", "Salir"},
                       }));
}

TEST(LifecycleTrayActions, EachEntryDoesItsPart) {
    struct Case {
        const char* id;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"open", {"show"}},
        {"overlay", {"emit tray:overlay"}},
        {"update", {"emit tray:update"}},
        // The event first, then the delayed exit on its own thread.
        {"quit", {"emit tray:quit", "sleep 5000", "exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto recorder = std::make_shared<Recorder>();
        on_tray_menu(host_for(recorder), c.id);
        ASSERT_TRUE(recorder->wait_for_count(c.calls.size()));
        std::lock_guard lock(recorder->m);
        EXPECT_EQ(recorder->calls, c.calls);
    }
}

TEST(LifecycleTrayActions, ActivationShowsMainWithoutAnEvent) {
    auto recorder = std::make_shared<Recorder>();
    on_tray_activate(host_for(recorder));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"show"});
}

// The tray's quit with an update pending: the page marks "quit" for the new
// version, then asks for the install, and the delayed exit may end the run
// first (the game's live check and the install took longer than 5 s). The
// sleep of the delayed exit ends when the test says so.
TEST(LifecycleTrayActions, AQuitThatEndsTheRunBeforeTheInstallerStartedLeavesNoMode) {
    char pattern[] = "/tmp/tarvo-tray-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const auto file = root / "data" / "com.oskvarin.tarvo" / "restart-mode";
    auto mode_left = [&]() -> std::optional<std::string> {
        if (!std::filesystem::exists(file)) return std::nullopt;
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        return text;
    };
    const auto start_installer = [] { return tarvo::Result<void>(); };

    for (bool installer_first : {false, true}) {
        SCOPED_TRACE(installer_first ? "the installer started first" : "the exit came first");
        auto hand_off = std::make_shared<RestartHandOff>();
        auto recorder = std::make_shared<Recorder>();
        auto gate = std::make_shared<std::promise<void>>();
        TrayHost host = host_for(recorder);
        host.hand_off = hand_off.get();
        host.sleep = [opened = gate->get_future().share()](std::chrono::milliseconds) {
            opened.wait();
        };

        ASSERT_TRUE(hand_off->mark("quit"));
        on_tray_menu(host, "quit");
        if (installer_first) {
            ASSERT_TRUE(hand_off->start_successor(start_installer));
        }
        gate->set_value();                         // five seconds later
        ASSERT_TRUE(recorder->wait_for_count(2));  // the event, then the exit
        if (installer_first) {
            // The new version reads the mode and does not open.
            EXPECT_EQ(mode_left(), std::optional<std::string>("quit"));
            continue;
        }
        // The next start is an ordinary one, and the install that comes too
        // late starts nothing and marks nothing.
        EXPECT_EQ(mode_left(), std::nullopt);
        bool started = false;
        auto late = hand_off->start_successor([&] {
            started = true;
            return tarvo::Result<void>();
        });
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), "Tarvo se está cerrando");
        EXPECT_FALSE(started);
        auto marked = hand_off->mark("quit");
        ASSERT_FALSE(marked);
        EXPECT_EQ(marked.error(), "Tarvo se está cerrando");
        EXPECT_EQ(mode_left(), std::nullopt);
    }
    // A run that marked no mode leaves a file it did not write alone.
    RestartHandOff untouched;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "hidden";
    untouched.end_run();
    EXPECT_EQ(mode_left(), std::optional<std::string>("hidden"));
    std::filesystem::remove_all(root);
}
