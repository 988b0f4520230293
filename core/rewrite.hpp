// A string literal in, the unindented literal out: the one step every
// macro but `concatvell!`'s non-literal arguments takes.
#ifndef UNVELL_REWRITE_HPP
#define UNVELL_REWRITE_HPP

#include <stddef.h>

#include "error.hpp"
#include "literal.hpp"
#include "macros.hpp"
#include "tokens.hpp"
#include "unindent.hpp"

namespace unvell {

// What a formatting macro needs of its format string beyond the new token.
struct FormatString {
  Span span;          // where the literal is, as the macro was given it
  Span written_at;    // where it was written, inside any fragments: errors about its content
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

// Rewrites one string literal token with its content unindented: the text
// between the first and the last double quote, as written, escapes and
// all; prefix, hashes, quotes and suffix stay. A literal inside invisible
// groups (one token each) is taken out of them. The new literal, and every
// error, carry the span `token` had. Byte strings are accepted for `Plain`
// only. For a formatting macro, `format` (not null) receives what the
// format string check needs.
Expected<Literal> rewrite_literal(TokenTree token, MacroKind kind, bool preserve_empty_first_line,
                                  FormatString* format = nullptr);

}  // namespace unvell

#endif  // UNVELL_REWRITE_HPP
