// The expansion driver: one function per step of an invocation.
#ifndef UNVELL_LIB_HPP
#define UNVELL_LIB_HPP

#include <stdint.h>

#include "error.hpp"
#include "host.hpp"

namespace unvell {

// Which macro is being expanded, by the numbers of host.h.
enum class MacroKind : uint32_t {
  Plain = UNVELL_MACRO_UNVELL,
  Format = UNVELL_MACRO_FORMATVELL,
  Print = UNVELL_MACRO_PRINTVELL,
  Eprint = UNVELL_MACRO_EPRINTVELL,
  Write = UNVELL_MACRO_WRITEVELL,
  Concat = UNVELL_MACRO_CONCATVELL,
  Call = UNVELL_MACRO_CALLVELL,
};

// Whether `kind` hands its literal to a macro as a format string.
constexpr bool is_formatting(MacroKind kind) noexcept {
  return kind != MacroKind::Plain && kind != MacroKind::Concat;
}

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
// literal unindented on its own. Judges nothing: `concat!` does that.
TokenStream do_concat(TokenCursor input);

// For `callvell!`: the path of the macro to call, with its `!` if written,
// and the arguments that go before the format string (empty when no group
// follows the path), taken from `input` up to the comma behind them.
struct Callee {
  TokenStream path;
  bool bang = false;  // the path ends with its `!`
  TokenTree leading;  // the group after the path, or empty
};
Expected<Callee> parse_callee(TokenCursor& input);

// The expansion of `input` by macro `kind`, or the first error found, for
// the compiler release 1.`rustc_minor` (0: not known).
Expected<TokenStream> try_expand(TokenStream input, MacroKind kind, uint32_t rustc_minor);

// The expansion, or the compile_error! invocation describing what is wrong.
TokenStream expand(TokenStream input, MacroKind kind, uint32_t rustc_minor);

}  // namespace unvell

#endif  // UNVELL_LIB_HPP
