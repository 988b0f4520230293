// Finds where one expression ends in a macro's input, without parsing it.
#ifndef UNVELL_EXPR_HPP
#define UNVELL_EXPR_HPP

#include <cstdint>

#include "error.hpp"
#include "host/host.hpp"

namespace unvell {

// What the last punctuation token taken may have begun.
enum class Lookbehind : std::uint8_t {
  JointColon = 0,   // a joint `:`, perhaps the first half of `::`
  DoubleColon = 1,  // the second colon of a `::`
  JointHyphen = 2,  // a joint `-`, perhaps the first half of `->`
  Other = 3,
};

// The scanner's state after one punctuation token.
struct ScanState {
  Lookbehind lookbehind = Lookbehind::Other;
  std::int32_t angle_depth = 0;  // open `::<` lists; never below 0
};

// The state after punctuation `c` with `spacing`, judged on `state`.
constexpr ScanState next_state(ScanState state, char32_t c, Spacing spacing) noexcept {
  const bool joint = spacing == Spacing::Joint;
  if (c == U'-' && joint) return {Lookbehind::JointHyphen, state.angle_depth};
  if (c == U':' && state.lookbehind == Lookbehind::JointColon)
    return {Lookbehind::DoubleColon, state.angle_depth};
  if (c == U':' && joint) return {Lookbehind::JointColon, state.angle_depth};
  // Inside a list a `<` can only open generic arguments of its own
  // (`Vec<u8>`, `<T as Trait>::X`): comparisons have no place there.
  if (c == U'<' && (state.lookbehind == Lookbehind::DoubleColon || state.angle_depth > 0))
    // Saturates rather than overflow; no source holds 2^31 open lists.
    return {Lookbehind::Other,
            state.angle_depth < INT32_MAX ? state.angle_depth + 1 : state.angle_depth};
  if (c == U'>' && state.angle_depth > 0 && state.lookbehind != Lookbehind::JointHyphen)
    return {Lookbehind::Other, state.angle_depth - 1};
  return {Lookbehind::Other, state.angle_depth};
}

// Takes the tokens of one expression out of `input`: everything up to the
// next comma that stands outside all `::<...>` generic-argument lists.
// That comma stays in the cursor. Groups are single tokens, so commas
// inside them never count. With `require_comma` set, reaching the end of
// the input first is "unexpected end of macro input" at the call site;
// without it the expression simply ends there.
Expected<TokenStream> parse(TokenCursor& input, bool require_comma);

}  // namespace unvell

#endif  // UNVELL_EXPR_HPP
