#pragma once
// Guards the "answers exactly once" rule of the request commands: the first
// call wins, later ones are ignored, and a request whose last handle goes
// away unanswered (a continuation lost to an exception) still answers.

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace tarvo::bridge {

class ReplyOnce {
  public:
    explicit ReplyOnce(Reply reply) : state_(std::make_shared<State>(std::move(reply))) {}

    void operator()(Outcome outcome) const { state_->answer(std::move(outcome)); }

  private:
    struct State {
        explicit State(Reply r) : reply(std::move(r)) {}
        ~State() { answer(fail("error interno: la petición terminó sin respuesta")); }
        void answer(Outcome outcome) {
            if (answered.exchange(true)) {
                return;
            }
            try {
                reply(std::move(outcome));
            } catch (...) {
                // The caller's own failure; nothing here can report it.
            }
        }
        Reply reply;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

// Runs `body`; an exception that escapes it becomes the request's error text.
template <class Body>
void guarded(const ReplyOnce& reply, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        reply(fail(std::string("error interno: ") + error.what()));
    } catch (...) {
        reply(fail("error interno"));
    }
}

}  // namespace tarvo::bridge
