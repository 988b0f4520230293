// The format string of a formatting macro checked the way `format_args!`
// checks it, so that its mistakes are reported by us and never by rustc.
//
// rustc points into a format string by byte offset from the start of the
// literal it received. The literal we hand on is the unindented one, so those
// offsets land elsewhere in the source, and on several error paths rustc uses
// them unchecked and crashes inside a multi-byte character. Every mistake in
// the string or in how the arguments are used is therefore found here first,
// with rustc's own wording; whatever this checker cannot decide is left to
// rustc, and nothing `format!` accepts is ever refused.
#ifndef UNVELL_FORMAT_HPP
#define UNVELL_FORMAT_HPP

#include <stddef.h>

#include "text.hpp"

namespace unvell {

// One argument after the format string, as the driver found it by splitting
// at top-level commas; a trailing comma makes no argument.
struct FormatArg {
  // `name = expr`: the name as written (`r#name` too); empty for a
  // positional argument.
  Str name;
  // The expression's text, tokens as written. Only consulted to tell whether
  // a positional argument is a lone identifier, which rustc reports as
  // redundant when a placeholder captures the same name. Empty when unknown.
  Str expr;
};

enum class FormatVerdict { Ok, Unsure, Error };

struct FormatProblem {
  // rustc's first line, e.g. "invalid format string: unmatched `}` found".
  Buffer message;
  // Byte offset into the format string's value where rustc's caret points,
  // or Str::npos when the fault is an argument.
  size_t offset = Str::npos;
  // Index into the arguments of the one rustc underlines (the first, when it
  // underlines several), or Str::npos when the fault is in the string.
  size_t argument = Str::npos;
};

// Checks `value`, the format string's value with escapes already processed,
// against the arguments `args[0..count)` in order.
//
// Ok: format_args! accepts the string with these arguments as far as the two
// decide (whether a captured `{name}` exists and whether the types fit is
// rustc's business). Error: format_args! certainly rejects it; `problem`
// holds rustc's first diagnostic for it. Unsure: the checker cannot tell
// (non-ASCII where an identifier may stand, an argument whose text it cannot
// judge, running out of memory); the caller hands the string to rustc as is.
// `problem` is written only for Error.
FormatVerdict check_format(Str value, const FormatArg* args, size_t count,
                           FormatProblem* problem) noexcept;

}  // namespace unvell

#endif  // UNVELL_FORMAT_HPP
