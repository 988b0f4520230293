// concatvell!: each argument that is one string literal unindented on its
// own, everything else handed to concat! as written.
#include "core/concat.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "model/model.hpp"
#include "tests/unit/support.hpp"

namespace unvell {
namespace {

using test::check_expansions;
using test::run;
using test::show;
using test::trace;

constexpr MacroKind Concat = MacroKind::Concat;

TEST(ExpandConcat, Arguments) {
  check_expansions({
      {Concat, "", "concat ! { }"},
      {Concat, "\"\n    x\n    \"", "concat ! { \"x\n\" }"},
      {Concat, "\"\n  a\n  \",", "concat ! { \"a\n\" , }"},
      // Each literal by its own indentation; only the first drops a leading
      // line break.
      {Concat, "\"\n    a\n    \", \"\n        b\n        \"", "concat ! { \"a\n\" , \"\nb\n\" }"},
      {Concat, "\"\n    x\n    \", m!(), \"\n    y\n\"",
       "concat ! { \"x\n\" , m ! () , \"\ny\n\" }"},
      // The first position counts, not the first literal.
      {Concat, "m!(), \"\n  y\"", "concat ! { m ! () , \"\ny\" }"},
      {Concat, ", \"\n  a\"", "concat ! { , \"\na\" }"},
      {Concat, "\"\n  a\",, \"\n  b\"", "concat ! { \"a\" ,, \"\nb\" }"},
      {Concat, ",", "concat ! { , }"},
      {Concat, ",,", "concat ! { ,, }"},
      {Concat, "\"\r\n  a\", \"\r\n  b\"", "concat ! { \"a\" , \"\nb\" }"},
      // Arguments of several tokens are copied as written.
      {Concat, "m!(\"\n  a\"), a::b, -1, \"\n  s\".len()",
       "concat ! { m ! (\"\n  a\") , a :: b , - 1 , \"\n  s\" . len () }"},
      {Concat, "a::<b, \"\n  c\">, \"\n  d\"", "concat ! { a ::< b , \"\n  c\" >, \"\nd\" }"},
      // After a cast's type `<=` compares: the argument ends at the comma.
      {Concat, "x as u8 <= 1, \"\n  d\"", "concat ! { x as u8 <= 1 , \"\nd\" }"},
      {Concat, "if x as u8 <= 1 { \"a\" } else { \"b\" }, \"\n  d\"",
       "concat ! { if x as u8 <= 1 { \"a\" } else { \"b\" } , \"\nd\" }"},
      {Concat, "\u27E6\"\n  a\" x\u27E7", "concat ! { \u27E6\"\n  a\" x\u27E7 }"},
      // Single tokens that are no string literal stay, byte strings too.
      {Concat, "b\"\n  x\", br\"\n  y\", \u27E6b\"\n  z\"\u27E7",
       "concat ! { b\"\n  x\" , br\"\n  y\" , \u27E6b\"\n  z\"\u27E7 }"},
      {Concat, "1, 'c', true, x, (\"\n  p\"), c\"\n  q\", \u27E6\u27E7",
       "concat ! { 1 , 'c' , true , x , (\"\n  p\") , c\"\n  q\" , \u27E6\u27E7 }"},
      {Concat, "r#\"\n  \"a\"\n  \"#", "concat ! { r#\"\"a\"\n\"# }"},
      {Concat, "\u27E6\u27E6\"\n  z\"\u27E7\u27E7, \u27E6\"\n  w\"\u27E7",
       "concat ! { \"z\" , \"\nw\" }"},
  });
}

// Whatever is wrong with its arguments, concatvell! leaves to concat!.
TEST(ExpandConcat, NeverFails) {
  const std::string_view inputs[] = {
      "", ",", "x", "b\"x\"", "\u27E6\u27E7", "a::<b", "\"a\" \"b\"", "compile_error!(\"x\")",
  };
  for (std::string_view input : inputs) {
    SCOPED_TRACE(trace(Concat, input));
    const model::Expansion e = run(Concat, input);
    ASSERT_EQ(e.trees.size(), 3u);
    EXPECT_EQ(e.trees[0].text, "concat");
    EXPECT_EQ(e.trees[2].delimiter, model::Delimiter::brace);
  }
}

// expand_concat takes the cursor over as it is, a filled look-ahead included.
TEST(ExpandConcat, TakesAPeekedCursor) {
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex("\"\n  a\", \"\n  b\"");
    ASSERT_TRUE(lexed);
    TokenCursor cursor(test::input(lexed));
    ASSERT_TRUE(cursor.peek());
    const TokenStream got = expand_concat(std::move(cursor));
    EXPECT_EQ(show(test::render(got)), show("\"a\" , \"\nb\""));
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

}  // namespace
}  // namespace unvell
