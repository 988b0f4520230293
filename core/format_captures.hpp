// The implicit captures of a checked format string (`{name}`), handed to
// the called macro as `name = name` arguments where it needs them.
#ifndef UNVELL_FORMAT_CAPTURES_HPP
#define UNVELL_FORMAT_CAPTURES_HPP

#include <stdint.h>

#include "format.hpp"
#include "macros.hpp"
#include "releases.hpp"
#include "rewrite.hpp"
#include "tokens.hpp"

namespace unvell {

// Whether the captures of `format`, which the check accepted, go to
// `kind`'s macro as `name = name` arguments, which need no offset in the
// string on any release. The standard macros take named arguments, so they
// always get them. A macro `callvell!` calls may take its format string
// only (`($fmt:literal)`), so it gets them only where the offsets a release
// takes from the string would be wrong: a capture beyond the bytes the
// unindentation left as written, or any in a raw string that went on as a
// normal one. There is no exact way on such a release for a callee that
// takes one literal and a capture that the rewrite moved: it refuses the
// named arguments, which is safer than a crash or an error at other text
// (1.63 crashes where a capture's offset falls inside a character, and
// elsewhere reports a misspelt one at the text the offset lands on), and
// refusing the call would refuse calls that `format!` accepts.
bool names_captures(MacroKind kind, const FormatString& format, const Captures& captures,
                    Release release) noexcept;

// For a macro `callvell!` calls, which gets its captures implicit: rustc
// takes a capture's place from offsets in the string only where the
// literal's source text is the string, so in a rewritten one it puts every
// capture over the whole literal, and its fix for a misspelt one would
// replace the literal. Where the host can point inside the literal
// (nightly), a string that captures one name is spanned at that name as
// written, so that an error about it stands there and the fix edits the
// name; rustc, finding no literal's text at such a span, takes no offset
// from it. With several names no one span is right for each, and the
// literal keeps its own.
void place_lone_capture(FormatString& format, const Captures& captures) noexcept;

// Appends `, name = name` for every capture to `out`, which holds the
// arguments after the format string: the name at the literal, the value
// where the name stands in the literal where the host can point inside
// one (rustc on nightly), so that an error about it (no such variable, a
// trait it lacks) points at the placeholder and the fix rustc suggests for
// a misspelt name is an edit of that name. Elsewhere the value stands
// where the literal begins, resolving where the literal's own names do:
// the error points at the opening quote, and the fix is made there (1.95:
// an insertion before the quote, which no span a stable compiler lets a
// proc macro make avoids), not over the whole literal.
//
// With `References`, appends `let _unvell = &name;` for each instead, the value
// placed alike: for a format string the check refused after reading it
// whole, so that rustc still reports a name that is nowhere, as it does
// beside its own refusal of the string in `format!`.
enum class CaptureUse : uint8_t { NamedArguments, References };
void append_captures(TokenStream& out, const Captures& captures, const FormatString& format,
                     unvell_host* host, CaptureUse use = CaptureUse::NamedArguments) noexcept;

}  // namespace unvell

#endif  // UNVELL_FORMAT_CAPTURES_HPP
