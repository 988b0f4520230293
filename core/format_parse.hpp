// The format string grammar as rustc's parser reads it, error recovery
// included: a format string's value in, its placeholders out one by one, or
// the first fault rustc reports in it. Knows nothing of the arguments or of
// rustc's words for a fault.
#ifndef UNVELL_FORMAT_PARSE_HPP
#define UNVELL_FORMAT_PARSE_HPP

#include <stddef.h>
#include <stdint.h>

#include "base.hpp"
#include "releases.hpp"

namespace unvell {

// rustc keeps counts and argument indexes in a u16 and, from
// kFirstReleaseWithU16Limit on, refuses larger integers while it parses.
// The check follows its references up to this.
constexpr size_t kMaxInteger = 65535;

enum class Fault : uint8_t {
  None,
  Unmatched,   // a lone `}`
  Terminated,  // the string ended inside a placeholder
  Found,       // `text` stands where `}` belongs
  Misplaced,   // `{:?#}`: `text`, a flag, stands after the `?`
  Underscore,
  Overflow,  // `text`, an integer above kMaxInteger
  Raw,
  Python,     // `{x=}`
  Grouping,   // `{x,}`
  Alignment,  // `{x>5}`
  Parameter,  // `{x?:}`
  Field,
  Tuple,
};

struct ParseError {
  Fault fault = Fault::None;
  size_t offset = 0;
  Str text;
  size_t brace = Str::npos;  // for Terminated: the `{` left open
};

enum class PositionKind : uint8_t { Implicit, Index, Name };

struct Position {
  PositionKind kind = PositionKind::Implicit;
  size_t index = 0;
  Str name;
  // Where rustc's span for the position begins: the digits or the name, or
  // just behind the `{` for an implicit one.
  size_t offset = 0;
};

enum class CountKind : uint8_t { Implied, Is, Param, Name, Star };

struct Count {
  CountKind kind = CountKind::Implied;
  size_t index = 0;
  Str name;
  // Where rustc's span for the count begins: its first character for a
  // width, the `.` for a precision.
  size_t offset = 0;
};

struct Options {
  // Nothing written after the `:`, or no `:` at all.
  bool is_default = true;
  Count width;
  Count precision;
  Str trait;  // "" (Display), "?" (Debug, also for `x?` and `X?`) or a word
  size_t trait_offset = 0;
};

// One placeholder as written: the seam between the parser and what the
// check makes of it. Its views point into the parsed string.
struct Placeholder {
  size_t start = 0;  // the `{`
  Position position;
  Options options;
};

// What the parser hands each placeholder to, in the string's order.
class PlaceholderSink {
 public:
  virtual void take(const Placeholder& p) noexcept = 0;

 protected:
  ~PlaceholderSink() = default;
};

enum class ParseEnd : uint8_t { End, Error, Unsure };

// Reads `text`, a format string's value with its escapes processed, as the
// parser of `release` does, handing each
// placeholder to `sink`. End: the whole string parsed. Error: rustc stops
// at a fault, written to `*error`; the placeholders handed on before it
// count for nothing, since rustc resolves nothing unless the whole string
// parses. Unsure: the parser cannot tell how that release reads what
// follows (bytes that are not UTF-8, a character whose class releases
// disagree on, an integer beyond kMaxInteger where the release's limit is
// not known).
ParseEnd parse_format_string(Str text, Release release, PlaceholderSink* sink,
                             ParseError* error) noexcept;

}  // namespace unvell

#endif  // UNVELL_FORMAT_PARSE_HPP
