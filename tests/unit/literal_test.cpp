#include "core/literal.hpp"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.hpp"
#include "tests/literal_agree/validity_rows.hpp"

namespace unvell {
namespace {

std::string str(Str s) { return std::string(s.data(), s.size()); }
Str view(const std::string& s) { return Str(s.data(), s.size()); }

// A content as a readable trace: bytes outside printable ASCII as \xNN.
std::string shown(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

const char* form_name(LiteralForm form) {
  switch (form) {
    case LiteralForm::String:
      return "string";
    case LiteralForm::RawString:
      return "raw string";
    case LiteralForm::ByteString:
      return "byte string";
    case LiteralForm::RawByteString:
      return "raw byte string";
  }
  return "?";
}

std::string unescaped(const std::string& content, LiteralForm form, bool* ok) {
  Buffer out;
  *ok = unescape(view(content), form, out);
  EXPECT_FALSE(out.failed());
  return str(out.view());
}

// Whether rustc warns about `content`, valid in `form`.
bool content_warns(const std::string& content, LiteralForm form) {
  return validity::rustc_warns(content, form);
}

std::string escaped(const std::string& value) {
  Buffer out;
  escape_string(view(value), out);
  EXPECT_FALSE(out.failed());
  return str(out.view());
}

using namespace validity;  // the table's rows and their short names

std::string trace(const Row& row) {
  return std::string(form_name(row.form)) + " " + shown(row.content);
}

TEST(IsUtf8, WellFormedAndNot) {
  struct Case {
    std::string bytes;
    bool want;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii, longer than eight bytes", true},
      {"\xc2\x80\xdf\xbf", true},                  // two-byte ends
      {"\xe0\xa0\x80\xef\xbf\xbf", true},          // three-byte ends
      {"\xed\x9f\xbf\xee\x80\x80", true},          // around the surrogates
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},  // four-byte ends
      {"abcdefg\xc3\xa9", true},                   // a character after a word
      {"\x80", false},
      {"\xbf", false},
      {"\xc0\xaf", false},  // overlong
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xed\xa0\x80", false},  // surrogates
      {"\xed\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\xc3", false},  // cut short
      {"\xe6\x97", false},
      {"\xf0\x9f\x98", false},
      {"\xc3\x28", false},  // not a continuation byte
      {"\xe6\x28\x97", false},
      {"\xf0\x9f\x28\x80", false},
      {"abcdefgh\xff", false},  // after a full word
      {"abcdefghijklmno\x80", false},
      {"\x80"
       "bcdefghijklmnop",
       false},
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.bytes));
    EXPECT_EQ(is_utf8(view(c.bytes)), c.want);
  }
}

TEST(IsUtf8, EveryPositionOfABadByteInALongRun) {
  // The fast path reads words: a bad byte must be found wherever it falls.
  for (size_t at = 0; at < 24; ++at) {
    std::string bytes(24, 'a');
    bytes[at] = '\x80';
    SCOPED_TRACE(at);
    EXPECT_FALSE(is_utf8(view(bytes)));
    bytes[at] = 'b';
    EXPECT_TRUE(is_utf8(view(bytes)));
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
    SCOPED_TRACE(shown(std::string(c.in)));
    EXPECT_EQ(is_utf8(Str(c.in.data(), c.in.size())), c.want);
  }
}

TEST(ContentIsValid, Table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(trace(row));
    EXPECT_EQ(content_is_valid(view(row.content), row.form), row.outcome != Outcome::Invalid);
  }
}

TEST(ContentWarns, Table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(trace(row));
    EXPECT_EQ(row.outcome != Outcome::Invalid && content_warns(row.content, row.form),
              row.outcome == Outcome::Warns);
  }
}

TEST(Unescape, FailsExactlyOnInvalidContents) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(trace(row));
    bool ok;
    unescaped(row.content, row.form, &ok);
    EXPECT_EQ(ok, row.outcome != Outcome::Invalid);
  }
}

