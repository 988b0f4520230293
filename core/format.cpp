#include "format.hpp"

#include <stddef.h>
#include <stdint.h>

#include "keywords.hpp"
#include "unicode.hpp"

namespace unvell {
namespace {

// Compile time. This file is compiled in every user's cold build. Every
// message below is built only on the way out with an error, once per
// invocation at most; inlined, each of Buffer's appends would bring its own
// copy of the growth code into the checker. So the message builders are
// UNVELL_COLD, and the paths a correct format string takes are left as they
// were.

// The releases of rustc the check was held against, where they differ.
// A release between two of them is taken to behave as the older one where
// only the words differ, and is not judged where the verdicts do.
constexpr uint32_t kRustc163 = 63;
constexpr uint32_t kRustc185 = 85;
// The first checked release that refuses an integer above kMaxInteger,
// skips blanks before a placeholder's `:`, and names python's `{x=}` and
// `{x,}` and a misplaced alignment (`{x>5}`) in its first line, and notes
// how many format specifiers unused arguments want.
constexpr uint32_t kRustc195 = 95;

// rustc keeps counts and argument indexes in a u16 and refuses larger
// integers while it parses (1.95 does; 1.63 takes any integer, and wraps
// one beyond a usize; 1.85 refuses one beyond a usize). The checker
// follows its references up to this.
constexpr size_t kMaxInteger = 65535;

// How a release of rustc treats an integer above kMaxInteger in a format
// string. The releases between the two checked here are not known.
enum class IntegerLimit : uint8_t { Refused, Taken, Unknown };
constexpr IntegerLimit integer_limit(uint32_t rustc_minor) noexcept {
  if (rustc_minor >= kRustc195) return IntegerLimit::Refused;
  if (rustc_minor == kRustc163) return IntegerLimit::Taken;
  return IntegerLimit::Unknown;
}

// Whether blanks may stand between a placeholder's position and its `:`
// (`{x :?}`): 1.95 skips them, 1.63 wants the `}` there.
enum class BlankBeforeSpec : uint8_t { Allowed, Refused, Unknown };
constexpr BlankBeforeSpec blank_before_spec(uint32_t rustc_minor) noexcept {
  if (rustc_minor >= kRustc195) return BlankBeforeSpec::Allowed;
  if (rustc_minor == kRustc163) return BlankBeforeSpec::Refused;
  return BlankBeforeSpec::Unknown;
}

// How the rustc that judges the string words what it refuses. The verdict
// and the place are the same in each; only the words differ: the first
// line, and the note below it.
enum class Wording : uint8_t {
  // 1.63: characters quoted (`expected `'}'`, found `'='``); a raw
  // identifier, a field access, python's syntax or a misplaced flag is
  // only the character found where `}` belongs; no argument is called
  // redundant; "N positional arguments" counts every placeholder and every
  // precision taken from an argument.
  Quoted,
  // 1.85: raw identifiers, field access and redundant arguments named;
  // python's `=` and `,` are the character found, a misplaced alignment
  // "expected format parameter to occur after `:`".
  Plain,
  // 1.95, nightly, and a release not known (0).
  Current,
};
constexpr Wording wording(uint32_t rustc_minor) noexcept {
  if (rustc_minor == 0 || rustc_minor >= kRustc195) return Wording::Current;
  return rustc_minor < kRustc185 ? Wording::Quoted : Wording::Plain;
}
static_assert(wording(0) == Wording::Current && wording(kRustc195) == Wording::Current, "");
static_assert(wording(kRustc185) == Wording::Plain && wording(kRustc163) == Wording::Quoted, "");

// More arguments than this are left to rustc: the per-argument flags live in
// a fixed array.
constexpr size_t kMaxArgs = 4096;

constexpr bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ident_start(unsigned char c) noexcept {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ident_continue(unsigned char c) noexcept {
  return is_ident_start(c) || is_digit(c);
}

// Characters that NFC, which rustc applies to the identifiers it lexes,
// may change: every one that cannot start an identifier (combining marks
// among them) and the singletons that can (the Kelvin, Angstrom and Ohm
// signs, the CJK compatibility ideographs).
constexpr bool may_normalize(uint32_t c, IdentClass start) noexcept {
  return start != IdentClass::Yes || c == 0x2126 || c == 0x212a || c == 0x212b ||
         (c >= 0xf900 && c <= 0xfaff) || (c >= 0x2f800 && c <= 0x2fa1f);
}

// Whether `word` is one identifier as rustc's lexer reads it, and one that
// compares as written. Unknown where releases of rustc differ on its
// characters, or where normalisation might make two spellings one.
IdentClass ident_kind(Str word) noexcept {
  if (word.empty()) return IdentClass::No;
  IdentClass kind = IdentClass::Yes;
  for (size_t at = 0; at < word.size();) {
    uint32_t c;
    const size_t len = decode_utf8(word, at, &c);
    if (len == 0) return IdentClass::No;
    const IdentClass start = ident_start_class(c);
    const IdentClass here = at == 0 ? start : ident_continue_class(c);
    if (here == IdentClass::No) return IdentClass::No;
    if (here == IdentClass::Unknown || (c >= 0x80 && may_normalize(c, start))) {
      kind = IdentClass::Unknown;
    }
    at += len;
  }
  return kind;
}

bool is_ident(Str word) noexcept { return ident_kind(word) == IdentClass::Yes; }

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

  Parser(Str text, uint32_t rustc_minor) noexcept
      : text_(text),
        limit_(integer_limit(rustc_minor)),
        blank_before_spec_(blank_before_spec(rustc_minor)),
        wording_(wording(rustc_minor)) {}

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
        case IntegerLimit::Refused:
          push(Fault::Overflow, start, text_.substr(start, pos_ - start));
          break;
        case IntegerLimit::Taken:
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

  enum class Class : uint8_t { No, Yes, Unknown };

  // Whether the character at `at` may start (or, with `start` false,
  // continue) an identifier, as rustc's lexer decides.
  Class ident_class(size_t at, bool start) const noexcept {
    if (at >= text_.size()) return Class::No;
    const unsigned char c = byte_at(at);
    if (c < 0x80)
      return (start ? is_ident_start(c) : is_ident_continue(c)) ? Class::Yes : Class::No;
    uint32_t wide;
    if (decode_utf8(text_, at, &wide) == 0) return Class::Unknown;
    switch (start ? ident_start_class(wide) : ident_continue_class(wide)) {
      case IdentClass::Yes:
        return Class::Yes;
      case IdentClass::No:
        return Class::No;
      case IdentClass::Unknown:
        break;
    }
    return Class::Unknown;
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
    const Class c = ident_class(pos_, true);
    if (c == Class::Unknown) unsure_ = true;
    return c == Class::Yes;
  }

  // An identifier, or nothing.
  Str word() noexcept {
    const size_t start = pos_;
    if (!ident_starts()) return Str();
    pos_ += char_length(pos_);
    for (;;) {
      const Class c = ident_class(pos_, false);
      if (c == Class::Unknown) unsure_ = true;
      if (c != Class::Yes) break;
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
      if (blank_before_spec_ == BlankBeforeSpec::Refused) return;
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

// A name as rustc compares it: `r#x` is `x`. Empty when it is no name the
// checker can judge.
Str normalize_name(Str name) noexcept {
  if (name.starts_with(Str("r#"))) {
    const Str bare = name.substr(2);
    if (!is_ident(bare) || bare == Str("_") || is_one_of(bare, kPathKeywords)) return Str();
    return bare;
  }
  return is_ident(name) ? name : Str();
}

enum class Binding : uint8_t { Path, NotPath, Unknown };

// Whether a positional argument is a path of one identifier, which rustc
// matches against the names captured by placeholders, and which name.
Binding binding_of(Str expr, Str* name) noexcept {
  size_t begin = 0;
  size_t end = expr.size();
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (begin < end && blank(expr[begin])) ++begin;
  while (end > begin && blank(expr[end - 1])) --end;
  Str text = expr.substr(begin, end - begin);
  if (text.empty()) return Binding::Unknown;
  for (const char c : text) {
    if (c == '/') return Binding::Unknown;  // a comment in the expression's text
  }
  const bool raw = text.starts_with(Str("r#"));
  if (raw) text = text.substr(2);
  switch (ident_kind(text)) {
    case IdentClass::No:
      return Binding::NotPath;
    case IdentClass::Unknown:
      return Binding::Unknown;
    case IdentClass::Yes:
      break;
  }
  *name = text;
  if (raw) {
    return is_one_of(text, kPathKeywords) || text == Str("_") ? Binding::Unknown : Binding::Path;
  }
  if (is_one_of(text, kPathKeywords)) return Binding::Path;
  if (text == Str("_") || text == Str("true") || text == Str("false") || text == Str("return") ||
      text == Str("break") || text == Str("continue")) {
    return Binding::NotPath;
  }
  if (is_one_of(text, kRawKeywords) || is_one_of(text, kEditionKeywords)) return Binding::Unknown;
  return Binding::Path;
}

UNVELL_COLD FormatVerdict fail(FormatProblem* problem, Buffer message, size_t offset,
                               size_t argument, const char* hint = nullptr) {
  if (message.failed()) return FormatVerdict::Unsure;
  if (problem != nullptr) {
    problem->message = move(message);
    problem->offset = offset;
    problem->argument = argument;
    problem->hint = hint;
  }
  return FormatVerdict::Error;
}

// rustc's note or help for a fault in the string, or null.
const char* fault_hint(Fault fault, Str text) noexcept {
  switch (fault) {
    case Fault::Unmatched:
      return "note: if you intended to print `}`, you can escape it using `}}`";
    case Fault::Terminated:
    case Fault::Found:
      return "note: if you intended to print `{`, you can escape it using `{{`";
    case Fault::Misplaced:
      if (text == Str("#")) return "help: did you mean `#?`?";
      return text == Str("x") ? "help: did you mean `x?`?" : "help: did you mean `X?`?";
    case Fault::Python:
    case Fault::Grouping:
      return "note: to print `{`, you can escape it using `{{`";
    case Fault::Parameter:
      return "note: `?` comes after `:`, try `:?` instead";
    case Fault::Field:
    case Fault::Tuple:
      return "note: consider moving this expression to a local variable and then using the "
             "local here instead";
    case Fault::Underscore:
      return "note: argument name cannot be a single underscore";
    case Fault::Raw:
      return "note: identifiers in format strings can be keywords and don't need to be "
             "prefixed with `r#`";
    case Fault::None:
    case Fault::Overflow:
    case Fault::Alignment:
      break;
  }
  return nullptr;
}

// `\u{hex}`, as `char::escape_debug` writes a character it escapes.
void append_unicode_escape(Buffer* out, uint32_t c) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  out->append("\\u{");
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xf) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out->push_back(kHex[(c >> shift) & 0xf]);
  out->push_back('}');
}

// Whether `char::escape_debug` shows `c`, a character beyond ASCII, as it
// is. Its tables are not ours: letters, and the assigned symbols,
// punctuation and emoji, are shown; white space, controls, format
// characters, private use, marks and what was unassigned are escaped. A
// mark that has no identifier class (an enclosing one) is the one case
// this gets wrong: it is shown where rustc escapes it.
bool shown_as_is(uint32_t c) noexcept {
  if (ident_start_class(c) == IdentClass::Yes) return true;
  if (is_white_space(c) || c < 0xa0 || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
      (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff || c == 0x180e ||
      (c >= 0x0600 && c <= 0x0605) || c == 0x061c || c == 0x06dd || c == 0x070f || c == 0x08e2 ||
      (c >= 0xfff9 && c <= 0xfffb) || (c >= 0x1bca0 && c <= 0x1bca3) ||
      (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe000 && c <= 0xf8ff) || c >= 0xe0000 ||
      (c & 0xfffe) == 0xfffe) {
    return false;
  }
  return ident_continue_class(c) == IdentClass::No && ident_start_class(c) == IdentClass::No;
}

// rustc's `char::escape_debug` of `c`, one character.
UNVELL_COLD void append_escaped(Buffer* out, Str c) noexcept {
  uint32_t wide = 0;
  const size_t len = c.empty() ? 0 : decode_utf8(c, 0, &wide);
  if (len == 0) {
    out->append(c);  // no character: the check found none there
    return;
  }
  if (wide >= 0x80) {
    if (shown_as_is(wide)) {
      out->append(c.substr(0, len));
    } else {
      append_unicode_escape(out, wide);
    }
    return;
  }
  const char ch = static_cast<char>(wide);
  switch (ch) {
    case '\t':
      out->append("\\t");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\\':
    case '\'':
    case '"':
      out->push_back('\\');
      out->push_back(ch);
      return;
    case '\0':
      out->append("\\0");
      return;
    default:
      break;
  }
  if (wide < 0x20 || wide == 0x7f) {
    append_unicode_escape(out, wide);
    return;
  }
  out->push_back(ch);
}

// rustc's words for a fault that shows nothing of the string, or null.
const char* fault_text(Fault fault) noexcept {
  switch (fault) {
    case Fault::Unmatched:
      return "unmatched `}` found";
    case Fault::Terminated:
      return "expected `}` but string was terminated";
    case Fault::Underscore:
      return "invalid argument name `_`";
    case Fault::Raw:
      return "raw identifiers are not supported";
    case Fault::Python:
      return "python's f-string debug `=` is not supported in rust, use `dbg(x)` instead";
    case Fault::Grouping:
      return "python's numeric grouping `,` is not supported in rust format strings";
    case Fault::Alignment:
      return "expected alignment specifier after `:` in format string; example: `{:>?}`";
    case Fault::Parameter:
      return "expected format parameter to occur after `:`";
    case Fault::Field:
      return "field access isn't supported";
    case Fault::Tuple:
      return "tuple index access isn't supported";
    case Fault::None:
    case Fault::Found:
    case Fault::Misplaced:
    case Fault::Overflow:
      break;
  }
  return nullptr;
}

UNVELL_COLD FormatVerdict parse_error(const ParseError& e, Wording wording,
                                      FormatProblem* problem) {
  Buffer m;
  m.append("invalid format string: ");
  const char* hint = fault_hint(e.fault, e.text);
  if (wording == Wording::Quoted && (e.fault == Fault::Found || e.fault == Fault::Terminated)) {
    // 1.63 shows both characters as `char`'s Debug does: quoted, and a
    // `"` left as it is.
    m.append(e.fault == Fault::Found ? "expected `'}'`, found `'"
                                     : "expected `'}'` but string was terminated");
    if (e.fault == Fault::Found) {
      if (e.text == Str("\"")) {
        m.push_back('"');
      } else {
        append_escaped(&m, e.text);
      }
      m.append("'`");
    }
  } else if (e.fault == Fault::Found || e.fault == Fault::Misplaced) {
    m.append("expected `}`, found `");
    append_escaped(&m, e.text);
    m.push_back('`');
  } else if (e.fault == Fault::Alignment && wording == Wording::Plain) {
    m.append(fault_text(Fault::Parameter));
    hint = nullptr;
  } else if (e.fault == Fault::Overflow) {
    m.append("integer `");
    m.append(e.text);
    m.append("` does not fit into the type `u16` whose range is `0..=65535`");
  } else {
    const char* text = fault_text(e.fault);
    if (text == nullptr) return FormatVerdict::Unsure;
    m.append(text);
  }
  const FormatVerdict verdict = fail(problem, move(m), e.offset, Str::npos, hint);
  if (verdict == FormatVerdict::Error && problem != nullptr) problem->opening_brace = e.brace;
  return verdict;
}

// How the placeholders use the arguments, as format_args! resolves them.
class Resolver {
 public:
  enum : uint8_t { kUsed = 1, kCaptureMatch = 2 };

  // `value`: the format string's value, read only on the way out with an
  // error. `refuses_beyond`: whether rustc takes a reference beyond
  // kMaxInteger as one, and then certainly refuses it (it is beyond every
  // argument), rather than refusing the integer while it parses.
  Resolver(const FormatArg* args, size_t count, bool arguments_known, Wording wording, Str value,
           Captures* captures, bool refuses_beyond) noexcept
      : args_(args),
        count_(arguments_known ? count : 0),
        arguments_known_(arguments_known),
        captures_(arguments_known ? captures : nullptr),
        wording_(wording),
        value_(value),
        refuses_beyond_(refuses_beyond) {
    fill_bytes(flags_, 0, count_ < kMaxArgs ? count_ : kMaxArgs);
  }

  void resolve(const Placeholder& p) noexcept {
    size_t mismatch_span = Str::npos;
    ++placeholders_;
    switch (p.position.kind) {
      case PositionKind::Implicit:
        ++implicit_refs_;
        mismatch_span = p.start;
        use_index(p.position.index, p.position.offset);
        break;
      case PositionKind::Index:
        numbered_ = true;
        numbered_positions_ = true;
        use_index(p.position.index, p.position.offset);
        break;
      case PositionKind::Name:
        capture_names_ = true;
        mark_captured(p.position.name, p.position.offset);
        use_name(p.position.name, p.position.offset);
        break;
    }
    const Str t = p.options.trait;
    const bool known =
        t.empty() || t == Str("?") || (t.size() == 1 && Str("eEopbxX").find(t[0]) != Str::npos);
    if (!known && !unknown_trait_) {
      unknown_trait_ = true;
      trait_ = t;
      trait_offset_ = p.options.trait_offset;
    }
    use_count(p.options.width);
    if (p.options.precision.kind == CountKind::Star && mismatch_span == Str::npos) {
      mismatch_span = p.options.precision.offset;
    }
    if (p.options.precision.kind == CountKind::Star ||
        p.options.precision.kind == CountKind::Param) {
      ++precision_refs_;
    }
    use_count(p.options.precision);
    if (first_mismatch_span_ == Str::npos) first_mismatch_span_ = mismatch_span;
  }

  // After every placeholder resolved: what rustc reports first, if anything.
  FormatVerdict finish(FormatProblem* problem) const noexcept {
    // rustc reports a trait it does not know while it goes through the
    // placeholders, before it looks at what they refer to.
    if (unknown_trait_) return unknown_trait(problem);
    if (unsure_ || !arguments_known_) return FormatVerdict::Unsure;
    if (captures_ != nullptr && captures_->failed()) return FormatVerdict::Unsure;
    if (beyond_) return FormatVerdict::Refused;
    if (invalid_refs_ > 0) return invalid_references(problem);
    return unused_arguments(problem);
  }

 private:
  void use_index(size_t index, size_t offset) noexcept {
    if (index < count_) {
      flags_[index] |= kUsed;
      return;
    }
    invalid_index(index, offset);
  }

  // A reference to an argument that is not there.
  UNVELL_COLD void invalid_index(size_t index, size_t offset) noexcept {
    if (index > kMaxInteger) {
      // A position written that large, or an absurd number of `{}`: rustc
      // lists every such index, which the check does not keep.
      if (refuses_beyond_) {
        beyond_ = true;
      } else {
        unsure_ = true;
      }
      return;
    }
    if (invalid_refs_ == 0) fill_bytes(invalid_, 0, sizeof invalid_);
    ++invalid_refs_;
    invalid_[index / 8] = static_cast<uint8_t>(invalid_[index / 8] | (1u << (index % 8)));
    if (offset < first_invalid_span_) first_invalid_span_ = offset;
  }

  // A name that is no named argument is captured from the scope: whether
  // it exists is rustc's business.
  void use_name(Str name, size_t offset) noexcept {
    if (ident_kind(name) != IdentClass::Yes) {
      unsure_ = true;  // it might be another spelling of a named argument's
      return;
    }
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty() && normalize_name(args_[i].name) == name) {
        flags_[i] |= kUsed;
        return;
      }
    }
    if (captures_ != nullptr) captures_->add(name, offset + name.size());
  }

  void use_count(const Count& c) noexcept {
    switch (c.kind) {
      case CountKind::Implied:
      case CountKind::Is:
        break;
      case CountKind::Param:
        numbered_ = true;
        use_index(c.index, c.offset);
        break;
      case CountKind::Star:
        ++implicit_refs_;
        use_index(c.index, c.offset);
        break;
      case CountKind::Name:
        use_name(c.name, c.offset);
        break;
    }
  }

  // Positional arguments that are the same lone identifier as a placeholder
  // names: if unused, rustc calls them redundant.
  // `offset`: where the placeholder's name is.
  void mark_captured(Str name, size_t offset) noexcept {
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty() || (flags_[i] & kCaptureMatch) != 0) continue;
      Str bound;
      if (binding_of(args_[i].expr, &bound) == Binding::Path && bound == name) {
        flags_[i] |= kCaptureMatch;
        if (i < kMaxArgs)
          captured_at_[i] = static_cast<uint32_t>(offset);  // read only where the flag is set
      }
    }
  }

