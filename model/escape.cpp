// UTF-8 encoding and the escapes of the model's literals.
#include "model/escape.hpp"

#include <cstddef>
#include <cstdint>

#include "core/base.hpp"
#include "core/unicode.hpp"

namespace unvell::model {

// The encoder's return value is the byte count to append; four bytes hold the longest UTF-8 form.
void append_utf8(std::string& out, char32_t ch) {
  char bytes[4];
  out.append(bytes, encode_utf8(static_cast<std::uint32_t>(ch), bytes));
}

void append_escaped(std::string& out, char32_t ch, bool escape_single_quote,
                    bool unicode_controls) {
  static const char kHex[] = "0123456789abcdef";
  switch (ch) {
    case 0:
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\'':
      out += escape_single_quote ? "\\'" : "'";
      return;
    default:
      break;
  }
  if (ch < 0x20 || ch == 0x7F) {
    // Here `ch` is at most 0x7F, so `ch >> 4` is at most 7 and stays inside `kHex`.
    if (unicode_controls) {
      out += "\\u{";
      if (ch >= 0x10) out += kHex[ch >> 4];
      out += kHex[ch & 0xF];
      out += '}';
    } else {
      out += "\\x";
      out += kHex[ch >> 4];
      out += kHex[ch & 0xF];
    }
    return;
  }
  append_utf8(out, ch);
}

std::string string_literal_text(std::string_view value) {
  std::string out = "\"";
  // Exact when nothing needs escaping, as the 2 is for the quotes; escapes make the string grow
  // past it.
  out.reserve(value.size() + 2);
  const Str bytes(value.data(), value.size());
  for (std::size_t i = 0; i < value.size();) {
    std::uint32_t ch = 0;
    std::size_t width = decode_utf8(bytes, i, &ch);
    if (width == 0) {  // not UTF-8 after all: one byte, shown as U+FFFD
      ch = 0xFFFD;
      // A width of zero would leave `i` in place and loop forever.
      width = 1;
    }
    append_escaped(out, ch, false, false);
    i += width;
  }
  out += '"';
  return out;
}

}  // namespace unvell::model
