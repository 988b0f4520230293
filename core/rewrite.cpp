#include "rewrite.hpp"

#include <stddef.h>

#include "literal.hpp"
#include "messages.hpp"
#include "unicode.hpp"
#include "unindent.hpp"

namespace unvell {
namespace {

constexpr Str kNotAStringLiteral = message_text(MessageId::SingleStringLiteral);

enum class TextClass { String, ByteString, Neither };

// Classes a token's source text by its first characters, `quote` the
// offset of its first double quote. Only literals hold one, so anything
// without one is neither, whatever its name.
TextClass classify(Str text, size_t quote) noexcept {
  if (quote == Str::npos) return TextClass::Neither;
  if (text[0] == '"' || text[0] == 'r') return TextClass::String;
  if (text.size() >= 2 && text[0] == 'b' && (text[1] == '"' || text[1] == 'r')) {
    return TextClass::ByteString;
  }
  return TextClass::Neither;  // C strings, chars, byte chars
}

// Takes `tree` out of invisible groups holding exactly one token each, in
// place; empties it when a group of another kind, or one holding no or
// several tokens, is in the way. `begin` and `end` become the spans of the
// tokens the user wrote: the one token found, or the first and the last a
// group holds, so that a refusal of what came through a `macro_rules!`
// fragment points where the caller wrote it (as `format!` and `concat!`
// do), not at the `$x` in the macro's definition.
void strip_invisible_groups(TokenTree& tree, Span* begin, Span* end) noexcept {
  *begin = *end = tree.span();
  while (tree.kind() == TreeKind::Group) {
    if (tree.delimiter() != Delimiter::None) {
      tree = TokenTree();
      return;
    }
    TokenStream inside = tree.stream();
    if (inside.size() != 1) {
      if (inside.size() > 0) {
        *begin = inside[0].span();
        *end = inside[inside.size() - 1].span();
      }
      tree = TokenTree();
      return;
    }
    TokenCursor inner(move(inside));
    tree = inner.next();
    *begin = *end = tree.span();
  }
}

LiteralForm form_of(Str text) noexcept {
  if (text[0] == 'r') return LiteralForm::RawString;
  if (text[0] == 'b') return text[1] == 'r' ? LiteralForm::RawByteString : LiteralForm::ByteString;
  return LiteralForm::String;
}

// A string literal token taken apart, before anything is rewritten; or
// the refusal of it.
struct LiteralParts {
  Span written_at;   // of the token the user wrote, inside any invisible groups
  Span written_end;  // of the last one, where a group held several
  Str refusal;       // empty, or what the macro says of the token
  Str text;          // the literal's source text, the host's until released
  size_t begin;      // the content is text[begin, end): no prefix or hash
  size_t end;        // holds a `"`, nor do hashes or a suffix
  LiteralForm form;

