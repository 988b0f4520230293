#include "lib.hpp"

#include "expr.hpp"
#include "unindent.hpp"

namespace unvell {
namespace {

constexpr Str kNotAStringLiteral = "argument must be a single string literal";

// The standard macro each formatting kind expands to, by kind; empty for
// the kinds that expand to something else.
constexpr Str kStandardMacro[UNVELL_MACRO_COUNT] = {
    "", "format", "print", "eprint", "write", "", "",
};
static_assert(UNVELL_MACRO_COUNT == 7, "every macro kind needs a row above");
constexpr Str kNotACallee = "expected the path of a macro to call, such as `panic` or `log::warn!`";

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

// `name! { group }` with everything at the call site.
TokenStream invoke(Str name, TokenStream group) {
  TokenStream out;
  out.push(make_ident(name, Span::call_site()));
  out.push(make_punct(U'!', Spacing::Alone));
  out.push(make_group(Delimiter::Brace, move(group)));
  return out;
}

}  // namespace

Expected<Literal> lit_unvell(TokenTree token, MacroKind kind, bool preserve_empty_first_line) {
  const Span span = token.span();
  const bool from_group = token.kind() == TreeKind::Group;
  TokenTree candidate = strip_invisible_groups(move(token));
  if (!candidate) return Error(span, kNotAStringLiteral);

  const Str text = candidate.to_string();
  switch (classify(text)) {
    case TextClass::Neither:
      return Error(span, kNotAStringLiteral);
    case TextClass::ByteString:
      if (kind == MacroKind::Concat) {
        return Error(span, "byte strings are not supported in concat macro");
      }
      if (is_formatting(kind)) {
        return Error(span, "byte strings are not supported in formatting macros");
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
  Buffer joined;
  joined.reserve(text.size());
  joined.append(text.substr(0, begin));
  append_unindented(joined, text.substr(begin, end - begin), preserve_empty_first_line);
  joined.append(text.substr(end));
  if (!check_buffer(joined)) return Error(span, kNotAStringLiteral);

  // Only blanks, a leading CR and line breaks are ever removed, so the
  // result is still a literal of the same form.
  Literal literal = Literal::from_str(joined.view());
  if (!literal) {
    internal_fault("unindented literal does not parse as a literal");
    return Error(span, kNotAStringLiteral);
  }
  // Out of invisible groups, the literal stands where the outermost group
  // was written, like every error about it, but names in it (the implicit
  // captures of a format string) resolve where the literal itself was
  // written: a literal passed through `macro_rules!` captures the caller's
  // variables, as the standard macros' format strings do.
  literal.set_span(from_group ? span.resolved_at(candidate.span()) : span);
  return literal;
}

Status require_empty_or_trailing_comma(TokenCursor& input) {
  TokenTree first = input.next();
  if (!first) return {};
  if (first.is_punct(U',')) {
    first = input.next();
    if (!first) return {};
  }
  const Span begin = first.span();
  Span end = begin;
  bool several = false;
  while (TokenTree more = input.next()) {
    end = more.span();
    several = true;
  }
  return Error(begin, end,
               several ? "unexpected tokens in macro invocation; unvell argument must be a "
                         "single string literal"
                       : "unexpected token in macro invocation; unvell argument must be a "
                         "single string literal");
}

TokenStream do_concat(TokenCursor input) {
  TokenStream result;
  bool first = true;
  while (input.peek()) {
    TokenStream argument = parse(input);

    // Look at a copy, so that a refused argument is still whole.
    TokenCursor look(argument.clone());
    TokenTree only = look.next();
    bool replaced = false;
    if (only && !look.peek()) {
      // Every argument after the first keeps a leading line break: it
      // continues the text the arguments before it built.
      Expected<Literal> literal = lit_unvell(move(only), MacroKind::Concat, !first);
      if (literal) {
        result.push(move(*literal));
        replaced = true;
      }
    }
    if (!replaced) result.extend(move(argument));

    TokenTree comma = input.next();
    if (!comma) break;
    result.push(move(comma));
    first = false;
  }
  return invoke("concat", move(result));
}

Expected<Callee> parse_callee(TokenCursor& input) {
  // Where in `::`? ident (`::` ident)* `!`? group? the next token stands.
  enum class At { Start, AfterSeparator, AfterIdent, AfterBang, AfterGroup };
  At at = At::Start;
  Callee callee;
  for (;;) {
    TokenTree tree = input.next();
    if (!tree) {
      return Error(Span::call_site(), at == At::Start || at == At::AfterSeparator
                                          ? "unexpected end of macro invocation, expected the "
                                            "path of a macro to call"
                                          : "unexpected end of macro invocation, expected `,` "
                                            "and a format string");
    }
    const TreeKind kind = tree.kind();
    const bool path_may_go_on = at == At::Start || at == At::AfterIdent;
    if (kind == TreeKind::Punct && tree.as_char() == U',' && at >= At::AfterIdent) break;
    if (kind == TreeKind::Punct && path_may_go_on && tree.as_char() == U':' &&
        tree.spacing() == Spacing::Joint && input.peek().is_punct(U':')) {
      callee.path.push(move(tree));
      callee.path.push(input.next());
      at = At::AfterSeparator;
    } else if (kind == TreeKind::Ident && (at == At::Start || at == At::AfterSeparator)) {
      callee.path.push(move(tree));
      at = At::AfterIdent;
    } else if (kind == TreeKind::Group && at == At::Start && tree.delimiter() == Delimiter::None) {
      // A `$callee:path` fragment of `macro_rules!` arrives in an invisible
      // group: the path is its content.
      callee.path.extend(tree.stream());
      at = At::AfterIdent;
    } else if (kind == TreeKind::Punct && at == At::AfterIdent && tree.as_char() == U'!') {
      callee.path.push(move(tree));
      callee.bang = true;
      at = At::AfterBang;
    } else if (kind == TreeKind::Group && (at == At::AfterIdent || at == At::AfterBang) &&
               tree.delimiter() != Delimiter::None) {
      callee.leading = move(tree);
      at = At::AfterGroup;
    } else if (at == At::AfterGroup || (kind == TreeKind::Literal && at >= At::AfterIdent)) {
      return Error(tree.span(), "expected `,` after the macro to call");
    } else {
      return Error(tree.span(), kNotACallee);
    }
  }
  return callee;
}

Expected<TokenStream> try_expand(TokenStream input, MacroKind kind) {
  TokenCursor cursor(move(input));
  if (kind == MacroKind::Concat) return do_concat(move(cursor));

  TokenStream preamble;
  TokenStream callee_path;
  bool callee_bang = false;
  Span leading_span = Span::call_site();
  if (kind == MacroKind::Call) {
    Expected<Callee> callee = parse_callee(cursor);
    if (!callee) return move(callee.error());
    callee_path = move(callee->path);
    callee_bang = callee->bang;
    if (callee->leading) {
      leading_span = callee->leading.span();
      TokenStream leading = callee->leading.stream();
      // The arguments before the format string end with a comma, unless
      // there are none or the user wrote one.
      TokenCursor look(leading.clone());
      bool any = false;
      bool comma = false;
      while (TokenTree tree = look.next()) {
        any = true;
        comma = tree.is_punct(U',');
      }
      preamble = move(leading);
      if (any && !comma) preamble.push(make_punct(U',', Spacing::Alone));
    }
  } else if (kind == MacroKind::Write) {
    Expected<TokenStream> destination = parse_before_comma(cursor);
    if (!destination) return move(destination.error());
    preamble = move(*destination);
    preamble.push(cursor.next());  // the comma `parse_before_comma` stopped at
  }

  TokenTree token = cursor.next();
  if (!token) {
    return Error(Span::call_site(), "unexpected end of macro invocation, expected format string");
  }
  Expected<Literal> literal = lit_unvell(move(token), kind, false);
  if (!literal) return move(literal.error());

  if (kind == MacroKind::Plain) {
    Status rest = require_empty_or_trailing_comma(cursor);
    if (!rest) return move(rest.error());
    TokenStream out;
    out.push(move(*literal));
    return out;
  }

  // The arguments after the format string are the called macro's to judge.
  preamble.push(move(*literal));
  cursor.drain_into(preamble);
  if (kind == MacroKind::Call) {
    // `path!(leading, literal, rest)`: the path and every argument as the
    // user wrote them; the group where the leading arguments were.
    TokenStream out = move(callee_path);
    if (!callee_bang) out.push(make_punct(U'!', Spacing::Alone));
    TokenTree group = make_group(Delimiter::Parenthesis, move(preamble));
    group.set_span(leading_span);
    out.push(move(group));
    return out;
  }
  return invoke(kStandardMacro[static_cast<uint32_t>(kind)], move(preamble));
}

TokenStream expand(TokenStream input, MacroKind kind) {
  Expected<TokenStream> expansion = try_expand(move(input), kind);
  if (expansion) return move(*expansion);
  return to_compile_error(expansion.error());
}

}  // namespace unvell

extern "C" unvell_handle unvell_expand(uint32_t kind, unvell_handle input) {
  if (kind >= UNVELL_MACRO_COUNT) {
    unvell::internal_fault("macro kind out of range");
    unvell_release(input);
    return 0;
  }
  return unvell::expand(unvell::TokenStream::adopt(input), static_cast<unvell::MacroKind>(kind))
      .into_handle();
}
