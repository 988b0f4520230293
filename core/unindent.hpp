// The unindent algorithm: text in, text out. Knows nothing of tokens.
#ifndef UNVELL_UNINDENT_HPP
#define UNVELL_UNINDENT_HPP

#include <stddef.h>

#include "base.hpp"

namespace unvell {

// The indentation of a line that is empty or blank only: none, which never
// decides the shared indentation.
constexpr size_t kNoIndentation = Str::npos;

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
// the text in one buffer. Byte-wise on any bytes; only ASCII bytes are
// ever removed, so valid UTF-8 text in gives valid UTF-8 text out.
Unindented append_unindented(Buffer& out, Str bytes, bool preserve_empty_first_line) noexcept;

}  // namespace unvell

#endif  // UNVELL_UNINDENT_HPP
