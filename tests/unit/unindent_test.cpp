#include "core/unindent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/lexer.hpp"
#include "tests/unit/support.hpp"

namespace unvell {
namespace {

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

TEST(DoUnindent, NeverLongerAndReservedOnce) {
  const std::string in = "\n" + std::string(1000, ' ') + "x\n" + std::string(1000, ' ') + "y";
  const Buffer out = do_unindent(in, false);
  EXPECT_EQ(str(out.view()), "x\ny");
  EXPECT_FALSE(out.failed());
}

TEST(DoUnindent, KeepsUtf8Valid) {
  const std::string_view in = "\n  \xE2\x82\xAC\n    \xF0\x9F\x98\x80 x\n  \xC3\xA9";
  const std::string out = str(do_unindent(in, false).view());
  EXPECT_TRUE(model::is_utf8(out));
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
    Lines lines(c.in);
    Str line;
    while (lines.next(line)) got.emplace_back(line.data(), line.size());
    EXPECT_EQ(got, c.want);
    EXPECT_FALSE(lines.next(line));
  }
}

TEST(IsUtf8, Table) {
  struct Case {
    std::string_view in;
    bool want;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {"\xC3\xA9", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x80", false},
      {"12345678\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.in));
    EXPECT_EQ(model::is_utf8(c.in), c.want);
  }
}

}  // namespace
}  // namespace unvell
