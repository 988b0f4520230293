// What `callvell!` takes before its format string: the macro to call, and
// the group of the arguments that go before the format string.
#ifndef UNVELL_CALLEE_HPP
#define UNVELL_CALLEE_HPP

#include "error.hpp"
#include "tokens.hpp"

namespace unvell {

// The path of the macro to call, with its `!` if written, and the
// arguments that go before the format string (empty when no group follows
// the path), taken from `input` up to the comma behind them.
struct Callee {
  TokenStream path;
  bool bang = false;  // the path ends with its `!`
  TokenTree leading;  // the group after the path, or empty
};
Expected<Callee> take_callee(TokenCursor& input);

}  // namespace unvell

#endif  // UNVELL_CALLEE_HPP
