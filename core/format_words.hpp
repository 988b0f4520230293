// rustc's words for what the format check finds: each message from the
// table of core/messages.hpp with its parts filled in, rustc's notes, and
// characters shown as `char::escape_debug` shows them. Decides nothing: the
// parser and the resolver say what is wrong, this says it as the release of
// rustc that judges the string would. Every function here runs only on the
// way out with an error, once per invocation at most, so each is
// UNVELL_COLD: inlined, each of Buffer's appends would bring its own copy
// of the growth code into the checker, which every user's cold build
// compiles.
#ifndef UNVELL_FORMAT_WORDS_HPP
#define UNVELL_FORMAT_WORDS_HPP

#include <stddef.h>
#include <stdint.h>

#include "base.hpp"
#include "format_parse.hpp"
#include "messages.hpp"
#include "releases.hpp"

namespace unvell {

// What the check of a format string finds (check_format, format.hpp, says
// what each means).
enum class FormatVerdict { Ok, Unsure, Error, RustcRefuses };

// What rustc says first of a format string it refuses, and where: the
// first line in its words, written here, and the facts the report of the
// refusal (format_refusal.hpp) makes the rest of the message from.
struct FormatProblem {
  // rustc's first line, e.g. "invalid format string: unmatched `}` found".
  Buffer first_line;
  // Byte offset into the format string's value where rustc's caret points,
  // or Str::npos when the fault is an argument.
  size_t offset = Str::npos;
  // Index into the arguments of the one rustc underlines (the first, when it
  // underlines several), or Str::npos when the fault is in the string.
  size_t argument = Str::npos;
  // For a placeholder never closed, where its `{` is: the place a person
  // looks for, where rustc's offset is the end of the string; else npos.
  size_t opening_brace = Str::npos;
  // rustc's note or help below the first line, or none.
  DetailId note = DetailId::None;
  // The last of the arguments rustc underlines, when it underlines several
  // (unused ones); else npos.
  size_t last_argument = Str::npos;
  // For a redundant argument: where the name is in the placeholder that
  // refers to the same binding, which rustc's note points at; else npos.
  size_t binding_offset = Str::npos;
  // For unused arguments: how many format specifiers rustc's note says to
  // add (0: it says nothing), and whether it says they use curly braces
  // (the string has none).
  size_t specifiers_to_add = 0;
  bool curly_braces = false;
  // Whether the string was read whole before the fault was found (it is
  // in what the placeholders refer to, not in their syntax): rustc then
  // also resolves every name the string captures, and the check's list of
  // them is complete.
  bool string_read = false;
};

// Appends piece `piece` of `text`, a row of messages.hpp, the pieces
// being what its `…`s part: a caller writes piece 0, what stands for the
// first `…`, piece 1, and so on. A text without `…` is piece 0 whole.
void append_piece(Buffer* out, Str text, size_t piece) noexcept;
inline void append_piece(Buffer* out, MessageId id, size_t piece) noexcept {
  append_piece(out, Str(message_text(id)), piece);
}
inline void append_piece(Buffer* out, DetailId id, size_t piece) noexcept {
  append_piece(out, Str(detail_text(id)), piece);
}

// Writes `first_line` and where rustc shows it into `problem` (when not
// null) and returns Error; Unsure when the line ran out of memory.
FormatVerdict report(FormatProblem* problem, Buffer first_line, size_t offset, size_t argument,
                     DetailId note = DetailId::None) noexcept;

// A fault the parser found in the string.
FormatVerdict report_parse_error(const ParseError& e, Wording wording,
                                 FormatProblem* problem) noexcept;

// A format trait rustc does not know, at `offset`.
FormatVerdict report_unknown_trait(Str trait, size_t offset, FormatProblem* problem) noexcept;

// `refs` positional references, of which some go beyond the `count`
// arguments, the first place rustc shows at `offset`.
FormatVerdict report_positional_count(size_t refs, size_t count, size_t offset,
                                      FormatProblem* problem) noexcept;

// References to the missing positions whose bits are set in `missing`
// (bit i % 8 of byte i / 8, for i up to kMaxInteger), with `count`
// arguments, the first shown at `offset`.
FormatVerdict report_invalid_references(const uint8_t* missing, size_t count, size_t offset,
                                        FormatProblem* problem) noexcept;

// `count` unused arguments, the first of them argument `first`, named or
// not as `named` says.
FormatVerdict report_unused(size_t count, size_t first, bool named,
                            FormatProblem* problem) noexcept;

// `count` redundant arguments, the first of them argument `first`.
FormatVerdict report_redundant(size_t count, size_t first, FormatProblem* problem) noexcept;

// A positional `argument` after a named one.
FormatVerdict report_positional_after_named(size_t argument, FormatProblem* problem) noexcept;

// `argument` repeats the name `name` (as rustc compares it, `r#` taken off).
FormatVerdict report_duplicate_name(Str name, size_t argument, FormatProblem* problem) noexcept;

}  // namespace unvell

#endif  // UNVELL_FORMAT_WORDS_HPP