TEST(Unescape, Values) {
  struct Case {
    LiteralForm form;
    std::string content, want;
  };
  const Case cases[] = {
      {S, "", ""},
      {S, "plain", "plain"},
      {S, "a\\nb\\tc\\rd", "a\nb\tc\rd"},
      {S, "\\\"\\'\\\\", "\"'\\"},
      {S, "\\0", std::string(1, '\0')},
      {S, "\\x41\\x7f", "A\x7f"},
      {S, "\\u{7b}x\\u{7D}", "{x}"},  // an escaped brace is a brace to format!
      {S, "\\u{e9}", "\xc3\xa9"},
      {S, "\\u{65e5}", "\xe6\x97\xa5"},
      {S, "\\u{1F600}", "\xf0\x9f\x98\x80"},
      {S, "\\u{1_F_6_0_0}", "\xf0\x9f\x98\x80"},
      {S, "\\u{10FFFF}", "\xf4\x8f\xbf\xbf"},
      {S, "\xc3\xa9\xe6\x97\xa5", "\xc3\xa9\xe6\x97\xa5"},
      {S, "a\\\n   b", "ab"},
      {S, "a\\\n \n\t b", "ab"},
      {S, "a\\\n \r b", "ab"},
      {S, "a\\\r\n  b", "ab"},
      {S, "a\\\n", "a"},
      {S, "a\\\n  \\\n  b", "ab"},
      {S,
       "a\\\n\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},  // U+00A0 is not skipped
      {S, "a\nb", "a\nb"},
      {S, "a\r\nb", "a\nb"},
      {S, "\\\\\n  b", "\\\n  b"},  // an escaped backslash continues nothing
      {B, "\\xff\\x00a", std::string("\xff\0a", 3)},
      {B, "a\\\n b\\n", "ab\n"},
      {B, "\\\"\\r", "\"\r"},
      {R, "\\n\\u{41}\\", "\\n\\u{41}\\"},
      {R, "a\r\nb", "a\nb"},
      {RB, "\\xff", "\\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(form_name(c.form)) + " " + shown(c.content));
    bool ok;
    EXPECT_EQ(unescaped(c.content, c.form, &ok), c.want);
    EXPECT_TRUE(ok);
  }
}

TEST(ContentOffset, Table) {
  struct Case {
    LiteralForm form;
    std::string content;
    size_t value_offset, want;
  };
  const Case cases[] = {
      {S, "abc", 0, 0},
      {S, "abc", 2, 2},
      {S, "abc", 3, 3},    // the end maps to the end
      {S, "a\\nb", 1, 1},  // the `\n`
      {S, "a\\nb", 2, 3},  // the `b`
      {S, "\\u{7b}x", 0, 0},
      {S, "\\u{7b}x", 1, 6},
      {S, "\\u{e9}x", 1, 0},  // second byte of é, still the escape
      {S, "\\u{e9}x", 2, 6},
      {S, "\xc3\xa9x", 1, 0},  // inside a character as written
      {S, "\xc3\xa9x", 2, 2},
      {S, "\xf0\x9f\x98\x80x", 3, 0},
      {S, "\xf0\x9f\x98\x80x", 4, 4},
      {S, "a\\\n   b", 1, 6},  // past a continuation, to what follows it
      {S, "a\\\n   ", 1, 6},
      {S, "a\\\r\n  \\\n b", 1, 9},
      {S, "a\r\nb", 1, 1},  // the LF of a CR LF is its CR
      {S, "a\r\nb", 2, 3},
      {S, "\\x41\\\\{", 2, 6},
      {B, "\\xffa", 0, 0},
      {B, "\\xffa", 1, 4},
      {B, "a\\\n b", 1, 4},
      {R, "\\n\xc3\xa9", 2, 2},
      {R, "\\n\xc3\xa9", 3, 2},
      {R, "a\r\nb", 2, 3},
      {RB, "\\x", 1, 1},
      {S, "ab", 9, 2},  // past the value: the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(form_name(c.form)) + " " + shown(c.content) + " at " +
                 std::to_string(c.value_offset));
    EXPECT_EQ(content_offset(view(c.content), c.form, c.value_offset), c.want);
  }
}

// For every valid content and every value byte k: the content up to
// content_offset(k) is valid and its value is a prefix of the whole value
// no longer than k, reaching k exactly where the offset moves on; the
// value's end maps to the content's end.
TEST(ContentOffset, RoundTripsOverTheValidityTable) {
  for (const Row& row : kRows) {
    if (row.outcome == Outcome::Invalid) continue;
    SCOPED_TRACE(trace(row));
    bool ok;
    const std::string value = unescaped(row.content, row.form, &ok);
    ASSERT_TRUE(ok);
    size_t previous = 0;
    for (size_t k = 0; k <= value.size(); ++k) {
      SCOPED_TRACE(k);
      const size_t offset = content_offset(view(row.content), row.form, k);
      ASSERT_LE(offset, row.content.size());
      ASSERT_GE(offset, previous);
      const std::string before = unescaped(row.content.substr(0, offset), row.form, &ok);
      ASSERT_TRUE(ok);
      ASSERT_LE(before.size(), k);
      EXPECT_EQ(before, value.substr(0, before.size()));
      if (k > 0 && offset != previous) {
        EXPECT_EQ(before.size(), k);
      }
      if (k == value.size()) {
        EXPECT_EQ(offset, row.content.size());
      }
      previous = offset;
    }
    const bool raw = row.form == R || row.form == RB;
    if (raw && row.content.find('\r') == std::string::npos) {
      for (size_t k = 0; k <= value.size(); ++k) {
        if (k < value.size() && is_continuation_byte(value[k])) continue;
        EXPECT_EQ(content_offset(view(row.content), row.form, k), k);
      }
    }
  }
}

TEST(EscapeString, Table) {
  struct Case {
    std::string value, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain {} text", "plain {} text"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\rb", "a\\rb"},
      {"a\r\nb", "a\\r\nb"},     // the line break stays a line break
      {"a\n    b", "a\n    b"},  // and its blanks stay
      {"\\\n  b", "\\\\\n  b"},  // never a continuation
      {"\t'\xc3\xa9\xf0\x9f\x98\x80", "\t'\xc3\xa9\xf0\x9f\x98\x80"},
      {std::string("\0\x01\x7f", 3), std::string("\0\x01\x7f", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.value));
    EXPECT_EQ(escaped(c.value), c.want);
  }
}

