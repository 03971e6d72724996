// The tray's entries and what choosing each one does.

#include <condition_variable>
#include <mutex>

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
