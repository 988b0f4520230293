#include "model/model.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/abi.h"
#include "tests/unit/support.hpp"

namespace unvell::model {
namespace {

unvell_bytes bytes(std::string_view text) {
  return unvell_bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string view(unvell_bytes text) {
  return std::string(reinterpret_cast<const char*>(text.ptr), text.len);
}

// Steps of an expansion, each with the members its op names set and every
// other one 0, as the core writes them. Spans default to 0: the call site
// for a made token, the token's own span for a host token.
unvell_out step_of(uint32_t op, unvell_span span = 0, unvell_bytes text = {nullptr, 0}) {
  unvell_out out{};
  out.op = op;
  out.span = span;
  out.text = text;
  return out;
}
unvell_out token_step(unvell_token token, unvell_span span = 0) {
  unvell_out out = step_of(UNVELL_OUT_TOKEN, span);
  out.token = token;
  return out;
}
unvell_out ident_step(unvell_bytes name, unvell_span span) {
  return step_of(UNVELL_OUT_IDENT, span, name);
}
unvell_out punct_step(uint32_t character, uint32_t spacing, unvell_span span = 0) {
  unvell_out out = step_of(UNVELL_OUT_PUNCT, span);
  out.character = character;
  out.spacing = spacing;
  return out;
}
unvell_out group_step(uint32_t delimiter, uint32_t trees, unvell_span span = 0) {
  unvell_out out = step_of(UNVELL_OUT_GROUP, span);
  out.delimiter = delimiter;
  out.trees = trees;
  return out;
}
unvell_out end_step() { return step_of(UNVELL_OUT_END); }
unvell_out string_step(unvell_bytes text, unvell_span span = 0) {
  return step_of(UNVELL_OUT_STRING, span, text);
}

// A compact picture of trees: `id:x`, `lit:"a"`, `p:+` (alone), `pj:+`
// (joint), groups as their delimiters around their children.
std::string shape(const std::vector<Tree>& trees) {
  std::string out;
  for (const Tree& tree : trees) {
    if (!out.empty()) out += ' ';
    switch (tree.kind) {
      case Kind::ident:
        out += "id:" + tree.text;
        break;
      case Kind::literal:
        out += "lit:" + tree.text;
        break;
      case Kind::punct:
        out += (tree.spacing == Spacing::joint ? "pj:" : "p:") + tree.text;
        break;
      case Kind::group:
        out += std::string(opening(tree.delimiter)) + shape(tree.children) +
               std::string(closing(tree.delimiter));
        break;
    }
  }
  return out;
}

// The shape of `source` lexed in an invocation of its own, or the error.
std::string shape_of(std::string_view source) {
  Invocation invocation;
  Lexed lexed = lex(source);
  if (!lexed) return "error at " + std::to_string(lexed.error.offset) + ": " + lexed.error.message;
  return shape(trees(lexed.trees));
}

// A lexed row that the test expects to lex.
unvell_trees must_lex(std::string_view source) {
  Lexed lexed = lex(source);
  EXPECT_TRUE(lexed) << source << ": " << lexed.error;
  return lexed.trees;
}

// The host tokens of `row` still in the current host, rendered.
std::string render(unvell_trees row, Invisible invisible = Invisible::hidden) {
  return render(trees(row), invisible);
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

TEST(Render, Streams) {
  struct Case {
    std::string_view source, hidden, marked;
  };
  const Case cases[] = {
      {"a::b", "a :: b", "a :: b"},
      {"f(x, 'a)", "f (x , 'a)", "f (x , 'a)"},
      {"{} { a }", "{ } { a }", "{ } { a }"},
      {"[1 ..= 2]", "[1 ..= 2]", "[1 ..= 2]"},
      {"\u27E6\"a\"\u27E7 , x", "\"a\" , x", "\u27E6\"a\"\u27E7 , x"},
      {"r#\"\n  a\"# // gone", "r#\"\n  a\"#", "r#\"\n  a\"#"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Invocation invocation;
    const unvell_trees stream = must_lex(c.source);
    EXPECT_EQ(render(stream), c.hidden);
    EXPECT_EQ(render(stream, Invisible::marked), c.marked);
    EXPECT_EQ(render(trees(stream), Invisible::marked), c.marked);
  }
}

// What the marked rendering of a lexed stream lexes back to the same trees,
// for a sample of every kind of token.
TEST(Render, MarkedLexesBack) {
  const std::string_view sources[] = {
      "a::b::<T>() -> &'a mut [u8; 3] { x += 1; }",
      "\u27E6\u27E6\"a\"\u27E7\u27E7, r#\"b\"#, b'c', 1.5e3f32, c\"d\", 'e'",
      "#[derive(Debug)] //! inner\n/// outer\nstruct S<'a>(&'a str);",
      "$x:expr => { $($y),* }",
  };
  for (std::string_view source : sources) {
    SCOPED_TRACE(source);
    Invocation invocation;
    const std::vector<Tree> first = trees(must_lex(source));
    const std::string text = render(first, Invisible::marked);
    EXPECT_EQ(shape(trees(must_lex(text))), shape(first)) << text;
  }
}

TEST(TreeToString, EachKind) {
  struct Case {
    std::string_view source, want;
  };
  const Case cases[] = {
      {"r#foo", "r#foo"},
      {"é", "é"},
      {"+", "+"},
      {"\"a\\n\r\nb\"x", "\"a\\n\r\nb\"x"},  // a literal exactly as written
      {"br##\"a\"##", "br##\"a\"##"},
      {"( a , b )", "(a , b)"},
      {"\u27E6x\u27E7", "x"},
      {"{ }", "{ }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Invocation invocation;
    const unvell_trees row = must_lex(c.source);
    EXPECT_EQ(view(unvell_token_text(invocation.host(), row.first)), c.want);
    EXPECT_EQ(invocation.fault(), std::nullopt);
  }
}

TEST(LiteralFromStr, ExactlyOneLiteral) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"\"a\"", true},
      {"\"a\r\n  b\"", true},
      {"r#\"a\"#", true},
      {"br\"a\"", true},
      {"c\"a\"", true},
      {"b'x'", true},
      {"'a'", true},
      {"1u8", true},
      {"1.5e3", true},
      {"\"a\"suffix", true},
      {"", false},
      {" \"a\"", false},
      {"\"a\" ", false},
      {"\"a\"/**/", false},
      {"// c\n\"a\"", false},
      {"-1", false},  // no sign: the core never asks for one
      {"a", false},
      {"'a", false},
      {"+", false},
      {"\"a\" \"b\"", false},
      {"(\"a\")", false},
      {"\u27E6\"a\"\u27E7", false},
      {"/// a", false},
      {"\"abc", false},
      {"r#\"a\"##", false},
      {"\"a\xff\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Invocation invocation;
    const unvell_token lit = unvell_literal_from_str(invocation.host(), bytes(c.text));
    EXPECT_EQ(lit != 0, c.accepted);
    EXPECT_EQ(invocation.fault(), std::nullopt);  // refusing text is no fault
    if (lit == 0) continue;
    EXPECT_EQ(view(unvell_token_text(invocation.host(), lit)), c.text);
    const unvell_out step = token_step(lit);
    const std::vector<Tree> got = preview(&step, 1, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::literal);
    EXPECT_EQ(got[0].span, Span::at_call_site());
  }
}

TEST(LiteralString, EscapesLikeProcMacro) {
  struct Case {
    std::string_view value, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"abc {name}", "\"abc {name}\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\n\t\r", "\"\\n\\t\\r\""},
      {std::string_view("\0", 1), "\"\\0\""},
      {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
      {"'", "\"'\""},
      {"é日本\u200B", "\"é日本\u200B\""},  // non-ASCII stays, printable or not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Invocation invocation;
    const unvell_out step = string_step(bytes(c.value));
    const std::vector<Tree> got = preview(&step, 1, 1);
    ASSERT_EQ(got.size(), 1u);
    const std::string text = got[0].text;
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(got[0].span, Span::at_call_site());
    EXPECT_NE(unvell_literal_from_str(invocation.host(), bytes(text)), 0u);  // and it lexes
  }
}

TEST(Abi, InputRowDescribesEachToken) {
  Invocation invocation;
  const unvell_trees row = must_lex("a (b c) \"d\" +=");
  ASSERT_EQ(row.count, 5u);
  EXPECT_EQ(row.first, 1u);
  // `character` and `delimiter` share their place: a group's is read as
  // its delimiter, every other kind's as a character (0 but for a punct).
  struct Want {
    uint32_t kind, character, delimiter, spacing;
    Span span;
  };
  const Want want[] = {
      {UNVELL_TREE_IDENT, 0, 0, 0, Span::range(0, 1)},
      {UNVELL_TREE_GROUP, 0, UNVELL_DELIMITER_PARENTHESIS, 0, Span::range(2, 7)},
      {UNVELL_TREE_LITERAL, 0, 0, 0, Span::range(8, 11)},
      {UNVELL_TREE_PUNCT, '+', 0, UNVELL_SPACING_JOINT, Span::range(12, 13)},
      {UNVELL_TREE_PUNCT, '=', 0, UNVELL_SPACING_ALONE, Span::range(13, 14)},
  };
  for (uint32_t i = 0; i < row.count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row.trees[i].kind, want[i].kind);
    if (want[i].kind == UNVELL_TREE_GROUP) {
      EXPECT_EQ(row.trees[i].delimiter, want[i].delimiter);
    } else {
      EXPECT_EQ(row.trees[i].character, want[i].character);
    }
    EXPECT_EQ(row.trees[i].spacing, want[i].spacing);
    EXPECT_EQ(span_of(row.trees[i].span), want[i].span);
  }
  // A second row goes on counting, and the first stays readable.
  const unvell_trees more = must_lex("x");
  EXPECT_EQ(more.first, row.first + row.count);
  EXPECT_EQ(render(row), "a (b c) \"d\" +=");
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Abi, GroupTreesAreNewTokensAndLeaveTheGroup) {
  Invocation invocation;
  const unvell_trees row = must_lex("[x, y] z");
  const unvell_trees inner = unvell_group_trees(invocation.host(), row.first);
  ASSERT_EQ(inner.count, 3u);
  EXPECT_EQ(inner.first, row.first + row.count);
  EXPECT_EQ(inner.trees[1].kind, static_cast<uint32_t>(UNVELL_TREE_PUNCT));
  EXPECT_EQ(inner.trees[1].character, static_cast<uint32_t>(','));
  EXPECT_EQ(span_of(inner.trees[2].span), Span::range(4, 5));
  EXPECT_EQ(render(inner), "x , y");
  // Asked again, the same trees as tokens of their own.
  const unvell_trees again = unvell_group_trees(invocation.host(), row.first);
  EXPECT_EQ(again.first, inner.first + inner.count);
  EXPECT_EQ(render(again), "x , y");
  EXPECT_EQ(render(row), "[x , y] z");
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Abi, TokenTextLivesUntilGivenBack) {
  Invocation invocation;
  const unvell_trees row = must_lex("\"a long literal beyond any small buffer\" b");
  const unvell_bytes text = unvell_token_text(invocation.host(), row.first);
  const unvell_bytes other = unvell_token_text(invocation.host(), row.first + 1);
  EXPECT_EQ(invocation.texts_held(), 2u);
  EXPECT_EQ(view(other), "b");
  // Taking the token into an expansion leaves its text readable.
  const unvell_out step = token_step(row.first);
  unvell_emit(invocation.host(), &step, 1, 1);
  EXPECT_EQ(view(text), "\"a long literal beyond any small buffer\"");
  unvell_text_release(invocation.host(), text);
  EXPECT_EQ(invocation.texts_held(), 1u);
  unvell_text_release(invocation.host(), unvell_bytes{nullptr, 0});  // empty: ignored
  EXPECT_EQ(invocation.fault(), std::nullopt);
  unvell_text_release(invocation.host(), text);  // given back twice
  ASSERT_NE(invocation.fault(), std::nullopt);
  EXPECT_NE(invocation.fault()->find("unvell_text_release"), std::string::npos);
  EXPECT_EQ(view(other), "b");
}

TEST(Abi, EmitMovesTokensAndMakesNewOnes) {
  Invocation invocation;
  unvell_host* const host = invocation.host();
  const unvell_trees row = must_lex("x {a} y");
  const unvell_span at = span_handle(Span::range(3, 5));
  const std::vector<unvell_out> steps = {
      ident_step(bytes("format"), at),
      punct_step('!', UNVELL_SPACING_ALONE),
      group_step(UNVELL_DELIMITER_BRACE, 5),
      ident_step(bytes("r#type"), at),
      token_step(row.first + 2),
      punct_step('\'', UNVELL_SPACING_JOINT, at),
      group_step(UNVELL_DELIMITER_NONE, 1, at),
      string_step(bytes("m\n")),
      end_step(),
      token_step(row.first + 1, at),
      end_step(),
  };
  unvell_emit(host, steps.data(), steps.size(), 3);
  ASSERT_EQ(invocation.fault(), std::nullopt);
  const std::optional<std::vector<Tree>> out = invocation.output();
  ASSERT_TRUE(out);
  EXPECT_EQ(render(*out, Invisible::marked), "format ! { r#type y '\u27E6\"m\\n\"\u27E7 { a } }");
  EXPECT_EQ(test::flat(*out),
            "format@3..5 !@call_site group@call_site r#type@3..5 y@6..7 'j@3..5 group@3..5 "
            "\"m\\n\"@call_site group@3..5 a@3..4");
  // The tokens that went out are the host's no longer; the rest stay.
  EXPECT_EQ(render(row), "x");
  unvell_emit(host, steps.data(), 0, 0);
  EXPECT_NE(invocation.fault(), std::nullopt);  // one expansion only
}

TEST(Abi, SpansAreValues) {
  Invocation invocation;
  EXPECT_EQ(span_of(UNVELL_SPAN_CALL_SITE), Span::at_call_site());
  EXPECT_EQ(span_handle(Span::at_call_site()), static_cast<unvell_span>(UNVELL_SPAN_CALL_SITE));
  const unvell_trees row = must_lex("ab ab");
  const unvell_span span = row.trees[0].span;
  EXPECT_EQ(span_of(span), Span::range(0, 2));
  EXPECT_EQ(span_handle(Span::range(0, 2)), span);  // one number per span value
  EXPECT_NE(row.trees[1].span, span);
  // The model has no hygiene: resolving elsewhere keeps the location.
  EXPECT_EQ(unvell_span_resolved_at(invocation.host(), span, row.trees[1].span), span);
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Abi, InvocationFreesEverythingAndNests) {
  Invocation outer;
  const unvell_trees kept = must_lex("a");
  {
    Invocation inner;
    EXPECT_EQ(must_lex("b c").first, 1u);  // a host of its own
    unvell_fault(inner.host(), bytes("inner"));
    EXPECT_EQ(inner.fault(), "inner");
  }
  EXPECT_EQ(outer.fault(), std::nullopt);
  EXPECT_EQ(render(kept), "a");
}

TEST(Abi, NoHostDoesNothing) {
  EXPECT_EQ(unvell_group_trees(nullptr, 1).count, 0u);
  EXPECT_EQ(unvell_token_text(nullptr, 1).len, 0u);
  EXPECT_EQ(unvell_literal_from_str(nullptr, bytes("\"a\"")), 0u);
  EXPECT_EQ(unvell_span_resolved_at(nullptr, 1, 1), 0u);
  unvell_text_release(nullptr, bytes("a"));
  unvell_emit(nullptr, nullptr, 0, 0);
  unvell_fault(nullptr, bytes("nobody hears"));
  EXPECT_FALSE(lex("a"));
  EXPECT_EQ(current_host(), nullptr);
}

TEST(Abi, FirstFaultWins) {
  Invocation invocation;
  unvell_fault(invocation.host(), bytes("first"));
  unvell_fault(invocation.host(), bytes("second"));
  unvell_token_text(invocation.host(), 0);
  EXPECT_EQ(invocation.fault(), "first");
}

// Every misuse records a fault naming the function and returns 0 or empty;
// none crashes, and a faulty expansion takes none of the host's tokens.
TEST(Abi, MisuseIsAFault) {
  constexpr unvell_bytes none{nullptr, 0};
  struct Case {
    std::string_view name;
    // The call on the host and a row lexed from "x (y) \"s\"": what it returns.
    std::function<uint64_t(unvell_host*, const unvell_trees&)> call;
    std::string_view fault;  // a part of the message
  };
  // One expansion of `steps`, said to make `trees` trees at the top level.
  auto emit_counted = [](std::vector<unvell_out> steps, uint32_t trees) {
    return [steps, trees](unvell_host* host, const unvell_trees&) {
      unvell_emit(host, steps.data(), steps.size(), trees);
      return uint64_t{0};
    };
  };
  // The same, with the count of the trees the steps make at the top level.
  auto emit = [emit_counted](std::vector<unvell_out> steps) {
    uint32_t trees = 0;
    int depth = 0;
    for (const unvell_out& step : steps) {
      if (depth == 0 && step.op != UNVELL_OUT_END) ++trees;
      if (step.op == UNVELL_OUT_GROUP) ++depth;
      if (step.op == UNVELL_OUT_END) --depth;
    }
    return emit_counted(std::move(steps), trees);
  };
  const Case cases[] = {
      {"text of token 0",
       [](unvell_host* h, const unvell_trees&) { return unvell_token_text(h, 0).len; },
       "token 0 is no token"},
      {"text of a token never given",
       [](unvell_host* h, const unvell_trees&) { return unvell_token_text(h, 999).len; },
       "no token of this invocation"},
      {"trees of an ident",
       [](unvell_host* h, const unvell_trees& r) {
         return uint64_t{unvell_group_trees(h, r.first).count};
       },
       "is no group"},
      {"resolved at no span",
       [](unvell_host* h, const unvell_trees&) {
         return uint64_t{unvell_span_resolved_at(h, UNVELL_SPAN_CALL_SITE, 999)};
       },
       "span 999"},
      {"release a text never given",
       [](unvell_host* h, const unvell_trees&) {
         unvell_text_release(h, bytes("x"));
         return uint64_t{0};
       },
       "unvell_text_release"},
      {"null steps",
       [](unvell_host* h, const unvell_trees&) {
         unvell_emit(h, nullptr, 2, 2);
         return uint64_t{0};
       },
       "null steps"},
      {"a token twice", emit({token_step(1), token_step(1)}), "goes out twice"},
      {"a token never given", emit({token_step(2), token_step(99)}), "token 99"},
      {"a token at no span", emit({token_step(1, 99)}), "span 99"},
      {"ident with a blank", emit({ident_step(bytes("a b"), 1)}), "not a valid identifier"},
      {"raw ident of a path keyword", emit({ident_step(bytes("r#self"), 1)}),
       "not a valid identifier"},
      {"raw ident of nothing", emit({ident_step(bytes("r#"), 1)}), "not a valid identifier"},
      {"raw ident of `_`", emit({ident_step(bytes("r#_"), 1)}), "not a valid identifier"},
      {"empty ident", emit({ident_step(none, 1)}), "not a valid identifier"},
      {"ident without a span", emit({ident_step(bytes("a"), 0)}), "without a span"},
      {"ident from null text", emit({ident_step(unvell_bytes{nullptr, 3}, 1)}), "null text"},
      {"punct of a letter", emit({punct_step('a', UNVELL_SPACING_ALONE)}), "no punctuation"},
      {"punct of a non-ASCII char", emit({punct_step(0x2212, UNVELL_SPACING_ALONE)}),
       "no punctuation"},
      {"punct with spacing 0", emit({punct_step('!', 0)}), "spacing 0"},
      {"group with delimiter 0", emit({group_step(0, 0), end_step()}), "delimiter 0"},
      {"group with delimiter 5", emit({group_step(5, 0), end_step()}), "delimiter 5"},
      {"a group never ended", emit({token_step(1), group_step(UNVELL_DELIMITER_BRACE, 0)}),
       "never ended"},
      {"an end with no group", emit({token_step(1), end_step()}), "never opened"},
      {"string of no UTF-8", emit({string_step(bytes("\xc3"))}), "not UTF-8"},
      {"a group holding more trees than said",
       emit({group_step(UNVELL_DELIMITER_BRACE, 1), token_step(1), token_step(2), end_step()}),
       "a count says 1, the steps make 2"},
      {"a group holding fewer trees than said",
       emit({group_step(UNVELL_DELIMITER_BRACE, 3), token_step(1), end_step()}),
       "a count says 3, the steps make 1"},
      {"a group inside counted in its group, not in the outer one",
       emit({group_step(UNVELL_DELIMITER_BRACE, 2), group_step(UNVELL_DELIMITER_NONE, 2),
             token_step(1), token_step(2), end_step(), end_step()}),
       "a count says 2, the steps make 1"},
      {"more trees at the top level than said", emit_counted({token_step(1), token_step(2)}, 1),
       "a count says 1, the steps make 2"},
      {"fewer trees at the top level than said", emit_counted({token_step(1)}, 3),
       "a count says 3, the steps make 1"},
      {"step 9", emit({token_step(1), step_of(9)}), "step 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation invocation;
    const unvell_trees row = must_lex("x (y) \"s\"");
    ASSERT_EQ(invocation.fault(), std::nullopt);

    EXPECT_EQ(c.call(invocation.host(), row), 0u);
    ASSERT_NE(invocation.fault(), std::nullopt);
    EXPECT_NE(invocation.fault()->find(c.fault), std::string::npos) << *invocation.fault();
    EXPECT_EQ(invocation.output(), std::nullopt);
    EXPECT_EQ(render(row), "x (y) \"s\"");
  }
}

TEST(Abi, NullTextOfLengthZeroIsEmpty) {
  Invocation invocation;
  const unvell_out step = string_step(unvell_bytes{nullptr, 0});
  const std::vector<Tree> made = preview(&step, 1, 1);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].text, "\"\"");
  EXPECT_EQ(unvell_literal_from_str(invocation.host(), unvell_bytes{nullptr, 0}), 0u);
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

// How many groups lie one inside the other from `tree` down, each holding
// the next as its only tree, and the tree at the bottom.
std::pair<std::size_t, const Tree*> nesting(const Tree& tree) {
  std::size_t depth = 0;
  const Tree* at = &tree;
  while (at->kind == Kind::group && at->children.size() == 1) {
    ++depth;
    at = &at->children.front();
  }
  return {depth, at};
}

constexpr std::size_t kDeep = 100000;

// Runs `body` on a thread with a small stack, far smaller than a recursion
// over kDeep levels needs in any build, optimised or not.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(
      pthread_create(&thread, &attributes, run, const_cast<void*>(static_cast<const void*>(&body))),
      0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Nesting costs heap, never call stack: text nested far deeper than any
// recursion over it survives is lexed, copied, rendered and freed. Run
// under the sanitize preset too, whose frames are larger.
TEST(Nesting, DeepGroupsUseNoCallStack) {
  on_small_stack([] {
    const std::string nested = std::string(kDeep, '(') + "x" + std::string(kDeep, ')');
    Invocation invocation;
    const unvell_trees stream = must_lex(nested);
    EXPECT_EQ(render(stream), nested);

    std::vector<Tree> copy = trees(stream);
    ASSERT_EQ(copy.size(), 1u);
    const auto [depth, bottom] = nesting(copy.front());
    EXPECT_EQ(depth, kDeep);
    EXPECT_EQ(bottom->text, "x");
    EXPECT_EQ(bottom->span, Span::range(kDeep, kDeep + 1));
    EXPECT_EQ(render(copy), nested);
    std::vector<Placed> placed;
    EXPECT_EQ(render(copy, Invisible::marked, placed), nested);
    ASSERT_EQ(placed.size(), kDeep + 1);
    EXPECT_EQ(placed.front().tree, bottom);  // a group after what it holds
    EXPECT_EQ(placed.back().to - placed.back().from, nested.size());
    std::vector<Tree> assigned(1);
    assigned = copy;
    copy.clear();
    EXPECT_EQ(nesting(assigned.front()).first, kDeep);

    EXPECT_EQ(view(unvell_token_text(invocation.host(), stream.first)), nested);
    const unvell_trees inner = unvell_group_trees(invocation.host(), stream.first);
    EXPECT_EQ(render(inner), nested.substr(1, nested.size() - 2));
    const unvell_out step = token_step(stream.first);
    unvell_emit(invocation.host(), &step, 1, 1);
    ASSERT_TRUE(invocation.output());
    EXPECT_EQ(render(*invocation.output()), nested);
    EXPECT_EQ(render(inner), nested.substr(1, nested.size() - 2));  // the copies shared nothing
    EXPECT_EQ(invocation.fault(), std::nullopt);
  });
}

// Every kind of delimiter, invisible groups too, deeply nested in turn.
TEST(Nesting, DeepMixedDelimitersLexAndRender) {
  on_small_stack([] {
    // In the rendering a brace group has a space inside each brace.
    const Delimiter cycle[] = {Delimiter::parenthesis, Delimiter::bracket, Delimiter::brace,
                               Delimiter::none};
    std::string source, shown, source_tail, shown_tail;
    for (std::size_t i = 0; i < kDeep; ++i) {
      const Delimiter d = cycle[i % 4];
      source += opening(d);
      shown += d == Delimiter::brace ? "{ " : opening(d);
    }
    for (std::size_t i = kDeep; i-- > 0;) {
      const Delimiter d = cycle[i % 4];
      source_tail += closing(d);
      shown_tail += d == Delimiter::brace ? " }" : closing(d);
    }
    source += "x" + source_tail;
    shown += "x" + shown_tail;
    Invocation invocation;
    const unvell_trees stream = must_lex(source);
    EXPECT_EQ(render(stream, Invisible::marked), shown);
    EXPECT_EQ(nesting(trees(stream).front()).first, kDeep);
  });
}

// The core on deep input: what it passes through, it passes through
// whole, and everything is freed at the end.
TEST(Nesting, DeepGroupsExpand) {
  on_small_stack([] {
    const std::string nested = std::string(kDeep, '(') + "x" + std::string(kDeep, ')');
    struct Case {
      std::uint32_t kind;
      std::string input, want;
    };
    const Case cases[] = {
        {UNVELL_MACRO_FORMATVELL, "\"{}\", " + nested, "format ! { \"{}\" , " + nested + " }"},
        {UNVELL_MACRO_PRINTVELL, "\"{}\", " + nested, "print ! { \"{}\" , " + nested + " }"},
        {UNVELL_MACRO_EPRINTVELL, "\"{}\", " + nested, "eprint ! { \"{}\" , " + nested + " }"},
        {UNVELL_MACRO_WRITEVELL, nested + ", \"a\"", "write ! { " + nested + " , \"a\" }"},
        {UNVELL_MACRO_CONCATVELL, "\"a\", " + nested, "concat ! { \"a\" , " + nested + " }"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      const Expansion e = expand(c.kind, c.input);
      EXPECT_EQ(e.lex_error, std::nullopt);
      EXPECT_EQ(e.fault, std::nullopt);
      EXPECT_EQ(e.text, c.want);
      ASSERT_EQ(e.trees.size(), 3u);
      const Tree& group = e.trees[2];
      ASSERT_FALSE(group.children.empty());
      const Tree& deep =
          c.kind == UNVELL_MACRO_WRITEVELL ? group.children.front() : group.children.back();
      EXPECT_EQ(nesting(deep).first, kDeep);
    }
    // unvell! refuses a group as its literal without looking inside.
    const Expansion refused = expand(UNVELL_MACRO_UNVELL, nested);
    EXPECT_EQ(refused.fault, std::nullopt);
    ASSERT_EQ(refused.trees.size(), 3u);
    EXPECT_EQ(refused.trees[0].text, "compile_error");
    EXPECT_EQ(refused.trees[0].span, Span::range(0, nested.size()));
  });
}

// `expand` lexes before the core runs, and what it reports of the
// expansion agrees with itself.
TEST(Expand, ReportsLexErrorsAndTheExpansion) {
  const Expansion bad = expand(0, "\"open");
  ASSERT_NE(bad.lex_error, std::nullopt);
  EXPECT_EQ(bad.lex_error->offset, 0u);
  EXPECT_TRUE(bad.text.empty() && bad.trees.empty());

  const Expansion good = expand(0, "\"a\"");
  EXPECT_EQ(good.lex_error, std::nullopt);
  EXPECT_FALSE(good.trees.empty());
  EXPECT_EQ(render(good.trees, Invisible::marked), good.text);
}

}  // namespace
}  // namespace unvell::model
