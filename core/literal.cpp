#include "literal.hpp"

#include <stddef.h>
#include <stdint.h>

#include "unicode.hpp"

namespace unvell {
namespace {

bool is_raw(LiteralForm form) noexcept {
  return form == LiteralForm::RawString || form == LiteralForm::RawByteString;
}
bool is_bytes(LiteralForm form) noexcept {
  return form == LiteralForm::ByteString || form == LiteralForm::RawByteString;
}

uint8_t byte_at(Str s, size_t i) noexcept { return static_cast<uint8_t>(s[i]); }

void append_utf8(Buffer& out, uint32_t ch) noexcept {
  char bytes[4];
  out.append(bytes, encode_utf8(ch, bytes));
}

int hex_value(uint8_t c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One step through a content: a character as written, an escape, or a
// line continuation.
enum class UnitKind {
  Copy,     // its own bytes are its value
  Encoded,  // stands for `value`: a code point, or a byte in byte forms
  Skip,     // a line continuation, no value at all
  Bad,      // rustc rejects the content here
};

struct Unit {
  UnitKind kind;
  size_t end;      // offset just past the unit
  uint32_t value;  // for Encoded
};

constexpr Unit bad_unit(size_t at) noexcept { return Unit{UnitKind::Bad, at, 0}; }
constexpr Unit encoded(size_t end, uint32_t value) noexcept {
  return Unit{UnitKind::Encoded, end, value};
}

// A line continuation whose line break ends just before `from`: rustc skips
// spaces, tabs, LFs and CRs (even a bare one).
Unit continuation(Str s, size_t from) noexcept {
  size_t i = from;
  while (i < s.size()) {
    const uint8_t c = byte_at(s, i);
    if (c != '\n' && c != ' ' && c != '\t' && c != '\r') break;
    ++i;
  }
  return Unit{UnitKind::Skip, i, 0};
}

// `\u{...}` whose `{` is at `open`.
Unit unicode_escape(Str s, size_t open) noexcept {
  if (open >= s.size() || s[open] != '{') return bad_unit(open);
  size_t i = open + 1;
  if (i < s.size() && s[i] == '_') return bad_unit(i);
  uint32_t ch = 0;
  int digits = 0;
  for (;; ++i) {
    if (i >= s.size()) return bad_unit(i);
    const uint8_t c = byte_at(s, i);
    if (c == '}') break;
    if (c == '_') continue;
    const int digit = hex_value(c);
    // More than six digits is refused even when they are leading zeros.
    if (digit < 0 || ++digits > 6) return bad_unit(i);
    ch = ch * 16 + static_cast<uint32_t>(digit);
  }
  if (digits == 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return bad_unit(open);
  return encoded(i + 1, ch);
}

// The escape whose `\` is at `i`, in a normal string or byte string.
Unit escape(Str s, size_t i, bool bytes) noexcept {
  if (i + 1 >= s.size()) return bad_unit(i);
  switch (s[i + 1]) {
    case 'n':
      return encoded(i + 2, '\n');
    case 'r':
      return encoded(i + 2, '\r');
    case 't':
      return encoded(i + 2, '\t');
    case '\\':
      return encoded(i + 2, '\\');
    case '0':
      return encoded(i + 2, 0);
    case '\'':
      return encoded(i + 2, '\'');
    case '"':
      return encoded(i + 2, '"');
    case 'x': {
      if (i + 3 >= s.size()) return bad_unit(i);
      const int high = hex_value(byte_at(s, i + 2));
      const int low = hex_value(byte_at(s, i + 3));
      if (high < 0 || low < 0) return bad_unit(i);
      const uint32_t value = static_cast<uint32_t>(high * 16 + low);
      // A string's `\x` stays ASCII: a char above 7F has to be `\u`.
      if (!bytes && value > 0x7F) return bad_unit(i);
      return encoded(i + 4, value);
    }
    case 'u':
      if (bytes) return bad_unit(i);
      return unicode_escape(s, i + 2);
    case '\n':
      return continuation(s, i + 2);
    case '\r':
      if (i + 2 < s.size() && s[i + 2] == '\n') return continuation(s, i + 3);
      return bad_unit(i);
    default:
      return bad_unit(i);
  }
}

// The unit at `i` of `s`. For the text forms `s` must be valid UTF-8.
Unit next_unit(Str s, size_t i, bool raw, bool bytes) noexcept {
  const uint8_t c = byte_at(s, i);
  if (c == '\r') {
    if (i + 1 < s.size() && s[i + 1] == '\n') return encoded(i + 2, '\n');
    return bad_unit(i);
  }
  if (c >= 0x80) {
    if (bytes) return bad_unit(i);
    uint32_t ch;
    const size_t n = decode_utf8(s, i, &ch);
    return Unit{UnitKind::Copy, n == 0 ? s.size() : i + n, 0};
  }
  if (raw || (c != '\\' && c != '"')) return Unit{UnitKind::Copy, i + 1, 0};
  if (c == '"') return bad_unit(i);
  return escape(s, i, bytes);
}

// The end of the run of bytes from `i` that stand for themselves, each a
// byte of its own value. Only `\`, `"`, CR and, in byte forms, non-ASCII
// bytes interrupt one; for the text forms `s` must be valid UTF-8.
size_t plain_end(Str s, size_t i, bool raw, bool bytes) noexcept {
  // Eight bytes at a time while none of them can interrupt: literals are
  // long runs of plain text, and this runs over every byte of each.
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  // Non-zero exactly when some byte of `word` is `c`.
  const auto has = [](uint64_t word, uint8_t c) {
    const uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  while (s.size() - i >= 8) {
    uint64_t word;
    copy_bytes(&word, s.data() + i, 8);
    uint64_t stop = has(word, '\r');
    if (bytes) stop |= word & kHighs;
    if (!raw) stop |= has(word, '\\') | has(word, '"');
    if (stop != 0) break;
    i += 8;
  }
  for (; i < s.size(); ++i) {
    const uint8_t c = byte_at(s, i);
    if (c == '\r' || (bytes && c >= 0x80) || (!raw && (c == '\\' || c == '"'))) break;
  }
  return i;
}

// How many value bytes `unit` (at `start`) yields.
size_t value_size(const Unit& unit, size_t start, bool bytes) noexcept {
  switch (unit.kind) {
    case UnitKind::Copy:
      return unit.end - start;
    case UnitKind::Encoded:
      return bytes ? 1 : utf8_length(unit.value);
    default:
      return 0;
  }
}

}  // namespace

bool content_is_valid(Str content, LiteralForm form) noexcept {
  const bool raw = is_raw(form);
  const bool bytes = is_bytes(form);
  if (!bytes && !is_utf8(content)) return false;
  for (size_t i = plain_end(content, 0, raw, bytes); i < content.size();) {
    const Unit unit = next_unit(content, i, raw, bytes);
    if (unit.kind == UnitKind::Bad) return false;
    i = plain_end(content, unit.end, raw, bytes);
  }
  return true;
}

bool unescape(Str content, LiteralForm form, Buffer& out) noexcept {
  const bool raw = is_raw(form);
  const bool bytes = is_bytes(form);
  if (!bytes && !is_utf8(content)) return false;
  // Characters as written are copied a run at a time.
  size_t run = 0;
  for (size_t i = plain_end(content, 0, raw, bytes); i < content.size();) {
    const Unit unit = next_unit(content, i, raw, bytes);
    if (unit.kind == UnitKind::Bad) return false;
    if (unit.kind != UnitKind::Copy) {
      out.append(content.data() + run, i - run);
      run = unit.end;
      if (unit.kind == UnitKind::Encoded) {
        if (bytes) {
          out.push_back(static_cast<char>(unit.value));
        } else {
          append_utf8(out, unit.value);
        }
      }
    }
    i = plain_end(content, unit.end, raw, bytes);
  }
  out.append(content.data() + run, content.size() - run);
  return true;
}

size_t content_offset(Str content, LiteralForm form, size_t value_offset) noexcept {
  const bool raw = is_raw(form);
  const bool bytes = is_bytes(form);
  size_t value = 0;
  for (size_t i = 0; i < content.size();) {
    const size_t end = plain_end(content, i, raw, bytes);
    if (value_offset < value + (end - i)) {
      // Back from the byte to the start of its character.
      size_t at = i + (value_offset - value);
      while (at > i && is_continuation_byte(content[at])) --at;
      return at;
    }
    value += end - i;
    i = end;
    if (i == content.size()) break;
    const Unit unit = next_unit(content, i, raw, bytes);
    if (unit.kind == UnitKind::Bad) return i;
    const size_t n = value_size(unit, i, bytes);
    if (value_offset < value + n) return i;
    value += n;
    i = unit.end;
  }
  return content.size();
}

void escape_string(Str value, Buffer& out) noexcept {
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '"' && c != '\\' && c != '\r') continue;
    out.append(value.data() + run, i - run);
    out.push_back('\\');
    out.push_back(c == '\r' ? 'r' : c);
    run = i + 1;
  }
  out.append(value.data() + run, value.size() - run);
}

LiteralPosition locate(Str unindented, size_t offset, bool dropped_first_line,
                       size_t strip) noexcept {
  if (offset > unindented.size()) offset = unindented.size();
  size_t line_start = 0;
  size_t line_index = 0;
  for (size_t lf = unindented.find('\n'); lf != Str::npos && lf < offset;
       lf = unindented.find('\n', lf + 1)) {
    line_start = lf + 1;
    ++line_index;
  }
  const size_t lf = unindented.find('\n', line_start);
  const size_t line_end = lf == Str::npos ? unindented.size() : lf;
  // A byte inside a character belongs to the character's column.
  while (offset > line_start && offset < line_end && is_continuation_byte(unindented[offset])) {
    --offset;
  }
  size_t column = 1;
  for (size_t i = line_start; i < offset; ++i) {
    if (!is_continuation_byte(unindented[i])) ++column;
  }
  // Source line 0 lost nothing; every later source line lost `strip` blanks.
  const size_t source_line = line_index + (dropped_first_line ? 1 : 0);
  const size_t source_column = source_line > 0 ? column + strip : column;
  return LiteralPosition{line_index + 1, column, source_line, source_column,
                         unindented.substr(line_start, line_end - line_start)};
}

}  // namespace unvell
