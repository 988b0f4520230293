// The unindent algorithm: text in, text out. Knows nothing of tokens.
#ifndef UNVELL_UNINDENT_HPP
#define UNVELL_UNINDENT_HPP

#include <stddef.h>

#include "text.hpp"

namespace unvell {

// What `count_spaces` gives for a line that is empty or blank only.
constexpr size_t kNoIndentation = Str::npos;

// Returns how many blanks (0x20 or 0x09) `line` starts with, or
// kNoIndentation when the line is empty or blank only: such lines never
// decide the shared indentation.
constexpr size_t count_spaces(Str line) noexcept {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ' && line[i] != '\t') return i;
  }
  return kNoIndentation;
}

// The lines of a byte view, each a view into it without its LF (0x0A, the
// only byte that ends a line). k line breaks give k + 1 lines. A leading
// CR LF splits at its LF: that CR belongs to no line. Every other CR stays
// in its line.
class Lines {
 public:
  explicit Lines(Str bytes) noexcept : rest_(bytes) {
    // The one place a CR is special: a text that opens with CR LF splits
    // at the LF, so the first line is empty as it is for a leading LF.
    if (rest_.size() >= 2 && rest_[0] == '\r' && rest_[1] == '\n') rest_.remove_prefix(1);
  }

  // Takes the next line into `line`; false once every line was taken.
  bool next(Str& line) noexcept {
    if (done_) return false;
    const size_t lf = rest_.find('\n');
    if (lf == Str::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    return true;
  }

 private:
  Str rest_;
  bool done_ = false;
};

// How one text was unindented, for mapping positions back to the source.
struct Unindented {
  size_t strip;             // blanks removed from each line after the first
  bool dropped_first_line;  // a leading line break (LF or CR LF) was dropped
};

// How many bytes past its own end `append_unindented` may write (and never
// count) while it copies a chunk at a time: a buffer reserved at its size
// plus the input's plus this never grows on the way.
constexpr size_t kUnindentRoom = 64;

// Appends the unindented form of `bytes` to `out`: removes the blanks that
// all lines after the first share, and drops a leading line break unless
// `preserve_empty_first_line` is set, in which case a leading CR LF becomes
// LF. Never appends more than `bytes.size()` bytes, and reserves that much
// and kUnindentRoom once, exactly, so a caller can build a literal around
// the text in one buffer.
Unindented append_unindented(Buffer& out, Str bytes, bool preserve_empty_first_line) noexcept;

// The algorithm's entry points: `bytes` unindented into a buffer of their
// own, reserved once at the input's length. Byte-wise on any bytes; only
// ASCII bytes are ever removed, so valid UTF-8 text in gives valid UTF-8
// text out.
Buffer do_unindent_bytes(Str bytes, bool preserve_empty_first_line) noexcept;
Buffer do_unindent(Str text, bool preserve_empty_first_line) noexcept;

}  // namespace unvell

#endif  // UNVELL_UNINDENT_HPP
