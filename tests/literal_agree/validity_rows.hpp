// The literal validity table as rows, for the unit tests and for the check
// of the same rows against rustc: each row is a form, a content as written
// between the quotes, and what rustc makes of it.
#ifndef UNVELL_TESTS_VALIDITY_ROWS_HPP
#define UNVELL_TESTS_VALIDITY_ROWS_HPP

#include <stddef.h>

#include <string>
#include <utility>

#include "core/literal.hpp"

namespace unvell {
namespace validity {

enum class Outcome { Valid, Warns, Invalid };

struct Row {
  template <size_t N>
  Row(LiteralForm f, const char (&text)[N], Outcome o)
      : form(f), content(text, N - 1), outcome(o) {}
  Row(LiteralForm f, std::string text, Outcome o) : form(f), content(std::move(text)), outcome(o) {}
  LiteralForm form;
  std::string content;
  Outcome outcome;
};

// Short names, so that the table reads as a table.
constexpr LiteralForm S = LiteralForm::String;
constexpr LiteralForm R = LiteralForm::RawString;
constexpr LiteralForm B = LiteralForm::ByteString;
constexpr LiteralForm RB = LiteralForm::RawByteString;
constexpr Outcome Valid = Outcome::Valid;
constexpr Outcome Warns = Outcome::Warns;
constexpr Outcome Invalid = Outcome::Invalid;

// clang-format off
inline const Row kRows[] = {
#include "validity_cases.inc"
};
// clang-format on

}  // namespace validity
}  // namespace unvell

#endif  // UNVELL_TESTS_VALIDITY_ROWS_HPP
