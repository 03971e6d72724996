#pragma once
// Shared by the bridge's integration tests: a Bridge that trusts the test
// authority, and calls of the request commands that wait for their answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/requests.hpp"
#include "peers.hpp"

namespace tarvo::testing {

inline std::unique_ptr<Bridge> test_bridge(
    const TestCertificates& authority = TestCertificates::shared()) {
    auto made = make_bridge(authority.ca_pem);
    if (!made) {
        ADD_FAILURE() << made.error();
        return nullptr;
    }
    return std::move(made.value());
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
