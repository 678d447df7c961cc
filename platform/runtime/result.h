// Expected failures inside the platform: a value, or why there is none.
//
// Every part of the platform that can fail in a way users meet (a driver file
// missing or broken, a snapshot that cannot be made, no window to be had, a
// display that cannot open) returns a Result, and its caller turns the
// failure into what the program promises: a graphics result code, a line on
// standard error, a fallback. A new failure is added in one place: where it
// happens, with its words.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/numeric/verify.h"

// Why it failed, in a few words for the user, and the code the caller reports
// it by where failures of one operation must be told apart (a graphics result
// code, say); 0 where there is only one kind.
struct Failure {
    std::string why;
    int code = 0;
};

// Result<T>: a T or a Failure. Result<> carries no value: success or why not.
template <typename T = std::monostate>
class [[nodiscard]] Result {
  public:
    Result() : state_(std::in_place_index<0>) {}  // Success, for Result<>.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value()
    {
        VERIFY(Ok());
        return *std::get_if<0>(&state_);
    }
    const T& Value() const
    {
        VERIFY(Ok());
        return *std::get_if<0>(&state_);
    }
    T& operator*() { return Value(); }
    const T& operator*() const { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    const Failure& Error() const
    {
        VERIFY(!Ok());
        return *std::get_if<1>(&state_);
    }
    const std::string& Why() const { return Error().why; }

  private:
    std::variant<T, Failure> state_;
};
