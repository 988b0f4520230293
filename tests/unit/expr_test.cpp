#include "core/expr.hpp"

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

constexpr bool is(ScanState state, Lookbehind lookbehind, std::int32_t depth) {
  return state.lookbehind == lookbehind && state.angle_depth == depth;
}

struct Transition {
  Lookbehind before;
  std::int32_t depth_before;
  char32_t c;
  Spacing spacing;
  Lookbehind after;
  std::int32_t depth_after;
};

constexpr Spacing J = Spacing::Joint;
constexpr Spacing A = Spacing::Alone;
constexpr Lookbehind kJointColon = Lookbehind::JointColon;
constexpr Lookbehind kDoubleColon = Lookbehind::DoubleColon;
constexpr Lookbehind kJointHyphen = Lookbehind::JointHyphen;
constexpr Lookbehind kOther = Lookbehind::Other;

constexpr Transition kTransitions[] = {
    {kOther, 0, U'-', J, kJointHyphen, 0},
    {kOther, 3, U'-', J, kJointHyphen, 3},
    {kDoubleColon, 1, U'-', J, kJointHyphen, 1},  // the hyphen row comes first
    {kOther, 0, U'-', A, kOther, 0},
    {kJointColon, 0, U':', A, kDoubleColon, 0},  // the second colon's spacing does not matter
    {kJointColon, 2, U':', J, kDoubleColon, 2},
    {kOther, 0, U':', J, kJointColon, 0},
    {kOther, 0, U':', A, kOther, 0},
    {kDoubleColon, 0, U':', J, kJointColon, 0},  // a third colon starts afresh
    {kDoubleColon, 0, U':', A, kOther, 0},
    {kJointHyphen, 0, U':', J, kJointColon, 0},
    {kDoubleColon, 0, U'<', A, kOther, 1},
    {kDoubleColon, 5, U'<', J, kOther, 6},
    {kDoubleColon, INT32_MAX, U'<', A, kOther, INT32_MAX},  // saturates
    {kOther, 0, U'<', A, kOther, 0},
    {kJointColon, 0, U'<', A, kOther, 0},  // `:<` is no path separator
    // Inside a list every `<` opens one of its own (`Vec<u8>`), whatever
    // came before it.
    {kJointHyphen, 1, U'<', A, kOther, 2},
    {kOther, 1, U'<', A, kOther, 2},
    {kJointColon, 3, U'<', J, kOther, 4},
    {kOther, 1, U'>', A, kOther, 0},
    {kOther, 2, U'>', J, kOther, 1},
    {kJointColon, 1, U'>', A, kOther, 0},
    {kDoubleColon, 1, U'>', A, kOther, 0},
    {kJointHyphen, 1, U'>', A, kOther, 1},  // an arrow closes nothing
    {kOther, 0, U'>', A, kOther, 0},        // never below 0
    {kJointHyphen, 0, U'>', A, kOther, 0},
    {kOther, 1, U',', A, kOther, 1},
    {kDoubleColon, 1, U',', A, kOther, 1},
    {kJointColon, 0, U'#', J, kOther, 0},
    {kDoubleColon, 0, U'&', J, kOther, 0},
};

constexpr bool holds(const Transition& t) {
  return is(next_state(ScanState{t.before, t.depth_before, false}, t.c, t.spacing), t.after,
            t.depth_after);
}

constexpr bool all_hold() {
  for (const Transition& t : kTransitions) {
    if (!holds(t)) return false;
  }
  return true;
}

static_assert(all_hold());
static_assert(is(ScanState{}, kOther, 0));
// At the start of an expression, after prefix operators only, a `<` opens
// a qualified path; after anything else it is a comparison.
static_assert(next_state(next_state(ScanState{}, U'&', A), U'<', A).angle_depth == 1);
static_assert(next_state(next_state(ScanState{}, U'.', A), U'<', A).angle_depth == 0);
static_assert(is(next_state(next_state(ScanState{}, U':', J), U':', A), kDoubleColon, 0));
static_assert(is(next_state(next_state(next_state(ScanState{}, U':', J), U':', J), U'<', A), kOther,
                 1));

