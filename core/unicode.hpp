// What the core knows of Unicode: UTF-8, White_Space, the identifier
// classes rustc's lexer uses, and how wide a terminal shows a character. Everything else works on
// bytes.
#ifndef UNVELL_UNICODE_HPP
#define UNVELL_UNICODE_HPP

#include <stddef.h>
#include <stdint.h>

#include "base.hpp"

namespace unvell {

// Whether `byte` continues a UTF-8 character (10xxxxxx): no character
// starts there, so text is cut before or after it, never at it.
constexpr bool is_continuation_byte(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// How many columns a terminal shows `c` in: 2 for the East Asian wide and
// full-width blocks and the emoji, 1 for every other character (a tab is
// the caller's to keep as it is).
size_t display_width(uint32_t c) noexcept;

// How many bytes the UTF-8 form of `c`, a Unicode scalar value, takes.
constexpr size_t utf8_length(uint32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `c`, a Unicode scalar value, to `out` and
// returns its length in bytes, 1 to 4. The one UTF-8 encoder of the
// project.
constexpr size_t encode_utf8(uint32_t c, char out[4]) noexcept {
  const size_t len = utf8_length(c);
  if (len == 1) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // The lead byte: as many high bits set as the sequence has bytes.
  constexpr uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = len - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[len] | c);
  return len;
}

// Decodes the UTF-8 character at `at` of `text` into `out` and returns its
// length in bytes, or 0 when the bytes there are not well-formed UTF-8.
size_t decode_utf8(Str text, size_t at, uint32_t* out) noexcept;

// Whether `bytes` is well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short. The one UTF-8 check of
// the project; ASCII runs go 8 bytes at a time.
bool is_utf8(Str bytes) noexcept;

// Rust's `char::is_whitespace`: the Unicode White_Space property.
constexpr bool is_white_space(uint32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Whether a character may start or continue an identifier: Yes exactly
// for XID_Start (XID_Continue) in the tables' Unicode version, Unknown
// where the releases of rustc we claim disagree, as their Unicode versions
// do: code points assigned after the tables here were made, and the few
// whose class changed since.
enum class IdentClass : uint8_t { No, Yes, Unknown };

// The same for an ASCII character, for a caller's fast path.
constexpr bool is_ascii_ident_start(uint32_t c) noexcept {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_ident_continue(uint32_t c) noexcept {
  return is_ascii_ident_start(c) || (c >= '0' && c <= '9');
}
IdentClass ident_start_class(uint32_t c) noexcept;
IdentClass ident_continue_class(uint32_t c) noexcept;

}  // namespace unvell

#endif  // UNVELL_UNICODE_HPP