// escape_string's content is a valid literal content, draws no warning, and
// has exactly the value it was made from.
void expect_round_trip(const std::string& value) {
  SCOPED_TRACE(shown(value));
  const std::string content = escaped(value);
  EXPECT_TRUE(content_is_valid(view(content), S));
  EXPECT_FALSE(content_warns(content, S));
  bool ok;
  EXPECT_EQ(unescaped(content, S, &ok), value);
  EXPECT_TRUE(ok);
}

TEST(EscapeString, RoundTripsValuesOfTheValidityTable) {
  for (const Row& row : kRows) {
    if (row.outcome == Outcome::Invalid || row.form == B || row.form == RB) continue;
    bool ok;
    expect_round_trip(unescaped(row.content, row.form, &ok));
  }
}

TEST(EscapeString, RoundTripsGeneratedValues) {
  // Pieces chosen to meet every branch: what gets escaped, what looks like
  // an escape once a backslash lands before it, line breaks and blanks
  // that a continuation would skip, multi-byte characters.
  const char* const pieces[] = {"\\", "\"", "\r",   "\n",       "\r\n",     " ",
                                "\t", "a",  "n",    "u{41}",    "x7f",      "'",
                                "{",  "}",  "\x0c", "\xc2\xa0", "\xc3\xa9", "\xf0\x9f\x98\x80"};
  const size_t count = sizeof pieces / sizeof pieces[0];
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int n = 0; n < 3000; ++n) {
    std::string value;
    const uint32_t length = next() % 12;
    for (uint32_t i = 0; i < length; ++i) value += pieces[next() % count];
    value += std::string(1, '\0').substr(0, next() % 2);
    expect_round_trip(value);
  }
}

