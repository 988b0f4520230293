// The arguments after a format string: taken and split, checked with the
// string the way `format_args!` will check them, and the string's
// implicit captures handed on by name.
#ifndef UNVELL_FORMAT_ARGS_HPP
#define UNVELL_FORMAT_ARGS_HPP

#include <stdint.h>

#include "error.hpp"
#include "macros.hpp"
#include "rewrite.hpp"
#include "tokens.hpp"

namespace unvell {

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
