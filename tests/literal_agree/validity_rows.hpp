// The literal validity table as rows, for the unit tests and for the check
// of the same rows against rustc: each row is a form, a content as written
// between the quotes, and what rustc makes of it; and the rule by which
// rustc warns about a content it accepts.
#ifndef UNVELL_TESTS_VALIDITY_ROWS_HPP
#define UNVELL_TESTS_VALIDITY_ROWS_HPP

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>

#include "core/literal.hpp"
#include "core/unicode.hpp"

namespace unvell {
namespace validity {

enum class Outcome { Valid, Warns, Invalid };

// Whether rustc warns about `content`, which it accepts in `form`: a line
// continuation (a `\` and a line break) whose spaces, tabs, CRs and LFs
// skip another line break, or stop at whitespace it does not skip (a form
// feed, U+00A0, U+3000, ...). Raw forms have none. The core has no use for
// this: a literal it hands back as text is lexed, and warned about, anew.
inline bool rustc_warns(const std::string& content, LiteralForm form) {
  if (form == LiteralForm::RawString || form == LiteralForm::RawByteString) return false;
  const size_t n = content.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    if (content[i] != '\\') continue;
    size_t at = i + 1;
    if (content[at] == '\r' && at + 1 < n && content[at + 1] == '\n') ++at;
    if (content[at] != '\n') {
      ++i;  // an escape: whatever follows its `\` is no backslash of its own
      continue;
    }
    for (++at; at < n; ++at) {
      const char c = content[at];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t' && c != '\r') break;
    }
    if (at < n) {
      const auto lead = static_cast<uint8_t>(content[at]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
      for (size_t k = 1; k < length && at + k < n; ++k) {
        c = (c << 6) | (static_cast<uint8_t>(content[at + k]) & 0x3Fu);
      }
      if (is_white_space(c)) return true;
    }
    i = at - 1;
  }
  return false;
}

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
