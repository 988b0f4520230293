// The unindent as a function of its own, text in and a buffer of its own
// out, for the fuzz target and the unit tests that hold it to the
// reference. The core has no use for one: it only ever appends an
// unindented content to the literal it builds (`append_unindented`).
#ifndef UNVELL_FUZZ_UNINDENT_ENTRIES_HPP
#define UNVELL_FUZZ_UNINDENT_ENTRIES_HPP

#include <string_view>

#include "core/base.hpp"
#include "core/unindent.hpp"

namespace unvell {

// `bytes` unindented into a buffer of their own, reserved once at the
// input's length. Byte-wise on any bytes; only ASCII bytes are ever
// removed, so valid UTF-8 text in gives valid UTF-8 text out.
inline Buffer do_unindent_bytes(std::string_view bytes, bool preserve_empty_first_line) noexcept {
  Buffer out;
  append_unindented(out, Str(bytes.data(), bytes.size()), preserve_empty_first_line);
  return out;
}

// The same for text known to be UTF-8, as a literal's content is.
inline Buffer do_unindent(std::string_view text, bool preserve_empty_first_line) noexcept {
  return do_unindent_bytes(text, preserve_empty_first_line);
}

}  // namespace unvell

#endif  // UNVELL_FUZZ_UNINDENT_ENTRIES_HPP
