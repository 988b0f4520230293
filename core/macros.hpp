// The macros of the crate, by the numbers of abi.h: which one is being
// expanded, and what each hands its literal to.
#ifndef UNVELL_MACROS_HPP
#define UNVELL_MACROS_HPP

#include <stdint.h>

#include "abi.h"
#include "base.hpp"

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

}  // namespace unvell

#endif  // UNVELL_MACROS_HPP