  Str content() const noexcept { return text.substr(begin, end - begin); }
};

// Takes `token` out of its invisible groups, in place, and apart when it
// is a literal a macro of `kind` may rewrite; or says what that macro says
// of it.
LiteralParts take_literal(TokenTree& token, MacroKind kind) noexcept {
  LiteralParts taken{};
  strip_invisible_groups(token, &taken.written_at, &taken.written_end);
  if (!token) {
    taken.refusal = kNotAStringLiteral;
    return taken;
  }

  const Str text = token.to_string();
  const size_t quote = text.find('"');
  switch (classify(text, quote)) {
    case TextClass::Neither:
      // A number passed to `concatvell!` is no fault: give its text back,
      // so that the host keeps the next one where it is found at once.
      release_text(token.host(), text);
      taken.refusal = kNotAStringLiteral;
      return taken;
    case TextClass::ByteString:
      if (is_formatting(kind)) {
        taken.refusal = message_text(MessageId::ByteStringFormat);
        return taken;
      }
      if (kind != MacroKind::Plain) {
        // `concatvell!` hands it on as written, as the number above.
        release_text(token.host(), text);
        taken.refusal = kNotAStringLiteral;
        return taken;
      }
      break;
    case TextClass::String:
      break;
  }
  taken.text = text;
  taken.begin = quote + 1;
  taken.end = text.rfind('"');
  taken.form = form_of(text);
  return taken;
}

// `literal` as written, when rustc has reported its bad escape or
// character where it is written: a rewritten text would be lexed again and
// reported a second time, at the macro.
Literal as_written(const LiteralParts& taken, TokenTree& literal) noexcept {
  release_text(literal.host(), taken.text);
  return Literal::from_tree(move(literal));
}

// The literal `joined` spells, lexed back, at `taken`'s span; empty when
// memory ran out (an internal fault), or when the host refuses a CR that
// the literal as written holds, which then goes on as written
// (`*refused_cr`). The text as written is given back first, so that a
// large literal is held once as written and once rewritten, never more.
Literal lex_back(unvell_host* host, const LiteralParts& taken, const Buffer& joined,
                 const Buffer* content, bool* refused_cr) {
  *refused_cr = false;
  release_text(host, taken.text);
  if (content != nullptr && !check_buffer(host, *content)) return Literal::from_tree(TokenTree());
  if (!check_buffer(host, joined)) return Literal::from_tree(TokenTree());

  // Only blanks, a leading CR and line breaks are ever removed, so the
  // result is still a literal of the same form.
  Literal literal = Literal::from_str(host, joined.view());
  if (!literal) {
    // A CR before a line feed ends a line to the unindentation. rustc turns
    // every CR LF of a file into LF before any macro sees it, so one it
    // shows stood alone in the file (bytes `a\r\r\nb`), and rustc has
    // reported it there; its lexer refuses the same CR from a macro. The
    // literal as written keeps that one error the only one. The rewrite
    // only removes bytes, so a CR it holds was written there; looked for
    // here, on a failure, not in every literal.
    if (joined.view().find('\r') != Str::npos) {
      *refused_cr = true;
      return literal;
    }
    internal_fault(host, InvariantId::LexedBackNoLiteral);
    return literal;
  }
  // Out of invisible groups, the literal stands where the caller wrote it
  // and names in it (the implicit captures of a format string) resolve
  // there: a literal passed through `macro_rules!` captures the caller's
  // variables, and rustc's errors about it point at the caller's text, as
  // the standard macros' format strings do.
  literal.set_span(taken.written_at);
  return literal;
}

}  // namespace

Expected<Literal> rewrite_literal(TokenTree token, MacroKind kind, bool preserve_empty_first_line) {
  const LiteralParts taken = take_literal(token, kind);
  if (!taken.refusal.empty()) {
    Error error(taken.written_at, taken.written_end, taken.refusal);
    return refuse<Literal>(error);
  }
  if (!content_is_valid(taken.content(), taken.form)) return as_written(taken, token);

  const Str text = taken.text;
  Buffer joined;
  joined.reserve(text.size() + 2 + kUnindentRoom);
  joined.append(text.substr(0, taken.begin));
  append_unindented(joined, taken.content(), preserve_empty_first_line);
  joined.append(text.substr(taken.end));
  bool refused_cr = false;
  Literal literal = lex_back(token.host(), taken, joined, nullptr, &refused_cr);
  if (refused_cr) return Literal::from_tree(move(token));
  if (!literal) return refuse<Literal>(taken.written_at, kNotAStringLiteral);
  return literal;
}

FormatString rewrite_format_string(TokenTree token, MacroKind kind) {
  FormatString format;
  // A copy of the host's token, no call to the host: kept in case the call
  // goes on with the literal as written.
  format.as_given = token.clone();
  const LiteralParts taken = take_literal(token, kind);
  format.span = taken.written_at;
  format.span_end = taken.written_end;
  format.checkable = false;
  format.rewritten = false;
  format.unchanged_bytes = 0;
  if (!taken.refusal.empty()) {
    format.refusal = taken.refusal;
    return format;
  }
  const Str text = taken.text;
  const Str content = taken.content();
  const LiteralForm form = taken.form;
  if (!content_is_valid(content, form)) {
    format.literal = as_written(taken, token);
    return format;
  }

  const size_t begin = taken.begin;
  const size_t end = taken.end;
  format.form = form;
  format.prefix = begin;
  // A suffix makes the literal one rustc refuses before it reads the
  // format string: nothing for the check to judge.
  format.checkable = text.size() - end == begin - (form == LiteralForm::String ? 0 : 1);
  format.unindentation = append_unindented(format.content, content, false);
  format.rewritten = format.content.view() != content;
  // The first change is at the start or a line's first blank: the loop
  // stops early.
  const Str unindented = format.content.view();
  size_t same = 0;
  while (format.rewritten && same < unindented.size() && unindented[same] == content[same]) {
    ++same;
  }
  format.unchanged_bytes = format.rewritten ? same : content.size();
  Buffer joined;
  joined.reserve(text.size() + 2 + kUnindentRoom);
  if (form == LiteralForm::RawString && format.rewritten) {
    // rustc checks the positions it derives in a format string against
    // the source only for a normal literal; for a raw one it trusts them,
    // and in a rewritten one they are wrong. So a rewritten raw format
    // string goes on as the normal literal of the same value.
    joined.push_back('"');
    escape_string(format.content.view(), joined);
    joined.append(text.substr(end, 1));
    joined.append(text.substr(end + begin - 1));  // the suffix, after the hashes
  } else {
    joined.append(text.substr(0, begin));
    joined.append(format.content.view());
    joined.append(text.substr(end));
  }
  bool refused_cr = false;
  Literal literal = lex_back(token.host(), taken, joined, &format.content, &refused_cr);
  if (refused_cr) {
    // As written, with nothing to check: rustc has reported the literal.
    format.literal = Literal::from_tree(move(token));
    format.checkable = false;
    format.rewritten = false;
    return format;
  }
  if (!literal) {
    format.refusal = kNotAStringLiteral;
    return format;
  }
  format.names_at = literal.span();
  format.literal = move(literal);
  // Where the literal is in the file: the host says whether it can tell.
  format.host_literal = move(token);
  return format;
}

Str text_to_point_inside(const FormatString& format) noexcept {
  const TokenTree& literal = format.host_literal;
  unvell_position where{0, 0, {nullptr, 0}};
  if (!literal || literal.subspan(0, 1).handle() == 0 || !literal.position(&where)) return Str();
  return literal.to_string();
}

size_t written_offset(const FormatString& format, size_t value_offset, Str source) noexcept {
  const Str content = format.content.view();
  const size_t at = format.form == LiteralForm::String
                        ? content_offset(content, format.form, value_offset)
                        : value_offset;
  const LiteralPosition place =
      locate(content, at, format.unindentation.dropped_first_line, format.unindentation.strip);
  // Columns count characters: from after the opening quote on line 0, from
  // the line's start on every other.
  size_t offset = format.prefix;
  for (size_t line = 0; line < place.source_line && offset < source.size(); ++offset) {
    if (source[offset] == '\n') ++line;
  }
  for (size_t column = 1; column < place.source_column && offset < source.size(); ++column) {
    uint32_t c = 0;
    const size_t len = decode_utf8(source, offset, &c);
    offset += len == 0 ? 1 : len;
  }
  return offset < source.size() ? offset : Str::npos;
}

}  // namespace unvell
