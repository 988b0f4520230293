// The expansion driver: one function per step of an invocation.
#ifndef UNVELL_LIB_HPP
#define UNVELL_LIB_HPP

#include <cstdint>

#include "error.hpp"
#include "host/host.hpp"

namespace unvell {

// Which macro is being expanded; the numbers are the declaration order.
enum class MacroKind : std::uint32_t {
  Plain = 0,   // unvell!
  Format = 1,  // formatvell!
  Print = 2,   // printvell!
  Eprint = 3,  // eprintvell!
  Write = 4,   // writevell!
  Concat = 5,  // concatvell!
};

// Rewrites one string literal token with its content unindented: the text
// between the first and the last double quote, as written, escapes and
// all; prefix, hashes, quotes and suffix stay. A literal inside invisible
// groups (one token each) is taken out of them. The new literal, and every
// error, carry the span `token` had. Byte strings are accepted for `Plain`
// only.
Expected<Literal> lit_unvell(TokenTree token, MacroKind kind, bool preserve_empty_first_line);

// Succeeds when `input` holds nothing more, or a single comma; anything
// else is an error from the first unexpected token to the last one.
Status require_empty_or_trailing_comma(TokenCursor& input);

// The `concat!` invocation with every argument that is a single string
// literal unindented on its own. Never fails on any input.
Expected<TokenStream> do_concat(TokenCursor input);

// The expansion of `input` by macro `kind`, or the first error found.
Expected<TokenStream> try_expand(TokenStream input, MacroKind kind);

// The expansion, or the compile_error! invocation describing what is wrong.
TokenStream expand(TokenStream input, MacroKind kind);

}  // namespace unvell

#endif  // UNVELL_LIB_HPP
