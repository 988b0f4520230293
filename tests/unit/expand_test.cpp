#include "core/expand.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "tests/unit/support.hpp"

namespace unvell {
namespace {

using ModelSpan = model::Span;
using test::check_expansions;
using test::ExpandCase;
using test::kBytesInFormat;
using test::kNotALiteral;
using test::run;
using test::show;
using test::trace;

constexpr ModelSpan kCallSite = ModelSpan::at_call_site();
constexpr ModelSpan at(std::size_t begin, std::size_t end) { return ModelSpan::range(begin, end); }

constexpr MacroKind Plain = MacroKind::Plain;
constexpr MacroKind Format = MacroKind::Format;
constexpr MacroKind Print = MacroKind::Print;
constexpr MacroKind Eprint = MacroKind::Eprint;
constexpr MacroKind Write = MacroKind::Write;
constexpr MacroKind Concat = MacroKind::Concat;
constexpr MacroKind Call = MacroKind::Call;

constexpr std::string_view kNoFormatString =
    "unexpected end of macro invocation, expected format string";
constexpr std::string_view kNoString =
    "unexpected end of macro invocation, expected a string literal";
constexpr std::string_view kWriteUsage =
    "requires a destination and format arguments, like "
    "`writevell!(dest, \\\"format string\\\", args...)`";  // as the literal is written
constexpr std::string_view kToken =
    "unexpected token in macro invocation; unvell argument must be a single string literal";
constexpr std::string_view kTokens =
    "unexpected tokens in macro invocation; unvell argument must be a single string literal";
constexpr std::string_view kNoInput = "unexpected end of macro input";
constexpr std::string_view kNotACallee =
    "expected the path of a macro to call, such as `panic` or `log::warn!`";

// A message as the source text of the string literal compile_error! holds:
// its line breaks escaped.
std::string message_literal(std::string_view message) {
  std::string literal = "\"";
  for (const char c : message) {
    if (c == '\n') {
      literal += "\\n";
    } else if (c == '\t') {
      literal += "\\t";
    } else {
      literal += c;
    }
  }
  literal += '"';
  return literal;
}

// The expansion is the compile_error! of `message` between the two spans.
void expect_error(const model::Expansion& e, std::string_view message, ModelSpan begin,
                  ModelSpan end) {
  test::expect_compile_error(e.trees, message_literal(message), begin, end);
}

TEST(Expand, UnvellLiterals) {
  check_expansions({
      {Plain, "\"\n    a\n      b\n    \"", "\"a\n  b\n\""},
      {Plain, "\"\n    a\n    \",", "\"a\n\""},  // one trailing comma is dropped
      {Plain, "\"\"", "\"\""},
      {Plain, "\"one line\"", "\"one line\""},
      {Plain, "\"  a\n  b\"", "\"  a\nb\""},  // the first line keeps its blanks
      {Plain, "\"\n\tx\n  y\"", "\"x\n y\""},
      // Raw strings: hashes and inner quotes stay where they are.
      {Plain, "r\"\n  a\n  \"", "r\"a\n\""},
      {Plain, "r##\"\n    a \"# b\n    \"##", "r##\"a \"# b\n\"##"},
      {Plain, "r#\"\n  \"q\"\n  \"#", "r#\"\"q\"\n\"#"},
      // Escapes are text: kept as written, and `\n` ends no line.
      {Plain, "\"\n    a\\n\\\"b\\\"\n    c\"", "\"a\\n\\\"b\\\"\nc\""},
      {Plain, "\"\\n  x\"", "\"\\n  x\""},
      {Plain, "\"a\\\n    b\"", "\"a\\\nb\""},
      {Plain, "\"\n  \\\\\n  \"", "\"\\\\\n\""},
      // A suffix stays behind the closing quote.
      {Plain, "\"\n  a\n  \"sfx", "\"a\n\"sfx"},
      // Byte strings are unvell!'s too, and stay of their form.
      {Plain, "b\"\n  x\n  y\"", "b\"x\ny\""},
      {Plain, "br##\"\n  \"x\"#\n  \"##", "br##\"\"x\"#\n\"##"},
      // Carriage returns: a leading CR LF goes whole, an inner one keeps its
      // CR, a lone CR is an ordinary byte.
      {Plain, "\"\r\n    a\r\n    b\r\n\"", "\"a\r\nb\r\n\""},
      // rustc refuses a bare CR in a literal, and has said so at the source:
      // the literal goes on as written, not to be reported a second time.
      {Plain, "\"\r  a\n  b\"", "\"\r  a\n  b\""},
      {Plain, "\"\n  a\\q\n  \"", "\"\n  a\\q\n  \""},
      {Plain, "\"\r\n    a\r\n  \r\n    b\"", "\"  a\r\n\r\n  b\""},
      {Plain, "r\"\r\n  a\r\n  \"", "r\"a\r\n\""},
      // Invisible groups of one token each are taken away.
      {Plain, "\u27E6\"\n  a\n  \"\u27E7", "\"a\n\""},
      {Plain, "\u27E6\u27E6\u27E6\"\n  a\"\u27E7\u27E7\u27E7,", "\"a\""},
      {Plain, "\u27E6b\"\n  x\"\u27E7", "b\"x\""},
      {Plain, "\"\n  \u00A0x\n    y\"", "\"\u00A0x\n  y\""},  // a no-break space is no blank
  });
}

TEST(Expand, FormattingMacros) {
  check_expansions({
      {Format, "\"\n    Hello {name}\n      bye\n    \", name = n",
       "format ! { \"Hello {name}\n  bye\n\" , name = n }"},
      {Print, "\"\n    Hello {name}\n      bye\n    \", name = n",
       "print ! { \"Hello {name}\n  bye\n\" , name = n }"},
      {Eprint, "\"\n    Hello {name}\n      bye\n    \", name = n",
       "eprint ! { \"Hello {name}\n  bye\n\" , name = n }"},
      {Print, "\"a\"", "print ! { \"a\" }"},
      // A rewritten raw format string goes on as the normal literal of the
      // same value, which rustc checks against the source.
      {Format, "r#\"\n  {}\"\n  \"#, x", "format ! { \"{}\\\"\n\" , x }"},
      {Format, "r\"{}\", x", "format ! { r\"{}\" , x }"},
      // What follows the format string is the standard macro's to judge.
      {Format, "\"a\" x", "format ! { \"a\" x }"},
      {Format, "\"a\",, ;", "format ! { \"a\" ,, ; }"},
      {Eprint, "\"{}\", \"b\" \"c\"", "eprint ! { \"{}\" , \"b\" \"c\" }"},
      {Format, "\"{}\", ::std::x => \u27E6y\u27E7 (1, 2)",
       "format ! { \"{}\" , :: std :: x => \u27E6y\u27E7 (1 , 2) }"},
      {Format, "\u27E6\"\n  {}\"\u27E7, \u27E6b\u27E7", "format ! { \"{}\" , \u27E6b\u27E7 }"},
      {Print, "\"a\"sfx, 1", "print ! { \"a\"sfx , 1 }"},
      {Format, "\"\r\n  a\r\n  \"", "format ! { \"a\r\n\" }"},
      {Write, "out, \"\n    a {}\n    \", 1", "write ! { out , \"a {}\n\" , 1 }"},
      {Write, "out, \"a\"", "write ! { out , \"a\" }"},
      {Write, "Map::<K, V>::new(), \"a\"", "write ! { Map ::< K , V >:: new () , \"a\" }"},
      {Write, "a::<b::<c, d>>, \"\n  {}\", f", "write ! { a ::< b ::< c , d >>, \"{}\" , f }"},
      {Write, "x::<fn() -> T, U>, \"a\"", "write ! { x ::< fn () -> T , U >, \"a\" }"},
      {Write, "f(a, b), \"a\"", "write ! { f (a , b) , \"a\" }"},
      {Write, "\u27E6self.out\u27E7, \"a\"", "write ! { \u27E6self . out\u27E7 , \"a\" }"},
      {Write, "&mut *w, \"a\"", "write ! { & mut * w , \"a\" }"},
      // An empty destination is the standard macro's to reject.
      {Write, ", \"{}\", b", "write ! { , \"{}\" , b }"},
      {Write, "out,\"a\"", "write ! { out , \"a\" }"},
  });
}

// The callee of callvell! is a path, also out of a `$callee:path`
// fragment's invisible group; a group that holds anything else is refused
// at what it holds, where the caller wrote it (an empty one at itself),
// never called with a broken path.
TEST(Expand, CallvellCallees) {
  check_expansions({
      {Call, "panic, \"a\"", "panic ! (\"a\")"},
      {Call, "::log::warn!, \"a\"", ":: log :: warn !(\"a\")"},
      {Call, "\u27E6log::warn\u27E7, \"a\"", "log :: warn ! (\"a\")"},
      {Call, "\u27E6::a\u27E7!(x), \"a\"", ":: a ! (x , \"a\")"},
  });
  struct Case {
    std::string_view input;
    std::size_t begin, begin_end, end, end_end;  // the first and last token, in bytes
  };
  const Case refused[] = {
      {"\u27E6\u27E7, \"a\"", 0, 6, 0, 6},    {"\u27E61\u27E7, \"a\"", 3, 4, 3, 4},
      {"\u27E6a b\u27E7, \"a\"", 3, 4, 5, 6}, {"\u27E6::\u27E7, \"a\"", 3, 4, 4, 5},
      {"\u27E6a::\u27E7, \"a\"", 3, 4, 5, 6}, {"\u27E6a::::b\u27E7, \"a\"", 3, 4, 8, 9},
      {"\u27E6a!\u27E7, \"a\"", 3, 4, 4, 5},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(trace(Call, c.input));
    expect_error(run(Call, c.input), kNotACallee, at(c.begin, c.begin_end), at(c.end, c.end_end));
  }
}

// Tokens the core passes through keep their spans and spacing; what it
// makes stands at the call site, and a rewritten literal where its token
// (inside any invisible groups) was.
TEST(Expand, Spans) {
  struct Case {
    MacroKind kind;
    std::string_view input;
    std::string_view want;  // flattened
  };
  const Case cases[] = {
      {Plain, "\"\n  a\"", "\"a\"@0..6"},
      // Out of invisible groups, where the literal in them was written: a
      // `macro_rules!` wrapper's caller, whom rustc's errors about it (an
      // unknown capture) are for.
      {Plain, "\u27E6\u27E6\"\n  a\"\u27E7\u27E7", "\"a\"@6..12"},
      {Format, "\"{}\", x=>\u27E6y\u27E7 +",
       "format@call_site !@call_site group@call_site \"{}\"@0..4 ,@4..5 x@6..7 =j@7..8 >@8..9 "
       "group@9..16 y@12..13 +@17..18"},
      {Write, "out ,\"\n{}\", 1",
       "write@call_site !@call_site group@call_site out@0..3 ,@4..5 \"{}\"@5..10 ,@10..11 "
       "1@12..13"},
      {Write, "a::<b,c>,\"x\",,",
       "write@call_site !@call_site group@call_site a@0..1 :j@1..2 :j@2..3 <@3..4 b@4..5 ,@5..6 "
       "c@6..7 >j@7..8 ,@8..9 \"x\"@9..12 ,j@12..13 ,@13..14"},
      {Concat, "\"\n  a\", x::y, \u27E6\"b\"\u27E7,",
       "concat@call_site !@call_site group@call_site \"a\"@0..6 ,@6..7 x@8..9 :j@9..10 :@10..11 "
       "y@11..12 ,@12..13 \"b\"@17..20 ,@23..24"},
      {Concat, ",,\"a\"", "concat@call_site !@call_site group@call_site ,j@0..1 ,@1..2 \"a\"@2..5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace(c.kind, c.input));
    const model::Expansion e = run(c.kind, c.input);
    EXPECT_EQ(test::flat(e.trees), c.want);
  }
}

struct ErrorCase {
  MacroKind kind;
  std::string_view input;
  std::string_view message;
  ModelSpan begin, end;
};

void check_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(trace(c.kind, c.input));
    expect_error(run(c.kind, c.input), c.message, c.begin, c.end);
  }
}

TEST(Expand, MissingInput) {
  check_errors({
      {Plain, "", kNoString, kCallSite, kCallSite},
      {Format, "", kNoFormatString, kCallSite, kCallSite},
      {Print, "", kNoFormatString, kCallSite, kCallSite},
      {Eprint, "", kNoFormatString, kCallSite, kCallSite},
      {Plain, "/* only a comment */", kNoString, kCallSite, kCallSite},
      // The writer reads its destination first: no comma after a whole one
      // (the format string alone, as for `print!`) is a call that lacks a
      // part, in `write!`'s words.
      {Write, "", kWriteUsage, kCallSite, kCallSite},
      {Write, "out", kWriteUsage, kCallSite, kCallSite},
      {Write, "\"\n    x\n    \"", kWriteUsage, kCallSite, kCallSite},
      {Write, "out \"a\"", kNoInput, kCallSite, kCallSite},
      {Write, "a::<b, \"c\"", kNoInput, kCallSite, kCallSite},  // the list never closes
      {Write, "out,", kNoFormatString, kCallSite, kCallSite},
      // No expression ends at the comma (here none begins): whatever follows it is no format
      // string, and the call is not what `writevell!` takes.
      {Write, "out \"a {}\", t", kWriteUsage, kCallSite, kCallSite},
      {Write, "out \"a {}\", ", kWriteUsage, kCallSite, kCallSite},
      {Write, "out 1, t", kWriteUsage, kCallSite, kCallSite},
      {Write, ",", kWriteUsage, kCallSite, kCallSite},
      // A literal in a destination that parses: the format string is at fault.
      {Write, "out + \"a\", t", kNotALiteral, at(11, 12), at(11, 12)},
      {Write, "return \"a\", t", kNotALiteral, at(12, 13), at(12, 13)},
  });
}

// A lone identifier's text is only asked for when a placeholder may name a
// capture; wherever the format string's value names one, however it is
// written, the redundant argument is still caught, and where it names
// none the arguments go on untouched.
TEST(Expand, ArgumentTextsWhereCapturesMayBe) {
  // rustc's note, and where the placeholder is that names the binding.
#define REDUNDANT_AT(column)                                                         \
  "redundant argument\n= note: the formatting specifier is referencing the binding " \
  "already, at line 1, column " #column " of the unindented format string"
  check_errors({
      {Format, "\"{x}\", x", REDUNDANT_AT(2), at(7, 8), at(7, 8)},
      // The brace is an escape: only the value shows the capture.
      {Format, "\"\\x7Bx}\", x", REDUNDANT_AT(5), at(10, 11), at(10, 11)},
      {Format, "\"\\u{7b}x}\", x", REDUNDANT_AT(7), at(12, 13), at(12, 13)},
      {Format, "\"{{}} {x}\", x", REDUNDANT_AT(7), at(12, 13), at(12, 13)},
      {Write, "out, \"{x}\", x", REDUNDANT_AT(2), at(12, 13), at(12, 13)},
  });
#undef REDUNDANT_AT
  check_expansions({
      {Format, "\"{} {0:?} {0}\", x", "format ! { \"{} {0:?} {0}\" , x }"},
      {Format, "\"{{x}} {}\", x", "format ! { \"{{x}} {}\" , x }"},
      {Format, "\"{} {y}\", x, y = 1", "format ! { \"{} {y}\" , x , y = 1 }"},
  });
}

// Implicit captures go on as `name = name` arguments, which rustc maps to
// no offset in the string: each name once, after the arguments, a keyword
// with a raw form written raw and the path keywords as they are. A macro
// `callvell!` calls gets them only where rustc might mis-map them, on
// releases before 1.95 and only in a rewritten literal with characters
// beyond ASCII.
TEST(Expand, CapturesHandedOnByName) {
  struct Case {
    MacroKind kind;
    std::uint32_t rustc_minor;
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {Format, 95, "\"{a} {b} {a}\"", "format ! { \"{a} {b} {a}\" , a = a , b = b }"},
      {Format, 95, "\"{a} {}\", 1,", "format ! { \"{a} {}\" , 1 , a = a }"},
      {Format, 95, "\"{a:w$} {}\", 1, w = 2", "format ! { \"{a:w$} {}\" , 1 , w = 2 , a = a }"},
      {Format, 63, "\"\n    \u00fc {a}\n    \"", "format ! { \"\u00fc {a}\n\" , a = a }"},
      {Print, 95, "\"{\u65e5}\"", "print ! { \"{\u65e5}\" , \u65e5 = \u65e5 }"},
      {Write, 95, "out, \"{a}\"", "write ! { out , \"{a}\" , a = a }"},
      {Format, 95, "\"{self} {a}\"", "format ! { \"{self} {a}\" , self = self , a = a }"},
      {Format, 95, "\"{type} {fn}\"",
       "format ! { \"{type} {fn}\" , r#type = r#type , r#fn = r#fn }"},
      {Format, 95, "\"{:type$}\", 1", "format ! { \"{:type$}\" , 1 , r#type = r#type }"},
      // Edition keywords: raw, `r#await` is the name in every edition.
      {Format, 95, "\"{await} {dyn}\"",
       "format ! { \"{await} {dyn}\" , r#await = r#await , r#dyn = r#dyn }"},
      {Format, 63, "\"\n    \u00e9\n      {Self} {super} {crate}\n    \"",
       "format ! { \"\u00e9\n  {Self} {super} {crate}\n\" , Self = Self , super = super , crate = "
       "crate }"},
      // Weak keywords are names.
      {Write, 95, "out, \"{union}\"", "write ! { out , \"{union}\" , union = union }"},
      {Format, 95, "\"{{a}} {}\", 1", "format ! { \"{{a}} {}\" , 1 }"},
      // Nothing is added where the check is not sure of the string.
      {Format, 95, "\"{a}\", b::<c, d", "format ! { \"{a}\" , b ::< c , d }"},
      {Format, 80, "\"{a:70000}\"", "format ! { \"{a:70000}\" }"},
      // A called macro: only where the release would take wrong offsets
      // from the string, for a capture the rewrite moved.
      {Call, 95, "m, \"\n    \u00fc {a}\n    \"", "m ! (\"\u00fc {a}\n\")"},
      {Call, 85, "m, \"\n    \u00fc {a}\n    \"", "m ! (\"\u00fc {a}\n\")"},
      {Call, 63, "m, \"\n    \u00fc {a}\n    \"", "m ! (\"\u00fc {a}\n\" , a = a)"},
      {Call, 80, "m, \"\n    \u00fc {a}\n    \"", "m ! (\"\u00fc {a}\n\" , a = a)"},
      {Call, 0, "m, \"\n    \u00fc {a}\n    \"", "m ! (\"\u00fc {a}\n\" , a = a)"},
      {Call, 63, "m, \"\n    u {a}\n    \"", "m ! (\"u {a}\n\" , a = a)"},
      {Call, 63, "m, \"\u00fc {a}\"", "m ! (\"\u00fc {a}\")"},
      // Captures on the first line, before anything the rewrite changed.
      {Call, 63, "m, \"\u00fc {a} {b:w$}\n    b\n    \"", "m ! (\"\u00fc {a} {b:w$}\nb\n\")"},
      {Call, 63, "m, \"\\t{a}\n    b\n    \"", "m ! (\"\\t{a}\nb\n\")"},
      {Call, 63, "m, \"a {a}\n    b {b}\n    \"", "m ! (\"a {a}\nb {b}\n\" , a = a , b = b)"},
      {Call, 63, "m, \"a {a:w$}\n    b {a}\n    \"", "m ! (\"a {a:w$}\nb {a}\n\" , a = a , w = w)"},
      // The first change is in blanks a line continuation skips: the value
      // is as written there, but the content is not, and that is what
      // counts; named, which is safe.
      {Call, 63, "m, \"a\\\n    {a}\n    \"", "m ! (\"a\\\n{a}\n\" , a = a)"},
      // A rewritten raw string goes on as a normal one: every offset moves.
      {Call, 63, "m, r\"a {a}\n    b\n    \"", "m ! (\"a {a}\nb\n\" , a = a)"},
      // After text beyond ASCII, 1.63 would crash on the offset of one the
      // rewrite moved (`{a}` at byte 6, the second of `\u00e4`): by name too.
      {Call, 63, "m, \"\n  \u00e4\u00e4\n  {a}\"", "m ! (\"\u00e4\u00e4\n{a}\" , a = a)"},
      {Call, 85, "m, \"\n  \u00e4\u00e4\n  {a}\"", "m ! (\"\u00e4\u00e4\n{a}\")"},
      {Call, 63, "m, r\"a {a}\"", "m ! (r\"a {a}\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace(c.kind, c.input) + " on 1." + std::to_string(c.rustc_minor));
    const model::Expansion e =
        model::expand(static_cast<std::uint32_t>(c.kind), c.input, c.rustc_minor);
    ASSERT_EQ(e.fault, std::nullopt);
    EXPECT_EQ(e.text, c.want);
  }
}

// The capture's name stands at the literal; its value where the literal
// begins (an empty span there, where the host makes one), so that rustc's
// fix for an unknown name is no edit over the whole literal.
TEST(Expand, CaptureSpans) {
  const model::Expansion e = run(Format, "\"{a}\"");
  ASSERT_EQ(e.trees.size(), 3u);
  const std::vector<model::Tree>& inside = e.trees[2].children;
  ASSERT_EQ(inside.size(), 5u) << e.text;
  EXPECT_EQ(inside[2].span, at(0, 5));  // the name
  EXPECT_EQ(inside[4].span, at(0, 0));  // the value
}

// A format string refused after it was read whole still has its captures
// looked up, as `format!` looks them up beside its own refusal: the error
// comes after `let _unvell = &name;` for each, the value placed as a capture's
// would be. Not after a fault in the string's syntax, where rustc reads no
// name, nor for `callvell!`, which may stand where no statement can.
TEST(Expand, RefusedStringsStillLookUpTheirCaptures) {
  struct Case {
    MacroKind kind;
    std::string_view input;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {Format, "\"{nmae}\", name = 1", {"nmae"}},
      {Print, "\"\n    {a} {b} {a}\n    {}\"", {"a", "b"}},
      {Write, "out, \"{a} {:q}\", 1", {"a"}},
      {Eprint, "\"{a:w$} {}\"", {"a", "w"}},
      {Format, "\"{type} {}\"", {"r#type"}},
      {Format, "\"{a} {\"", {}},
      {Format, "\"{a}\", a = 1, 2", {}},
      {Call, "println, \"{a}\", b = 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace(c.kind, c.input));
    const model::Expansion e = run(c.kind, c.input);
    ASSERT_EQ(e.fault, std::nullopt);
    std::vector<model::Tree> error;
    EXPECT_EQ(test::referenced_names(e.trees, &error), c.names) << e.text;
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0].text, "compile_error") << e.text;
  }
}

// Where the host can point inside a literal (rustc on nightly; the model
// host where it knows the source), each capture's value stands at its
// first name in the literal as written, past the removed indentation,
// escapes and characters beyond ASCII, so that rustc's fix for a misspelt
// name edits that name. Where the text there is not the name (an escape
// spells part of it), the value stands where the literal begins.
TEST(Expand, CaptureValuesAtTheirNames) {
  struct Case {
    std::string_view input;
    std::vector<std::pair<std::size_t, std::size_t>> values;  // byte ranges of the input
  };
  const Case cases[] = {
      {"\"{a}\"", {{2, 3}}},
      {"\"\n    x {a}\n      {bc:w$} {a}\n    \"", {{9, 10}, {19, 21}, {22, 23}}},
      {"\"\n    \u00fc\u65e5 {a}\n    \"", {{13, 14}}},
      {"\"\\t\\u{e9} {a}\"", {{11, 12}}},
      {"\"\\\n    x {a}\"", {{10, 11}}},
      {"r#\"\n    \"{a}\"\n    \"#", {{10, 11}}},
      {"\"\n\t{\u00e9t\u00e9}\n\t\"", {{4, 9}}},
      {"\"{type}\"", {{2, 6}}},
      // `\x61` spells `a`: no span covers the name.
      {"\"{\\x61}\"", {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const model::Expansion e =
        model::expand(static_cast<std::uint32_t>(Format), c.input, model::kRustcMinor, "main.rs");
    ASSERT_EQ(e.fault, std::nullopt);
    ASSERT_EQ(e.trees.size(), 3u);
    const std::vector<model::Tree>& inside = e.trees[2].children;
    ASSERT_EQ(inside.size(), 1 + 4 * c.values.size()) << e.text;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(inside[4 + 4 * i].span, at(c.values[i].first, c.values[i].second)) << i;
    }
  }
}

// `callvell!` hands its captures on implicit, where rustc puts them all at
// the literal's span: where the host can point inside a literal, a
// rewritten string that captures one name is spanned at that name, so that
// rustc's error and fix for it stand there. Several names, or a string as
// written (whose offsets rustc maps itself), keep the literal's span.
TEST(Expand, CallvellLoneCaptureSpan) {
  struct Case {
    std::string_view input;
    std::size_t begin, end;  // the literal's span, in bytes of the input
  };
  const Case cases[] = {
      {"println, \"\n    \u00fc {a}\n    \"", 19, 20},
      {"println, \"\n    {a} {a:>a$}\n    \"", 16, 17},  // one name, thrice
      {"println, \"\n    {a} {b}\n    \"", 9, 28},
      {"println, \"{a}\"", 9, 14},
      {"println, \"\n    none\n    \"", 9, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.input));
    const model::Expansion e =
        model::expand(static_cast<std::uint32_t>(Call), c.input, model::kRustcMinor, "main.rs");
    ASSERT_EQ(e.fault, std::nullopt);
    ASSERT_EQ(e.trees.size(), 3u) << e.text;
    const std::vector<model::Tree>& inside = e.trees[2].children;
    ASSERT_EQ(inside.size(), 1u) << e.text;  // no named arguments
    EXPECT_EQ(inside[0].span, at(c.begin, c.end));
  }
  // Without a host that can point inside, the literal's span.
  const model::Expansion plain = run(Call, "println, \"\n    {a}\n    \"");
  ASSERT_EQ(plain.trees.size(), 3u);
  EXPECT_EQ(plain.trees[2].children[0].span, at(9, 24));
}

// Where the check finds a mistake in the string, the message says where
// in the unindented string, and where in the file when the host can tell,
// shows the line with a caret, and ends with rustc's hint. A host that can
// point inside the literal (rustc on nightly) gets the error on the
// character under the caret, as `format!` puts it there.
TEST(Expand, FormatMistakesInWords) {
  struct Case {
    std::string_view input;
    std::string_view message;
    std::size_t begin, end;  // the error's span, in bytes of the input
  };
  const Case cases[] = {
      {"\"\n    a\n      b {:q}\n    \", 1",
       "unknown format trait `q`\n"
       "at line 2, column 7 of the unindented format string (main.rs:3:11):\n"
       "      b {:q}\n"
       "          ^\n"
       "= note: the only appropriate formatting traits are `` (Display), `?` (Debug), "
       "`e` (LowerExp), `E` (UpperExp), `o` (Octal), `p` (Pointer), `b` (Binary), "
       "`x` (LowerHex) and `X` (UpperHex)",
       18, 19},
      // On the quote's line columns count from the start of the file's line.
      {"r\"\u65e5 } x\"",
       "invalid format string: unmatched `}` found\n"
       "at line 1, column 3 of the unindented format string (main.rs:1:5):\n"
       "    \u65e5 } x\n"
       "       ^\n"
       "= note: if you intended to print `}`, you can escape it using `}}`",
       6, 7},
      {"\"\n    \u00fc {\n    \"",
       "invalid format string: expected `}` but string was terminated\n"
       "the `{` is at line 1, column 3 of the unindented format string (main.rs:2:7):\n"
       "    \u00fc {\n"
       "      ^\n"
       "= note: if you intended to print `{`, you can escape it using `{{`",
       9, 10},
      {"\"{0} {1}\", 1",
       "invalid reference to positional argument 1 (there is 1 argument)\n"
       "at line 1, column 6 of the unindented format string (main.rs:1:7):\n"
       "    {0} {1}\n"
       "         ^\n"
       "= note: positional arguments are zero-based",
       6, 7},
      // A tab stays a tab under the line, so that the caret lines up
      // however wide the terminal shows it.
      {"\"\ta {:q}\", 1",
       "unknown format trait `q`\n"
       "at line 1, column 6 of the unindented format string (main.rs:1:7):\n"
       "    \ta {:q}\n"
       "    \t    ^\n"
       "= note: the only appropriate formatting traits are `` (Display), `?` (Debug), "
       "`e` (LowerExp), `E` (UpperExp), `o` (Octal), `p` (Pointer), `b` (Binary), "
       "`x` (LowerHex) and `X` (UpperHex)",
       6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.input));
    const model::Expansion e =
        model::expand(static_cast<std::uint32_t>(Format), c.input, model::kRustcMinor, "main.rs");
    ASSERT_EQ(e.fault, std::nullopt);
    ASSERT_EQ(e.trees.size(), 3u) << e.text;
    ASSERT_EQ(e.trees[2].children.size(), 1u);
    EXPECT_EQ(e.trees[2].children[0].text, message_literal(c.message));
    EXPECT_EQ(e.trees[0].span, at(c.begin, c.end));
    EXPECT_EQ(e.trees[2].span, at(c.begin, c.end));
  }
  // A long line is shown around the fault, 60 bytes on each side, cut
  // between characters (60 bytes back falls inside the `é`), with an
  // ellipsis where it is cut.
  const std::string before = std::string(42, 'a') + "\u00e9" + std::string(57, 'a');
  const std::string after(100, 'b');
  const model::Expansion cut =
      model::expand(static_cast<std::uint32_t>(Format), "\"" + before + "{:q}" + after + "\", 1",
                    model::kRustcMinor, "main.rs");
  ASSERT_EQ(cut.trees.size(), 3u) << cut.text;
  EXPECT_EQ(cut.trees[2].children[0].text,
            message_literal("unknown format trait `q`\n"
                            "at line 1, column 103 of the unindented format string "
                            "(main.rs:1:104):\n"
                            "    ...\u00e9" +
                            std::string(57, 'a') + "{:q}" + std::string(58, 'b') +
                            "...\n"
                            "       " +
                            std::string(60, ' ') +
                            "^\n"
                            "= note: the only appropriate formatting traits are `` (Display), "
                            "`?` (Debug), `e` (LowerExp), `E` (UpperExp), `o` (Octal), `p` "
                            "(Pointer), `b` (Binary), `x` (LowerHex) and `X` (UpperHex)"));
  // Without a host that tells, the place in the string is all, and the
  // error stands on the literal.
  const model::Expansion plain = run(Format, "\"{:q}\", 1");
  ASSERT_EQ(plain.trees.size(), 3u);
  EXPECT_EQ(plain.trees[0].span, at(0, 6));
  EXPECT_NE(plain.trees[2].children[0].text.find("of the unindented format string:\\n"),
            std::string::npos);
}

