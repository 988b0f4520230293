// The one scanner of expressions in a macro's input: where the writer's
// destination ends, where each format argument ends, where each argument
// of `concatvell!` ends. It does not parse Rust; it finds the commas that
// separate expressions, the way rustc's parser would.
//
// Only top-level trees are seen: a comma inside a group is the group's. At
// the top level a comma belongs to the expression in two constructs only:
// a list of generic arguments (`Vec::<A, B>`, `<T as Tr<A, B>>::f`,
// `x as Map<K, V>`, `|m: Map<K, V>|`) and a closure's parameters
// (`|a, b| a + b`). Which `<` opens such a list is what the scanner tracks,
// as the grammar decides it: right after `::`; where an operand begins
// (at the start, after a prefix or binary operator, `=`, `..`, or a
// keyword such as `return` or `in`), as a qualified path; and in a type
// (inside a list, after `as`, after a closure parameter's `:`, after `->`),
// where rustc's parser opens one at `<`, `<<` and `<-` but not at `<=` or
// `<<=`, nor right after the type's own list. After an operand a `<`
// compares: `u8::MAX < x` and `x as u8 <= y` are comparisons.
//
// It also notes what no expression holds, which rustc's parser refuses:
// two operands side by side (`g() x`, `a 1`, `x::<T> y`), a postfix after
// a cast (`x as u8 [0]`), chained comparisons (`a < b > c`).
#ifndef UNVELL_EXPRESSIONS_HPP
#define UNVELL_EXPRESSIONS_HPP

#include <stdint.h>

#include "error.hpp"
#include "tokens.hpp"

namespace unvell {

// One expression as the scanner took it.
struct Scanned {
  uint32_t trees = 0;  // how many trees it holds
  // False where the grammar leaves the end open to the scanner: the input
  // ended inside a list or a closure's parameters, or they nest deeper than
  // it follows. A caller judges nothing by the split then.
  bool sure = true;
  // False where rustc's parser certainly refuses the expression: the input
  // ended inside a list or a closure's parameters; two operands stand side
  // by side: a name, a literal, a label or a keyword that begins an operand
  // (`if`, `true`) right after a name, a literal, a group, `?`, a field or
  // a list's `>` (`x y`, `1 x`, `g() x`, `a[0] b`, `x::<a> b`), or braces
  // after an operand that is no path where nothing owns a block
  // (`g() {}`); a cast's type is followed by a field, a method, an index,
  // braces or `?` (`x as u8 .min(1)`); or comparisons chain (`a < b > c`).
  // A yes may be wrong, a no never is.
  bool parses = true;
};

// Moves the trees of one expression from `input` to the end of `out`, in
// order and untouched: everything up to the next comma that separates
// expressions, or to the end of the input. That comma stays in `input`.
Scanned take_expression(TokenCursor& input, TokenStream& out) noexcept;

// `take_expression` into a stream of its own.
TokenStream take_expression(TokenCursor& input) noexcept;

// The writer's destination: an expression that a comma must follow.
// Reaching the end of the input first is an error at the call site: that
// a destination and format arguments are wanted, or, inside an expression
// cut short, "unexpected end of macro input". `parses` (when not null) is set as `Scanned::parses`.
Expected<TokenStream> take_destination(TokenCursor& input, bool* parses = nullptr) noexcept;

}  // namespace unvell

#endif  // UNVELL_EXPRESSIONS_HPP
