#include "rewrite.hpp"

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

}  // namespace

Expected<Literal> rewrite_literal(TokenTree token, MacroKind kind, bool preserve_empty_first_line,
                                  FormatString* format) {
  const Span span = token.span();
  const bool from_group = token.kind() == TreeKind::Group;
  // A copy of the host's token, no call to the host: kept in case the call
  // goes on with the literal as written.
  TokenTree written = format != nullptr ? token.clone() : TokenTree();
  TokenTree candidate = strip_invisible_groups(move(token));
  if (!candidate) return refuse<Literal>(span, kNotAStringLiteral);

  const Str text = candidate.to_string();
  switch (classify(text)) {
    case TextClass::Neither:
      // A number passed to `concatvell!` is no fault: give its text back,
      // so that the host keeps the next one where it is found at once.
      release_text(candidate.host(), text);
      return refuse<Literal>(span, kNotAStringLiteral);
    case TextClass::ByteString:
      if (kind == MacroKind::Concat) {
        return refuse<Literal>(span, "byte strings are not supported in concat macro");
      }
      if (is_formatting(kind)) {
        return refuse<Literal>(span, "byte strings are not supported in formatting macros");
      }
      break;
    case TextClass::String:
      break;
  }

  // No prefix or hash holds a double quote, and neither hashes nor a suffix
  // do: the first quote opens the content and the last one closes it, with
  // escaped or raw quotes inside.
  const size_t begin = text.find('"') + 1;
  const size_t end = text.rfind('"');
  const Str content = text.substr(begin, end - begin);
  const LiteralForm form = form_of(text);
  if (format != nullptr) {
    format->span = span;
    // A literal handed through a `macro_rules!` fragment is shown where the
    // caller wrote it, as `format!` shows it, not at the `$e` in the macro.
    format->written_at = from_group ? candidate.span() : span;
    format->written = move(written);
    format->checkable = false;
    format->rewritten = false;
    format->unchanged = 0;
  }
  unvell_host* const host = candidate.host();
  if (!content_is_valid(content, form)) {
    // rustc has reported the bad escape or character where it is written;
    // a rewritten text would be lexed again and reported a second time, at
    // the macro. The literal goes on as written.
    release_text(host, text);
    return Literal::from_tree(move(candidate));
  }

  Buffer joined;
  joined.reserve(text.size() + 2 + kUnindentRoom);
  if (format == nullptr) {
    joined.append(text.substr(0, begin));
    append_unindented(joined, content, preserve_empty_first_line);
    joined.append(text.substr(end));
  } else {
    format->form = form;
    format->prefix = begin;
    // A suffix makes the literal one rustc refuses before it reads the
    // format string: nothing for the check to judge.
    format->checkable = text.size() - end == begin - (form == LiteralForm::String ? 0 : 1);
    format->how = append_unindented(format->content, content, preserve_empty_first_line);
    format->rewritten = format->content.view() != content;
    // The first change is at the start or a line's first blank: the loop
    // stops early.
    const Str unindented = format->content.view();
    size_t same = 0;
    while (format->rewritten && same < unindented.size() && unindented[same] == content[same]) {
      ++same;
    }
    format->unchanged = format->rewritten ? same : content.size();
    if (form == LiteralForm::RawString && format->rewritten) {
      // rustc checks the positions it derives in a format string against
      // the source only for a normal literal; for a raw one it trusts them,
      // and in a rewritten one they are wrong. So a rewritten raw format
      // string goes on as the normal literal of the same value.
      joined.push_back('"');
      escape_string(format->content.view(), joined);
      joined.append(text.substr(end, 1));
      joined.append(text.substr(end + begin - 1));  // the suffix, after the hashes
    } else {
      joined.append(text.substr(0, begin));
      joined.append(format->content.view());
      joined.append(text.substr(end));
    }
  }
  // The text as written is not needed any more: a large literal is held
  // once as written and once rewritten, never more, when it is lexed back.
  release_text(host, text);
  if (format != nullptr && !check_buffer(host, format->content)) {
    return refuse<Literal>(span, kNotAStringLiteral);
  }
  if (!check_buffer(host, joined)) return refuse<Literal>(span, kNotAStringLiteral);

  // Only blanks, a leading CR and line breaks are ever removed, so the
  // result is still a literal of the same form.
  Literal literal = Literal::from_str(host, joined.view());
  if (!literal) {
    internal_fault(host, "unindented literal does not parse as a literal");
    return refuse<Literal>(span, kNotAStringLiteral);
  }
  // Out of invisible groups, the literal stands where the outermost group
  // was written, like every error about it, but names in it (the implicit
  // captures of a format string) resolve where the literal itself was
  // written: a literal passed through `macro_rules!` captures the caller's
  // variables, as the standard macros' format strings do.
  const Span names = from_group ? span.resolved_at(host, candidate.span()) : span;
  literal.set_span(names);
  if (format != nullptr) {
    format->names = names;
    // Where the literal is in the file: the host says whether it can tell.
    format->source = move(candidate);
  }
  return literal;
}

}  // namespace unvell
