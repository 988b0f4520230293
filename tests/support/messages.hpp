// Every message the macros give a user, by its first line, and which
// macros can give it: the one list the fuzz target holds the core to and
// each macro's documentation is checked against. `…` stands for a part
// that varies (a name, a number, a character). A message may go on below
// its first line: where in the format string, and rustc's note.
//
// The core raises its messages where it finds each mistake and has no use
// for the list, so it lives with the tests. One entry a line,
// `{"first line", macros},`: tests/messages.rs reads this file as text.
#ifndef UNVELL_TESTS_SUPPORT_MESSAGES_HPP
#define UNVELL_TESTS_SUPPORT_MESSAGES_HPP

#include <stdint.h>

#include "core/abi.h"
#include "core/macros.hpp"

namespace unvell {

struct Message {
  const char* first_line;
  uint32_t macros;  // bit 1 << UNVELL_MACRO_* for each macro that gives it
};

constexpr uint32_t kUnvellMacro = 1u << UNVELL_MACRO_UNVELL;
constexpr uint32_t kWriteMacro = 1u << UNVELL_MACRO_WRITEVELL;
constexpr uint32_t kCallMacro = 1u << UNVELL_MACRO_CALLVELL;
// The macros that hand their literal on as a format string.
constexpr uint32_t formatting_macros() noexcept {
  uint32_t bits = 0;
  for (uint32_t kind = 0; kind < UNVELL_MACRO_COUNT; ++kind) {
    if (is_formatting(static_cast<MacroKind>(kind))) bits |= 1u << kind;
  }
  return bits;
}
constexpr uint32_t kFormattingMacros = formatting_macros();
constexpr uint32_t kLiteralMacros = kUnvellMacro | kFormattingMacros;

// One entry a line, however long.
// clang-format off
constexpr Message kMessages[] = {
    {"unexpected end of macro invocation, expected a string literal", kUnvellMacro},
    {"unexpected end of macro invocation, expected format string", kFormattingMacros},
    {"argument must be a single string literal", kLiteralMacros},
    {"unexpected token in macro invocation; unvell argument must be a single string literal", kUnvellMacro},
    {"unexpected tokens in macro invocation; unvell argument must be a single string literal", kUnvellMacro},
    {"byte strings are not supported in formatting macros", kFormattingMacros},
    {"unexpected end of macro input", kWriteMacro},
    {"requires a destination and format arguments, like `writevell!(dest, \"format string\", args...)`", kWriteMacro},
    {"unexpected end of macro invocation, expected the path of a macro to call", kCallMacro},
    {"unexpected end of macro invocation, expected `,` and a format string", kCallMacro},
    {"expected the path of a macro to call, such as `panic` or `log::warn!`", kCallMacro},
    {"expected `,` after the macro to call", kCallMacro},
    // The format string check, in rustc's words.
    {"invalid format string: unmatched `}` found", kFormattingMacros},
    {"invalid format string: expected `}` but string was terminated", kFormattingMacros},
    {"invalid format string: expected `}`, found `…`", kFormattingMacros},
    // rustc 1.63's words for the two above.
    {"invalid format string: expected `'}'` but string was terminated", kFormattingMacros},
    {"invalid format string: expected `'}'`, found `'…'`", kFormattingMacros},
    {"invalid format string: invalid argument name `_`", kFormattingMacros},
    {"invalid format string: integer `…` does not fit into the type `u16` whose range is `0..=65535`", kFormattingMacros},
    {"invalid format string: raw identifiers are not supported", kFormattingMacros},
    {"invalid format string: python's f-string debug `=` is not supported in rust, use `dbg(x)` instead", kFormattingMacros},
    {"invalid format string: python's numeric grouping `,` is not supported in rust format strings", kFormattingMacros},
    {"invalid format string: expected alignment specifier after `:` in format string; example: `{:>?}`", kFormattingMacros},
    {"invalid format string: expected format parameter to occur after `:`", kFormattingMacros},
    {"invalid format string: field access isn't supported", kFormattingMacros},
    {"invalid format string: tuple index access isn't supported", kFormattingMacros},
    {"unknown format trait `…`", kFormattingMacros},
    {"… positional argument in format string, but …", kFormattingMacros},
    {"… positional arguments in format string, but …", kFormattingMacros},
    {"invalid reference to positional argument … (…)", kFormattingMacros},
    {"invalid reference to positional arguments … (…)", kFormattingMacros},
    {"argument never used", kFormattingMacros},
    {"named argument never used", kFormattingMacros},
    {"multiple unused formatting arguments", kFormattingMacros},
    {"redundant argument", kFormattingMacros},
    {"redundant arguments", kFormattingMacros},
    {"duplicate argument named `…`", kFormattingMacros},
    {"positional arguments cannot follow named arguments", kFormattingMacros},
};
// clang-format on

}  // namespace unvell

#endif  // UNVELL_TESTS_SUPPORT_MESSAGES_HPP
