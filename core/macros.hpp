// The macros of the crate, by the numbers of abi.h: which one is being
// expanded, what each hands its literal to, and the call of that macro.
#ifndef UNVELL_MACROS_HPP
#define UNVELL_MACROS_HPP

#include <stdint.h>

#include "abi.h"
#include "text.hpp"
#include "tokens.hpp"

namespace unvell {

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

// The standard macro each kind expands to, by kind; empty for the kinds
// that expand to something else.
constexpr Str kStandardMacro[UNVELL_MACRO_COUNT] = {
    "", "format", "print", "eprint", "write", "concat", "",
};
static_assert(UNVELL_MACRO_COUNT == 7, "every macro kind needs a row above");

// `name! { group }` for `kind`'s standard macro, everything at the call
// site.
inline TokenStream invoke_standard(MacroKind kind, TokenStream group) {
  TokenStream out;
  out.push(make_ident(kStandardMacro[static_cast<uint32_t>(kind)], Span::call_site()));
  out.push(make_punct(U'!', Spacing::Alone));
  out.push(make_group(Delimiter::Brace, move(group)));
  return out;
}

}  // namespace unvell

#endif  // UNVELL_MACROS_HPP
