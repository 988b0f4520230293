// The model host's token trees: plain values that say where each token was
// written, what the lexer makes and what tests compare, and their text in a
// canonical form. Knows nothing of hosts or of lexing.
#ifndef UNVELL_MODEL_TREE_HPP
#define UNVELL_MODEL_TREE_HPP

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/abi.h"

namespace unvell::model {

// Where a token was written: a byte range of the lexed text, or the call
// site. Plain value; the default is the call site.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool call_site = true;

  static constexpr Span at_call_site() noexcept { return Span{}; }
  static constexpr Span range(std::size_t b, std::size_t e) noexcept { return Span{b, e, false}; }

  friend constexpr bool operator==(const Span& a, const Span& b) noexcept {
    return a.call_site == b.call_site && (a.call_site || (a.begin == b.begin && a.end == b.end));
  }
  friend constexpr bool operator!=(const Span& a, const Span& b) noexcept { return !(a == b); }
};

// "call_site" or "begin..end".
std::string describe(const Span& span);
std::ostream& operator<<(std::ostream& out, const Span& span);

// The source text a lexed span covers, or "" for the call site or a range
// outside `source`.
std::string_view slice(std::string_view source, const Span& span) noexcept;

// Token kinds, delimiters and spacings with the values of abi.h.
enum class Kind : std::uint32_t {
  group = UNVELL_TREE_GROUP,
  ident = UNVELL_TREE_IDENT,
  punct = UNVELL_TREE_PUNCT,
  literal = UNVELL_TREE_LITERAL,
};
enum class Delimiter : std::uint32_t {
  parenthesis = UNVELL_DELIMITER_PARENTHESIS,
  brace = UNVELL_DELIMITER_BRACE,
  bracket = UNVELL_DELIMITER_BRACKET,
  none = UNVELL_DELIMITER_NONE,
};
enum class Spacing : std::uint32_t {
  joint = UNVELL_SPACING_JOINT,
  alone = UNVELL_SPACING_ALONE,
};

// How a delimiter is written: `(`, `{`, `[` and their closings, and for
// invisible groups the markers U+27E6 and U+27E7 that the lexer reads.
std::string_view opening(Delimiter delimiter) noexcept;
std::string_view closing(Delimiter delimiter) noexcept;

// One token tree: what the host holds and what tests get copies of. Which
// members mean something depends on `kind`: `text` for idents (`r#` kept),
// literals (as written) and puncts (their one ASCII character), `spacing`
// for puncts, `delimiter` and `children` for groups (whose `text` is empty:
// `tree_text` gives what `unvell_token_text` does).
//
// Copying and destroying use a work list of their own, not the call stack,
// so that trees nested however deep are copied and freed like flat ones.
struct Tree {
  Kind kind = Kind::punct;
  std::string text;
  Span span;
  Spacing spacing = Spacing::alone;
  Delimiter delimiter = Delimiter::none;
  std::vector<Tree> children;

  Tree() = default;
  Tree(const Tree& other);
  Tree(Tree&& other) noexcept = default;
  Tree& operator=(const Tree& other);
  Tree& operator=(Tree&& other) noexcept = default;
  ~Tree();
};

// How `render` shows invisible groups.
enum class Invisible {
  hidden,  // their contents only, as rustc prints them
  marked,  // between ⟦ and ⟧, so that the lexer reads the text back
};

// The text of `trees` in a canonical form close to proc_macro's
// `TokenStream::to_string`: trees separated by one space except after a
// joint punct; `(a)`, `[a]`, `{ a }`, `{ }`, `()`; literals as written. So
// `format!{"a", x}` renders `format ! { "a" , x }` (rustc's printer drops
// some of those spaces).
std::string render(const std::vector<Tree>& trees, Invisible invisible = Invisible::hidden);

// Where `render` put one tree of its text: bytes [from, to).
struct Placed {
  const Tree* tree;
  std::size_t from;
  std::size_t to;
};

// `render(trees, invisible)`, also appending to `placed` every tree, groups
// and their contents alike, in the order their text ends: a group after
// the trees inside it.
std::string render(const std::vector<Tree>& trees, Invisible invisible,
                   std::vector<Placed>& placed);

// The text of one tree: its own, or for a group what `render` gives of it
// alone, invisible groups hidden.
std::string tree_text(const Tree& tree);

// The names `{ let _unvell = &a; let _unvell = &b; compile_error! {…} }`,
// the expansion of a refused format string that captures names, refers to
// before its error, in order, with the error's trees left in `error`; or
// nothing, with `trees` itself left there, when it is no such block.
std::vector<std::string> referenced_names(const std::vector<Tree>& trees, std::vector<Tree>* error);

}  // namespace unvell::model

#endif  // UNVELL_MODEL_TREE_HPP
