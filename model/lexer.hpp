// The model host's lexer for Rust token syntax.
// Internal to the model host: tests use model.hpp.
#ifndef UNVELL_HOST_LEXER_HPP
#define UNVELL_HOST_LEXER_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace unvell::model {

// The trees of `source`, or where and why it is no token syntax. See `lex`
// in model.hpp for what is accepted.
struct LexOutcome {
  std::vector<Tree> trees;
  std::optional<LexError> error;
};
LexOutcome lex_source(std::string_view source);

// `text` as exactly one literal token, nothing before or after it, with
// the call-site span; nothing when it is anything else.
std::optional<Tree> lex_literal(std::string_view text);

// Whether `name` is a plain (not raw) identifier, as `Ident::new` demands.
bool is_ident(std::string_view name) noexcept;

// Whether `name` is `r#` and an identifier that may be raw, as
// `Ident::new_raw` demands of the name after `r#`.
bool is_raw_ident(std::string_view name) noexcept;

// Whether `ch` is a character that a punct can hold.
bool is_punct_char(char32_t ch) noexcept;

// The source text, quotes included, of a string literal whose value is
// `value` (UTF-8), escaped as proc_macro's `Literal::string` escapes it.
std::string string_literal_text(std::string_view value);

// Whether `bytes` is well-formed UTF-8, and how many bytes it starts
// with that are.
bool is_utf8(std::string_view bytes) noexcept;
std::size_t utf8_prefix(std::string_view bytes) noexcept;

// Appends the UTF-8 form of code point `ch`.
void append_utf8(std::string& out, char32_t ch);

}  // namespace unvell::model

#endif  // UNVELL_HOST_LEXER_HPP
