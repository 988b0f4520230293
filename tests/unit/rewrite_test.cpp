// rewrite_literal: one literal token in, the unindented literal out, at
// the token's span, or the error a macro of that kind gives for it.
#include "core/rewrite.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/model.hpp"
#include "tests/unit/support.hpp"

namespace unvell {
namespace {

using ModelSpan = model::Span;
using test::kBytesInFormat;
using test::kNotALiteral;
using test::show;
using test::trace;

constexpr MacroKind Plain = MacroKind::Plain;
constexpr MacroKind Format = MacroKind::Format;
constexpr MacroKind Write = MacroKind::Write;
constexpr MacroKind Concat = MacroKind::Concat;

// The first tree of `source`, lexed in the current invocation.
TokenTree first_tree(std::string_view source) {
  model::Lexed lexed = model::lex(source);
  EXPECT_TRUE(lexed) << lexed.error;
  TokenCursor cursor(test::input(lexed));
  std::optional<TokenTree> tree = cursor.next();
  EXPECT_TRUE(tree);
  return std::move(*tree);
}

TEST(RewriteLiteral, KindsAndTheFlag) {
  struct Case {
    std::string_view input;
    MacroKind kind;
    bool preserve;
    std::string_view want;  // the new literal, or the error message
    bool error;
  };
  const Case cases[] = {
      {"\"\n  a\"", Concat, false, "\"a\"", false},
      {"\"\n  a\"", Concat, true, "\"\na\"", false},
      {"\"\r\n  a\"", Concat, true, "\"\na\"", false},  // a leading CR LF becomes LF
      {"\"\n  a\"", Format, true, "\"\na\"", false},
      {"\"a\n  b\"", Concat, true, "\"a\nb\"", false},  // no leading break: the flag is moot
      {"\"x\"", Concat, true, "\"x\"", false},
      {"\"\"", Concat, true, "\"\"", false},
      {"\"\n\"", Concat, true, "\"\n\"", false},
      {"\"\n\"", Concat, false, "\"\"", false},
      {"r#\"\n  a\"#", Concat, true, "r#\"\na\"#", false},
      {"b\"\n  x\"", Plain, true, "b\"\nx\"", false},
      // To concatvell! a byte string is no string literal: it goes on as written.
      {"b\"x\"", Concat, false, kNotALiteral, true},
      {"br\"x\"", Concat, true, kNotALiteral, true},
      {"\u27E6br#\"x\"#\u27E7", Concat, false, kNotALiteral, true},
      {"b\"x\"", Write, false, kBytesInFormat, true},
      {"c\"x\"", Concat, false, kNotALiteral, true},
      {"x", Concat, false, kNotALiteral, true},
      {"(\"x\")", Concat, false, kNotALiteral, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace(c.kind, c.input) + (c.preserve ? " (preserve)" : ""));
    model::Invocation invocation;
    {
      TokenTree token = first_tree(c.input);
      // Inside an invisible group, the literal's own span: a `macro_rules!`
      // fragment's group stands at the `$x` in the macro's definition, and
      // the caller wrote the literal.
      const ModelSpan span =
          model::span_of(token.kind() == TreeKind::Group && token.delimiter() == Delimiter::None
                             ? token.stream()[0].span().handle()
                             : token.span().handle());
      ASSERT_FALSE(span.call_site);
      Expected<Literal> got = rewrite_literal(std::move(token), c.kind, c.preserve);
      if (c.error) {
        ASSERT_FALSE(got);
        EXPECT_EQ(test::std_view(got.error().message()), c.want);
        EXPECT_EQ(model::span_of(got.error().begin.handle()), span);
        EXPECT_EQ(model::span_of(got.error().end.handle()), span);
      } else {
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind(), TreeKind::Literal);
        EXPECT_EQ(show(test::std_view(got->to_string())), show(c.want));
        EXPECT_EQ(model::span_of(got->span().handle()), span);
      }
    }
    EXPECT_EQ(invocation.fault(), std::nullopt);
  }
}

}  // namespace
}  // namespace unvell
