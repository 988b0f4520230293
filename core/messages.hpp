// Every text the core gives a user: each message by its first line, and
// which macros can give it, then what the format check's messages go on
// with below it (rustc's notes, the place in the string), and the
// internal faults, which no input reaches. The one source of the core's
// words: every site that raises a message takes it from here, the fuzz
// target holds the core to the table, and each macro's documentation is
// checked against it (tests/messages.rs, through tests/messages/table.cpp).
// `…` stands for a part that varies (a name, a number, a character), which
// the caller writes between the pieces `append_piece` (format_words.hpp)
// gives.
//
// .ci/structure.sh reads the rows as text, to find a message written
// again elsewhere in the core: one row a line, its text the first string
// literal of the line.
#ifndef UNVELL_MESSAGES_HPP
#define UNVELL_MESSAGES_HPP

#include <stddef.h>
#include <stdint.h>

#include "abi.h"
#include "macros.hpp"

namespace unvell {

// An entry's name, in the table's order.
enum class MessageId : uint8_t {
  ExpectedStringLiteral,
  ExpectedFormatString,
  SingleStringLiteral,
  UnexpectedToken,
  UnexpectedTokens,
  ByteStringFormat,
  EndOfInput,
  WriteDestination,
  ExpectedCallee,
  ExpectedCommaAndFormatString,
  CalleeNotPath,
  CommaAfterCallee,
  Unmatched,
  Terminated,
  Found,
  TerminatedQuoted,
  FoundQuoted,
  Underscore,
  Overflow,
  Raw,
  Python,
  Grouping,
  Alignment,
  Parameter,
  Field,
  Tuple,
  UnknownTrait,
  PositionalCount,
  PositionalCounts,
  InvalidReference,
  InvalidReferences,
  Unused,
  NamedUnused,
  MultipleUnused,
  Redundant,
  Redundants,
  Duplicate,
  PositionalAfterNamed,
  Count,
};

struct Message {
  MessageId id;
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
    {MessageId::ExpectedStringLiteral, "unexpected end of macro invocation, expected a string literal", kUnvellMacro},
    {MessageId::ExpectedFormatString, "unexpected end of macro invocation, expected format string", kFormattingMacros},
    {MessageId::SingleStringLiteral, "argument must be a single string literal", kLiteralMacros},
    {MessageId::UnexpectedToken, "unexpected token in macro invocation; unvell argument must be a single string literal", kUnvellMacro},
    {MessageId::UnexpectedTokens, "unexpected tokens in macro invocation; unvell argument must be a single string literal", kUnvellMacro},
    {MessageId::ByteStringFormat, "byte strings are not supported in formatting macros", kFormattingMacros},
    {MessageId::EndOfInput, "unexpected end of macro input", kWriteMacro},
    {MessageId::WriteDestination, "requires a destination and format arguments, like `writevell!(dest, \"format string\", args...)`", kWriteMacro},
    {MessageId::ExpectedCallee, "unexpected end of macro invocation, expected the path of a macro to call", kCallMacro},
    {MessageId::ExpectedCommaAndFormatString, "unexpected end of macro invocation, expected `,` and a format string", kCallMacro},
    {MessageId::CalleeNotPath, "expected the path of a macro to call, such as `panic` or `log::warn!`", kCallMacro},
    {MessageId::CommaAfterCallee, "expected `,` after the macro to call", kCallMacro},
    // The format string check, in rustc's words.
    {MessageId::Unmatched, "invalid format string: unmatched `}` found", kFormattingMacros},
    {MessageId::Terminated, "invalid format string: expected `}` but string was terminated", kFormattingMacros},
    {MessageId::Found, "invalid format string: expected `}`, found `…`", kFormattingMacros},
    // rustc 1.63's words for the two above.
    {MessageId::TerminatedQuoted, "invalid format string: expected `'}'` but string was terminated", kFormattingMacros},
    {MessageId::FoundQuoted, "invalid format string: expected `'}'`, found `'…'`", kFormattingMacros},
    {MessageId::Underscore, "invalid format string: invalid argument name `_`", kFormattingMacros},
    {MessageId::Overflow, "invalid format string: integer `…` does not fit into the type `u16` whose range is `0..=65535`", kFormattingMacros},
    {MessageId::Raw, "invalid format string: raw identifiers are not supported", kFormattingMacros},
    {MessageId::Python, "invalid format string: python's f-string debug `=` is not supported in rust, use `dbg(x)` instead", kFormattingMacros},
    {MessageId::Grouping, "invalid format string: python's numeric grouping `,` is not supported in rust format strings", kFormattingMacros},
    {MessageId::Alignment, "invalid format string: expected alignment specifier after `:` in format string; example: `{:>?}`", kFormattingMacros},
    {MessageId::Parameter, "invalid format string: expected format parameter to occur after `:`", kFormattingMacros},
    {MessageId::Field, "invalid format string: field access isn't supported", kFormattingMacros},
    {MessageId::Tuple, "invalid format string: tuple index access isn't supported", kFormattingMacros},
    {MessageId::UnknownTrait, "unknown format trait `…`", kFormattingMacros},
    {MessageId::PositionalCount, "… positional argument in format string, but …", kFormattingMacros},
    {MessageId::PositionalCounts, "… positional arguments in format string, but …", kFormattingMacros},
    {MessageId::InvalidReference, "invalid reference to positional argument … (…)", kFormattingMacros},
    {MessageId::InvalidReferences, "invalid reference to positional arguments … (…)", kFormattingMacros},
    {MessageId::Unused, "argument never used", kFormattingMacros},
    {MessageId::NamedUnused, "named argument never used", kFormattingMacros},
    {MessageId::MultipleUnused, "multiple unused formatting arguments", kFormattingMacros},
    {MessageId::Redundant, "redundant argument", kFormattingMacros},
    {MessageId::Redundants, "redundant arguments", kFormattingMacros},
    {MessageId::Duplicate, "duplicate argument named `…`", kFormattingMacros},
    {MessageId::PositionalAfterNamed, "positional arguments cannot follow named arguments", kFormattingMacros},
};
// clang-format on

constexpr bool in_table_order() noexcept {
  size_t at = 0;
  for (const Message& m : kMessages) {
    if (static_cast<size_t>(m.id) != at++) return false;
  }
  return at == static_cast<size_t>(MessageId::Count);
}
static_assert(in_table_order(), "kMessages holds each MessageId once, in the enum's order");

// The first line of message `id`, with its `…` in place.
constexpr const char* message_text(MessageId id) noexcept {
  return kMessages[static_cast<size_t>(id)].first_line;
}

// What a format check's message goes on with below its first line, each
// a line of its own after `= ` or part of one: rustc's notes and helps,
// the words that say where in the format string the fault is, and the
// count of arguments some first lines end with. `…` as in kMessages.
// Given by the formatting macros only, with a first line of the table
// above.
enum class DetailId : uint8_t {
  UnmatchedNote,
  UnclosedNote,
  MisplacedHashHelp,
  MisplacedLowerHexHelp,
  MisplacedUpperHexHelp,
  PythonNote,
  ParameterNote,
  FieldNote,
  UnderscoreNote,
  RawNote,
  UnknownTraitNote,
  ZeroBasedNote,
  RedundantNote,
  RedundantsNote,
  CurlyBracesHelp,
  AddSpecifiersNote,
  OneSpecifier,
  Specifiers,
  PlaceInString,
  PlaceInFile,
  At,
  BraceAt,
  BindingAt,
  NoArguments,
  OneArgument,
  SomeArguments,
  Count,
  None = Count,  // no detail: a message that has no note
};

struct Detail {
  DetailId id;
  const char* text;
};

// One entry a line, however long.
// clang-format off
constexpr Detail kDetails[] = {
    {DetailId::UnmatchedNote, "note: if you intended to print `}`, you can escape it using `}}`"},
    {DetailId::UnclosedNote, "note: if you intended to print `{`, you can escape it using `{{`"},
    {DetailId::MisplacedHashHelp, "help: did you mean `#?`?"},
    {DetailId::MisplacedLowerHexHelp, "help: did you mean `x?`?"},
    {DetailId::MisplacedUpperHexHelp, "help: did you mean `X?`?"},
    {DetailId::PythonNote, "note: to print `{`, you can escape it using `{{`"},
    {DetailId::ParameterNote, "note: `?` comes after `:`, try `:?` instead"},
    {DetailId::FieldNote, "note: consider moving this expression to a local variable and then using the local here instead"},
    {DetailId::UnderscoreNote, "note: argument name cannot be a single underscore"},
    {DetailId::RawNote, "note: identifiers in format strings can be keywords and don't need to be prefixed with `r#`"},
    // rustc lists the traits a line each; on one line, the message stays
    // short enough for the file position to come near its top.
    {DetailId::UnknownTraitNote, "note: the only appropriate formatting traits are `` (Display), `?` (Debug), `e` (LowerExp), `E` (UpperExp), `o` (Octal), `p` (Pointer), `b` (Binary), `x` (LowerHex) and `X` (UpperHex)"},
    {DetailId::ZeroBasedNote, "note: positional arguments are zero-based"},
    {DetailId::RedundantNote, "note: the formatting specifier is referencing the binding already"},
    {DetailId::RedundantsNote, "note: the formatting specifiers are referencing the bindings already"},
    {DetailId::CurlyBracesHelp, "help: format specifiers use curly braces, consider adding …"},
    {DetailId::AddSpecifiersNote, "note: consider adding …"},
    {DetailId::OneSpecifier, "a format specifier"},
    {DetailId::Specifiers, "… format specifiers"},
    // The place: line and column in the unindented string, then the file's
    // name, line and column where the host can tell them.
    {DetailId::PlaceInString, "line …, column … of the unindented format string"},
    {DetailId::PlaceInFile, " (…:…:…)"},
    {DetailId::At, "at …"},
    {DetailId::BraceAt, "the `{` is at …"},
    {DetailId::BindingAt, ", at …"},
    // How many arguments there are, where a first line ends with it.
    {DetailId::NoArguments, "no arguments were given"},
    {DetailId::OneArgument, "there is 1 argument"},
    {DetailId::SomeArguments, "there are … arguments"},
};
// clang-format on

constexpr bool details_in_order() noexcept {
  size_t at = 0;
  for (const Detail& d : kDetails) {
    if (static_cast<size_t>(d.id) != at++) return false;
  }
  return at == static_cast<size_t>(DetailId::Count);
}
static_assert(details_in_order(), "kDetails holds each DetailId once, in the enum's order");

// The text of detail `id`, with its `…` in place.
constexpr const char* detail_text(DetailId id) noexcept {
  return kDetails[static_cast<size_t>(id)].text;
}

// The core's own invariants, each as the internal fault that says it is
// broken, which no input reaches: the host ends the invocation with a
// panic that says so (`internal_fault`, tokens.hpp).
enum class InvariantId : uint8_t {
  OutOfMemory,
  NoToken,
  LexedBackNoLiteral,
  KindOutOfRange,
  Count,
};

struct Invariant {
  InvariantId id;
  const char* text;
};

constexpr Invariant kInvariants[] = {
    {InvariantId::OutOfMemory, "out of memory"},
    {InvariantId::NoToken, "no token in the expansion"},
    {InvariantId::LexedBackNoLiteral, "unindented literal does not parse as a literal"},
    {InvariantId::KindOutOfRange, "macro kind out of range"},
};

constexpr bool invariants_in_order() noexcept {
  size_t at = 0;
  for (const Invariant& i : kInvariants) {
    if (static_cast<size_t>(i.id) != at++) return false;
  }
  return at == static_cast<size_t>(InvariantId::Count);
}
static_assert(invariants_in_order(),
              "kInvariants holds each InvariantId once, in the enum's order");

constexpr const char* invariant_text(InvariantId id) noexcept {
  return kInvariants[static_cast<size_t>(id)].text;
}

// What every internal fault's text begins with: rustc shows it after
// "proc macro panicked", and it tells the reader that the macro is at
// fault, not their code.
constexpr char kInternalFaultPrefix[] = "unvell: internal fault: ";

// The longest invariant's text, in bytes: the fault is written on the
// stack, since the invariant it reports may be that memory ran out.
constexpr size_t longest_invariant() noexcept {
  size_t longest = 0;
  for (const Invariant& i : kInvariants) {
    size_t length = 0;
    while (i.text[length] != '\0') ++length;
    if (length > longest) longest = length;
  }
  return longest;
}

}  // namespace unvell

#endif  // UNVELL_MESSAGES_HPP
