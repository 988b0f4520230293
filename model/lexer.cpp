// The lexer follows rustc's own (rustc_lexer plus the checks rustc_parse
// makes while cooking tokens), for edition 2021, with the choices listed in
// model.hpp.
#include "model/lexer.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/base.hpp"
#include "core/literal.hpp"
#include "core/unicode.hpp"
#include "model/escape.hpp"

namespace unvell::model {
namespace {

bool is_digit(char32_t ch) noexcept { return ch >= '0' && ch <= '9'; }
bool is_hex_digit(char32_t ch) noexcept {
  return is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// XID_Start and XID_Continue of the core's tables, those of one Unicode
// version: what the core is sure of. A character whose class it leaves
// unknown (assigned later, or changed since) is none, as it was in that
// version.
bool is_id_start(char32_t ch) noexcept { return ident_start_class(ch) == IdentClass::Yes; }
bool is_id_continue(char32_t ch) noexcept { return ident_continue_class(ch) == IdentClass::Yes; }

// Pattern_White_Space, what rustc skips between tokens.
bool is_whitespace(char32_t ch) noexcept {
  switch (ch) {
    case '\t':
    case '\n':
    case 0x0B:
    case 0x0C:
    case '\r':
    case ' ':
    case 0x85:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// Names a raw identifier or raw lifetime may not have.
bool can_be_raw(std::string_view name) noexcept {
  return name != "_" && name != "crate" && name != "self" && name != "Self" && name != "super";
}

constexpr char32_t kEof = 0x110000;
constexpr char32_t kInvisibleOpen = 0x27E6;
constexpr char32_t kInvisibleClose = 0x27E7;

// The code point at byte `i` of `s`, which is well-formed UTF-8, by the
// core's decoder; kEof past the end. `*width` receives its length in bytes.
// A byte inside a character, which a caller stepping in bytes could ask
// for, reads as U+FFFD of one byte, so that no loop stalls on it.
char32_t decode(std::string_view s, std::size_t i, std::size_t* width) noexcept {
  if (i >= s.size()) {
    *width = 0;
    return kEof;
  }
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) {
    *width = 1;
    return lead;
  }
  std::uint32_t ch = 0;
  *width = decode_utf8(Str(s.data(), s.size()), i, &ch);
  if (*width == 0) {
    *width = 1;
    return 0xFFFD;
  }
  return ch;
}

// Whether `bytes` is well-formed UTF-8, by the core's one check.
bool is_utf8(std::string_view bytes) noexcept {
  return unvell::is_utf8(Str(bytes.data(), bytes.size()));
}

// How many bytes `bytes` starts with that are well-formed UTF-8.
std::size_t utf8_prefix(std::string_view bytes) noexcept {
  const Str text(bytes.data(), bytes.size());
  std::size_t i = 0;
  std::uint32_t ch = 0;
  while (i < bytes.size()) {
    const std::size_t width = decode_utf8(text, i, &ch);
    if (width == 0) break;
    i += width;
  }
  return i;
}

std::string quote_char(char32_t ch) {
  std::string out = "`";
  if (ch == kEof) return "end of input";
  append_utf8(out, ch);
  out += '`';
  return out;
}

// The lexer over one text. `run` gives the token trees of the whole text;
// `token` reads one token at the current position, for `lex_literal`.
class Lexer {
 public:
  explicit Lexer(std::string_view src) noexcept : src_(src) {}

  LexOutcome run();

  // Reads the token at `pos_` into `out` (several trees for a lifetime or a
  // doc comment; nothing for a delimiter, which `*delimiter` then names,
  // with `*opening` telling which side). False on a lexing error.
  bool token(std::vector<Tree>& out, std::optional<Delimiter>* delimiter, bool* opening);

  bool at_end() const noexcept { return pos_ >= src_.size(); }
  std::optional<LexError> take_error() { return std::move(error_); }

 private:
  char32_t at(std::size_t i) const noexcept {
    std::size_t w;
    return decode(src_, i, &w);
  }
  // The code point `k` code points after `pos_`.
  char32_t peek(std::size_t k = 0) const noexcept {
    std::size_t i = pos_;
    for (; k > 0; --k) i = after(i);
    return at(i);
  }
  std::size_t after(std::size_t i) const noexcept {
    std::size_t w;
    decode(src_, i, &w);
    return i + w;
  }
  void bump() noexcept { pos_ = after(pos_); }
  void eat_while(bool (*pred)(char32_t) noexcept) noexcept {
    while (pred(peek())) bump();
  }

  bool fail(std::size_t offset, std::string message) {
    if (!error_) error_ = LexError{std::move(message), offset};
    return false;
  }

  bool skip_trivia();
  bool doc_comment_ahead() const noexcept;
  bool doc_comment(std::vector<Tree>& out);
  bool ident_or_prefixed(std::vector<Tree>& out);
  bool lifetime_or_char(std::vector<Tree>& out, std::size_t start);
  bool single_quoted(std::size_t start);
  bool double_quoted(std::size_t start);
  bool raw_double_quoted(std::size_t start);
  bool number(std::size_t start);
  bool literal_suffix();
  bool finish_literal(std::vector<Tree>& out, std::size_t start);
  void punct(std::vector<Tree>& out, char32_t ch);

  std::string_view src_;
  std::size_t pos_ = 0;
  std::optional<LexError> error_;
};

bool Lexer::doc_comment_ahead() const noexcept {
  // Only ASCII decides, so look at bytes: pos_ + 1 may fall inside a
  // multi-byte character.
  auto byte = [&](std::size_t i) { return i < src_.size() ? src_[i] : '\0'; };
  if (byte(pos_) != '/') return false;
  const char second = byte(pos_ + 1);
  const char third = byte(pos_ + 2);
  const char fourth = byte(pos_ + 3);
  if (second == '/') return (third == '/' && fourth != '/') || third == '!';
  if (second == '*') return (third == '*' && fourth != '*' && fourth != '/') || third == '!';
  return false;
}

// Skips whitespace and comments other than doc comments.
bool Lexer::skip_trivia() {
  for (;;) {
    const char32_t c = peek();
    if (is_whitespace(c)) {
      bump();
      continue;
    }
    if (c != '/' || doc_comment_ahead()) return true;
    const char32_t second = peek(1);
    if (second == '/') {
      while (!at_end() && peek() != '\n') bump();
      continue;
    }
    if (second != '*') return true;
    const std::size_t start = pos_;
    bump();
    bump();
    std::size_t depth = 1;
    while (depth > 0) {
      if (at_end()) return fail(start, "unterminated block comment");
      if (peek() == '/' && peek(1) == '*') {
        bump();
        ++depth;
      } else if (peek() == '*' && peek(1) == '/') {
        bump();
        --depth;
      }
      bump();
    }
  }
}

// `///`, `//!`, `/** */` and `/*! */` become `#`, `!` for an inner one,
// and `[doc = "..."]`, every token with the comment's span. The text is
// escaped the way rustc escapes it there, per `char::escape_debug`.
bool Lexer::doc_comment(std::vector<Tree>& out) {
  const std::size_t start = pos_;
  const bool block = at(pos_ + 1) == '*';
  const bool inner = at(pos_ + 2) == '!';
  pos_ += 3;
  std::size_t body_begin = pos_;
  std::size_t body_end;
  if (block) {
    std::size_t depth = 1;
    for (;;) {
      if (at_end()) return fail(start, "unterminated block doc-comment");
      if (peek() == '/' && peek(1) == '*') {
        bump();
        ++depth;
      } else if (peek() == '*' && peek(1) == '/') {
        if (--depth == 0) {
          body_end = pos_;
          pos_ += 2;
          break;
        }
        bump();
      }
      bump();
    }
  } else {
    while (!at_end() && peek() != '\n') bump();
    body_end = pos_;
    // A CR LF line end is a line end: rustc would have normalised it.
    if (body_end > body_begin && src_[body_end - 1] == '\r') --body_end;
  }
  std::string value;
  for (std::size_t i = body_begin; i < body_end;) {
    std::size_t w;
    const char32_t ch = decode(src_, i, &w);
    if (ch == '\r') return fail(i, "bare CR not allowed in doc-comment");
    append_escaped(value, ch, true, true);
    i += w;
  }
  const Span span = Span::range(start, pos_);
  Tree hash;
  hash.kind = Kind::punct;
  hash.text = "#";
  hash.span = span;
  out.push_back(hash);
  if (inner) {
    Tree bang = hash;
    bang.text = "!";
    out.push_back(bang);
  }
  Tree doc;
  doc.kind = Kind::ident;
  doc.text = "doc";
  doc.span = span;
  Tree eq = hash;
  eq.text = "=";
  Tree lit;
  lit.kind = Kind::literal;
  lit.text = "\"" + value + "\"";
  lit.span = span;
  Tree group;
  group.kind = Kind::group;
  group.delimiter = Delimiter::bracket;
  group.span = span;
  group.children = {std::move(doc), std::move(eq), std::move(lit)};
  out.push_back(std::move(group));
  return true;
}

// After a literal's body: an identifier directly behind it is its suffix.
bool Lexer::literal_suffix() {
  if (!is_id_start(peek())) return true;
  const std::size_t start = pos_;
  bump();
  eat_while(is_id_continue);
  if (src_.substr(start, pos_ - start) == "_")
    return fail(start, "underscore literal suffix is not allowed");
  return true;
}

bool Lexer::finish_literal(std::vector<Tree>& out, std::size_t start) {
  if (!literal_suffix()) return false;
  Tree lit;
  lit.kind = Kind::literal;
  lit.text = std::string(src_.substr(start, pos_ - start));
  lit.span = Span::range(start, pos_);
  out.push_back(std::move(lit));
  return true;
}

// The body of a char or byte char after its opening quote, as rustc reads
// it: one character and a quote, or anything up to a quote with `\`
// escaping the next character. Its contents are not validated.
bool Lexer::single_quoted(std::size_t start) {
  if (peek(1) == '\'' && peek() != '\\') {
    bump();
    bump();
    return true;
  }
  for (;;) {
    const char32_t c = peek();
    if (c == '\'') {
      bump();
      return true;
    }
    if (c == '/' || c == kEof || (c == '\n' && peek(1) != '\'')) break;
    if (c == '\\') bump();
    bump();
  }
  return fail(start, "unterminated character literal");
}

// The body of a string, byte string or C string after its opening quote.
bool Lexer::double_quoted(std::size_t start) {
  for (;;) {
    const char32_t c = peek();
    if (c == kEof) return fail(start, "unterminated double quote string");
    bump();
    if (c == '"') return true;
    if (c == '\\' && (peek() == '\\' || peek() == '"')) bump();
  }
}

// The hashes, quotes and body of a raw string at `pos_`, which is past its
// prefix (`r`, `br` or `cr`).
bool Lexer::raw_double_quoted(std::size_t start) {
  std::size_t hashes = 0;
  while (peek() == '#') {
    ++hashes;
    bump();
  }
  if (peek() != '"') {
    return fail(pos_, "found invalid character; only `#` is allowed in raw string delimitation");
  }
  bump();
  for (;;) {
    while (!at_end() && peek() != '"') bump();
    if (at_end()) return fail(start, "unterminated raw string");
    bump();
    std::size_t closing = 0;
    while (peek() == '#' && closing < hashes) {
      ++closing;
      bump();
    }
    if (closing == hashes) break;
  }
  if (hashes > 255)
    return fail(start,
                "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  return true;
}

// An integer or float literal's digits, without suffix, from `start`
// (its first digit, not yet eaten).
bool Lexer::number(std::size_t start) {
  auto eat_digits = [this](bool hex) {
    bool any = false;
    for (;;) {
      const char32_t c = peek();
      if (c == '_') {
        bump();
      } else if (hex ? is_hex_digit(c) : is_digit(c)) {
        any = true;
        bump();
      } else {
        return any;
      }
    }
  };
  const char32_t first = peek();
  bump();
  const char* base = nullptr;  // a base other than decimal, by name
  if (first == '0') {
    const char32_t c = peek();
    if (c == 'b' || c == 'o' || c == 'x') {
      base = c == 'b' ? "binary" : c == 'o' ? "octal" : "hexadecimal";
      bump();
      if (!eat_digits(c == 'x')) return fail(start, "no valid digits found for number");
    } else if (is_digit(c) || c == '_') {
      eat_digits(false);
    }
  } else {
    eat_digits(false);
  }
  bool is_float = false;
  bool empty_exponent = false;
  auto exponent = [&] {
    bump();
    if (peek() == '-' || peek() == '+') bump();
    empty_exponent = !eat_digits(false);
  };
  const char32_t c = peek();
  // `1..2`, `1.foo()` and `1.e3` keep the dot out of the number.
  if (c == '.' && peek(1) != '.' && !is_id_start(peek(1))) {
    is_float = true;
    bump();
    if (is_digit(peek())) {
      eat_digits(false);
      if (peek() == 'e' || peek() == 'E') exponent();
    }
  } else if (c == 'e' || c == 'E') {
    is_float = true;
    exponent();
  }
  if (empty_exponent) return fail(start, "expected at least one digit in exponent");
  if (is_float && base) return fail(start, std::string(base) + " float literal is not supported");
  return true;
}

bool Lexer::lifetime_or_char(std::vector<Tree>& out, std::size_t start) {
  bump();  // the quote
  const bool can_be_lifetime = peek(1) != '\'' && (is_id_start(peek()) || is_digit(peek()));
  if (!can_be_lifetime) return single_quoted(start) && finish_literal(out, start);
  Tree quote;
  quote.kind = Kind::punct;
  quote.text = "'";
  quote.spacing = Spacing::joint;
  quote.span = Span::range(start, start + 1);
  const std::size_t name = pos_;
  if (peek() == 'r' && peek(1) == '#' && is_id_start(peek(2))) {
    bump();
    bump();
    bump();
    eat_while(is_id_continue);
    const std::string_view text = src_.substr(name, pos_ - name);
    if (!can_be_raw(text.substr(2)))
      return fail(start, "lifetime `'" + std::string(text) + "` cannot be raw");
  } else {
    const bool starts_with_number = is_digit(peek());
    bump();
    eat_while(is_id_continue);
    if (peek() == '\'') {
      bump();
      return finish_literal(out, start);  // `'ab'`: a char, however wrong
    }
    if (starts_with_number) return fail(start, "lifetimes cannot start with a number");
    if (peek() == '#')
      return fail(start,
                  "prefix `'" + std::string(src_.substr(name, pos_ - name)) + "` is unknown");
  }
  out.push_back(quote);
  Tree ident;
  ident.kind = Kind::ident;
  ident.text = std::string(src_.substr(name, pos_ - name));
  ident.span = Span::range(name, pos_);
  out.push_back(std::move(ident));
  return true;
}

bool Lexer::ident_or_prefixed(std::vector<Tree>& out) {
  const std::size_t start = pos_;
  const char32_t c0 = peek();
  const char32_t c1 = peek(1);
  const char32_t c2 = peek(2);
  if (c0 == 'r' && c1 == '#' && is_id_start(c2)) {
    pos_ += 2;
    bump();
    eat_while(is_id_continue);
    const std::string_view text = src_.substr(start, pos_ - start);
    if (!can_be_raw(text.substr(2)))
      return fail(start, "`" + std::string(text.substr(2)) + "` cannot be a raw identifier");
    Tree ident;
    ident.kind = Kind::ident;
    ident.text = std::string(text);
    ident.span = Span::range(start, pos_);
    out.push_back(std::move(ident));
    return true;
  }
  if (c0 == 'r' && (c1 == '#' || c1 == '"')) {
    bump();
    return raw_double_quoted(start) && finish_literal(out, start);
  }
  if ((c0 == 'b' || c0 == 'c') && c1 == 'r' && (c2 == '#' || c2 == '"')) {
    pos_ += 2;
    return raw_double_quoted(start) && finish_literal(out, start);
  }
  if ((c0 == 'b' || c0 == 'c') && c1 == '"') {
    pos_ += 2;
    return double_quoted(start) && finish_literal(out, start);
  }
  if (c0 == 'b' && c1 == '\'') {
    pos_ += 2;
    return single_quoted(start) && finish_literal(out, start);
  }
  bump();
  eat_while(is_id_continue);
  const std::string_view text = src_.substr(start, pos_ - start);
  const char32_t next = peek();
  if (next == '#' || next == '"' || next == '\'')
    return fail(start, "prefix `" + std::string(text) + "` is unknown");
  Tree ident;
  ident.kind = Kind::ident;
  ident.text = std::string(text);
  ident.span = Span::range(start, pos_);
  out.push_back(std::move(ident));
  return true;
}

void Lexer::punct(std::vector<Tree>& out, char32_t ch) {
  const std::size_t start = pos_;
  bump();
  // Joint exactly when the next character starts another punct token; a
  // lifetime's quote or a comment does not count.
  const char32_t next = peek();
  const bool comment = next == '/' && (peek(1) == '/' || peek(1) == '*');
  Tree node;
  node.kind = Kind::punct;
  node.text = std::string(1, static_cast<char>(ch));  // puncts are ASCII
  node.spacing = next != '\'' && is_punct_char(next) && !comment ? Spacing::joint : Spacing::alone;
  node.span = Span::range(start, pos_);
  out.push_back(std::move(node));
}

bool Lexer::token(std::vector<Tree>& out, std::optional<Delimiter>* delimiter, bool* opening) {
  const std::size_t start = pos_;
  const char32_t c = peek();
  *delimiter = std::nullopt;
  switch (c) {
    case '(':
    case ')':
      *delimiter = Delimiter::parenthesis;
      break;
    case '[':
    case ']':
      *delimiter = Delimiter::bracket;
      break;
    case '{':
    case '}':
      *delimiter = Delimiter::brace;
      break;
    case kInvisibleOpen:
    case kInvisibleClose:
      *delimiter = Delimiter::none;
      break;
    default:
      break;
  }
  if (*delimiter) {
    *opening = c == '(' || c == '[' || c == '{' || c == kInvisibleOpen;
    bump();
    return true;
  }
  if (doc_comment_ahead()) return doc_comment(out);
  if (is_id_start(c)) return ident_or_prefixed(out);
  if (is_digit(c)) return number(start) && finish_literal(out, start);
  if (c == '\'') return lifetime_or_char(out, start);
  if (c == '"') {
    bump();
    return double_quoted(start) && finish_literal(out, start);
  }
  if (is_punct_char(c)) {
    punct(out, c);
    return true;
  }
  return fail(start, "unknown start of token: " + quote_char(c));
}

LexOutcome Lexer::run() {
  struct Frame {
    Delimiter delimiter;
    std::size_t open;  // offset of the opening delimiter
    std::vector<Tree> trees;
  };
  std::vector<Frame> frames;
  frames.push_back(Frame{Delimiter::none, 0, {}});
  LexOutcome outcome;
  for (;;) {
    if (!skip_trivia()) break;
    if (at_end()) break;
    const std::size_t start = pos_;
    std::optional<Delimiter> delimiter;
    bool opening = false;
    if (!token(frames.back().trees, &delimiter, &opening)) break;
    if (!delimiter) continue;
    if (opening) {
      frames.push_back(Frame{*delimiter, start, {}});
      continue;
    }
    if (frames.size() == 1) {
      fail(start, "unexpected closing delimiter: " + quote_char(at(start)));
      break;
    }
    if (frames.back().delimiter != *delimiter) {
      fail(start, "mismatched closing delimiter: " + quote_char(at(start)));
      break;
    }
    Tree group;
    group.kind = Kind::group;
    group.delimiter = *delimiter;
    group.span = Span::range(frames.back().open, pos_);
    group.children = std::move(frames.back().trees);
    frames.pop_back();
    frames.back().trees.push_back(std::move(group));
  }
  if (!error_ && frames.size() > 1)
    fail(frames.back().open, "unclosed delimiter: " + quote_char(at(frames.back().open)));
  if (error_) {
    outcome.error = std::move(error_);
    return outcome;
  }
  outcome.trees = std::move(frames.front().trees);
  return outcome;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LexError& error) {
  return out << "at " << error.offset << ": " << error.message;
}

LexOutcome lex_source(std::string_view source) {
  if (!is_utf8(source))
    return LexOutcome{{}, LexError{"stream did not contain valid UTF-8", utf8_prefix(source)}};
  return Lexer(source).run();
}

std::optional<Tree> lex_literal(std::string_view text) {
  if (text.empty() || !is_utf8(text)) return std::nullopt;
  Lexer lexer(text);
  std::vector<Tree> out;
  std::optional<Delimiter> delimiter;
  bool opening = false;
  if (!lexer.token(out, &delimiter, &opening) || !lexer.at_end()) return std::nullopt;
  if (out.size() != 1 || out.front().kind != Kind::literal) return std::nullopt;
  Tree lit = std::move(out.front());
  lit.span = Span::at_call_site();
  return lit;
}

bool is_ident(std::string_view name) noexcept {
  if (name.empty() || !is_utf8(name)) return false;
  std::size_t w;
  if (!is_id_start(decode(name, 0, &w))) return false;
  for (std::size_t i = w; i < name.size(); i += w) {
    if (!is_id_continue(decode(name, i, &w))) return false;
  }
  return true;
}

bool is_raw_ident(std::string_view name) noexcept {
  return name.size() > 2 && name.substr(0, 2) == "r#" && is_ident(name.substr(2)) &&
         can_be_raw(name.substr(2));
}

bool is_punct_char(char32_t ch) noexcept {
  switch (ch) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
    case '\'':
      return true;
    default:
      return false;
  }
}

}  // namespace unvell::model
