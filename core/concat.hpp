// `concatvell!`: the `concat!` invocation with every argument that is a
// single string literal unindented on its own.
#ifndef UNVELL_CONCAT_HPP
#define UNVELL_CONCAT_HPP

#include "tokens.hpp"

namespace unvell {

// Judges nothing: `concat!` does that.
TokenStream expand_concat(TokenCursor input);

}  // namespace unvell

#endif  // UNVELL_CONCAT_HPP
