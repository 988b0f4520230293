/*
 * Checks where the scanner ends an expression: at the first comma that belongs to no generic list,
 * qualified path or closure parameter list. Each row of a table goes through check_parse on an
 * invocation of its own, with take_destination, which fails when no comma follows, with
 * take_expression, which may run to the end of the input, or with both. After a successful run,
 * what was taken and what the cursor still holds must together give back the input. The last test
 * drives one cursor by hand, to check its look-ahead before and after a scan.
 */
#include "core/scan.hpp"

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

// Picks the runs a row goes through: `set` the one that requires a comma, `not_set` the one that
// does not, `either` both, with the same result and rest expected. An input without an ending
// comma needs two rows where both runs are tested: `out` is an error under `set` and `out` under
// `not_set`.
enum class Comma { set, not_set, either };

// The expected texts are marked renderings, not source: `Map::<K, V>::new()` is written `Map ::< K
// , V >:: new ()`. Joint puncts stand together and others apart, so a change of spacing shows up
// as a different text.
struct ParseCase {
  std::string_view input;
  Comma require_comma;
  std::optional<std::string_view> result;  // nothing: "unexpected end of macro input"
  // The rest starts with the ending comma, which the scanner leaves in the cursor. It is compared
  // after a failure too, where the rows expect it to be empty: the scan has used up the input.
  std::string_view left;
  // Read only in the run without a required comma. It is false where a list is still open when the
  // input ends.
  bool sure = true;  // whether the scanner knows where the expression ends
};

