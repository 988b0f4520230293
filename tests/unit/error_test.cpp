/*
 * Renders an Error with to_compile_error and compares the resulting tokens, their spans and the
 * escaped message with what is expected. Distinct spans come from lexing a short text in the model
 * host; they go into the Error, and the output stream is read back as model trees. Each test keeps
 * a model::Invocation alive around an inner scope, and asks it for a fault only once that scope
 * has closed.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "tests/unit/support.hpp"

namespace unvell {
namespace {

using model::Tree;
using ModelSpan = model::Span;

// The spans of the first two tokens of "ab cd": 0..2 and 3..5.
struct TwoSpans {
  Span first = Span::call_site();
  Span second = Span::call_site();
};

// Both results are dereferenced, so the text must hold at least two tokens; call it while an
// Invocation is alive.
TwoSpans lexed_spans() {
  model::Lexed lexed = model::lex("ab cd");
  EXPECT_TRUE(lexed);
  TokenCursor cursor(test::input(lexed));
  std::optional<TokenTree> a = cursor.next();
  std::optional<TokenTree> b = cursor.next();
  return TwoSpans{a->span(), b->span()};
}

TEST(ToCompileError, ThreeTreesBetweenTheTwoSpans) {
  struct Case {
    std::string_view message;
    bool two_spans;            // Error::new2 of 0..2 and 3..5, else Error::new_ of 0..2
    // Includes the outer quotes, so an empty message is the two characters `""`.
    std::string_view literal;  // the message as a string literal
  };
  const Case cases[] = {
      {"argument must be a single string literal", true,
       "\"argument must be a single string literal\""},
      {"unexpected end of macro input", false, "\"unexpected end of macro input\""},
      {"", true, "\"\""},
      // The value is the message exactly: whatever needs escaping is escaped.
      {"a \"quoted\" \\ `x`\n", false, "\"a \\\"quoted\\\" \\\\ `x`\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    model::Invocation invocation;
    {
      const TwoSpans spans = lexed_spans();
      const Error error = c.two_spans ? Error(spans.first, spans.second, test::core_str(c.message))
                                      : Error(spans.first, test::core_str(c.message));
      EXPECT_EQ(test::std_view(error.message()), c.message);
      TokenStream out = to_compile_error(error);
      const std::vector<Tree> got = test::trees(out);
      const ModelSpan begin = ModelSpan::range(0, 2);
      // An Error of one span must give begin and end alike, here 0..2 twice.
      const ModelSpan end = c.two_spans ? ModelSpan::range(3, 5) : begin;
      test::expect_compile_error(got, c.literal, begin, end);
      // The record is only read: rendering twice gives the same.
      TokenStream again = to_compile_error(error);
      EXPECT_EQ(test::render(again), test::render(out));
    }
    // Read after the inner scope, so that destroying the spans, error and streams is covered too.
    EXPECT_EQ(invocation.fault(), std::nullopt);
  }
}

TEST(ToCompileError, AtTheCallSite) {
  model::Invocation invocation;
  {
    TokenStream out = to_compile_error(Error(Span::call_site(), "m"));
    EXPECT_EQ(test::render(out), "compile_error ! { \"m\" }");
    // Visits the top-level trees: the name, the `!` and the braced group.
    for (const Tree& tree : test::trees(out)) {
      EXPECT_EQ(tree.span, ModelSpan::at_call_site()) << tree.text;
    }
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

}  // namespace
}  // namespace unvell
