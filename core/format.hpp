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

#include "base.hpp"
#include "format_words.hpp"
#include "releases.hpp"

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

// What the check is given: the format string's value with escapes already
// processed, and what is known of the arguments after it.
struct FormatCheck {
  Str value;
  // The arguments in order, as split at the commas between expressions.
  const FormatArg* args = nullptr;
  size_t count = 0;
  // False when the split is not known to be rustc's: then only what does
  // not depend on the arguments is judged (the string's grammar, its format
  // traits), and `args` is not read.
  bool arguments_known = false;
  // The rustc that will judge it: where releases differ, the check
  // follows that one, and judges nothing it cannot tell.
  Release release = Release(0);
};

// The names placeholders capture from the scope (`{name}`, `{:width$}`
// with no argument of that name), each once, in the order they are first
// used: views into the format string's value.
class Captures {
 public:
  size_t size() const noexcept { return names_.size(); }
  Str operator[](size_t i) const noexcept { return names_[i]; }
  bool failed() const noexcept { return names_.failed(); }
  // Adds `name`, which a placeholder names up to byte `end` of the string,
  // unless it is there already.
  void add(Str name, size_t end) noexcept {
    if (end > end_) end_ = end;
    for (size_t i = 0; i < size(); ++i) {
      if (names_[i] == name) return;
    }
    names_.push_back(name);
  }
  // Where in the string the last name of a capture ends; 0 with none.
  size_t end() const noexcept { return end_; }

 private:
  Vector<Str> names_;
  size_t end_ = 0;
};

// Ok: format_args! accepts the string with these arguments as far as the two
// decide (whether a captured `{name}` exists and whether the types fit is
// rustc's business). Error: format_args! certainly rejects it; `problem`
// holds rustc's first diagnostic for it. RustcRefuses: format_args! certainly
// rejects it, in words the checker does not have (a reference beyond 65535,
// on a release that takes such integers and lists every one); the caller
// hands rustc the literal as written, where every position rustc takes is
// the source's. Unsure: the checker cannot tell
// (the arguments unknown and nothing wrong with the string itself, a
// character whose class releases of rustc disagree on, running out of
// memory); the caller hands the string to rustc as is. `problem` is written
// only for Error; `captures`, when not null, is complete only for Ok.
FormatVerdict check_format(const FormatCheck& check, FormatProblem* problem,
                           Captures* captures) noexcept;

}  // namespace unvell

#endif  // UNVELL_FORMAT_HPP
