// The one failure value of the system and its rendering as compile_error!.
#ifndef UNVELL_ERROR_HPP
#define UNVELL_ERROR_HPP

#include "base.hpp"
#include "tokens.hpp"

namespace unvell {

// A diagnostic for the user: a message shown between two spans.
class Error {
 public:
  // A fixed message, at one token or between two; `text` must outlive the
  // Error (a literal does), so making one costs no allocation.
  Error(Span at, Str text) noexcept : Error(at, at, text) {}
  Error(Span from, Span to, Str text) noexcept : begin(from), end(to), fixed_(text) {}
  // A message the caller has built.
  Error(Span from, Span to, Buffer text) noexcept
      : begin(from), end(to), built_(move(text)), fixed_(built_.view()) {}
  Error(Error&& other) noexcept
      : begin(other.begin),
        end(other.end),
        before(move(other.before)),
        built_(move(other.built_)),
        fixed_(built_.empty() ? other.fixed_ : built_.view()) {}
  Error& operator=(Error&&) = delete;

  Str message() const noexcept { return fixed_; }
  bool failed() const noexcept { return built_.failed(); }

  Span begin;
  Span end;
  // Statements rustc is to see beside the error, usually none: the names a
  // refused format string captures, so that one that is nowhere is
  // reported as `format!` reports it beside its own refusal.
  TokenStream before;

 private:
  Buffer built_;
  Str fixed_;
};

// A value or the Error that prevented it; for operations that can fail.
template <typename T>
class [[nodiscard]] Expected {
 public:
  // Takes the value by reference, so that returning one moves it once.
  Expected(T&& value) noexcept : ok_(true) { new (Slot{&value_}) T(move(value)); }
  Expected(Error error) noexcept : ok_(false) { new (Slot{&error_}) Error(move(error)); }
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;
  Expected(Expected&& other) noexcept : ok_(other.ok_) {
    if (ok_) {
      new (Slot{&value_}) T(move(other.value_));
    } else {
      new (Slot{&error_}) Error(move(other.error_));
    }
  }
  Expected& operator=(Expected&&) = delete;
  ~Expected() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  explicit operator bool() const noexcept { return ok_; }
  T& operator*() noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  Error& error() noexcept { return error_; }

 private:
  bool ok_;
  union {
    T value_;
    Error error_;
  };
};

// Nothing, or the Error of an operation that yields no value.
class [[nodiscard]] Status {
 public:
  Status() noexcept : ok_(true), error_(Span(), "") {}
  Status(Error error) noexcept : ok_(false), error_(move(error)) {}

  explicit operator bool() const noexcept { return ok_; }
  Error& error() noexcept { return error_; }

 private:
  bool ok_;
  Error error_;
};

// What only a faulty input reaches, out of line and cold: making and
// moving an Error, so that the optimiser spends little on the many refusals
// and the accepting paths do not carry them.
template <typename T>
UNVELL_COLD Expected<T> refuse(Span at, Str message) noexcept {
  return Error(at, message);
}
template <typename T>
UNVELL_COLD Expected<T> refuse(Error& error) noexcept {
  return move(error);
}

// `compile_error! { "message" }`: the identifier and `!` at `begin`, the
// group and its string literal at `end`, so the compiler underlines the
// stretch between them. A message that ran out of memory makes a stream
// that did, which `emit` reports.
TokenStream to_compile_error(const Error& error);

}  // namespace unvell

#endif  // UNVELL_ERROR_HPP
