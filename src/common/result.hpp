#pragma once
// The one result type of fallible operations: a value or an error, never an
// exception. The error is a plain text by default; an operation whose callers
// act on what kind of failure it met says so with an error type of its own,
// a struct with that kind and a `text`, so that no caller reads the kind out
// of the wording. Error texts are what callers show to the user (Spanish for
// the host's own messages, English for texts passed on from libraries).

#include <functional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace tarvo {

struct Error {
    std::string text;
};

template <class T, class E = Error>
class Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }

    const std::string& error() const { return std::get<1>(data_).text; }
    // The whole error, its kind included.
    const E& failure() const { return std::get<1>(data_); }

  private:
    std::variant<T, E> data_;
};

template <class E>
class Result<void, E> {
  public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_.text; }
    const E& failure() const { return error_; }

  private:
    E error_{};
    bool failed_ = false;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// What a host command answers: a JSON value or an error text.
using Outcome = Result<nlohmann::json>;

// Called exactly once per request, from any thread.
using Reply = std::function<void(Outcome)>;

}  // namespace tarvo
