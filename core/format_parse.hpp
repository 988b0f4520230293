// The format string grammar of `format_args!`, as rustc's parser reads it:
// the parser the checker in format.cpp runs over a string, kept apart from
// it so that the two compile side by side.
//
// Only `Parser::next` and `decode` are compiled out of line, in
// format_parse.cpp; the rest of the parser is inline here and used by
// nothing but `next`, so format.cpp, which calls `next`, compiles none of it.
// Both files are optimised in every user's cold build, and each takes about
// half the time the two took as one.
#ifndef UNVELL_FORMAT_PARSE_HPP
#define UNVELL_FORMAT_PARSE_HPP

#include <stddef.h>
#include <stdint.h>

#include "text.hpp"

namespace unvell {
namespace format_parse {

// rustc keeps counts and argument indexes in a u16 and refuses larger
// integers while it parses.
constexpr size_t kMaxInteger = 65535;

constexpr bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ident_start(unsigned char c) noexcept {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ident_continue(unsigned char c) noexcept {
  return is_ident_start(c) || is_digit(c);
}

// Decodes the UTF-8 character at `at` into `out` and returns its length, or
// 0 when the bytes there are not UTF-8.
size_t decode(Str text, size_t at, uint32_t* out) noexcept;

// Rust's `char::is_whitespace`: the Unicode White_Space property.
constexpr bool is_whitespace(uint32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}
static_assert(is_whitespace('\t') && is_whitespace(0x3000) && is_whitespace(0x85), "");
static_assert(!is_whitespace(0x180e) && !is_whitespace(0xfeff) && !is_whitespace(0x200b), "");

enum class Fault : uint8_t {
  None,
  Unmatched,   // a lone `}`
  Terminated,  // the string ended inside a placeholder
  Found,       // `text` stands where `}` belongs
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

struct Placeholder {
  size_t start = 0;  // the `{`
  Position position;
  Options options;
};

// The format string grammar as rustc's parser reads it, error recovery
// included: which of several mistakes in one placeholder rustc reports
// depends on how it goes on after the first.
class Parser {
 public:
  enum class Step { End, Placeholder, Error, Unsure };

  explicit Parser(Str text) noexcept : text_(text) {}

  // Reads on to the next placeholder. Error: the piece just read is faulty,
  // and error() is what rustc reports for it (it stops parsing there).
  Step next(Placeholder* out) noexcept;

  // rustc collects a piece's errors in a list, appending most but putting a
  // few in front, and shows the first.
  const ParseError& error() const noexcept {
    return inserted_.fault != Fault::None ? inserted_ : pushed_;
  }

 private:
  bool has_error() const noexcept { return error().fault != Fault::None; }
  void push(Fault fault, size_t offset, Str text = Str()) noexcept {
    if (pushed_.fault == Fault::None) pushed_ = ParseError{fault, offset, text};
  }
  void insert_front(Fault fault, size_t offset, Str text = Str()) noexcept {
    inserted_ = ParseError{fault, offset, text};
  }

  bool at_end() const noexcept { return pos_ >= text_.size(); }
  // The byte at `at`, or 0 past the end.
  unsigned char byte_at(size_t at) const noexcept {
    return at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0;
  }
  bool consume(char c) noexcept {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void skip_whitespace() noexcept {
    while (!at_end()) {
      uint32_t c;
      const size_t len = decode(text_, pos_, &c);
      if (len == 0) {
        unsure_ = true;
        return;
      }
      if (!is_whitespace(c)) return;
      pos_ += len;
    }
  }

  // Digits, if any; an integer too large is an error but still read.
  bool integer(size_t* value) noexcept {
    const size_t start = pos_;
    size_t n = 0;
    bool overflow = false;
    while (is_digit(byte_at(pos_))) {
      if (!overflow) {
        n = n * 10 + static_cast<size_t>(text_[pos_] - '0');
        overflow = n > kMaxInteger;
      }
      ++pos_;
    }
    if (pos_ == start) return false;
    if (overflow) push(Fault::Overflow, start, text_.substr(start, pos_ - start));
    *value = n;
    return true;
  }

  enum class Class : uint8_t { No, Yes, Unknown };

  // Whether the character at `at` may start (or, with `start` false,
  // continue) an identifier. Beyond ASCII that takes Unicode tables this
  // checker does without; only blanks, which never belong to one, are known.
  Class ident_class(size_t at, bool start) const noexcept {
    if (at >= text_.size()) return Class::No;
    const unsigned char c = byte_at(at);
    if (c < 0x80)
      return (start ? is_ident_start(c) : is_ident_continue(c)) ? Class::Yes : Class::No;
    uint32_t wide;
    if (decode(text_, at, &wide) != 0 && is_whitespace(wide)) return Class::No;
    return Class::Unknown;
  }

  // Whether an identifier starts at pos_; marks the parse unsure when that
  // cannot be told.
  bool ident_starts() noexcept {
    const Class c = ident_class(pos_, true);
    if (c == Class::Unknown) unsure_ = true;
    return c == Class::Yes;
  }

  // An identifier, or nothing.
  Str word() noexcept {
    const size_t start = pos_;
    if (!ident_starts()) return Str();
    ++pos_;
    for (;;) {
      const Class c = ident_class(pos_, false);
      if (c == Class::Unknown) unsure_ = true;
      if (c != Class::Yes) break;
      ++pos_;
    }
    const Str w = text_.substr(start, pos_ - start);
    if (w == Str("_")) push(Fault::Underscore, start);
    return w;
  }

  Position position() noexcept {
    Position p;
    p.offset = pos_;
    if (integer(&p.index)) {
      p.kind = PositionKind::Index;
      return p;
    }
    if (!ident_starts()) return p;
    p.kind = PositionKind::Name;
    p.name = word();
    if (p.name == Str("r") && byte_at(pos_) == '#') {
      const Class after = ident_class(pos_ + 1, true);
      if (after == Class::Unknown) unsure_ = true;
      if (after == Class::Yes) {
        ++pos_;
        p.name = word();
        insert_front(Fault::Raw, p.offset);
      }
    }
    return p;
  }

  // A width or precision: `N`, `N$`, `name$`, or nothing.
  Count count() noexcept {
    Count c;
    c.offset = pos_;
    if (integer(&c.index)) {
      c.kind = consume('$') ? CountKind::Param : CountKind::Is;
      return c;
    }
    const size_t before = pos_;
    const Str w = word();
    if (!w.empty() && consume('$')) {
      c.kind = CountKind::Name;
      c.name = w;
    } else {
      pos_ = before;
    }
    return c;
  }

  Options options() noexcept {
    Options s;
    if (!consume(':')) return s;
    if (!at_end()) {
      uint32_t fill;
      const size_t len = decode(text_, pos_, &fill);
      if (len == 0) {
        unsure_ = true;
        return s;
      }
      const unsigned char after = byte_at(pos_ + len);
      if (after == '<' || after == '^' || after == '>') {
        pos_ += len;
        s.is_default = false;
      }
    }
    if (consume('<') || consume('^') || consume('>')) s.is_default = false;
    if (consume('+') || consume('-')) s.is_default = false;
    if (consume('#')) s.is_default = false;
    bool have_width = false;
    if (byte_at(pos_) == '0') {
      // `0$` is the width taken from argument 0, not the `0` flag.
      s.is_default = false;
      s.width.offset = pos_++;
      if (consume('$')) {
        s.width.kind = CountKind::Param;
        have_width = true;
      }
    }
    if (!have_width) s.width = count();
    if (s.width.kind != CountKind::Implied) s.is_default = false;
    if (byte_at(pos_) == '.') {
      // Even a `.` with nothing behind it makes the options differ from none.
      s.is_default = false;
      const size_t dot = pos_++;
      if (consume('*')) {
        s.precision.kind = CountKind::Star;
        s.precision.index = next_implicit_++;
      } else {
        s.precision = count();
      }
      s.precision.offset = dot;
    }
    s.trait_offset = pos_;
    if (consume('x') || consume('X')) {
      s.trait = consume('?') ? Str("?") : text_.substr(s.trait_offset, 1);
    } else if (consume('?')) {
      s.trait = Str("?");
      const unsigned char c = byte_at(pos_);
      if (c == '#' || c == 'x' || c == 'X') insert_front(Fault::Found, pos_, text_.substr(pos_, 1));
    } else {
      s.trait = word();
    }
    if (!s.trait.empty()) s.is_default = false;
    return s;
  }

  // What follows a `{`: position, blanks, options. An implicit position is
  // numbered after the options, so `{:.*}` takes its precision first.
  void argument(Position* p, Options* s) noexcept {
    *p = position();
    if (unsure_) return;
    skip_whitespace();
    if (unsure_) return;
    *s = options();
    if (p->kind == PositionKind::Implicit) p->index = next_implicit_++;
  }

  // Takes the `}` behind blanks, or records why there is none.
  void close(const Position& p, const Options& s) noexcept {
    skip_whitespace();
    if (unsure_ || consume('}')) return;
    if (at_end()) {
      push(Fault::Terminated, pos_);
      return;
    }
    uint32_t c;
    const size_t len = decode(text_, pos_, &c);
    if (len == 0) {
      unsure_ = true;
      return;
    }
    push(Fault::Found, pos_, text_.substr(pos_, len));
    // rustc guesses at what was meant for a few characters, though not
    // for the string's last one.
    const bool last = pos_ + 1 == text_.size();
    if (c == '=' && byte_at(pos_ + 1) == '}') insert_front(Fault::Python, pos_);
    if (c == ',' && !last) insert_front(Fault::Grouping, pos_);
    if ((c == '<' || c == '^' || c == '>') && !last) insert_front(Fault::Alignment, pos_);
    if (c == '?' && byte_at(pos_ + 1) == ':') insert_front(Fault::Parameter, pos_);
    // `{name.field}` and `{name.0}`: rustc reads one more argument behind
    // the dot to say which it is.
    if (c != '.' || p.kind != PositionKind::Name || !s.is_default) return;
    ++pos_;
    Position field;
    Options field_options;
    argument(&field, &field_options);
    if (unsure_ || !consume('}')) return;
    if (field.kind == PositionKind::Name) insert_front(Fault::Field, p.offset);
    if (field.kind == PositionKind::Index) insert_front(Fault::Tuple, p.offset);
  }

  Str text_;
  size_t pos_ = 0;
  size_t next_implicit_ = 0;
  ParseError pushed_;
  ParseError inserted_;
  bool unsure_ = false;
};

}  // namespace format_parse
}  // namespace unvell

#endif  // UNVELL_FORMAT_PARSE_HPP
