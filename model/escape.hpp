// Text into the model's literals: UTF-8 encoding, and the escapes of
// proc_macro's `Literal::string` and of the literal rustc makes of a doc
// comment. Decoding is the core's (core/unicode.hpp).
#ifndef UNVELL_MODEL_ESCAPE_HPP
#define UNVELL_MODEL_ESCAPE_HPP

#include <string>
#include <string_view>

namespace unvell::model {

// Appends the UTF-8 form of code point `ch`.
void append_utf8(std::string& out, char32_t ch);

// Appends `ch` escaped for the inside of a double-quoted literal. Named and
// printable ASCII as `char::escape_ascii` has it; `'` only when
// `escape_single_quote`; other controls as `\xNN`, or `\u{N}` when
// `unicode_controls`; everything else as is.
void append_escaped(std::string& out, char32_t ch, bool escape_single_quote, bool unicode_controls);

// The source text, quotes included, of a string literal whose value is
// `value` (UTF-8), escaped as proc_macro's `Literal::string` escapes it.
std::string string_literal_text(std::string_view value);

}  // namespace unvell::model

#endif  // UNVELL_MODEL_ESCAPE_HPP