  UNVELL_COLD void append_argument_count(Buffer* m) const noexcept {
    if (count_ == 0) {
      m->append("no arguments were given");
    } else if (count_ == 1) {
      m->append("there is 1 argument");
    } else {
      m->append("there are ");
      m->append_decimal(count_);
      m->append(" arguments");
    }
  }

  UNVELL_COLD FormatVerdict unknown_trait(FormatProblem* problem) const noexcept {
    Buffer m;
    m.append("unknown format trait `");
    m.append(trait_);
    m.push_back('`');
    // rustc lists the traits a line each; on one line, the message stays
    // short enough for the file position to come near its top.
    return fail(problem, move(m), trait_offset_, Str::npos,
                "note: the only appropriate formatting traits are `` (Display), `?` (Debug), "
                "`e` (LowerExp), `E` (UpperExp), `o` (Octal), `p` (Pointer), `b` (Binary), "
                "`x` (LowerHex) and `X` (UpperHex)");
  }

  UNVELL_COLD FormatVerdict invalid_references(FormatProblem* problem) const noexcept {
    Buffer m;
    // Only `{}` and `.*` refer by position: rustc counts them all. 1.63
    // counts every placeholder and every precision that refers to an
    // argument, and says so unless a placeholder is numbered, an argument
    // is named, or the count is the number of arguments.
    bool named_arguments = false;
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty()) named_arguments = true;
    }
    const bool counted = wording_ == Wording::Quoted ? !numbered_positions_ && !named_arguments &&
                                                           placeholders_ + precision_refs_ != count_
                                                     : !numbered_;
    if (counted) {
      const size_t refs =
          wording_ == Wording::Quoted ? placeholders_ + precision_refs_ : implicit_refs_;
      m.append_decimal(refs);
      m.append(refs == 1 ? " positional argument" : " positional arguments");
      m.append(" in format string, but ");
      append_argument_count(&m);
      return fail(problem, move(m), first_mismatch_span_, Str::npos);
    }
    size_t distinct = 0;
    for (size_t i = 0; i <= kMaxInteger; ++i) {
      if ((invalid_[i / 8] >> (i % 8)) & 1u) ++distinct;
    }
    m.append(distinct == 1 ? "invalid reference to positional argument "
                           : "invalid reference to positional arguments ");
    size_t listed = 0;
    for (size_t i = 0; i <= kMaxInteger; ++i) {
      if (((invalid_[i / 8] >> (i % 8)) & 1u) == 0) continue;
      if (listed > 0) m.append(listed + 1 == distinct ? " and " : ", ");
      m.append_decimal(i);
      ++listed;
    }
    m.append(" (");
    append_argument_count(&m);
    m.push_back(')');
    return fail(problem, move(m), first_invalid_span_, Str::npos,
                "note: positional arguments are zero-based");
  }

  FormatVerdict unused_arguments(FormatProblem* problem) const noexcept {
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) == 0) return some_unused(problem);
    }
    return FormatVerdict::Ok;
  }

  // Which of the unused arguments rustc reports, and how.
  UNVELL_COLD FormatVerdict some_unused(FormatProblem* problem) const noexcept {
    size_t unused = 0;
    size_t first_unused = Str::npos;
    size_t redundant = 0;
    size_t first_redundant = Str::npos;
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) != 0) continue;
      ++unused;
      if (first_unused == Str::npos) first_unused = i;
      // 1.63 calls no argument redundant.
      if (!args_[i].name.empty() || !capture_names_ || wording_ == Wording::Quoted) continue;
      Str bound;
      if (binding_of(args_[i].expr, &bound) == Binding::Unknown) return FormatVerdict::Unsure;
      if ((flags_[i] & kCaptureMatch) != 0) {
        ++redundant;
        if (first_redundant == Str::npos) first_redundant = i;
      }
    }
    if (unused == 0) return FormatVerdict::Ok;
    if (redundant > 0) return unused_message(redundant, first_redundant, true, problem);
    return unused_message(unused, first_unused, false, problem);
  }

  // The last argument that is unused (or redundant, with `redundant`).
  size_t last_unused(bool redundant) const noexcept {
    size_t last = Str::npos;
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) != 0) continue;
      if (redundant && (!args_[i].name.empty() || (flags_[i] & kCaptureMatch) == 0)) continue;
      last = i;
    }
    return last;
  }

  // `count` arguments rustc reports as unused (as redundant, with
  // `redundant`), the first of them at `first`.
  UNVELL_COLD FormatVerdict unused_message(size_t count, size_t first, bool redundant,
                                           FormatProblem* problem) const noexcept {
    Buffer m;
    const size_t last = count > 1 ? last_unused(redundant) : Str::npos;
    if (redundant) {
      m.append(count == 1 ? "redundant argument" : "redundant arguments");
      const FormatVerdict verdict =
          fail(problem, move(m), Str::npos, first,
               count == 1 ? "note: the formatting specifier is referencing the binding already"
                          : "note: the formatting specifiers are referencing the bindings already");
      if (verdict == FormatVerdict::Error && problem != nullptr) {
        problem->last_argument = last;
        problem->binding_offset = first < kMaxArgs ? captured_at_[first] : Str::npos;
      }
      return verdict;
    }
    if (count == 1) {
      m.append(args_[first].name.empty() ? "argument never used" : "named argument never used");
    } else {
      m.append("multiple unused formatting arguments");
    }
    const FormatVerdict verdict = fail(problem, move(m), Str::npos, first);
    if (verdict == FormatVerdict::Error && problem != nullptr) {
      problem->last_argument = last;
      // 1.95 says how many placeholders are missing, with curly braces
      // where the string has none. Where it reads printf's or the shell's
      // syntax in the string it says something else; so in a string with
      // a `%` or a `$` anywhere, the note is left out rather than guessed.
      const bool foreign = value_.find('%') != Str::npos || value_.find('$') != Str::npos;
      if (wording_ == Wording::Current && !foreign) {
        problem->curly_braces = placeholders_ == 0;
        if (count > 1 || problem->curly_braces) problem->specifiers_to_add = count;
      }
    }
    return verdict;
  }

  const FormatArg* args_;
  size_t count_;
  bool arguments_known_;
  Captures* captures_;
  Wording wording_;
  Str value_;
  uint8_t flags_[kMaxArgs];
  uint32_t captured_at_[kMaxArgs];          // for an argument with kCaptureMatch: where the name is
  uint8_t invalid_[(kMaxInteger + 1) / 8];  // which missing indexes are referred to
  size_t invalid_refs_ = 0;
  size_t first_invalid_span_ = Str::npos;
  bool numbered_ = false;  // some position, width or precision is `N` or `N$`
  size_t implicit_refs_ = 0;
  size_t placeholders_ = 0;
  size_t precision_refs_ = 0;        // precisions `.N$` or `.*`
  bool numbered_positions_ = false;  // some position is `N`
  size_t first_mismatch_span_ = Str::npos;
  bool capture_names_ = false;  // some placeholder's position is a name
  bool unknown_trait_ = false;
  Str trait_;
  size_t trait_offset_ = 0;
  bool unsure_ = false;
  bool refuses_beyond_;
  bool beyond_ = false;  // some reference beyond kMaxInteger
};

