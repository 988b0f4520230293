// The grammar of a format string, read as rustc's parser reads it
// (format_parse.hpp). The paths a correct string takes run once per
// placeholder; what only a fault needs is UNVELL_COLD.
#include "format_parse.hpp"

#include <stddef.h>
#include <stdint.h>

#include "releases.hpp"
#include "unicode.hpp"

namespace unvell {
namespace {

constexpr bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// The format string grammar as rustc's parser reads it, error recovery
// included: which of several mistakes in one placeholder rustc reports
// depends on how it goes on after the first.
class Parser {
 public:
  enum class Step { End, Placeholder, Error, Unsure };

  Parser(Str text, Release release) noexcept
      : text_(text),
        limit_(release.integer_limit()),
        blank_before_spec_(release.blank_before_spec()),
        wording_(release.wording()) {}

  // Reads on to the next placeholder. Error: the piece just read is faulty,
  // and error() is what rustc reports for it (it stops parsing there).
  Step next(Placeholder* out) noexcept {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '{') {
        out->start = brace_ = pos_++;
        if (consume('{')) continue;
        argument(&out->position, &out->options);
        if (!unsure_) close(out->position, out->options);
        if (unsure_) return Step::Unsure;
        return has_error() ? Step::Error : Step::Placeholder;
      }
      if (c == '}') {
        const size_t at = pos_++;
        if (consume('}')) continue;
        push(Fault::Unmatched, at);
        return Step::Error;
      }
      ++pos_;
    }
    return Step::End;
  }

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
      const size_t len = decode_utf8(text_, pos_, &c);
      if (len == 0) {
        unsure_ = true;
        return;
      }
      if (!is_white_space(c)) return;
      pos_ += len;
    }
  }

  // Digits, if any; an integer too large is an error but still read.
  bool integer(size_t* value) noexcept {
    const size_t start = pos_;
    size_t n = 0;
    size_t wrapped = 0;  // as a usize of rustc's, which is the host's size_t
    bool overflow = false;
    while (is_digit(byte_at(pos_))) {
      const size_t digit = static_cast<size_t>(text_[pos_] - '0');
      if (!overflow) {
        n = n * 10 + digit;
        overflow = n > kMaxInteger;
      }
      wrapped = wrapped * 10 + digit;  // unsigned: wraps as rustc's does
      ++pos_;
    }
    if (pos_ == start) return false;
    if (overflow) {
      switch (limit_) {
        case IntegerLimit::U16:
          push(Fault::Overflow, start, text_.substr(start, pos_ - start));
          break;
        case IntegerLimit::Unbounded:
          // Beyond kMaxInteger, a reference is beyond every argument the
          // check follows (kMaxArgs at most).
          n = wrapped <= kMaxInteger ? wrapped : kMaxInteger + 1;
          break;
        case IntegerLimit::Unknown:
          unsure_ = true;
          break;
      }
    }
    *value = n;
    return true;
  }

  // Whether the character at `at` may start (or, with `start` false,
  // continue) an identifier, as rustc's lexer decides.
  IdentClass ident_class(size_t at, bool start) const noexcept {
    if (at >= text_.size()) return IdentClass::No;
    const unsigned char c = byte_at(at);
    if (c < 0x80) {
      const bool yes = start ? is_ascii_ident_start(c) : is_ascii_ident_continue(c);
      return yes ? IdentClass::Yes : IdentClass::No;
    }
    uint32_t wide;
    if (decode_utf8(text_, at, &wide) == 0) return IdentClass::Unknown;
    return start ? ident_start_class(wide) : ident_continue_class(wide);
  }

  // The length of the character at `at`, which decodes.
  size_t char_length(size_t at) const noexcept {
    uint32_t c;
    const size_t len = decode_utf8(text_, at, &c);
    return len == 0 ? 1 : len;
  }

  // Whether an identifier starts at pos_; marks the parse unsure when that
  // cannot be told.
  bool ident_starts() noexcept {
    const IdentClass c = ident_class(pos_, true);
    if (c == IdentClass::Unknown) unsure_ = true;
    return c == IdentClass::Yes;
  }

  // An identifier, or nothing.
  Str word() noexcept {
    const size_t start = pos_;
    if (!ident_starts()) return Str();
    pos_ += char_length(pos_);
    for (;;) {
      const IdentClass c = ident_class(pos_, false);
      if (c == IdentClass::Unknown) unsure_ = true;
      if (c != IdentClass::Yes) break;
      pos_ += char_length(pos_);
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
    // 1.63 reads `r` as the name and finds the `#` where `}` belongs.
    if (p.name == Str("r") && byte_at(pos_) == '#' && wording_ != Wording::Quoted) {
      const IdentClass after = ident_class(pos_ + 1, true);
      if (after == IdentClass::Unknown) unsure_ = true;
      if (after == IdentClass::Yes) {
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
      const size_t len = decode_utf8(text_, pos_, &fill);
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
      if ((c == '#' || c == 'x' || c == 'X') && wording_ != Wording::Quoted) {
        insert_front(Fault::Misplaced, pos_, text_.substr(pos_, 1));
      }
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
    const size_t before = pos_;
    skip_whitespace();
    if (unsure_) return;
    if (pos_ != before && byte_at(pos_) == ':') {
      if (blank_before_spec_ == BlankBeforeSpec::Unknown) {
        unsure_ = true;
        return;
      }
      // Without the options the `:` stands where the `}` belongs.
      if (blank_before_spec_ == BlankBeforeSpec::WantsBrace) return;
    }
    *s = options();
    if (p->kind == PositionKind::Implicit) p->index = next_implicit_++;
  }

  // Takes the `}` behind blanks, or records why there is none.
  void close(const Position& p, const Options& s) noexcept {
    skip_whitespace();
    if (unsure_ || consume('}')) return;
    missing_brace(p, s);
  }

  // What stands where the `}` of a placeholder belongs instead.
  UNVELL_COLD void missing_brace(const Position& p, const Options& s) noexcept {
    if (at_end()) {
      push(Fault::Terminated, pos_);
      if (pushed_.fault == Fault::Terminated) pushed_.brace = brace_;
      return;
    }
    uint32_t c;
    const size_t len = decode_utf8(text_, pos_, &c);
    if (len == 0) {
      unsure_ = true;
      return;
    }
    push(Fault::Found, pos_, text_.substr(pos_, len));
    // rustc guesses at what was meant for a few characters, though not
    // for the string's last one; 1.63 for none.
    if (wording_ == Wording::Quoted) return;
    const bool last = pos_ + 1 == text_.size();
    const bool current = wording_ == Wording::Current;
    if (c == '=' && byte_at(pos_ + 1) == '}' && current) insert_front(Fault::Python, pos_);
    if (c == ',' && !last && current) insert_front(Fault::Grouping, pos_);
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
  IntegerLimit limit_;
  BlankBeforeSpec blank_before_spec_;
  Wording wording_;
  size_t brace_ = 0;  // the `{` of the placeholder being read
  size_t pos_ = 0;
  size_t next_implicit_ = 0;
  ParseError pushed_;
  ParseError inserted_;
  bool unsure_ = false;
};

}  // namespace

ParseEnd parse_format_string(Str text, Release release, PlaceholderSink* sink,
                             ParseError* error) noexcept {
  Parser parser(text, release);
  for (;;) {
    Placeholder p;
    switch (parser.next(&p)) {
      case Parser::Step::End:
        return ParseEnd::End;
      case Parser::Step::Unsure:
        return ParseEnd::Unsure;
      case Parser::Step::Error:
        *error = parser.error();
        return ParseEnd::Error;
      case Parser::Step::Placeholder:
        sink->take(p);
        break;
    }
  }
}

}  // namespace unvell