// The same table at run time, so that a broken row is named.
TEST(NextState, Transitions) {
  for (const Transition& t : kTransitions) {
    SCOPED_TRACE(std::string(1, static_cast<char>(t.c)) + " from lookbehind " +
                 std::to_string(static_cast<int>(t.before)) + " at depth " +
                 std::to_string(t.depth_before));
    const ScanState got = next_state(ScanState{t.before, t.depth_before, false}, t.c, t.spacing);
    EXPECT_EQ(got.lookbehind, t.after);
    EXPECT_EQ(got.angle_depth, t.depth_after);
  }
}

enum class Comma { set, not_set, either };

struct ParseCase {
  std::string_view input;
  Comma require_comma;
  std::optional<std::string_view> result;  // nothing: "unexpected end of macro input"
  std::string_view left;
};

void check_parse(const ParseCase& c, bool require_comma) {
  SCOPED_TRACE(std::string(c.input) + (require_comma ? " (comma required)" : ""));
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex(c.input);
    ASSERT_TRUE(lexed) << lexed.error;
    const std::vector<model::Tree> input = model::trees(lexed.trees);
    TokenCursor cursor(test::input(lexed));
    Expected<TokenStream> got =
        require_comma ? parse_before_comma(cursor) : Expected<TokenStream>(parse(cursor));
    TokenStream left;
    cursor.drain_into(left);
    const std::vector<model::Tree> rest = test::trees(left);
    EXPECT_EQ(model::render(rest, model::Invisible::marked), c.left);
    if (!c.result) {
      ASSERT_FALSE(got);
      EXPECT_EQ(std::string_view(got.error().message()), "unexpected end of macro input");
      EXPECT_EQ(model::span_of(got.error().begin.handle()), model::Span::at_call_site());
      EXPECT_EQ(model::span_of(got.error().end.handle()), model::Span::at_call_site());
    } else {
      ASSERT_TRUE(got);
      const std::vector<model::Tree> taken = test::trees(*got);
      EXPECT_EQ(model::render(taken, model::Invisible::marked), *c.result);
      // What was taken and what is left are the input, untouched: same
      // trees, spans and spacing, in order.
      std::vector<std::string> both = test::flatten(taken);
      const std::vector<std::string> after = test::flatten(rest);
      both.insert(both.end(), after.begin(), after.end());
      EXPECT_EQ(both, test::flatten(input));
    }
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Parse, EndsAtTheFirstCommaOutsidePathGenericLists) {
  const ParseCase cases[] = {
      {"", Comma::set, std::nullopt, ""},
      {"", Comma::not_set, "", ""},
      {", \"lit\"", Comma::either, "", ", \"lit\""},
      {"out, \"lit\"", Comma::set, "out", ", \"lit\""},
      {"f(a, b), \"lit\"", Comma::set, "f (a , b)", ", \"lit\""},
      {"Map::<K, V>::new(), \"lit\"", Comma::set, "Map ::< K , V >:: new ()", ", \"lit\""},
      {"a::<b::<c, d>>, e, \"lit\"", Comma::either, "a ::< b ::< c , d >>", ", e , \"lit\""},
      {"x::<fn() -> T, U>, \"lit\"", Comma::set, "x ::< fn () -> T , U >", ", \"lit\""},
      {"a < b, \"lit\"", Comma::set, "a < b", ", \"lit\""},
      // The path separator is remembered across `b`: its `<` opens a list.
      {"a::b<c, d> e, \"lit\"", Comma::set, "a :: b < c , d > e", ", \"lit\""},
      {"a : : < b, c", Comma::not_set, "a : : < b", ", c"},
      {"a:::<b, c", Comma::not_set, "a :::< b", ", c"},
      {"a > b::<c, d>, \"lit\"", Comma::set, "a > b ::< c , d >", ", \"lit\""},
      {"a::<b, c, \"lit\"", Comma::set, std::nullopt, ""},
      {"a::<b, c, \"lit\"", Comma::not_set, "a ::< b , c , \"lit\"", ""},
  };
  for (const ParseCase& c : cases) {
    if (c.require_comma != Comma::not_set) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

TEST(Parse, MoreShapes) {
  const ParseCase cases[] = {
      {"out", Comma::set, std::nullopt, ""},
      {"out", Comma::not_set, "out", ""},
      {"a::<b>, c", Comma::either, "a ::< b >", ", c"},
      {"a::<b>>, c", Comma::either, "a ::< b >>", ", c"},  // a surplus `>` closes nothing
      {"a:<b, c", Comma::either, "a :< b", ", c"},         // one colon, however joint
      {"a::&<b, c", Comma::either, "a ::&< b", ", c"},     // another punct forgets the `::`
      {"a::(x)\"s\"<b, c>, d", Comma::either, "a :: (x) \"s\" < b , c >", ", d"},
      {"x::<a - > b, c", Comma::either, "x ::< a - > b", ", c"},  // `- >` is no arrow
      {"x::<a -> b, c", Comma::set, std::nullopt, ""},
      {"f -> g, h", Comma::either, "f -> g", ", h"},
      {"(a, b), c", Comma::either, "(a , b)", ", c"},
      {"[a, b] {c, d}, e", Comma::either, "[a , b] { c , d }", ", e"},
      {"\u27E6a, b\u27E7, c", Comma::either, "\u27E6a , b\u27E7", ", c"},
      {"a::<b::<c::<d, e>, f>, g>, h", Comma::either, "a ::< b ::< c ::< d , e >, f >, g >", ", h"},
      {"a::<Vec<u8>, u8>, c", Comma::either, "a ::< Vec < u8 >, u8 >", ", c"},
      {"a::<b<c>, d>, e", Comma::either, "a ::< b < c >, d >", ", e"},
      {"a < b<c>, d", Comma::either, "a < b < c >", ", d"},  // at depth 0 a `<` opens nothing
      {"a::<b,>, c", Comma::either, "a ::< b ,>", ", c"},
      {",", Comma::either, "", ","},
      {",, x", Comma::either, "", ",, x"},
      {"'a, b", Comma::either, "'a", ", b"},
      {"/// doc\nx, y", Comma::either, "# [doc = \" doc\"] x", ", y"},
  };
  for (const ParseCase& c : cases) {
    if (c.require_comma != Comma::not_set) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

// A `<` where an expression begins, after nothing or after prefix
// operators only, opens a qualified path, whose commas are its own.
TEST(Parse, QualifiedPaths) {
  const ParseCase cases[] = {
      {"<W<u8, u8>>::get(), x", Comma::either, "< W < u8 , u8 >>:: get ()", ", x"},
      {"&mut <W<u8, u8>>::get(), x", Comma::either, "& mut < W < u8 , u8 >>:: get ()", ", x"},
      {"<T as Tr<A, B>>::f(), x", Comma::either, "< T as Tr < A , B >>:: f ()", ", x"},
      {"* & ! - <T as U>::V, x", Comma::either, "* & ! - < T as U >:: V", ", x"},
      {"&&<A<B, C>>::d, x", Comma::either, "&&< A < B , C >>:: d", ", x"},
      // Anywhere else a `<` is a comparison.
      {"a < b, c", Comma::either, "a < b", ", c"},
      {"(a) < b, c", Comma::either, "(a) < b", ", c"},
      // ... except after a path separator, which still opens a list: such a
      // comparison needs parentheses.
      {"a::N < 4, x", Comma::not_set, "a :: N < 4 , x", ""},
  };
  for (const ParseCase& c : cases) {
    if (c.require_comma != Comma::not_set) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

// The scanner reads a cursor whose look-ahead is already filled, and
// leaves it filled with the comma.
TEST(Parse, AfterAPeek) {
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex("a::<b, c>, d");
    ASSERT_TRUE(lexed);
    TokenCursor cursor(test::input(lexed));
    ASSERT_TRUE(cursor.peek());
    Expected<TokenStream> got = parse_before_comma(cursor);
    ASSERT_TRUE(got);
    EXPECT_EQ(test::render(*got), "a ::< b , c >");
    const TreeRef comma = cursor.peek();
    ASSERT_TRUE(comma);
    EXPECT_TRUE(comma.is_punct(U','));
    TokenStream empty = parse(cursor);  // stops at once, takes nothing
    EXPECT_EQ(test::render(empty), "");
    TokenStream left;
    cursor.drain_into(left);
    EXPECT_EQ(test::render(left), ", d");
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

}  // namespace
}  // namespace unvell
