#include "unindent.hpp"

namespace unvell {

Unindented append_unindented(Buffer& out, Str bytes, bool preserve_empty_first_line) noexcept {
  const bool drop_first =
      !preserve_empty_first_line && !bytes.empty() &&
      (bytes[0] == '\n' || (bytes.size() >= 2 && bytes[0] == '\r' && bytes[1] == '\n'));

  // Line 0 starts right after the opening quote: its indentation belongs to
  // the code around the literal, so it is neither counted nor removed.
  // A line can only lower the minimum within its first `common` bytes, so
  // each line is looked at no further than that.
  size_t common = kNoIndentation;
  Lines lines(bytes);
  Str line;
  lines.next(line);
  while (lines.next(line)) {
    const size_t look = common == kNoIndentation ? line.size() : common;
    const size_t n = count_spaces(line.substr(0, look));
    if (n != kNoIndentation) common = n;
  }
  const size_t strip = common == kNoIndentation ? 0 : common;

  out.reserve(out.size() + bytes.size());
  Lines again(bytes);
  again.next(line);
  out.append(line);
  bool first_break = true;
  while (again.next(line)) {
    if (!first_break || !drop_first) out.push_back('\n');
    first_break = false;
    if (line.size() > strip) out.append(line.substr(strip));
  }
  return {strip, drop_first};
}

Buffer do_unindent_bytes(Str bytes, bool preserve_empty_first_line) noexcept {
  Buffer out;
  append_unindented(out, bytes, preserve_empty_first_line);
  return out;
}

Buffer do_unindent(Str text, bool preserve_empty_first_line) noexcept {
  return do_unindent_bytes(text, preserve_empty_first_line);
}

}  // namespace unvell