// Arguments rustc's parser refuses go on with the literal as it was
// written: rustc reports them first, and whatever it says of the string
// then points at the source text it was given. Nothing is judged here.
TEST(Expand, ArgumentsRustcRefusesGoOnAsWritten) {
  check_expansions({
      {Format, "\"{:q}\", a::<b, c", "format ! { \"{:q}\" , a ::< b , c }"},
      {Format, "\"\n    {:q}\n    \", a::<b, c", "format ! { \"\n    {:q}\n    \" , a ::< b , c }"},
      {Format, "\"\n    \u00fc {} {}\n    \", x y",
       "format ! { \"\n    \u00fc {} {}\n    \" , x y }"},
      {Format, "\"\n    {}\n    \", 1 x", "format ! { \"\n    {}\n    \" , 1 x }"},
      {Format, "\"\n    {} {}\n    \", g() x", "format ! { \"\n    {} {}\n    \" , g () x }"},
      {Format, "\"\n    {} {}\n    \", x::<a> b",
       "format ! { \"\n    {} {}\n    \" , x ::< a > b }"},
      {Write, "g() x, \"\n    {} {}\n    \", 1", "write ! { g () x , \"\n    {} {}\n    \" , 1 }"},
      {Format, "\"\n    {v}\n    \", v =", "format ! { \"\n    {v}\n    \" , v = }"},
      {Format, "\"\n    {}\n    \", , x", "format ! { \"\n    {}\n    \" , , x }"},
      {Format, "\"\n    {}\n    \" x", "format ! { \"\n    {}\n    \" x }"},
      {Format, "\"\n    {}\n    \", |a, b", "format ! { \"\n    {}\n    \" , | a , b }"},
      {Print, "\u27E6r\"\n    {}\n    \"\u27E7, a::<b",
       "print ! { \u27E6r\"\n    {}\n    \"\u27E7 , a ::< b }"},
  });
  // Keywords side by side with names are expressions (`&mut x`, `x as u8`),
  // and the call is checked and rewritten as usual.
  check_expansions({
      {Format, "\"\n    {} {}\n    \", &mut x, x as u8",
       "format ! { \"{} {}\n\" , & mut x , x as u8 }"},
      {Format, "\"\n    {}\n    \", return x", "format ! { \"{}\n\" , return x }"},
      {Format, "\"\n    {}\n    \", x as u8 <= y", "format ! { \"{}\n\" , x as u8 <= y }"},
      {Write, "if x as u8 <= y { a } else { b }, \"\n    {}\n    \", 1",
       "write ! { if x as u8 <= y { a } else { b } , \"{}\n\" , 1 }"},
  });
  check_errors({
      {Format, "\"{} {}\", u8::MAX < z",
       "2 positional arguments in format string, but there is 1 argument\n"
       "at line 1, column 1 of the unindented format string:\n    {} {}\n    ^",
       at(0, 7), at(0, 7)},
  });
}

