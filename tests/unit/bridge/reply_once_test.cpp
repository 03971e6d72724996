/*
 * Checks that ReplyOnce hands its callback exactly one outcome per request: the first answer, an
 * error built from an exception that guarded catches, or an error when the last copy is destroyed
 * without answering.
 */
#include "bridge/reply_once.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo::bridge {
namespace {

// The scopes share one list of answers, so the expected list follows the order in which they end.
// The second reply in the first scope is dropped. In the last scope the callback throws before
// recording anything, so it adds no entry.
TEST(ReplyOnce, AnswersExactlyOnceWhateverHappens) {
    std::vector<std::string> answers;
    auto record = [&](Outcome outcome) {
        answers.push_back(outcome.ok() ? outcome.value().dump() : outcome.error());
    };

    {
        ReplyOnce reply(record);
        reply(nlohmann::json(1));
        reply(fail("late"));
    }
    {
        ReplyOnce reply(record);
        guarded(reply, [] { throw std::runtime_error("boom"); });
    }
    {
        // A continuation dropped without answering still answers.
        ReplyOnce reply(record);
        auto lost = [reply] {};
        (void)lost;
    }
    {
        ReplyOnce reply([](Outcome) { throw std::runtime_error("caller failed"); });
        reply(nlohmann::json(nullptr));  // the caller's exception stays with it
    }
    EXPECT_EQ(answers,
              (std::vector<std::string>{"1", "error interno: boom",
                                        "error interno: la petición terminó sin respuesta"}));
}

}  // namespace
}  // namespace tarvo::bridge
