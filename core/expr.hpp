// Finds where one expression ends in a macro's input, without parsing it.
#ifndef UNVELL_EXPR_HPP
#define UNVELL_EXPR_HPP

#include <stdint.h>

#include "error.hpp"
#include "host.hpp"

namespace unvell {

// What the last punctuation token taken may have begun.
enum class Lookbehind : uint8_t {
  JointColon = 0,   // a joint `:`, perhaps the first half of `::`
  DoubleColon = 1,  // the second colon of a `::`
  JointHyphen = 2,  // a joint `-`, perhaps the first half of `->`
  Other = 3,
};

// The scanner's state between tokens.
struct ScanState {
  Lookbehind lookbehind = Lookbehind::Other;
  int32_t angle_depth = 0;  // open `::<` and `<T as Trait>` lists; never below 0
  // Nothing but prefix operators (`&`, `&mut`, `*`, `!`, `-`) taken yet: a
  // `<` here begins a qualified path such as `<T as Trait>::f()`.
  bool at_start = true;
};

// The state after punctuation `c` with `spacing`, judged on `state`.
constexpr ScanState next_state(ScanState state, char32_t c, Spacing spacing) noexcept {
  const bool joint = spacing == Spacing::Joint;
  const bool prefix = c == U'&' || c == U'*' || c == U'!' || c == U'-';
  const bool at_start = state.at_start && prefix;
  if (c == U'-' && joint) return {Lookbehind::JointHyphen, state.angle_depth, at_start};
  if (c == U':' && state.lookbehind == Lookbehind::JointColon)
    return {Lookbehind::DoubleColon, state.angle_depth, false};
  if (c == U':' && joint) return {Lookbehind::JointColon, state.angle_depth, false};
  // Inside a list a `<` can only open generic arguments of its own
  // (`Vec<u8>`, `<T as Trait>::X`): comparisons have no place there.
  if (c == U'<' &&
      (state.lookbehind == Lookbehind::DoubleColon || state.angle_depth > 0 || state.at_start))
    // Saturates rather than overflow; no source holds 2^31 open lists.
    return {Lookbehind::Other,
            state.angle_depth < INT32_MAX ? state.angle_depth + 1 : state.angle_depth, false};
  if (c == U'>' && state.angle_depth > 0 && state.lookbehind != Lookbehind::JointHyphen)
    return {Lookbehind::Other, state.angle_depth - 1, false};
  return {Lookbehind::Other, state.angle_depth, at_start};
}

// Takes the tokens of one expression out of `input`: everything up to the
// next comma that stands outside all generic-argument lists (`::<...>`,
// and the `<...>` of a qualified path at the expression's start), or up
// to the end of the input. That comma stays in the cursor. Groups are
// single tokens, so commas inside them never count.
TokenStream parse(TokenCursor& input) noexcept;

// `parse` for an expression that must be followed by a comma, as the
// writer's destination is: reaching the end of the input first is
// "unexpected end of macro input" at the call site.
Expected<TokenStream> parse_before_comma(TokenCursor& input) noexcept;

}  // namespace unvell

#endif  // UNVELL_EXPR_HPP
