// A string literal in, the unindented literal out: the one step every
// macro but `concatvell!`'s non-literal arguments takes.
#ifndef UNVELL_REWRITE_HPP
#define UNVELL_REWRITE_HPP

#include <stddef.h>

#include "base.hpp"
#include "error.hpp"
#include "literal.hpp"
#include "macros.hpp"
#include "tokens.hpp"
#include "unindent.hpp"

namespace unvell {

// A formatting macro's format string, unindented (`rewrite_format_string`):
// the new token, the token as given, and what the check of the arguments
// works from.
struct FormatString {
  TokenTree literal;         // the new token; none when the rewrite refused the format string
  Str refusal;               // then what the macro says, at `span`
  Span span;                 // where it was written, inside any fragments: every error about it
  Span span_end;             // the last token's, where a fragment held several
  Span names_at;             // the span its names resolve at: the new literal's
  bool checkable;            // false when the literal went on unchanged
  bool rewritten;            // its content is no longer the source text
  LiteralForm form;          // of the content below, as written
  size_t prefix;             // bytes before the content: `"`, or `r`, hashes and `"`
  TokenTree host_literal;    // the host's literal as written, out of any invisible groups:
                             // it tells where it is in the file and makes spans inside it
  TokenTree as_given;        // the tree as the macro was given it, invisible groups and all
  Buffer content;            // the content after unindentation, escapes unprocessed
  Buffer value;              // its value, for a normal literal: what the check saw
  size_t unchanged_bytes;    // bytes at the content's start that are as written
  Unindented unindentation;  // what it removed: blanks from each line, a leading line break
};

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

// Where byte `value_offset` of the string the check of `format` read (its
// value, or the content of a raw literal) is written in `source`, the host
// literal's text as written: the byte offset there of the character that
// gave it, or npos past the text.
size_t written_offset(const FormatString& format, size_t value_offset, Str source) noexcept;

}  // namespace unvell

#endif  // UNVELL_REWRITE_HPP
