// Where an invocation enters the core and its expansion leaves it: one
// function per shape of macro behind one switch on its kind, and the one
// entry point of abi.h.
#ifndef UNVELL_EXPAND_HPP
#define UNVELL_EXPAND_HPP

#include <stdint.h>

#include "error.hpp"
#include "macros.hpp"
#include "releases.hpp"
#include "tokens.hpp"

namespace unvell {

// Succeeds when `input` holds nothing more, or a single comma; anything
// else is an error from the first unexpected token to the last one.
Status require_empty_or_trailing_comma(TokenCursor& input);

// The expansion of `input` by macro `kind`, or the first error found, for
// `release`.
Expected<TokenStream> try_expand(TokenStream input, MacroKind kind, Release release);

// The expansion, or the compile_error! invocation describing what is wrong.
TokenStream expand(TokenStream input, MacroKind kind, Release release);

}  // namespace unvell

#endif  // UNVELL_EXPAND_HPP
