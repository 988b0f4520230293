// `concatvell!`: the arguments of its `concat!` call, every one that is a
// single string literal unindented on its own.
#ifndef UNVELL_CONCAT_HPP
#define UNVELL_CONCAT_HPP

#include "tokens.hpp"

namespace unvell {

// The arguments, in order, with their commas. Judges nothing: `concat!`
// does that.
TokenStream expand_concat(TokenCursor input);

}  // namespace unvell

#endif  // UNVELL_CONCAT_HPP
