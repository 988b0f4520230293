// The arguments after a format string: taken and split, checked with the
// string the way `format_args!` will check them, and the string's implicit
// captures handed on by name.
#ifndef UNVELL_FORMAT_ARGS_HPP
#define UNVELL_FORMAT_ARGS_HPP

#include "error.hpp"
#include "macros.hpp"
#include "releases.hpp"
#include "rewrite.hpp"
#include "tokens.hpp"

namespace unvell {

// What goes after the macro's leading arguments: which format string, and
// every tree after it.
struct FormatCall {
  // The format string as the macro was given it, in place of the
  // rewritten one: rustc refuses the call for sure and, given the literal
  // as written, takes every position it reports from the source.
  bool as_written;
  // The trees after the format string, in order and untouched (a comma,
  // then the arguments), and `, name = name` for the captures where the
  // called macro needs them.
  TokenStream rest;
};

// Takes every tree left in `input`, checks `format` against them as
// `release` would, and fails with what it would reject; else says what
// the call is made of. `before_parses` false: what stands before the
// format string (a writer's destination) is something rustc's parser
// refuses.
Expected<FormatCall> take_format_arguments(TokenCursor& input, FormatString& format, MacroKind kind,
                                           Release release, bool before_parses = true);

}  // namespace unvell

#endif  // UNVELL_FORMAT_ARGS_HPP
