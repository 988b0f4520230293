// A format string as the rewrite hands it on, and the arguments after it:
// taken and split, checked with the string the way `format_args!` will
// check them, and the string's implicit captures handed on by name.
#ifndef UNVELL_FORMAT_ARGS_HPP
#define UNVELL_FORMAT_ARGS_HPP

#include <stddef.h>
#include <stdint.h>

#include "error.hpp"
#include "literal.hpp"
#include "macros.hpp"
#include "text.hpp"
#include "tokens.hpp"
#include "unindent.hpp"

namespace unvell {

// A formatting macro's format string, unindented (`rewrite_format_string`):
// the new token, and what the check of the arguments works from.
struct FormatString {
  TokenTree literal;  // the new token; none when the rewrite refused the format string
  Str refusal;        // then what the macro says, at `span`
  Span span;          // where it was written, inside any fragments: every error about it
  Span span_end;      // the last token's, where a fragment held several
  Span names;         // the span its names resolve at: the new literal's
  bool checkable;     // false when the literal went on unchanged
  bool rewritten;     // its content is no longer the source text
  LiteralForm form;   // of the content below, as written
  size_t prefix;      // bytes before the content: `"`, or `r`, hashes and `"`
  TokenTree source;   // the literal as written, when it stood alone
  TokenTree written;  // the token as passed in, invisible groups and all
  Buffer content;     // the content after unindentation, escapes unprocessed
  Buffer value;       // its value, for a normal literal: what the check saw
  size_t unchanged;   // bytes at the content's start that are as written
  Unindented how;
};

// Moves every tree left in `input` (a comma, then the arguments) to the
// end of `out`, which ends with the rewritten format string, untouched;
// checks `format` against them as rustc 1.`rustc_minor` would, and fails
// with what it would reject; and appends `, name = name` for the
// captures where `kind`'s macro needs them. `before_parses` false: what
// stands before the format string (a writer's destination) is something
// rustc's parser refuses.
Status take_format_arguments(TokenCursor& input, TokenStream& out, FormatString& format,
                             MacroKind kind, uint32_t rustc_minor, bool before_parses = true);

}  // namespace unvell

#endif  // UNVELL_FORMAT_ARGS_HPP
