#include "core/unindent.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/literal.hpp"
#include "core/unicode.hpp"
#include "fuzz/unindent_entries.hpp"
#include "fuzz/unindent_reference.hpp"
#include "tests/unit/support.hpp"

namespace unvell {
namespace {

// The algorithm spelled out line by line, as the rules say it: the
// reference the unindent is held to.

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
    if (rest_.size() >= 2 && rest_[0] == '\r' && rest_[1] == '\n') rest_ = rest_.substr(1);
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
      rest_ = rest_.substr(lf + 1);
    }
    return true;
  }

 private:
  Str rest_;
  bool done_ = false;
};

static_assert(count_spaces("") == kNoIndentation);
static_assert(count_spaces(" \t ") == kNoIndentation);
static_assert(count_spaces("x") == 0);
static_assert(count_spaces("\t  x") == 3);
static_assert(count_spaces("  \r") == 2);  // a CR is not blank

using test::show;

std::string str(Str text) { return std::string(text.data(), text.size()); }

TEST(DoUnindent, Table) {
  struct Case {
    std::string_view in;
    bool preserve;
    std::string_view want;
  };
  const Case cases[] = {
      {"", false, ""},
      {"", true, ""},
      {"   abc", false, "   abc"},  // a single line keeps its indentation
      {"abc\n", false, "abc\n"},
      {"\n    a\n      b\n    ", false, "a\n  b\n"},
      {"\n    a\n      b\n    ", true, "\na\n  b\n"},
      {"\n", false, ""},
      {"\n", true, "\n"},
      {"\r\n    a\r\n    b", false, "a\r\nb"},   // inner CR LF keeps its CR
      {"\r\n    a\r\n    b", true, "\na\r\nb"},  // a leading CR LF becomes LF
      {"\r\n", false, ""},
      {"\r\n", true, "\n"},
      {"\rab\n  c", false, "\rab\nc"},            // a lone CR is ordinary: no drop
      {"  a\n    b\n    c", false, "  a\nb\nc"},  // line 0 does not lower the minimum
      {"  \n    x", false, "  \nx"},              // a blank first line is not empty
      {"\n    a\n  \n    \n      \n    b", false, "a\n\n\n  \nb"},
      {"\n    a\n\n    b\n", false, "a\n\nb\n"},
      {"\n\tx\n  y", false, "x\n y"},  // a tab counts one
      {"\n\t\tx\n  y", false, "x\ny"},
      {"a\n   \n  ", false, "a\n   \n  "},                    // no line with text after the first
      {"\n\fx\n    y", false, "\fx\n    y"},                  // a form feed is not blank
      {"\n  \xC2\xA0x\n    y", false, "\xC2\xA0x\n  y"},      // nor a no-break space
      {"\r\n    a\r\n  \r\n    b", false, "  a\r\n\r\n  b"},  // "  \r" counts 2
      {"x\n  a\n    b", true, "x\na\n  b"},
      {"\n    a\\n    b\n    c", false, "a\\n    b\nc"},  // an escape is no line break
      {"\n\n\n", false, "\n\n"},
      {"\n\n\n", true, "\n\n\n"},
      {"\n  a\n b", false, " a\nb"},
      {"\n    a\n  ", false, "a\n"},        // a blank last line shorter than the minimum
      {"\n  a\n      ", false, "a\n    "},  // a blank line longer keeps the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.in) + (c.preserve ? " (preserve)" : ""));
    EXPECT_EQ(show(str(do_unindent(c.in, c.preserve).view())), show(c.want));
    EXPECT_EQ(show(str(do_unindent_bytes(c.in, c.preserve).view())), show(c.want));
  }
}

// Texts shaped to reach each path of the algorithm: the first line with
// text is the least indented (one pass); a later line is less indented,
// early (a new guess), after more than a few KiB of output (the count over
// the rest), or many times over (guesses run out); indentation deeper than
// a chunk; lines of every length around the chunk sizes; tabs, blank lines
// shorter and longer than the indentation, CRs, with and without a final
// line break. Each must come out as the plain reference says.
TEST(DoUnindent, AgreesWithTheReferenceOnEveryShape) {
  struct Shape {
    const char* what;
    std::vector<size_t> indents;  // one line each; kBlank marks a blank-only line
    size_t text;                  // bytes after each line's indentation
  };
  constexpr size_t kBlank = static_cast<size_t>(-1);
  std::vector<size_t> late_shallower(300, 8);
  late_shallower.push_back(3);
  late_shallower.push_back(8);
  std::vector<size_t> staircase;
  for (size_t i = 40; i > 0; --i) staircase.push_back(i);
  std::vector<size_t> late_staircase(200, 30);
  for (size_t i = 29; i > 10; --i) late_staircase.push_back(i);
  const Shape shapes[] = {
      {"first line least indented", {4, 6, 4, 8, kBlank, 5}, 20},
      {"a shallower line early", {8, 12, 2, 8}, 10},
      {"a shallower line after KiBs", late_shallower, 30},
      {"ever shallower lines", staircase, 3},
      {"ever shallower lines after KiBs", late_staircase, 40},
      {"indentation deeper than a chunk", {40, 17, 33, kBlank, 17}, 5},
      {"no line with text", {kBlank, kBlank}, 0},
      {"only blank lines around one line", {kBlank, 6, kBlank}, 1},
  };
  // Blank lines of several widths and a tab or a CR here and there, from a
  // fixed seed so that a failure repeats.
  uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (const Shape& shape : shapes) {
    for (size_t line_length = shape.text; line_length < shape.text + 34; line_length += 11) {
      for (const char* ending : {"", "\n", "\n   ", "\r\n"}) {
        std::string in = next() % 2 ? "\n" : "\r\n";
        for (const size_t indent : shape.indents) {
          if (indent == kBlank) {
            in.append(next() % 12, next() % 5 ? ' ' : '\t');
          } else {
            for (size_t i = 0; i < indent; ++i) in += next() % 7 ? ' ' : '\t';
            for (size_t i = 0; i < line_length; ++i) in += static_cast<char>('a' + i % 26);
            if (next() % 9 == 0) in += '\r';
          }
          in += '\n';
        }
        in.pop_back();
        in += ending;
        for (const bool preserve : {false, true}) {
          SCOPED_TRACE(std::string(shape.what) + ": " + show(in) + (preserve ? " (preserve)" : ""));
          EXPECT_EQ(show(str(do_unindent(in, preserve).view())),
                    show(reference::unindent(in, preserve)));
        }
      }
    }
  }
}

