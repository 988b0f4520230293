// The model's lexer, through `lex`: the trees Rust token syntax makes,
// their spans, and the text it refuses.
#include "model/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "tests/unit/support.hpp"

namespace unvell::model {
namespace {

using test::must_lex;
using test::shape;

// The shape of `source` lexed in an invocation of its own, or the error.
std::string shape_of(std::string_view source) {
  Invocation invocation;
  Lexed lexed = lex(source);
  if (!lexed) return "error at " + std::to_string(lexed.error.offset) + ": " + lexed.error.message;
  return shape(trees(lexed.trees));
}

struct ShapeCase {
  std::string_view source, want;
};

void check_shapes(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(shape_of(c.source), c.want);
  }
}

TEST(Lex, Identifiers) {
  check_shapes({
      {"foo _ _x x1 self Self", "id:foo id:_ id:_x id:x1 id:self id:Self"},
      {"r#match r#foo r#r", "id:r#match id:r#foo id:r#r"},
      {"é 日本語 Δx x\u0301", "id:é id:日本語 id:Δx id:x\u0301"},  // a combining mark continues
      {"r b c br cr rb", "id:r id:b id:c id:br id:cr id:rb"},      // prefixes with no quote behind
      {"brx crate", "id:brx id:crate"},
      // Table edges: U+00B7 and U+E0100 only continue an identifier;
      // U+30000, the first of CJK Extension G, starts one.
      {"x\u00B7y a\U000E0100 \U00030000", "id:x\u00B7y id:a\U000E0100 id:\U00030000"},
  });
}

TEST(Lex, Lifetimes) {
  check_shapes({
      {"'a", "pj:' id:a"},
      {"'static '_ 'r#a", "pj:' id:static pj:' id:_ pj:' id:r#a"},
      {"&'a T", "p:& pj:' id:a id:T"},  // the quote is no punct token: `&` stays alone
      {"<'a>", "p:< pj:' id:a p:>"},
      {"'a: 'b", "pj:' id:a p:: pj:' id:b"},
      {"'ab'", "lit:'ab'"},  // more than one char: a char all the same, as rustc lexes it
  });
}

TEST(Lex, CharLiterals) {
  check_shapes({
      {"'a' ' ' '\\'' '\"' '\\\\'", "lit:'a' lit:' ' lit:'\\'' lit:'\"' lit:'\\\\'"},
      {"'\\n' '\\u{1F600}' '\\x7f' 'é' '/'",
       "lit:'\\n' lit:'\\u{1F600}' lit:'\\x7f' lit:'é' lit:'/'"},
      {"'a'suffix 'a'_x", "lit:'a'suffix lit:'a'_x"},
      {"b'a' b'\\x00' b'\\''", "lit:b'a' lit:b'\\x00' lit:b'\\''"},
      {"'\\q'", "lit:'\\q'"},  // escapes are checked only where the value is used
  });
}

TEST(Lex, StringLiterals) {
  check_shapes({
      {"\"\" \"a\"", "lit:\"\" lit:\"a\""},
      {"\"a\\\"b\" \"\\\\\" \"\\\\\\\"\"", "lit:\"a\\\"b\" lit:\"\\\\\" lit:\"\\\\\\\"\""},
      {"\"two\n  lines\"", "lit:\"two\n  lines\""},
      {"\"a\r\nb\" \"c\rd\"", "lit:\"a\r\nb\" lit:\"c\rd\""},  // CR kept as written
      {"\"x\"suffix \"x\"s1", "lit:\"x\"suffix lit:\"x\"s1"},
      {"\"a\"b\"c\"", "lit:\"a\"b lit:\"c\""},  // a suffix ends where the identifier does
      {"\"\\q \\u{zz}\"", "lit:\"\\q \\u{zz}\""},
      {"\"/* no comment */\"", "lit:\"/* no comment */\""},
      {"b\"a\" b\"\\xff\" c\"a\" c\"\\0\"", "lit:b\"a\" lit:b\"\\xff\" lit:c\"a\" lit:c\"\\0\""},
  });
}

TEST(Lex, RawStringLiterals) {
  check_shapes({
      {"r\"a\\\" r\"\"", "lit:r\"a\\\" lit:r\"\""},
      {"r#\"a\"b\"#", "lit:r#\"a\"b\"#"},
      {"r##\"a\"#b\"##", "lit:r##\"a\"#b\"##"},
      {"r#\"a\"##", "lit:r#\"a\"# p:#"},  // surplus hashes are punctuation
      {"r#\"a\"#suffix", "lit:r#\"a\"#suffix"},
      {"br\"a\" br#\"\"\"# cr\"a\" cr##\"#\"##",
       "lit:br\"a\" lit:br#\"\"\"# lit:cr\"a\" lit:cr##\"#\"##"},
      {"r#\"\n  a\r\n\"#", "lit:r#\"\n  a\r\n\"#"},
  });
  const std::string hashes(255, '#');
  const std::string most = "r" + hashes + "\"a\"" + hashes;
  EXPECT_EQ(shape_of(most), "lit:" + most);
}

TEST(Lex, NumberLiterals) {
  check_shapes({
      {"0 7 1_000 0_1 1__", "lit:0 lit:7 lit:1_000 lit:0_1 lit:1__"},
      {"0x1F 0xdead_beef 0o17 0b1010 0b_1",
       "lit:0x1F lit:0xdead_beef lit:0o17 lit:0b1010 lit:0b_1"},
      {"1u8 1i128 0xffu32 1usize 1f32", "lit:1u8 lit:1i128 lit:0xffu32 lit:1usize lit:1f32"},
      {"0x1f32", "lit:0x1f32"},  // hex digits, no suffix
      {"1.0 1.5e10 1e-3 1E+3 2.5f32 1e3f64 1.0_f64",
       "lit:1.0 lit:1.5e10 lit:1e-3 lit:1E+3 lit:2.5f32 lit:1e3f64 lit:1.0_f64"},
      {"1. 0.", "lit:1. lit:0."},
      {"1e_3", "lit:1e_3"},
      {"1..2", "lit:1 pj:. p:. lit:2"},
      {"1.foo() 1.e3 1._0", "lit:1 p:. id:foo () lit:1 p:. id:e3 lit:1 p:. id:_0"},
      {"x.0.1 1.0.1", "id:x p:. lit:0.1 lit:1.0 p:. lit:1"},
      {"0b102 0o9", "lit:0b102 lit:0o9"},  // digits are checked against the base only later
      {"-1", "p:- lit:1"},
  });
}

TEST(Lex, PunctSpacing) {
  check_shapes({
      {"::", "pj:: p::"},
      {"-> => ..=", "pj:- p:> pj:= p:> pj:. pj:. p:="},
      {"a::b::<T>", "id:a pj:: p:: id:b pj:: pj:: p:< id:T p:>"},
      {"a+b + c", "id:a p:+ id:b p:+ id:c"},
      {"+= <<= !", "pj:+ p:= pj:< pj:< p:= p:!"},
      {"#![x]", "pj:# p:! [id:x]"},
      {"$x @ ~ ? % ^ | ; ,", "p:$ id:x p:@ p:~ p:? p:% p:^ p:| p:; p:,"},
      {"(+)", "(p:+)"},                       // a delimiter is no punct
      {"+/**/+ +//c\n+", "p:+ p:+ p:+ p:+"},  // nor is a comment
      {"+'a' +\"s\"", "p:+ lit:'a' p:+ lit:\"s\""},
      {"/ /= */", "p:/ pj:/ p:= pj:* p:/"},
  });
}

TEST(Lex, Groups) {
  check_shapes({
      {"() [] {}", "() [] {}"},
      {"f(a, b)", "id:f (id:a p:, id:b)"},
      {"{ a { b [c] } }", "{id:a {id:b [id:c]}}"},
      {"\u27E6\"a\"\u27E7", "\u27E6lit:\"a\"\u27E7"},
      {"\u27E6\u27E6x\u27E7\u27E7 \u27E6\u27E7", "\u27E6\u27E6id:x\u27E7\u27E7 \u27E6\u27E7"},
      {"(\u27E61 + 2\u27E7)", "(\u27E6lit:1 p:+ lit:2\u27E7)"},
  });
}

TEST(Lex, CommentsAndWhitespace) {
  check_shapes({
      {"", ""},
      {" \t\n\r\n\x0b\x0c", ""},
      {"a\u2028b\u0085c\u200Ed", "id:a id:b id:c id:d"},  // Unicode pattern whitespace
      {"a // c\nb", "id:a id:b"},
      {"a /* x /* y */ z */ b", "id:a id:b"},
      {"/**/a /***/b ////c\nd", "id:a id:b id:d"},  // look like doc comments, are not
      {"a //", "id:a"},
      {"a/*\"*/b", "id:a id:b"},
      // A `/` before a multi-byte character is no comment; deciding so must
      // not read past the end of the text.
      {"/\u00e9", "p:/ id:\u00e9"},
      {"//\u00e9", ""},
      {"/*\u00e9*/", ""},
  });
}

// The text ends right after a multi-byte character that follows a `/`: an
// exact-size heap buffer lets AddressSanitizer see any read past its end.
TEST(Lex, SlashBeforeMultiByteCharacterAtTheEnd) {
  for (const std::string_view source :
       {"/\u00e9", "/\u0510", "/\u65e5", "//\u65e5", "/*\u00e9*/"}) {
    SCOPED_TRACE(source);
    const std::vector<char> exact(source.begin(), source.end());
    Invocation invocation;
    const Lexed lexed = lex(std::string_view(exact.data(), exact.size()));
    EXPECT_TRUE(lexed) << lexed.error;
  }
}

TEST(Lex, DocComments) {
  check_shapes({
      {"/// d", "p:# [id:doc p:= lit:\" d\"]"},
      {"//! d\nx", "p:# p:! [id:doc p:= lit:\" d\"] id:x"},
      {"/** d */", "p:# [id:doc p:= lit:\" d \"]"},
      {"/*! d */", "p:# p:! [id:doc p:= lit:\" d \"]"},
      {"/** a /* b */ c */", "p:# [id:doc p:= lit:\" a /* b */ c \"]"},
      {"///", "p:# [id:doc p:= lit:\"\"]"},
      {"/// \"q\" 'x' \\", "p:# [id:doc p:= lit:\" \\\"q\\\" \\'x\\' \\\\\"]"},
      {"/// a\r\nb", "p:# [id:doc p:= lit:\" a\"] id:b"},
      {"/// \x01\x7f é", "p:# [id:doc p:= lit:\" \\u{1}\\u{7f} é\"]"},
  });
}

TEST(Lex, Spans) {
  struct Case {
    std::string_view source, want;
  };
  const Case cases[] = {
      {"a \"bc\" 1u8", "a@0..1 \"bc\"@2..6 1u8@7..10"},
      {"'a", "'j@0..1 a@1..2"},
      {"::", ":j@0..1 :@1..2"},
      {"( x [y] )", "group@0..9 x@2..3 group@4..7 y@5..6"},
      {"\u27E6x\u27E7", "group@0..7 x@3..4"},  // the markers are three bytes each
      {"é x", "é@0..2 x@3..4"},
      {"/// d\nx", "#@0..5 group@0..5 doc@0..5 =@0..5 \" d\"@0..5 x@6..7"},
      {"/* c */ r#\"a\"#", "r#\"a\"#@8..14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Invocation invocation;
    EXPECT_EQ(test::flat(trees(must_lex(c.source))), c.want);
  }
}

// Each lexed token's span covers exactly its text in the source; a group's
// covers its delimiters and everything between.
TEST(Lex, SpansSliceTheirText) {
  const std::string_view source =
      "fn f<'a>(x: &'a str) -> r#type { br#\"\n\"# + 0x1_u8 /* c */ \u27E6\"é\"\u27E7 }";
  Invocation invocation;
  std::vector<Tree> pending = trees(must_lex(source));
  std::size_t seen = 0;
  while (!pending.empty()) {
    const Tree tree = pending.back();
    pending.pop_back();
    ++seen;
    SCOPED_TRACE(tree.text);
    const std::string_view text = slice(source, tree.span);
    if (tree.kind != Kind::group) {
      EXPECT_EQ(text, tree.text);
      continue;
    }
    const std::string_view open = opening(tree.delimiter);
    const std::string_view close = closing(tree.delimiter);
    EXPECT_EQ(text.substr(0, open.size()), open);
    EXPECT_EQ(text.substr(text.size() - close.size()), close);
    pending.insert(pending.end(), tree.children.begin(), tree.children.end());
  }
  EXPECT_EQ(seen, 22u);
  EXPECT_EQ(slice(source, Span::at_call_site()), "");
  EXPECT_EQ(slice(source, Span::range(0, source.size() + 1)), "");
  EXPECT_EQ(describe(Span::range(2, 5)), "2..5");
  EXPECT_EQ(describe(Span::at_call_site()), "call_site");
}

TEST(Lex, Errors) {
  struct Case {
    std::string_view source;
    std::size_t offset;
    std::string_view message;  // a part of it
  };
  const std::string too_many = "r" + std::string(256, '#') + "\"a\"" + std::string(256, '#');
  const Case cases[] = {
      {"x \"abc", 2, "unterminated double quote"},
      {"\"a\\\"", 0, "unterminated double quote"},
      {"b\"a", 0, "unterminated double quote"},
      {"r\"a", 0, "unterminated raw string"},
      {"r##\"a\"#", 0, "unterminated raw string"},
      {"r#1", 2, "only `#` is allowed"},
      {"br##x", 4, "only `#` is allowed"},
      {too_many, 0, "up to 255"},
      {"'", 0, "unterminated character"},
      {"'\\n", 0, "unterminated character"},
      {"b'a", 0, "unterminated character"},
      {"' /'", 0, "unterminated character"},   // rustc stops a char at a slash
      {"'a\n'", 3, "unterminated character"},  // `'a` is a lifetime
      {"'1a", 0, "lifetimes cannot start with a number"},
      {"(", 0, "unclosed delimiter"},
      {"a [b", 2, "unclosed delimiter"},
      {"{ ( }", 4, "mismatched closing delimiter"},
      {"\u27E6a)", 4, "mismatched closing delimiter"},
      {")", 0, "unexpected closing delimiter"},
      {"a \u27E7", 2, "unexpected closing delimiter"},
      {"/* a", 0, "unterminated block comment"},
      {"x /* /* */", 2, "unterminated block comment"},
      {"/** a", 0, "unterminated block doc-comment"},
      {"/// a\rb", 5, "bare CR"},
      {"a \\ b", 2, "unknown start of token"},
      {"`", 0, "unknown start of token"},
      {"\u20AC", 0, "unknown start of token"},
      {"x\U0001F600", 1, "unknown start of token"},
      {"\u00B7x", 0, "unknown start of token"},  // continues an identifier, starts none
      {"foo\"bar\"", 0, "prefix `foo` is unknown"},
      {"k#x", 0, "prefix `k` is unknown"},
      {"rb\"a\"", 0, "prefix `rb` is unknown"},
      {"br'a'", 0, "prefix `br` is unknown"},
      {"'a#", 0, "prefix `'a` is unknown"},
      {"r#_ ", 0, "cannot be a raw identifier"},
      {"r#crate", 0, "cannot be a raw identifier"},
      {"'r#self", 0, "cannot be raw"},
      {"0x", 0, "no valid digits"},
      {"0b_u8", 0, "no valid digits"},
      {"1e", 0, "at least one digit in exponent"},
      {"1.0e+", 0, "at least one digit in exponent"},
      {"0x1.0", 0, "hexadecimal float literal is not supported"},
      {"0b1e3", 0, "binary float literal is not supported"},
      {"\"a\"_", 3, "underscore literal suffix"},
      {"'a'_", 3, "underscore literal suffix"},
      {"a \xff", 2, "UTF-8"},
      {"\"\xe2\x82\"", 1, "UTF-8"},  // a truncated sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Invocation invocation;
    Lexed lexed = lex(c.source);
    ASSERT_FALSE(lexed);
    EXPECT_EQ(lexed.error.offset, c.offset);
    EXPECT_NE(lexed.error.message.find(c.message), std::string::npos) << lexed.error.message;
    EXPECT_EQ(invocation.fault(), std::nullopt);  // a lexing error is no fault of the core
  }
}

}  // namespace
}  // namespace unvell::model