UNVELL_COLD FormatVerdict positional_after_named(size_t argument, FormatProblem* problem) {
  Buffer m;
  m.append("positional arguments cannot follow named arguments");
  return fail(problem, move(m), Str::npos, argument);
}

UNVELL_COLD FormatVerdict duplicate_name(Str name, size_t argument, FormatProblem* problem) {
  if (is_one_of(name, kEditionKeywords)) return FormatVerdict::Unsure;
  Buffer m;
  m.append("duplicate argument named `");
  if (is_one_of(name, kRawKeywords)) m.append("r#");
  m.append(name);
  m.push_back('`');
  return fail(problem, move(m), Str::npos, argument);
}

// What rustc checks while it reads the arguments, before the string: in
// order, a repeated name and a positional argument behind a named one.
FormatVerdict check_arguments(const FormatArg* args, size_t count, FormatProblem* problem) {
  bool named = false;
  for (size_t i = 0; i < count; ++i) {
    if (args[i].name.empty()) {
      if (!named) continue;
      return positional_after_named(i, problem);
    }
    named = true;
    const Str name = normalize_name(args[i].name);
    if (name.empty()) return FormatVerdict::Unsure;
    for (size_t j = 0; j < i; ++j) {
      if (args[j].name.empty() || normalize_name(args[j].name) != name) continue;
      return duplicate_name(name, i, problem);
    }
  }
  return FormatVerdict::Ok;
}

}  // namespace

FormatVerdict check_format(const FormatCheck& check, FormatProblem* problem,
                           Captures* captures) noexcept {
  if (check.arguments_known) {
    const FormatVerdict listed = check_arguments(check.args, check.count, problem);
    if (listed != FormatVerdict::Ok) return listed;
    if (check.count > kMaxArgs) return FormatVerdict::Unsure;
  }
  Parser parser(check.value, check.rustc_minor);
  Resolver resolver(check.args, check.count, check.arguments_known, wording(check.rustc_minor),
                    check.value, captures, integer_limit(check.rustc_minor) == IntegerLimit::Taken);
  // rustc resolves nothing unless the whole string parses.
  for (;;) {
    Placeholder p;
    switch (parser.next(&p)) {
      case Parser::Step::End:
        return resolver.finish(problem);
      case Parser::Step::Unsure:
        return FormatVerdict::Unsure;
      case Parser::Step::Error:
        return parse_error(parser.error(), wording(check.rustc_minor), problem);
      case Parser::Step::Placeholder:
        resolver.resolve(p);
        break;
    }
  }
}

}  // namespace unvell
