#include "core/expressions.hpp"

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

enum class Comma { set, not_set, either };

struct ParseCase {
  std::string_view input;
  Comma require_comma;
  std::optional<std::string_view> result;  // nothing: the input ended first, and `error`
  std::string_view left;
  bool sure = true;  // whether the scanner knows where the expression ends
  // A whole expression and no comma lacks a part; one cut short is still
  // being read when the input ends.
  std::string_view error = "unexpected end of macro input";
};

constexpr std::string_view kWriteUsage =
    "requires a destination and format arguments, like "
    "`writevell!(dest, \"format string\", args...)`";

void check_parse(const ParseCase& c, bool require_comma) {
  SCOPED_TRACE(std::string(c.input) + (require_comma ? " (comma required)" : ""));
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex(c.input);
    ASSERT_TRUE(lexed) << lexed.error;
    const std::vector<model::Tree> input = model::trees(lexed.trees);
    TokenCursor cursor(test::input(lexed));
    TokenStream taken_alone;
    Scanned scanned;
    Expected<TokenStream> got = require_comma ? take_destination(cursor)
                                              : (scanned = take_expression(cursor, taken_alone),
                                                 Expected<TokenStream>(move(taken_alone)));
    if (!require_comma) {
      EXPECT_EQ(scanned.sure, c.sure);
      EXPECT_EQ(scanned.trees, got->size());
    }
    TokenStream left;
    cursor.drain_into(left);
    const std::vector<model::Tree> rest = test::trees(left);
    EXPECT_EQ(model::render(rest, model::Invisible::marked), c.left);
    if (!c.result) {
      ASSERT_FALSE(got);
      EXPECT_EQ(test::std_view(got.error().message()), c.error);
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

TEST(TakeExpression, EndsAtTheFirstCommaOutsidePathGenericLists) {
  const ParseCase cases[] = {
      {"", Comma::set, std::nullopt, "", true, kWriteUsage},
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

TEST(TakeExpression, MoreShapes) {
  const ParseCase cases[] = {
      {"out", Comma::set, std::nullopt, "", true, kWriteUsage},
      {"\"\n  a {}\n  \"", Comma::set, std::nullopt, "", true, kWriteUsage},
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
      // Not at `<=` or `<<=`, which compare and shift, nor after the
      // type's own arguments; `<-` opens (`Foo<-1>`).
      {"x as u8 <= y, z", Comma::either, "x as u8 <= y", ", z"},
      {"x as u8 <<= y, z", Comma::either, "x as u8 <<= y", ", z"},
      {"x as u8 < = y, z", Comma::either, "x as u8 < = y , z", "", false},
      {"x as u8 << y, z", Comma::either, "x as u8 << y , z", "", false},
      {"x as u8 << = y, z", Comma::either, "x as u8 << = y , z", "", false},
      {"x as u8 <- y, z", Comma::either, "x as u8 <- y , z", "", false},
      {"x as Foo<-1>, z", Comma::either, "x as Foo <- 1 >", ", z"},
      {"x as Id<u8> < y, z", Comma::either, "x as Id < u8 > < y", ", z"},
      {"x as Id<u8> <= y, z", Comma::either, "x as Id < u8 > <= y", ", z"},
      {"x as Id<Id<u8>> < y, z", Comma::either, "x as Id < Id < u8 >> < y", ", z"},
      {"x as Id<u8>::Out<A, B>, z", Comma::either, "x as Id < u8 >:: Out < A , B >", ", z"},
      {"x as fn() -> u8 <= y, z", Comma::either, "x as fn () -> u8 <= y", ", z"},
      {"x as &u8 <= y, z", Comma::either, "x as & u8 <= y", ", z"},
      {"x as [u8; 2] < y, z", Comma::either, "x as [u8 ; 2] < y", ", z"},
      {"if x as u8 <= y { a } else { b }, z", Comma::either, "if x as u8 <= y { a } else { b }",
       ", z"},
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
    if (c.require_comma != Comma::not_set && c.sure) check_parse(c, true);
    if (c.require_comma != Comma::set) check_parse(c, false);
  }
}

// One expression, with no comma at its top: whether the scanner knows that
// rustc's parser refuses it (`parses` false) or may take it.
struct ParsesCase {
  std::string_view input;
  bool parses;
};

void check_parses(const ParsesCase& c) {
  SCOPED_TRACE(c.input);
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex(c.input);
    ASSERT_TRUE(lexed) << lexed.error;
    TokenCursor cursor(test::input(lexed));
    TokenStream taken;
    const Scanned scanned = take_expression(cursor, taken);
    EXPECT_EQ(scanned.parses, c.parses);
    EXPECT_TRUE(scanned.sure);
    EXPECT_FALSE(cursor.peek());
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

// Whether rustc's parser may take an expression: not when two operands
// stand side by side, which rustc refuses with "expected one of `,`, `.`,
// `?`, or an operator". Everything marked as parsing here is rustc's to
// take, and so are the many shapes that put a word or a literal after
// another on purpose.
TEST(TakeExpression, OperandsSideBySide) {
  const ParsesCase cases[] = {
      // Refused: an operand, then a name, a literal or a keyword that
      // begins one.
      {"x y", false},
      {"1 x", false},
      {"x 1", false},
      {"1 2", false},
      {"\"s\" x", false},
      {"g() x", false},
      {"(a) b", false},
      {"a[0] b", false},
      {"x::<a> b", false},
      {"x::<a<b>> c", false},
      {"<T>::f x", false},
      {"<u8>::MAX x", false},
      {"x? y", false},
      {"x.y z", false},
      {"x.0 z", false},
      {"x.await y", false},
      {"1. x", false},
      {"{a} b", false},
      {"if a {1} else {2} 3", false},
      {"match a { _ => 1 } b", false},
      {"loop {} x", false},
      {"unsafe { 1 } x", false},
      {"async {} x", false},
      {"S { v: 1 } x", false},
      {"m!() x", false},
      {"v![1] 2", false},
      {"|| 1 x", false},
      {"|a| a b", false},
      {"a + b c", false},
      {"true x", false},
      {"x true", false},
      {"self x", false},
      {"x Self", false},
      {"x if a {}", false},
      {"g() match a {}", false},
      {"(a) return", false},
      {"x as u8 y", false},
      {"x as u8 1", false},
      {"x as Vec<u8> y", false},
      {"x as [u8; 1] y", false},
      {"x as fn() y", false},
      {"x as u8 < y > z", false},
      {"x as u8 <= y z", false},
      {"x = y z", false},
      {"x as u8 { b }", false},
      {"x as Id<u8> { b }", false},
      {"x as u8 [0]", false},
      {"x as Id<u8> [0]", false},
      {"x as u8 .min(1)", false},
      {"x as u8 .0", false},
      {"x as u8?", false},
      {"x as fn() -> u8 .min(1)", false},
      {"x as Self [0]", false},
      {"(a) { b }", false},
      {"g() { b }", false},
      {"a.min(1) { b }", false},
      {"x.y { b }", false},
      {"1 { b }", false},
      {"S { v: 1 } { b }", false},
      {"a? {}", false},
      {"a 'l: loop {}", false},
      {"g() 'l: {}", false},
      // Taken: keywords between, before or after operands, and what
      // follows an operand as part of it.
      {"x", true},
      {"&mut x", true},
      {"&raw const x", true},
      {"&raw mut x", true},
      {"return x", true},
      {"break 1", true},
      {"break 'a x", true},
      {"break 'a 1", true},
      {"continue 'a", true},
      {"x as &'a u8", true},
      {"x as Box<dyn Tr + 'a>", true},
      {"'a: loop { break 'a }", true},
      {"x as u8", true},
      {"x as u8 as u16", true},
      {"x as dyn Tr", true},
      {"x as &'a u8", true},
      {"x as &'static str", true},
      {"x as *const u8", true},
      {"x as &mut u8", true},
      {"x as unsafe extern \"C\" fn()", true},
      {"x as for<'a> fn(&'a u8)", true},
      {"x as &dyn for<'a> Fn(&'a u8)", true},
      {"x as fn(u8) -> u8", true},
      {"x as Id<u8> < y", true},
      {"x as u8 .. 3", true},
      {"x as u8 ..= 3", true},
      {"x as u8 ... 3", true},
      {"x as &[u8]", true},
      {"x as *const [u8]", true},
      {"x as *mut [u8; 2]", true},
      {"x as &mut [u8]", true},
      {"x as &'a [u8]", true},
      {"if x as u8 == 1 { 1 } else { 2 }", true},
      {"if x == y as u8 { 1 } else { 2 }", true},
      {"match x as u8 { _ => 1 }", true},
      {"while x as u8 > 1 {}", true},
      {"|| -> u8 { 1 }", true},
      {"x as [u8; 2] < y", true},
      {"x as u8 <= y", true},
      {"1 as u8", true},
      {"g() as u8", true},
      {"x? as u8", true},
      {"if a {1} else {2} - 1", true},
      {"if a {} else if b {} else {}", true},
      {"if let Some(v) = a { v } else { 0 }", true},
      {"if let (a, b) = c { a } else { b }", true},
      {"while let Some(v) = it.next() {}", true},
      {"for (a, b) in c {}", true},
      {"for v in x {}", true},
      {"for<'a> |v: &'a u8| v", true},
      {"match a { _ => 1 } + 1", true},
      {"match x::<u8> { _ => 1 }", true},
      {"unsafe { 1 } + 1", true},
      {"S { v: 1 }.v", true},
      {"S::<u8> { v: 1 }", true},
      {"<T as Tr>::S { v: 1 }", true},
      {"a::S { v: 1 }", true},
      {"if g() { 1 } else { 2 }", true},
      {"if (a) {}", true},
      {"if a {} else {} { b }", true},  // refused by rustc, but `if` owns blocks
      {"loop {} { b }", true},          // so does `loop`
      {"while a.b() {}", true},
      {"match (a, b) { _ => 1 }", true},
      {"for v in a.iter() {}", true},
      {"|| -> Vec<u8> { v }", true},
      {"|a| -> u8 { a }", true},
      {"a == if b {} else {}", true},
      {"\u27E6g()\u27E7 {}", true},
      {"Vec::<u8>::new()", true},
      {"g() (1)", true},  // a call, whatever rustc thinks of the callee
      {"1 [0]", true},
      {"m! {}", true},
      {"async move {}", true},
      {"move |a| a", true},
      {"|a, b| a + b", true},
      {"#[allow(x)] y", true},
      {"/// doc\nx", true},
      {"do yeet x", true},
      {"x.match { _ => 1 }", true},
      {"k = v", true},
      {"x..y", true},
      {"..y", true},
      {"x..", true},
      {"1...5", true},
      {"-1", true},
      {"!x", true},
      // An invisible group may hold anything a proc macro put in it.
      {"\u27E6a +\u27E7 b", true},
      {"a \u27E6+ b\u27E7", true},
  };
  for (const ParsesCase& c : cases) check_parses(c);
}

// Comparisons do not chain: rustc refuses a second one on the same level
// ("comparison operators cannot be chained"). Where an operator that binds
// less tightly, a block, a closure or a keyword comes between, the
// scanner cannot be sure, and leaves it to rustc.
TEST(TakeExpression, ComparisonsDoNotChain) {
  const ParsesCase cases[] = {
      {"a < b > c", false},
      {"a == b == c", false},
      {"a < b < c", false},
      {"a <= b >= c", false},
      {"a != b == c", false},
      {"a < b + 1 > c", false},
      {"a < b as u8 > c", false},
      {"a < b as Vec<u8> > c", false},
      {"a < (b) > c", false},
      {"a < g() > c", false},
      {"a < -b > c", false},
      {"a < b? > c", false},
      {"a < v[0] > c", false},
      {"a < b << 1 > c", false},
      {"a < f::<u8>() > c", false},
      {"a < <u8>::MAX > c", false},
      {"a <u8>::MAX", false},
      {"x = a < b > c", false},
      {"a < b && c < d > e", false},
      {"a < b", true},
      {"a < b && b > c", true},
      {"a < b || b > c", true},
      {"a < b .. b > c", true},
      {"a < b ..= b > c", true},
      {"a = b == c", true},
      {"a == b = c", true},
      {"a > b >> 1", true},
      {"a >> b > c", true},
      {"a > b >>= c", true},
      {"a < b <<= c", true},
      {"a == (b == c)", true},
      {"a < |x| x > c", true},
      {"a < move || b > c", true},
      {"a < return b > c", true},
      {"if a < b { c } > d", true},
      {"if a < b { c } else { d } > e", true},
      {"a < { b } > c", true},  // refused by rustc, but a block may end a condition
      {"a < b as *const u8 > c", true},
      {"a < x.await > c", false},
      {"a -> b > c", true},
      {"a != b", true},
      {"!a == b", true},
      {"a &= b == c", true},
  };
  for (const ParsesCase& c : cases) check_parses(c);
}

// The scanner reads a cursor whose look-ahead is already filled, and
// leaves it filled with the comma.
TEST(TakeExpression, AfterAPeek) {
  model::Invocation invocation;
  {
    model::Lexed lexed = model::lex("a::<b, c>, d");
    ASSERT_TRUE(lexed);
    TokenCursor cursor(test::input(lexed));
    ASSERT_TRUE(cursor.peek());
    Expected<TokenStream> got = take_destination(cursor);
    ASSERT_TRUE(got);
    EXPECT_EQ(test::render(*got), "a ::< b , c >");
    const TreeRef comma = cursor.peek();
    ASSERT_TRUE(comma);
    EXPECT_TRUE(comma.is_punct(U','));
    TokenStream empty = take_expression(cursor);  // stops at once, takes nothing
    EXPECT_EQ(test::render(empty), "");
    TokenStream left;
    cursor.drain_into(left);
    EXPECT_EQ(test::render(left), ", d");
  }
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

}  // namespace
}  // namespace unvell