TEST(Locate, Table) {
  struct Case {
    std::string unindented;
    size_t offset;
    bool dropped_first_line;
    size_t strip;
    size_t line, column;                // in the unindented text
    size_t source_line, source_column;  // in the source, from the quote's line
    std::string text;
  };
  const Case cases[] = {
      {"", 0, false, 0, 1, 1, 0, 1, ""},
      {"abc", 0, false, 0, 1, 1, 0, 1, "abc"},
      {"abc", 2, false, 4, 1, 3, 0, 3, "abc"},  // the quote's line lost nothing
      {"abc", 3, false, 0, 1, 4, 0, 4, "abc"},
      {"abc\ndef", 3, false, 0, 1, 4, 0, 4, "abc"},  // the LF ends its line
      {"abc\ndef", 4, false, 0, 2, 1, 1, 1, "def"},
      {"abc\ndef", 5, false, 4, 2, 2, 1, 6, "def"},
      {"abc\ndef", 7, false, 4, 2, 4, 1, 8, "def"},
      {"abc\ndef", 1, true, 4, 1, 2, 1, 6, "abc"},  // line 1 was empty and dropped
      {"abc\ndef", 5, true, 4, 2, 2, 2, 6, "def"},
      {"abc\ndef", 5, true, 0, 2, 2, 2, 2, "def"},
      {"a\n\nb", 2, false, 4, 2, 1, 1, 5, ""},
      {"a\n\nb", 3, false, 4, 3, 1, 2, 5, "b"},
      {"\xc3\xa9\xe6\x97\xa5x\nyz", 5, false, 0, 1, 3, 0, 3, "\xc3\xa9\xe6\x97\xa5x"},
      {"\xc3\xa9\xe6\x97\xa5x", 3, false, 0, 1, 2, 0, 2, "\xc3\xa9\xe6\x97\xa5x"},  // inside 日
      {"\xc3\xa9\xe6\x97\xa5x", 1, false, 0, 1, 1, 0, 1, "\xc3\xa9\xe6\x97\xa5x"},
      {"ab\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6, true, 4, 2, 2, 2, 6,
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"ab\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 12, false, 4, 2, 4, 1, 8,
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"ab\n\xf0\x9f\x98\x80x", 7, false, 0, 2, 2, 1, 2, "\xf0\x9f\x98\x80x"},
      {"ab\ncd", 5, false, 2, 2, 3, 1, 5, "cd"},   // the end of the text
      {"a\r\nb", 1, false, 0, 1, 2, 0, 2, "a\r"},  // a CR is a character of its line
      {"a\r\nb", 3, false, 0, 2, 1, 1, 1, "b"},
      {"\tx\n\ty", 4, false, 1, 2, 2, 1, 3, "\ty"},  // a tab is one column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.unindented) + " at " + std::to_string(c.offset) +
                 (c.dropped_first_line ? " dropped" : "") + " strip " + std::to_string(c.strip));
    const LiteralPosition got = locate(view(c.unindented), c.offset, c.dropped_first_line, c.strip);
    EXPECT_EQ(got.line, c.line);
    EXPECT_EQ(got.column, c.column);
    EXPECT_EQ(got.source_line, c.source_line);
    EXPECT_EQ(got.source_column, c.source_column);
    EXPECT_EQ(str(got.text), c.text);
  }
}

}  // namespace
}  // namespace unvell
