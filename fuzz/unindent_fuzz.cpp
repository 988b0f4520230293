// Property: for any bytes and either flag, do_unindent_bytes gives exactly
// what a naive line-by-line reference gives, and therefore: the output is
// never longer than the input, only blanks at line starts and a leading line
// break are removed, the line count stays or drops by one, valid UTF-8 stays
// valid, and the text entry agrees with the byte entry.
//
// Run: cmake --preset fuzz && cmake --build --preset fuzz &&
//      build-fuzz/fuzz/unindent_fuzz fuzz/corpus/unindent
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base.hpp"
#include "core/literal.hpp"
#include "core/unicode.hpp"
#include "fuzz/unindent_entries.hpp"
#include "fuzz/unindent_reference.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "unindent_fuzz: %s\n", what);
  std::abort();
}

std::size_t count_lines(std::string_view text) {
  std::size_t n = 1;
  for (const char c : text) n += c == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const bool preserve : {false, true}) {
    const unvell::Buffer bytes = unvell::do_unindent_bytes(in, preserve);
    const std::string out(bytes.data(), bytes.size());
    if (out != unvell::reference::unindent(std::string(in), preserve))
      fail("differs from the reference");
    if (out.size() > in.size()) fail("output longer than input");
    const std::size_t before = count_lines(in);
    const std::size_t after = count_lines(out);
    if (after != before && after + 1 != before) fail("line count changed by more than one");
    if (unvell::is_utf8(unvell::Str(in.data(), in.size())) &&
        !unvell::is_utf8(unvell::Str(out.data(), out.size()))) {
      fail("valid UTF-8 became invalid");
    }
    if (unvell::do_unindent(in, preserve).view() != unvell::Str(out.data(), out.size())) {
      fail("text and byte entries differ");
    }
  }
  return 0;
}
