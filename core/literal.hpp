// What the text between a string literal's quotes means: which contents
// rustc (edition 2021) accepts in each form, the value of a content, where
// a value byte came from, and the way back from a value to a content.
//
// Contents are taken as rustc's lexer sees them once a source file is read:
// rustc turns every CR LF of a file into LF first, so a CR LF in a content
// counts as one line break (valid, value LF) and only a CR without an LF
// behind it is a bare CR. Through real rustc no content holds a CR at all.
#ifndef UNVELL_LITERAL_HPP
#define UNVELL_LITERAL_HPP

#include <stddef.h>

#include "base.hpp"

namespace unvell {

enum class LiteralForm { String, RawString, ByteString, RawByteString };

// Whether rustc accepts `content`, the text between the quotes as written,
// in a literal of `form`:
// - String: valid UTF-8; no bare CR; no unescaped `"`; every `\` starts one
//   of `\n \r \t \\ \0 \' \"`, `\x` and two hex digits up to 7F,
//   `\u{...}` (1 to 6 hex digits, `_` anywhere but first, a Unicode scalar
//   value), or a line continuation (`\` and a line break).
// - ByteString: the same escapes except `\u`, with `\x` up to FF; ASCII
//   only.
// - RawString: valid UTF-8 and no bare CR. RawByteString: ASCII, no bare CR.
// A raw content is not checked for a `"` and hashes that would end it
// early: the caller took it out of a literal, so it has none.
bool content_is_valid(Str content, LiteralForm form) noexcept;

// Appends the value of `content` in `form` to `out`: escapes processed,
// line continuations dropped (the `\`, the line break and the spaces,
// tabs, line breaks and CRs after it), CR LF read as LF; a raw content is
// its own value. Returns false, with `out` holding an unspecified prefix
// of the value, when content_is_valid does not hold.
bool unescape(Str content, LiteralForm form, Buffer& out) noexcept;

// The offset in `content` of the character or escape that produced byte
// `value_offset` of its value (content_is_valid must hold): the start of a
// multi-byte character for any byte of it, the `\` of an escape for any
// byte of what it stands for. The value's size maps to content.size(). In
// a raw form without CR LF every character boundary maps to itself.
size_t content_offset(Str content, LiteralForm form, size_t value_offset) noexcept;

// Appends `value` (valid UTF-8) escaped as the content of a normal "..."
// literal whose value is exactly `value`: `"` and `\` get a backslash, a CR
// becomes `\r`, and everything else stays as it is, line breaks included,
// so that every line of the value is a line of the literal.
void escape_string(Str value, Buffer& out) noexcept;

// Where a byte of an unindented content lies in the literal as written.
struct LiteralPosition {
  size_t line;    // 1-based, in the unindented text
  size_t column;  // 1-based, in characters of that line
  // Where that is in the source: the line counted from 0, the one the
  // opening quote is on, and the column in characters, 1-based, counted
  // from just after the opening quote on line 0 and from the line's start
  // (its indentation included) on every other.
  size_t source_line;
  size_t source_column;
  Str text;  // the unindented line holding it, without its LF
};

// Locates byte `offset` (at most unindented.size()) of `unindented`, the
// content after unindentation. `dropped_first_line`: the unindentation
// dropped the content's leading line break, so unindented line 1 is source
// line 1, not 0. `strip`: the blanks removed from the front of each line
// after the first source line. A byte inside a multi-byte character lies in
// that character's column. A blank line that had fewer than `strip` blanks
// reads as if it had `strip`: the unindented text no longer knows.
LiteralPosition locate(Str unindented, size_t offset, bool dropped_first_line,
                       size_t strip) noexcept;

}  // namespace unvell

#endif  // UNVELL_LITERAL_HPP