// The ASSERT macros return from this function only, so a failed row does not keep the caller's
// loop from running the rows after it.
void check_parse(const ParseCase& c, bool require_comma) {
  SCOPED_TRACE(std::string(c.input) + (require_comma ? " (comma required)" : ""));
  // Made before anything is lexed, since test::input takes its host from model::current_host().
  // The inner block destroys the cursor and the streams before the fault is read, so a fault
  // raised while they are released is caught as well.
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex(c.input);
    ASSERT_TRUE(lexed) << lexed.error;
    // The reference for the comparison at the end, pictured before the cursor is given the tokens.
    const std::vector<model::Tree> input = model::trees(lexed.trees);
    TokenCursor cursor(test::input(lexed));
    TokenStream taken_alone;
    Scanned scanned;
    // take_expression fills `taken_alone` and returns only the report on the scan. The comma
    // operator finishes that call before the stream is moved into the Expected, so both branches
    // give one type. This branch always holds a value, so a row without a result is only for the
    // run that requires a comma.
    Expected<TokenStream> got = require_comma ? take_destination(cursor)
                                              : (scanned = take_expression(cursor, taken_alone),
                                                 Expected<TokenStream>(move(taken_alone)));
    if (!require_comma) {
      EXPECT_EQ(scanned.sure, c.sure);
      // The count in the report must agree with the stream that was filled.
      EXPECT_EQ(scanned.trees, got->size());
    }
    TokenStream left;
    // Draining also yields a tree that waits in the look-ahead, so the rest is complete whether or
    // not the scanner peeked at the comma.
    cursor.drain_into(left);
    const std::vector<model::Tree> rest = test::trees(left);
    EXPECT_EQ(model::render(rest, model::Invisible::marked), c.left);
    if (!c.result) {
      ASSERT_FALSE(got);
      EXPECT_EQ(test::std_view(got.error().message()), "unexpected end of macro input");
      // With the input used up, the error stands at the call site at both ends, not at the last
      // token read.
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
      // The renderings above show no spans. The flattened form has `text@span` for each tree,
      // nested ones included, so a tree rebuilt at another place fails here even if it reads the
      // same.
      EXPECT_EQ(both, test::flatten(input));
    }
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

// In `a::<b::<c, d>>, e` the two `<` open two lists, `>>` closes both, and the next comma ends the
// expression. In `a::b<c, d> e` the `<` follows an operand and opens nothing, so the comma after
// `c` already ends it. Two colons set apart, or three in a row, do not lead into a list either.
TEST(TakeExpression, EndsAtTheFirstCommaOutsidePathGenericLists) {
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
      // After an operand a `<` compares, even when a path led to it.
      {"a::b<c, d> e, \"lit\"", Comma::set, "a :: b < c", ", d > e , \"lit\""},
      {"a : : < b, c", Comma::not_set, "a : : < b", ", c"},
      {"a:::<b, c", Comma::not_set, "a :::< b", ", c"},
      {"a > b::<c, d>, \"lit\"", Comma::set, "a > b ::< c , d >", ", \"lit\""},
      {"a::<b, c, \"lit\"", Comma::set, std::nullopt, ""},
      {"a::<b, c, \"lit\"", Comma::not_set, "a ::< b , c , \"lit\"", "", false},
  };
  for (const ParseCase& c : cases) {
    if (c.require_comma != Comma::not_set) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

// Inside an open list a plain `<` opens another: `a::<Vec<u8>, u8>, c` goes to depth 2 at `Vec<`,
// back to 1 before the first comma, and to 0 before the second, which ends it. The `>` of a joint
// `->` closes nothing, so `x::<a -> b, c` stays open to the end. Commas within a delimited group
// never count, as the group is a single tree.
TEST(TakeExpression, MoreShapes) {
  const ParseCase cases[] = {
      {"out", Comma::set, std::nullopt, ""},
      {"out", Comma::not_set, "out", ""},
      {"a::<b>, c", Comma::either, "a ::< b >", ", c"},
      {"a::<b>>, c", Comma::either, "a ::< b >>", ", c"},  // a surplus `>` closes nothing
      {"a:<b, c", Comma::either, "a :< b", ", c"},         // one colon, however joint
      {"a::&<b, c", Comma::set, std::nullopt, ""},         // `&` is a prefix: `<` opens a path
      {"a::&<b, c", Comma::not_set, "a ::&< b , c", "", false},
      {"a::(x)\"s\"<b, c>, d", Comma::either, "a :: (x) \"s\" < b", ", c >, d"},
      {"x::<a - > b, c", Comma::either, "x ::< a - > b", ", c"},  // `- >` is no arrow
      {"x::<a -> b, c", Comma::set, std::nullopt, ""},
      {"x::<a -> b, c", Comma::not_set, "x ::< a -> b , c", "", false},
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
TEST(TakeExpression, QualifiedPaths) {
  // In `<W<u8, u8>>::get(), x` the first `<` stands where an operand begins and opens depth 1, the
  // second opens depth 2, and `>>` returns to 0, so only the comma after `get()` ends the
  // expression.
  const ParseCase cases[] = {
      {"<W<u8, u8>>::get(), x", Comma::either, "< W < u8 , u8 >>:: get ()", ", x"},
      {"&mut <W<u8, u8>>::get(), x", Comma::either, "& mut < W < u8 , u8 >>:: get ()", ", x"},
      {"<T as Tr<A, B>>::f(), x", Comma::either, "< T as Tr < A , B >>:: f ()", ", x"},
      {"* & ! - <T as U>::V, x", Comma::either, "* & ! - < T as U >:: V", ", x"},
      {"&&<A<B, C>>::d, x", Comma::either, "&&< A < B , C >>:: d", ", x"},
      // Anywhere else a `<` is a comparison.
      {"a < b, c", Comma::either, "a < b", ", c"},
      {"(a) < b, c", Comma::either, "(a) < b", ", c"},
      // A path is an operand like any other.
      {"a::N < 4, x", Comma::either, "a :: N < 4", ", x"},
  };
  for (const ParseCase& c : cases) {
    if (c.require_comma != Comma::not_set) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

// Where a `<` opens a list and where it compares, as rustc's parser reads
// an expression; and a closure's parameters, whose commas are its own.
TEST(TakeExpression, AsTheGrammarReadsIt) {
  // The same token reads differently by what precedes it. In `x as u8 < y, z` the `<` still
  // belongs to the type and opens a list that never closes, so all is taken and the end is unsure.
  // In `x as u8 + y < z, w` the `+` has ended the type, and `<` compares. Likewise `|` opens
  // closure parameters where an operand begins, and is an operator after one.
  const ParseCase cases[] = {
      // After an operand, a path's included, `<` compares.
      {"u8::MAX < z, y", Comma::either, "u8 :: MAX < z", ", y"},
      {"k::f() < 3, y", Comma::either, "k :: f () < 3", ", y"},
      {"if i32::MAX < x { 1 } else { 2 }, y", Comma::either, "if i32 :: MAX < x { 1 } else { 2 }",
       ", y"},
      {"a.b < c, d", Comma::either, "a . b < c", ", d"},
      {"a? < c, d", Comma::either, "a ? < c", ", d"},
      {"a << b, c", Comma::either, "a << b", ", c"},
      {"a <<= b, c", Comma::either, "a <<= b", ", c"},
      {"a <= b, c", Comma::either, "a <= b", ", c"},
      {"a < -b, c", Comma::either, "a < - b", ", c"},
      {"a >> b < c, d", Comma::either, "a >> b < c", ", d"},
      // Where an operand begins, `<` opens a qualified path: after every
      // prefix or binary operator, `=`, `..`, and keywords like `return`.
      {"&mut <HashMap<u8, u8>>::new().len(), y", Comma::either,
       "& mut < HashMap < u8 , u8 >>:: new () . len ()", ", y"},
      {"k = <HashMap<u8, u8>>::new().len(), y", Comma::either,
       "k = < HashMap < u8 , u8 >>:: new () . len ()", ", y"},
      {"1 + <A<B, C>>::d, y", Comma::either, "1 + < A < B , C >>:: d", ", y"},
      {"1 - <A<B, C>>::d, y", Comma::either, "1 - < A < B , C >>:: d", ", y"},
      {"1 * <A<B, C>>::d, y", Comma::either, "1 * < A < B , C >>:: d", ", y"},
      {"1 / <A<B, C>>::d, y", Comma::either, "1 / < A < B , C >>:: d", ", y"},
      {"a < <A<B, C>>::d, y", Comma::either, "a < < A < B , C >>:: d", ", y"},
      {"a == <A<B, C>>::d, y", Comma::either, "a == < A < B , C >>:: d", ", y"},
      {"a && <A<B, C>>::d, y", Comma::either, "a && < A < B , C >>:: d", ", y"},
      {"a || <A<B, C>>::d, y", Comma::either, "a || < A < B , C >>:: d", ", y"},
      {"a | <A<B, C>>::d, y", Comma::either, "a | < A < B , C >>:: d", ", y"},
      {"!<A<B, C>>::d, y", Comma::either, "!< A < B , C >>:: d", ", y"},
      {"..<A<B, C>>::d, y", Comma::either, "..< A < B , C >>:: d", ", y"},
      {"a..<A<B, C>>::d, y", Comma::either, "a ..< A < B , C >>:: d", ", y"},
      {"return <A<B, C>>::d, y", Comma::either, "return < A < B , C >>:: d", ", y"},
      {"match <A<B, C>>::d { _ => 1 }, y", Comma::either, "match < A < B , C >>:: d { _ => 1 }",
       ", y"},
      // A type follows `as`, and every `<` in it opens a list.
      {"x as Map<K, V>, y", Comma::either, "x as Map < K , V >", ", y"},
      {"x as std::Map<K, V>, y", Comma::either, "x as std :: Map < K , V >", ", y"},
      {"x as &Map<K, V>, y", Comma::either, "x as & Map < K , V >", ", y"},
      {"x as *const Map<K, V>, y", Comma::either, "x as * const Map < K , V >", ", y"},
      {"x as u8 < y, z", Comma::either, "x as u8 < y , z", "", false},
      {"x as u8 + y < z, w", Comma::either, "x as u8 + y < z", ", w"},
      {"(x as u8) < y, z", Comma::either, "(x as u8) < y", ", z"},
      {"x as u8, y", Comma::either, "x as u8", ", y"},
      // A closure's parameters keep their commas; its body is an
      // expression like any other.
      {"|a, b| a + b, y", Comma::either, "| a , b | a + b", ", y"},
      {"|a: Map<K, V>, b: u8| a, y", Comma::either, "| a : Map < K , V >, b : u8 | a", ", y"},
      {"move |a, b| a < b, y", Comma::either, "move | a , b | a < b", ", y"},
      {"|| a < b, y", Comma::either, "|| a < b", ", y"},
      {"|a| -> Map<K, V> { a }, y", Comma::either, "| a | -> Map < K , V > { a }", ", y"},
      {"a || b, c", Comma::either, "a || b", ", c"},
      {"a | b, c", Comma::either, "a | b", ", c"},
      {"a |= b, c", Comma::either, "a |= b", ", c"},
      {"|a, b, c", Comma::either, "| a , b , c", "", false},
      // Lifetimes and labels are no operands.
      {"'a: loop { break 'a <A<B, C>>::d }, y", Comma::either,
       "'a : loop { break 'a < A < B , C >>:: d }", ", y"},
      {"x as &'a Map<K, V>, y", Comma::either, "x as & 'a Map < K , V >", ", y"},
  };
  for (const ParseCase& c : cases) {
    // An unsure row expects the whole input as its result with nothing left, so there is no ending
    // comma for the run that requires one, and the row is used for take_expression alone.
    if (c.require_comma != Comma::not_set && c.sure) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

// The scanner reads a cursor whose look-ahead is already filled, and
// leaves it filled with the comma.
TEST(TakeExpression, AfterAPeek) {
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex("a::<b, c>, d");
    ASSERT_TRUE(lexed);
    TokenCursor cursor(test::input(lexed));
    // Puts `a` into the look-ahead, so the scan must start from the waiting tree and not from the
    // one after it.
    ASSERT_TRUE(cursor.peek());
    Expected<TokenStream> got = take_destination(cursor);
    ASSERT_TRUE(got);
    EXPECT_EQ(test::render(*got), "a ::< b , c >");
    // The scan stopped at the comma without taking it, and the caller can examine it before
    // deciding how to go on.
    const TreeRef comma = cursor.peek();
    ASSERT_TRUE(comma);
    EXPECT_TRUE(comma.is_punct(U','));
    TokenStream empty = take_expression(cursor);  // stops at once, takes nothing
    EXPECT_EQ(test::render(empty), "");
    TokenStream left;
    cursor.drain_into(left);
    // The comma appears exactly once: neither the peek nor the empty scan lost or repeated it.
    EXPECT_EQ(test::render(left), ", d");
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

}  // namespace
}  // namespace unvell
