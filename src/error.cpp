/*
 * Renders user-facing errors as tokens for the compiler to report, and sends broken internal
 * invariants straight to the host.
 */
#include "error.hpp"

#include <string>

namespace unvell {

// Only the identifier gets its span when made; each other token needs set_span before it is moved
// into its stream.
TokenStream to_compile_error(const Error& error) {
  TokenStream out;
  out.push(Ident::make("compile_error", error.begin));
  TokenTree bang = Punct::make(U'!', Spacing::Alone);
  bang.set_span(error.begin);
  out.push(std::move(bang));
  Literal message = Literal::string(error.message);
  message.set_span(error.end);
  TokenStream inner;
  inner.push(std::move(message));
  TokenTree group = Group::make(Delimiter::Brace, std::move(inner));
  group.set_span(error.end);
  out.push(std::move(group));
  return out;
}

// Being noexcept, a failed allocation while building the message terminates instead of throwing.
void internal_fault(std::string_view invariant) noexcept {
  std::string message = "unvell: internal fault: ";
  message += invariant;
  unvell_fault(to_bytes(message));
}

}  // namespace unvell
