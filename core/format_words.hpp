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

#include "format.hpp"
#include "format_parse.hpp"
#include "messages.hpp"
#include "releases.hpp"
#include "text.hpp"

namespace unvell {

// Appends piece `piece` of message `id`'s first line, the pieces being
// what its `…`s part: a caller writes piece 0, what stands for the first
// `…`, piece 1, and so on. A line without `…` is piece 0 whole.
void append_piece(Buffer* out, MessageId id, size_t piece) noexcept;

// Writes `message` and where rustc shows it into `problem` (when not
// null) and returns Error; Unsure when the message ran out of memory.
FormatVerdict report(FormatProblem* problem, Buffer message, size_t offset, size_t argument,
                     const char* hint = nullptr) noexcept;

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
