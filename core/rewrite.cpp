#include "rewrite.hpp"

#include <stddef.h>

#include "literal.hpp"
#include "unindent.hpp"

namespace unvell {
namespace {

constexpr Str kNotAStringLiteral = "argument must be a single string literal";

enum class TextClass { String, ByteString, Neither };

// Classes a token's source text by its first characters. Only literals hold
// a double quote, so anything without one is neither, whatever its name.
TextClass classify(Str text) noexcept {
  if (text.find('"') == Str::npos) return TextClass::Neither;
  if (text[0] == '"' || text[0] == 'r') return TextClass::String;
  if (text.size() >= 2 && text[0] == 'b' && (text[1] == '"' || text[1] == 'r')) {
    return TextClass::ByteString;
  }
  return TextClass::Neither;  // C strings, chars, byte chars
}

// Takes `tree` out of invisible groups holding exactly one token each;
// empty when a group of another kind, or one holding no or several tokens,
// is in the way.
TokenTree strip_invisible_groups(TokenTree tree) noexcept {
  while (tree.kind() == TreeKind::Group) {
    if (tree.delimiter() != Delimiter::None) return TokenTree();
    TokenCursor inner(tree.stream());
    TokenTree only = inner.next();
    if (!only || inner.peek()) return TokenTree();
    tree = move(only);
  }
  return tree;
}

LiteralForm form_of(Str text) noexcept {
  if (text[0] == 'r') return LiteralForm::RawString;
  if (text[0] == 'b') return text[1] == 'r' ? LiteralForm::RawByteString : LiteralForm::ByteString;
  return LiteralForm::String;
}

// A string literal token taken apart, before anything is rewritten.
struct Taken {
  Span span;          // of the token as given: the new literal's and every error's
  bool from_group;    // it stood inside invisible groups
  TokenTree literal;  // out of them
  Str text;           // its source text, the host's until released
  size_t begin;       // the content is text[begin, end): no prefix or hash
  size_t end;         // holds a `"`, nor do hashes or a suffix
  LiteralForm form;

  unvell_host* host() const noexcept { return literal.host(); }
  Str content() const noexcept { return text.substr(begin, end - begin); }
};

// The literal in `token` that a macro of `kind` may rewrite, or the error
// that macro gives for it.
Expected<Taken> take_literal(TokenTree token, MacroKind kind) noexcept {
  const Span span = token.span();
  const bool from_group = token.kind() == TreeKind::Group;
  TokenTree literal = strip_invisible_groups(move(token));
  if (!literal) return refuse<Taken>(span, kNotAStringLiteral);

  const Str text = literal.to_string();
  switch (classify(text)) {
    case TextClass::Neither:
      // A number passed to `concatvell!` is no fault: give its text back,
      // so that the host keeps the next one where it is found at once.
      release_text(literal.host(), text);
      return refuse<Taken>(span, kNotAStringLiteral);
    case TextClass::ByteString:
      if (is_formatting(kind)) {
        return refuse<Taken>(span, "byte strings are not supported in formatting macros");
      }
      if (kind != MacroKind::Plain) {
        // `concatvell!` hands it on as written, as the number above.
        release_text(literal.host(), text);
        return refuse<Taken>(span, kNotAStringLiteral);
      }
      break;
    case TextClass::String:
      break;
  }
  const size_t begin = text.find('"') + 1;
  const size_t end = text.rfind('"');
  return Taken{span, from_group, move(literal), text, begin, end, form_of(text)};
}

// The literal as written, when rustc has reported its bad escape or
// character where it is written: a rewritten text would be lexed again and
// reported a second time, at the macro.
Literal as_written(Taken& taken) noexcept {
  release_text(taken.host(), taken.text);
  return Literal::from_tree(move(taken.literal));
}

// The literal `joined` spells, lexed back, at `taken`'s span; the text as
// written is given back first, so that a large literal is held once as
// written and once rewritten, never more.
Expected<Literal> lex_back(const Taken& taken, const Buffer& joined, const Buffer* content) {
  unvell_host* const host = taken.host();
  release_text(host, taken.text);
  if (content != nullptr && !check_buffer(host, *content)) {
    return refuse<Literal>(taken.span, kNotAStringLiteral);
  }
  if (!check_buffer(host, joined)) return refuse<Literal>(taken.span, kNotAStringLiteral);

  // Only blanks, a leading CR and line breaks are ever removed, so the
  // result is still a literal of the same form.
  Literal literal = Literal::from_str(host, joined.view());
  if (!literal) {
    internal_fault(host, "unindented literal does not parse as a literal");
    return refuse<Literal>(taken.span, kNotAStringLiteral);
  }
  // Out of invisible groups, the literal stands where the outermost group
  // was written, like every error about it, but names in it (the implicit
  // captures of a format string) resolve where the literal itself was
  // written: a literal passed through `macro_rules!` captures the caller's
  // variables, as the standard macros' format strings do.
  literal.set_span(taken.from_group ? taken.span.resolved_at(host, taken.literal.span())
                                    : taken.span);
  return literal;
}

}  // namespace

Expected<Literal> rewrite_literal(TokenTree token, MacroKind kind, bool preserve_empty_first_line) {
  Expected<Taken> taken = take_literal(move(token), kind);
  if (!taken) return refuse<Literal>(taken.error());
  if (!content_is_valid(taken->content(), taken->form)) return as_written(*taken);

  const Str text = taken->text;
  Buffer joined;
  joined.reserve(text.size() + 2 + kUnindentRoom);
  joined.append(text.substr(0, taken->begin));
  append_unindented(joined, taken->content(), preserve_empty_first_line);
  joined.append(text.substr(taken->end));
  return lex_back(*taken, joined, nullptr);
}

Expected<FormatString> rewrite_format_string(TokenTree token, MacroKind kind) {
  FormatString format;
  // A copy of the host's token, no call to the host: kept in case the call
  // goes on with the literal as written.
  format.written = token.clone();
  Expected<Taken> taken = take_literal(move(token), kind);
  if (!taken) return refuse<FormatString>(taken.error());
  format.span = taken->span;
  // A literal handed through a `macro_rules!` fragment is shown where the
  // caller wrote it, as `format!` shows it, not at the `$e` in the macro.
  format.written_at = taken->from_group ? taken->literal.span() : taken->span;
  const Str text = taken->text;
  const Str content = taken->content();
  const LiteralForm form = taken->form;
  if (!content_is_valid(content, form)) {
    format.literal = as_written(*taken);
    return format;
  }

  const size_t begin = taken->begin;
  const size_t end = taken->end;
  format.form = form;
  format.prefix = begin;
  // A suffix makes the literal one rustc refuses before it reads the
  // format string: nothing for the check to judge.
  format.checkable = text.size() - end == begin - (form == LiteralForm::String ? 0 : 1);
  format.how = append_unindented(format.content, content, false);
  format.rewritten = format.content.view() != content;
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
  Expected<Literal> literal = lex_back(*taken, joined, &format.content);
  if (!literal) return refuse<FormatString>(literal.error());
  format.names = literal->span();
  format.literal = move(*literal);
  // Where the literal is in the file: the host says whether it can tell.
  format.source = move(taken->literal);
  return format;
}

}  // namespace unvell
