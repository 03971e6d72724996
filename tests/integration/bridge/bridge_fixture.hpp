#pragma once
// Shared by the bridge's integration tests: a Bridge that trusts the test
// authority, and calls of the request commands that wait for their answer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/requests.hpp"
#include "peers.hpp"

namespace tarvo::testing {

// These suites test the request bridge: its names read unqualified.
using namespace tarvo::bridge;

inline std::unique_ptr<Bridge> test_bridge(
    const TestCertificates& authority = TestCertificates::shared()) {
    auto made = make_bridge(authority.ca_pem);
    if (!made) {
        ADD_FAILURE() << made.error();
        return nullptr;
    }
    return std::move(made.value());
}

// The parent of a process, from /proc/PID/stat; 0 when it is gone.
inline long parent_pid(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string stat = buffer.str();
    const auto name_end = stat.rfind(')');  // the name may hold blanks
    if (name_end == std::string::npos) {
        return 0;
    }
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    return parent;
}

// The program's discovery over the real process table, blind to League
// clients that other test runs on this machine started: only the children
// of this test process count.
inline std::optional<LeagueCredentials> discover_own_clients() {
    auto processes =
        platform::list_process_arguments(std::chrono::steady_clock::now() + kDiscoveryBudget);
    const long self = getpid();
    std::erase_if(processes, [self](const auto& p) { return parent_pid(p.pid) != self; });
    return credentials_from_processes(processes);
}

// Waits for the one answer of a request command; a call that never answers
// fails the test instead of hanging it.
class Waiter {
  public:
    Reply reply() {
        auto promise = promise_;
        auto count = count_;
        return [promise, count](Outcome outcome) {
            if (count->fetch_add(1) == 0) {
                promise->set_value(std::move(outcome));
            }
        };
    }
    Outcome get(std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto future = promise_->get_future();
        if (future.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "no answer within " << limit.count() << " s";
            return fail("no answer");
        }
        return future.get();
    }
    bool ready() const { return count_->load() > 0; }
    int answers() const { return count_->load(); }

  private:
    std::shared_ptr<std::promise<Outcome>> promise_ = std::make_shared<std::promise<Outcome>>();
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

inline Outcome call_lcu(Bridge& bridge, std::string method, std::string path,
                        nlohmann::json body = nullptr) {
    Waiter waiter;
    lcu(bridge, std::move(method), std::move(path), std::move(body), waiter.reply());
    return waiter.get();
}

inline Outcome call_panel(Bridge& bridge, std::string base, std::string path) {
    Waiter waiter;
    panel(bridge, std::move(base), std::move(path), waiter.reply());
    return waiter.get();
}

inline Outcome call_live(Bridge& bridge) {
    Waiter waiter;
    live(bridge, waiter.reply());
    return waiter.get();
}

inline std::string describe(const Outcome& outcome) {
    return outcome.ok() ? "value " + outcome.value().dump() : "error " + outcome.error();
}

}  // namespace tarvo::testing
