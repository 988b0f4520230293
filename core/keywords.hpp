// Rust's keywords, once, by what they are to a format string and to an
// expression.
#ifndef UNVELL_KEYWORDS_HPP
#define UNVELL_KEYWORDS_HPP

#include <stddef.h>

#include "base.hpp"

namespace unvell {

// Keywords an identifier can only be written as `r#word` and is shown so.
constexpr const char* kRawKeywords[] = {
    "as",     "break",    "const", "continue", "else",     "enum",    "extern", "false", "fn",
    "for",    "if",       "impl",  "in",       "let",      "loop",    "match",  "mod",   "move",
    "mut",    "pub",      "ref",   "return",   "static",   "struct",  "trait",  "true",  "type",
    "unsafe", "use",      "where", "while",    "abstract", "become",  "box",    "do",    "final",
    "macro",  "override", "priv",  "typeof",   "unsized",  "virtual", "yield",
};
// Keywords that are path segments: never raw, and a path when alone.
constexpr const char* kPathKeywords[] = {"self", "Self", "super", "crate"};
// Keywords in some editions only; what they are depends on the user's.
constexpr const char* kEditionKeywords[] = {"async", "await", "dyn", "try", "gen"};
// Keywords only in some places, names everywhere else.
constexpr const char* kWeakKeywords[] = {"union", "default", "auto", "macro_rules", "raw", "safe"};

// The first byte decides most entries: only those that share it have
// their length counted and compared (each capture's name is looked up).
template <size_t N>
bool is_one_of(Str word, const char* const (&list)[N]) noexcept {
  if (word.empty()) return false;
  for (const char* entry : list) {
    if (entry[0] == word[0] && word == Str(entry)) return true;
  }
  return false;
}

// Whether `word` is a keyword of any kind in any edition.
inline bool is_any_keyword(Str word) noexcept {
  return is_one_of(word, kRawKeywords) || is_one_of(word, kPathKeywords) ||
         is_one_of(word, kEditionKeywords) || is_one_of(word, kWeakKeywords);
}

}  // namespace unvell

#endif  // UNVELL_KEYWORDS_HPP
