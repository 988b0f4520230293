#include "lib.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "expr.hpp"
#include "unindent.hpp"

namespace unvell {
namespace {

constexpr std::string_view kNotAStringLiteral = "argument must be a single string literal";

enum class TextClass { String, ByteString, Neither };

// Classes a token's source text by its first characters. Only literals hold
// a double quote, so anything without one is neither, whatever its name.
TextClass classify(std::string_view text) noexcept {
  if (text.find('"') == std::string_view::npos) return TextClass::Neither;
  if (text[0] == '"' || text[0] == 'r') return TextClass::String;
  if (text.size() >= 2 && text[0] == 'b' && (text[1] == '"' || text[1] == 'r')) {
    return TextClass::ByteString;
  }
  return TextClass::Neither;  // C strings, chars, byte chars
}

// Takes `tree` out of invisible groups holding exactly one token each;
// nothing when a group of another kind, or one holding no or several
// tokens, is in the way.
std::optional<TokenTree> strip_invisible_groups(TokenTree tree) noexcept {
  while (tree.kind() == TreeKind::Group) {
    if (tree.delimiter() != Delimiter::None) return std::nullopt;
    TokenCursor inner(tree.stream());
    std::optional<TokenTree> only = inner.next();
    if (!only || inner.peek()) return std::nullopt;
    tree = std::move(*only);
  }
  return tree;
}

std::string_view macro_name(MacroKind kind) noexcept {
  switch (kind) {
    case MacroKind::Format:
      return "format";
    case MacroKind::Print:
      return "print";
    case MacroKind::Eprint:
      return "eprint";
    case MacroKind::Write:
      return "write";
    case MacroKind::Plain:
    case MacroKind::Concat:
      break;
  }
  return {};
}

// `name! { group }` with everything at the call site.
TokenStream invoke(std::string_view name, TokenStream group) {
  TokenStream out;
  out.push(Ident::make(name, Span::call_site()));
  out.push(Punct::make(U'!', Spacing::Alone));
  out.push(Group::make(Delimiter::Brace, std::move(group)));
  return out;
}

}  // namespace

Expected<Literal> lit_unvell(TokenTree token, MacroKind kind, bool preserve_empty_first_line) {
  const Span span = token.span();
  const bool from_group = token.kind() == TreeKind::Group;
  std::optional<TokenTree> candidate = strip_invisible_groups(std::move(token));
  if (!candidate) return Error::new_(span, kNotAStringLiteral);

  const std::string_view text = candidate->to_string();
  switch (classify(text)) {
    case TextClass::Neither:
      return Error::new_(span, kNotAStringLiteral);
    case TextClass::ByteString:
      if (kind == MacroKind::Concat) {
        return Error::new_(span, "byte strings are not supported in concat macro");
      }
      if (kind != MacroKind::Plain) {
        return Error::new_(span, "byte strings are not supported in formatting macros");
      }
      break;
    case TextClass::String:
      break;
  }

  // No prefix or hash holds a double quote, and neither hashes nor a suffix
  // do: the first quote opens the content and the last one closes it, with
  // escaped or raw quotes inside.
  const std::size_t begin = text.find('"') + 1;
  const std::size_t end = text.rfind('"');
  std::string joined;
  joined.reserve(text.size());
  joined.append(text.substr(0, begin));
  append_unindented(joined, text.substr(begin, end - begin), preserve_empty_first_line);
  joined.append(text.substr(end));

  // Only blanks, a leading CR and line breaks are ever removed, so the
  // result is still UTF-8 and still a literal of the same form.
  if (!is_utf8(joined)) {
    internal_fault("unindented literal is not valid UTF-8");
    return Error::new_(span, kNotAStringLiteral);
  }
  std::optional<Literal> literal = Literal::from_str(joined);
  if (!literal) {
    internal_fault("unindented literal does not parse as a literal");
    return Error::new_(span, kNotAStringLiteral);
  }
  // Out of invisible groups, the literal stands where the outermost group
  // was written, like every error about it, but names in it (the implicit
  // captures of a format string) resolve where the literal itself was
  // written: a literal passed through `macro_rules!` captures the caller's
  // variables, as the standard macros' format strings do.
  literal->set_span(from_group ? span.resolved_at(candidate->span()) : span);
  return std::move(*literal);
}

Status require_empty_or_trailing_comma(TokenCursor& input) {
  std::optional<TokenTree> first = input.next();
  if (!first) return {};
  if (first->is_punct(U',')) {
    first = input.next();
    if (!first) return {};
  }
  const Span begin = first->span();
  Span end = begin;
  bool several = false;
  while (std::optional<TokenTree> more = input.next()) {
    end = more->span();
    several = true;
  }
  std::string message = "unexpected ";
  message += several ? "tokens" : "token";
  message += " in macro invocation; unvell argument must be a single string literal";
  return Error::new2(begin, end, message);
}

Expected<TokenStream> do_concat(TokenCursor input) {
  TokenStream result;
  bool first = true;
  while (input.peek()) {
    Expected<TokenStream> argument = parse(input, false);
    if (!argument) return argument.error();

    // Look at a copy, so that a refused argument is still whole.
    TokenCursor look(argument->clone());
    std::optional<TokenTree> only = look.next();
    bool replaced = false;
    if (only && !look.peek()) {
      // Every argument after the first keeps a leading line break: it
      // continues the text the arguments before it built.
      Expected<Literal> literal = lit_unvell(std::move(*only), MacroKind::Concat, !first);
      if (literal) {
        result.push(std::move(*literal));
        replaced = true;
      }
    }
    if (!replaced) result.extend(std::move(*argument));

    std::optional<TokenTree> comma = input.next();
    if (!comma) break;
    result.push(std::move(*comma));
    first = false;
  }
  return invoke("concat", std::move(result));
}

Expected<TokenStream> try_expand(TokenStream input, MacroKind kind) {
  TokenCursor cursor(std::move(input));
  TokenStream preamble;
  switch (kind) {
    case MacroKind::Plain:
    case MacroKind::Format:
    case MacroKind::Print:
    case MacroKind::Eprint:
      break;
    case MacroKind::Write: {
      Expected<TokenStream> destination = parse(cursor, true);
      if (!destination) return destination.error();
      preamble = std::move(*destination);
      std::optional<TokenTree> comma = cursor.next();
      if (!comma) {
        internal_fault("the writer's destination is not followed by the comma it ended at");
        return Error::new_(Span::call_site(), "unexpected end of macro input");
      }
      preamble.push(std::move(*comma));
      break;
    }
    case MacroKind::Concat:
      return do_concat(std::move(cursor));
  }

  std::optional<TokenTree> token = cursor.next();
  if (!token) {
    return Error::new_(Span::call_site(),
                       "unexpected end of macro invocation, expected format string");
  }
  Expected<Literal> literal = lit_unvell(std::move(*token), kind, false);
  if (!literal) return literal.error();

  if (kind == MacroKind::Plain) {
    Status rest = require_empty_or_trailing_comma(cursor);
    if (!rest) return rest.error();
    TokenStream out;
    out.push(std::move(*literal));
    return out;
  }

  const std::string_view name = macro_name(kind);
  if (name.empty()) {
    internal_fault("the assembly of a formatting macro met a kind without a standard macro");
    return Error::new_(Span::call_site(), kNotAStringLiteral);
  }
  // The arguments after the format string are the standard macro's to judge.
  preamble.push(std::move(*literal));
  cursor.drain_into(preamble);
  return invoke(name, std::move(preamble));
}

TokenStream expand(TokenStream input, MacroKind kind) {
  Expected<TokenStream> expansion = try_expand(std::move(input), kind);
  if (expansion) return std::move(*expansion);
  return to_compile_error(expansion.error());
}

}  // namespace unvell

extern "C" unvell_handle unvell_expand(uint32_t kind, unvell_handle input) {
  if (kind > static_cast<uint32_t>(unvell::MacroKind::Concat)) {
    unvell::internal_fault("macro kind out of range");
    unvell_release(input);
    return 0;
  }
  return unvell::expand(unvell::TokenStream::adopt(input), static_cast<unvell::MacroKind>(kind))
      .into_handle();
}
