#include "expr.hpp"

namespace unvell {

TokenStream parse(TokenCursor& input) noexcept {
  TokenStream output;
  ScanState state;
  for (;;) {
    // Inside a list a comma separates generic arguments, not expressions,
    // so only look for the end at depth 0.
    if (state.angle_depth == 0 && input.peek().is_punct(U',')) return output;
    TokenTree tree = input.next();
    if (!tree) return output;
    switch (tree.kind()) {
      case TreeKind::Punct:
        state = next_state(state, tree.as_char(), tree.spacing());
        break;
      case TreeKind::Ident:
        // `&mut` is one prefix operator written as two tokens.
        if (!(state.at_start && tree.to_string() == Str("mut"))) state.at_start = false;
        break;
      case TreeKind::Group:
      case TreeKind::Literal:
        state.at_start = false;
        break;
    }
    output.push(move(tree));
  }
}

Expected<TokenStream> parse_before_comma(TokenCursor& input) noexcept {
  TokenStream output = parse(input);
  if (!input.peek()) return Error(Span::call_site(), "unexpected end of macro input");
  return output;
}

}  // namespace unvell