// A string rustc certainly refuses in words the check does not have (1.63
// takes a position beyond 65535, then lists every such one) goes on as
// written, where rustc finds every position it reports in the source; a
// rewritten one would put them inside characters and crash 1.63.
TEST(Expand, RefusedStringsGoOnAsWritten) {
  struct Case {
    std::uint32_t rustc_minor;
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {63, "\"\n    \u672c\u8a9e{99999}\n    \"",
       "format ! { \"\n    \u672c\u8a9e{99999}\n    \" }"},
      {63, "\"\n    \u00e9\n      {0} {70000} {a}\n    \", 1",
       "format ! { \"\n    \u00e9\n      {0} {70000} {a}\n    \" , 1 }"},
      // Wrapped past a usize, the position is 0 again.
      {63, "\"\n    \u00e9 {18446744073709551616}\n    \", 1",
       "format ! { \"\u00e9 {18446744073709551616}\n\" , 1 }"},
      // Where the check knows no such rule, rustc gets the rewritten string.
      {85, "\"\n    \u00e9 {99999}\n    \"", "format ! { \"\u00e9 {99999}\n\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " on 1." + std::to_string(c.rustc_minor));
    const model::Expansion e =
        model::expand(static_cast<std::uint32_t>(Format), c.input, c.rustc_minor);
    ASSERT_EQ(e.fault, std::nullopt);
    EXPECT_EQ(e.text, c.want);
  }
}

TEST(Expand, TrailingTokensOfUnvell) {
  check_errors({
      {Plain, "\"a\",,", kToken, at(4, 5), at(4, 5)},
      {Plain, "\"a\", ,", kToken, at(5, 6), at(5, 6)},
      {Plain, "\"a\", x y", kTokens, at(5, 6), at(7, 8)},
      {Plain, "\"a\" \"b\"", kToken, at(4, 7), at(4, 7)},
      {Plain, "\"a\";", kToken, at(3, 4), at(3, 4)},
      {Plain, "\"a\" x, y", kTokens, at(4, 5), at(7, 8)},  // only a comma right behind counts
      {Plain, "\"a\", (b, c)", kToken, at(5, 11), at(5, 11)},
      {Plain, "\"a\", x, \u27E6y\u27E7", kTokens, at(5, 6), at(8, 15)},
      {Plain, "\"a\"sfx x", kToken, at(7, 8), at(7, 8)},
      {Plain, "\u27E6\"a\"\u27E7 ,, x", kTokens, at(11, 12), at(13, 14)},
      {Plain, "\"a\" ,;", kToken, at(5, 6), at(5, 6)},
      {Plain, "\"a\"::", kTokens, at(3, 4), at(4, 5)},
      // A wrong argument is reported before stray tokens are looked at.
      {Plain, "x, y z", kNotALiteral, at(0, 1), at(0, 1)},
      {Plain, "(\"a\") x y", kNotALiteral, at(0, 5), at(0, 5)},
  });
}

TEST(Expand, ByteStringsInFormattingMacros) {
  check_errors({
      {Format, "b\"x\"", kBytesInFormat, at(0, 4), at(0, 4)},
      {Print, "br\"x\"", kBytesInFormat, at(0, 5), at(0, 5)},
      {Eprint, "br#\"x\"#, 1", kBytesInFormat, at(0, 7), at(0, 7)},
      {Write, "out, b\"x\"", kBytesInFormat, at(5, 9), at(5, 9)},
      // Found inside invisible groups, reported at the literal in them, where
      // the caller of a `macro_rules!` wrapper wrote it.
      {Format, "\u27E6b\"x\"\u27E7", kBytesInFormat, at(3, 7), at(3, 7)},
      {Print, "\u27E6\u27E6b\"x\"\u27E7\u27E7", kBytesInFormat, at(6, 10), at(6, 10)},
      {Write, "out, \u27E6br\"x\"\u27E7", kBytesInFormat, at(8, 13), at(8, 13)},
  });
}

// Tokens no macro accepts as its literal, at the token's span; for the
// writer behind a destination `w, ` (three bytes more).
TEST(Expand, NoStringLiteralWhateverTheKind) {
  struct Case {
    std::string_view input;
    std::size_t begin, end;
  };
  const Case cases[] = {
      {"c\"a\"", 0, 4},
      {"cr\"a\"", 0, 5},
      {"cr#\"a\"#", 0, 7},
      {"'a'", 0, 3},
      {"b'a'", 0, 4},
      {"1", 0, 1},
      {"1.5e3", 0, 5},
      {"x", 0, 1},
      {"r", 0, 1},
      {"br", 0, 2},
      {"rust", 0, 4},
      {"bravo", 0, 5},
      {"r#r", 0, 3},
      {"r#br", 0, 4},
      {"true", 0, 4},
      {"+", 0, 1},
      {"'a", 0, 1},  // a lifetime's quote
      {"(\"a\")", 0, 5},
      {"[\"a\"]", 0, 5},
      {"{\"a\"}", 0, 5},
      {"\u27E6\u27E7", 0, 6},  // an empty fragment: nothing the user wrote but it
      {"/// doc", 0, 7},       // the `#` a doc comment becomes
  };
  // Out of a `macro_rules!` fragment (an invisible group), at what the
  // caller wrote inside it, from its first token to its last, as `concat!`
  // reports it: the group's own span is the `$x` in the macro's definition.
  struct FragmentCase {
    std::string_view input;
    std::size_t begin, begin_end, end, end_end;
  };
  const FragmentCase fragments[] = {
      {"\u27E6\"a\" ,\u27E7", 3, 6, 7, 8},
      {"\u27E6\"a\" \"b\"\u27E7", 3, 6, 7, 10},
      {"\u27E6\u27E6\u27E7\u27E7", 3, 9, 3, 9},
      {"\u27E6(\"a\")\u27E7", 3, 8, 3, 8},
      {"\u27E6x\u27E7", 3, 4, 3, 4},
      {"\u27E61\u27E7", 3, 4, 3, 4},
      {"\u27E6\u27E6x + 1\u27E7\u27E7", 6, 7, 10, 11},
  };
  for (const MacroKind kind : {Plain, Format, Print, Eprint, Write}) {
    const std::size_t shift = kind == Write ? 3 : 0;
    for (const Case& c : cases) {
      const std::string input = (kind == Write ? "w, " : "") + std::string(c.input);
      SCOPED_TRACE(trace(kind, input));
      expect_error(run(kind, input), kNotALiteral, at(c.begin + shift, c.end + shift),
                   at(c.begin + shift, c.end + shift));
    }
    for (const FragmentCase& c : fragments) {
      const std::string input = (kind == Write ? "w, " : "") + std::string(c.input);
      SCOPED_TRACE(trace(kind, input));
      expect_error(run(kind, input), kNotALiteral, at(c.begin + shift, c.begin_end + shift),
                   at(c.end + shift, c.end_end + shift));
    }
  }
}

TEST(Expand, KindOutOfRangeIsAFault) {
  model::Invocation invocation;
  model::Lexed lexed = model::lex("\"a\"");
  ASSERT_TRUE(lexed);
  unvell_expand(invocation.host(), UNVELL_MACRO_COUNT, model::kRustcMinor, lexed.trees);
  EXPECT_EQ(invocation.fault(), "unvell: internal fault: macro kind out of range");
  EXPECT_EQ(invocation.output(), std::nullopt);  // nothing is handed over
}

TEST(RequireEmptyOrTrailingComma, Table) {
  struct Case {
    std::string_view rest;
    std::optional<std::string_view> message;
    ModelSpan begin, end;
  };
  const Case cases[] = {
      {"", std::nullopt, {}, {}},
      {",", std::nullopt, {}, {}},
      {",,", kToken, at(1, 2), at(1, 2)},
      {", x", kToken, at(2, 3), at(2, 3)},
      {"x", kToken, at(0, 1), at(0, 1)},
      {";", kToken, at(0, 1), at(0, 1)},
      {"x y", kTokens, at(0, 1), at(2, 3)},
      {", x y z", kTokens, at(2, 3), at(6, 7)},
      {", [a, b]", kToken, at(2, 8), at(2, 8)},
      {"::", kTokens, at(0, 1), at(1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    model::Invocation invocation;
    {
      model::Lexed lexed = model::lex(c.rest);
      ASSERT_TRUE(lexed);
      TokenCursor cursor(test::input(lexed));
      Status status = require_empty_or_trailing_comma(cursor);
      if (!c.message) {
        EXPECT_TRUE(status);
      } else {
        ASSERT_FALSE(status);
        EXPECT_EQ(test::std_view(status.error().message()), *c.message);
        EXPECT_EQ(model::span_of(status.error().begin.handle()), c.begin);
        EXPECT_EQ(model::span_of(status.error().end.handle()), c.end);
      }
      EXPECT_FALSE(cursor.peek());  // read to the end either way
    }
    EXPECT_EQ(invocation.fault(), std::nullopt);
  }
}

}  // namespace
}  // namespace unvell
