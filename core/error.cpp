/*
 * Builds the error's trees by hand: a failed message returns early with an empty stream marked
 * failed, otherwise each made tree gets `begin` or `end` as its span.
 */
#include "error.hpp"

namespace unvell {

TokenStream to_compile_error(const Error& error) {
  TokenStream out;
  if (error.failed()) {
    out.mark_failed();
    return out;
  }
  out.push(make_ident("compile_error", error.begin));
  TokenTree bang = make_punct(U'!', Spacing::Alone);
  bang.set_span(error.begin);
  out.push(move(bang));
  Literal message = Literal::string(error.message());
  message.set_span(error.end);
  TokenStream inner;
  inner.push(move(message));
  TokenTree group = make_group(Delimiter::Brace, move(inner));
  group.set_span(error.end);
  out.push(move(group));
  return out;
}

}  // namespace unvell
