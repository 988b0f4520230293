// The model's trees rendered as text, invisible groups hidden or marked.
#include "model/tree.hpp"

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

// The host tokens of `row` still in the current host, rendered.
std::string render(unvell_trees row, Invisible invisible = Invisible::hidden) {
  return render(trees(row), invisible);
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

}  // namespace
}  // namespace unvell::model
