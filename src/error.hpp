// The one failure value of the system and its rendering as compile_error!.
#ifndef UNVELL_ERROR_HPP
#define UNVELL_ERROR_HPP

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "host/host.hpp"

namespace unvell {

// A diagnostic for the user: a message shown between two spans.
struct Error {
  std::string message;
  Span begin;
  Span end;

  static Error new2(Span begin, Span end, std::string_view message) {
    return Error{std::string(message), begin, end};
  }
  // `new` is a keyword in C++, hence the underscore.
  static Error new_(Span span, std::string_view message) { return new2(span, span, message); }
};

// A value or the Error that prevented it.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) noexcept : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) noexcept : state_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const noexcept { return state_.index() == 0; }
  T& operator*() noexcept { return *std::get_if<0>(&state_); }
  T* operator->() noexcept { return std::get_if<0>(&state_); }
  Error& error() noexcept { return *std::get_if<1>(&state_); }

 private:
  std::variant<T, Error> state_;
};

// The same for an operation that yields nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() noexcept = default;
  Status(Error error) noexcept : error_(std::move(error)) {}

  explicit operator bool() const noexcept { return !error_; }
  Error& error() noexcept { return *error_; }

 private:
  std::optional<Error> error_;
};

// `compile_error! { "message" }`: the identifier and `!` at `begin`, the
// group and its string literal at `end`, so the compiler underlines the
// stretch between them.
TokenStream to_compile_error(const Error& error);

// Reports an internal fault to the host: one of the system's own invariants
// is broken, which no input can cause. The host ends the invocation with a
// panic carrying `invariant`; whatever the core returns afterwards is
// ignored.
void internal_fault(std::string_view invariant) noexcept;

}  // namespace unvell

#endif  // UNVELL_ERROR_HPP
