#include "concat.hpp"

#include "expressions.hpp"
#include "rewrite.hpp"

namespace unvell {

TokenStream expand_concat(TokenCursor input) {
  TokenStream result;
  // Every argument goes in as one literal or as its own trees, so the
  // result never holds more trees than the input.
  result.reserve(input.left());
  bool first = true;
  while (input.peek()) {
    // Every argument after the first keeps a leading line break: it
    // continues the text the arguments before it built.
    const bool keep_break = !first;
    const TreeRef next = input.peek();
    if (next.tree->kind() == TreeKind::Literal &&
        (!input.peek_after() || input.peek_after().is_punct(U','))) {
      // A literal alone, the usual argument: no scan. A literal followed by
      // a comma or nothing is what the scanner would have taken.
      TokenTree only = input.next();
      Expected<Literal> literal = rewrite_literal(only.clone(), MacroKind::Concat, keep_break);
      if (literal) {
        result.push(move(*literal));
      } else {
        result.push(move(only));
      }
    } else {
      TokenStream argument = take_expression(input);
      bool replaced = false;
      if (argument.size() == 1) {
        // Rewrite a copy, so that a refused argument is still whole.
        Expected<Literal> literal =
            rewrite_literal(argument[0].clone(), MacroKind::Concat, keep_break);
        if (literal) {
          result.push(move(*literal));
          replaced = true;
        }
      }
      if (!replaced) result.extend(move(argument));
    }

    TokenTree comma = input.next();
    if (!comma) break;
    result.push(move(comma));
    first = false;
  }
  return result;
}

}  // namespace unvell
