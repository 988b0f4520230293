/*
 * Steps over literal text and escaped braces to find placeholders, and decodes UTF-8 strictly for
 * the inline parsing steps that need whole characters.
 */
#include "format_parse.hpp"

#include <stddef.h>
#include <stdint.h>

namespace unvell {
namespace format_parse {

// `at` must be less than the text's size, since the lead byte is read unchecked; `out` is left
// unwritten when 0 is returned.
size_t decode(Str text, size_t at, uint32_t* out) noexcept {
  const size_t rest = text.size() - at;
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t len;
  uint32_t c;
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    len = 2;
    c = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    len = 3;
    c = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    len = 4;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  if (rest < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3fu);
  }
  // Overlong forms and surrogates pass the bit checks above: e0 80 80 yields 0, and ed a0 80
  // yields 0xd800.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10ffff)) ||
      (c >= 0xd800 && c <= 0xdfff)) {
    return 0;
  }
  *out = c;
  return len;
}

Parser::Step Parser::next(Placeholder* out) noexcept {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '{') {
      out->start = pos_++;
      if (consume('{')) continue;
      argument(&out->position, &out->options);
      if (!unsure_) close(out->position, out->options);
      // Unsure outranks any error already recorded.
      if (unsure_) return Step::Unsure;
      return has_error() ? Step::Error : Step::Placeholder;
    }
    if (c == '}') {
      const size_t at = pos_++;
      if (consume('}')) continue;
      push(Fault::Unmatched, at);
      return Step::Error;
    }
    // Bytes of a multi-byte character are all 0x80 or above, so none is mistaken for a brace.
    ++pos_;
  }
  return Step::End;
}

}  // namespace format_parse
}  // namespace unvell
