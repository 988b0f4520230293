#include "expr.hpp"

#include <optional>
#include <utility>

namespace unvell {

Expected<TokenStream> parse(TokenCursor& input, bool require_comma) {
  TokenStream output;
  ScanState state;
  for (;;) {
    // Inside a `::<` list a comma separates generic arguments, not
    // expressions, so only look for the end at depth 0.
    if (state.angle_depth == 0) {
      const std::optional<TreeRef> next = input.peek();
      if (next && next->is_punct(U',')) return output;
    }
    std::optional<TokenTree> tree = input.next();
    if (!tree) {
      if (require_comma) return Error::new_(Span::call_site(), "unexpected end of macro input");
      return output;
    }
    if (tree->kind() == TreeKind::Punct) {
      state = next_state(state, tree->as_char(), tree->spacing());
    }
    output.push(std::move(*tree));
  }
}

}  // namespace unvell
