// A string literal in, the unindented literal out: the one step every
// macro but `concatvell!`'s non-literal arguments takes.
#ifndef UNVELL_REWRITE_HPP
#define UNVELL_REWRITE_HPP

#include "error.hpp"
#include "format_args.hpp"
#include "macros.hpp"
#include "tokens.hpp"

namespace unvell {

// Rewrites one string literal token with its content unindented: the text
// between the first and the last double quote, as written, escapes and
// all; prefix, hashes, quotes and suffix stay. A literal inside invisible
// groups (one token each) is taken out of them. The new literal, and every
// error, carry the span of the token the user wrote: inside invisible
// groups, that of the literal, or of the first and last token a group
// held. Byte strings are accepted for `Plain`
// only; to `concatvell!` one is no string literal, which it hands on as
// written.
Expected<Literal> rewrite_literal(TokenTree token, MacroKind kind, bool preserve_empty_first_line);

// `rewrite_literal` for the format string of `kind`, a formatting macro,
// its leading line break dropped: the new token and what the check of the
// arguments needs of it, or no token and the refusal. A raw literal whose
// content changed goes on as the normal literal of the same value.
FormatString rewrite_format_string(TokenTree token, MacroKind kind);

}  // namespace unvell

#endif  // UNVELL_REWRITE_HPP
