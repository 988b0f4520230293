// The report of a format string the check refused: rustc's first line,
// its note, and where the fault is. No span can point inside a literal on
// stable Rust, so the place is said in words (line and column of the
// unindented string, and the file position where the host can tell it),
// with the line shown and a caret under the fault.
#ifndef UNVELL_FORMAT_REFUSAL_HPP
#define UNVELL_FORMAT_REFUSAL_HPP

#include "error.hpp"
#include "format_words.hpp"
#include "rewrite.hpp"
#include "tokens.hpp"

namespace unvell {

// Where the arguments rustc underlines stand: from the first token of the
// first to the last token of the last.
struct ArgumentStretch {
  Span first;
  Span last;
};

// The Error for `format`, refused as `problem` says: at `arguments` when
// the fault is in them (not null), else at the literal with the place in
// it said in words; rustc's note below. The first line is rustc's, and
// what follows is kept to a few lines: rustc shows all of it before the
// file position and the source. Takes `problem`'s first line.
Status refuse_format_string(const FormatString& format, FormatProblem& problem,
                            const ArgumentStretch* arguments) noexcept;

}  // namespace unvell

#endif  // UNVELL_FORMAT_REFUSAL_HPP
