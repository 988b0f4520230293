// The model host's lexer for Rust token syntax: text in, the trees rustc
// would hand a function-like proc macro out (edition 2021), with the
// choices model.hpp lists. Knows nothing of hosts.
#ifndef UNVELL_MODEL_LEXER_HPP
#define UNVELL_MODEL_LEXER_HPP

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/tree.hpp"

namespace unvell::model {

// Text that is no Rust token syntax: what is wrong, and the byte offset in
// the lexed text where the lexer found it.
struct LexError {
  std::string message;
  std::size_t offset = 0;
};

std::ostream& operator<<(std::ostream& out, const LexError& error);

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

}  // namespace unvell::model

#endif  // UNVELL_MODEL_LEXER_HPP