// Every length of line from 0 to past two chunks, and those around the four
// chunks a line start copies at once and twice that; indentation from 0 to
// past two chunks: each line break falls at every place in a chunk. And
// texts of every length up to that: no byte read or written past its end
// (under the sanitizers), none lost at the tail.
TEST(DoUnindent, AgreesWithTheReferenceAtEveryLength) {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (const size_t length :
       std::initializer_list<size_t>{62, 63, 64, 65, 66, 127, 128, 129, 200}) {
    lengths.push_back(length);
  }
  for (size_t indent = 0; indent <= 36; indent += 3) {
    for (const size_t length : lengths) {
      std::string in = "\n";
      for (int line = 0; line < 3; ++line) {
        in.append(indent + static_cast<size_t>(line), ' ');
        for (size_t i = 0; i < length; ++i) in += static_cast<char>('a' + i % 26);
        in += '\n';
      }
      // Compared first and pictured only on a difference: the loop runs
      // under memcheck too.
      for (size_t cut = 0; cut <= in.size(); ++cut) {
        const std::string_view part(in.data(), cut);
        const std::string want = reference::unindent(std::string(part), false);
        const Buffer got = do_unindent(part, false);
        if (got.view() != test::core_str(want)) {
          FAIL() << show(part) << ": got " << show(str(got.view())) << ", want " << show(want);
        }
      }
    }
  }
}

// Texts long enough that their line breaks are found many at a time: a
// line that is shallower, blank and short, blank and long, or longer than
// a block, starting at every offset of a block, early and past the first
// KiB (where the next batch begins), and lines that end right before the
// last bytes, which are done one at a time.
TEST(DoUnindent, AgreesWithTheReferenceWhereverAnOddLineFalls) {
  const std::string long_line =
      std::string(8, ' ') +
      "a line longer than a block of sixty-four bytes, by a fair margin or two";
  const std::string odd_lines[] = {"   shallower",  "",       "  ", "         ",
                                   "\t\t\t\t\t\tx", long_line};
  for (const std::string& odd : odd_lines) {
    for (const size_t before : {size_t{3}, size_t{42}}) {
      for (size_t pad = 0; pad < 70; ++pad) {
        std::string in = "\n";
        in.append(8, ' ');
        in.append(pad, 'p');
        in += '\n';
        for (size_t line = 0; line < before; ++line) {
          in += "        line " + std::to_string(line) + " of text\n";
        }
        in += odd;
        in += '\n';
        for (size_t line = 0; line < 4; ++line) in += "          after\n";
        in.append(4, ' ');
        for (const bool preserve : {false, true}) {
          const std::string want = reference::unindent(in, preserve);
          const Buffer got = do_unindent(in, preserve);
          if (got.view() != test::core_str(want)) {
            FAIL() << show(in) << ": got " << show(str(got.view())) << ", want " << show(want);
          }
        }
      }
    }
  }
}

TEST(DoUnindent, EmptyViewWithoutBytes) {
  // A view of nothing may carry a null pointer, which no memchr may see.
  EXPECT_EQ(str(do_unindent(std::string_view(nullptr, 0), false).view()), "");
  Buffer out;
  out.append("x", 1);
  append_unindented(out, Str(nullptr, 0), true);
  EXPECT_EQ(str(out.view()), "x");
}

TEST(DoUnindent, NeverLongerAndReservedOnce) {
  const std::string in = "\n" + std::string(1000, ' ') + "x\n" + std::string(1000, ' ') + "y";
  const Buffer out = do_unindent(in, false);
  EXPECT_EQ(str(out.view()), "x\ny");
  EXPECT_FALSE(out.failed());
}

TEST(DoUnindent, KeepsUtf8Valid) {
  const std::string_view in = "\n  \xE2\x82\xAC\n    \xF0\x9F\x98\x80 x\n  \xC3\xA9";
  const std::string out = str(do_unindent(in, false).view());
  EXPECT_TRUE(is_utf8(Str(out.data(), out.size())));
  EXPECT_EQ(out, "\xE2\x82\xAC\n  \xF0\x9F\x98\x80 x\n\xC3\xA9");
}

TEST(Lines, Splitting) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"\n\n", {"", "", ""}},
      {"\r\na", {"", "a"}},  // the leading CR belongs to no line
      {"a\r\nb", {"a\r", "b"}},
      {"\r", {"\r"}},
      {"\r\r\n", {"\r\r", ""}},
      {"a\\nb", {"a\\nb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.in));
    std::vector<std::string_view> got;
    Lines lines(test::core_str(c.in));
    Str line;
    while (lines.next(line)) got.emplace_back(line.data(), line.size());
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(lines.next(line));
  }
}

}  // namespace
}  // namespace unvell
