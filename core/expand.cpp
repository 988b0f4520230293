#include "expand.hpp"

#include "callee.hpp"
#include "concat.hpp"
#include "format_args.hpp"
#include "keywords.hpp"
#include "rewrite.hpp"
#include "scan.hpp"

namespace unvell {
namespace {

UNVELL_COLD Status refuse_between(Span from, Span to, Str message) noexcept {
  return Error(from, to, message);
}

// Whether a literal stands right after a name or a literal at the top
// level of `destination` (`out "…"`): no expression has that shape, and it
// is how a writer's call looks when the comma after the destination was
// left out.
bool literal_after_operand(const TokenStream& destination) noexcept {
  for (uint32_t i = 1; i < destination.size(); ++i) {
    if (destination[i].kind() != TreeKind::Literal) continue;
    const TokenTree& before = destination[i - 1];
    if (before.kind() == TreeKind::Literal) return true;
    if (before.kind() == TreeKind::Ident && !is_any_keyword(before.to_string())) return true;
  }
  return false;
}

}  // namespace

TokenStream invoke_standard(MacroKind kind, TokenStream group) {
  TokenStream out;
  out.push(make_ident(kStandardMacro[static_cast<uint32_t>(kind)], Span::call_site()));
  out.push(make_punct(U'!', Spacing::Alone));
  out.push(make_group(Delimiter::Brace, move(group)));
  return out;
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
  return refuse_between(begin, end,
                        several ? "unexpected tokens in macro invocation; unvell argument must be "
                                  "a single string literal"
                                : "unexpected token in macro invocation; unvell argument must be "
                                  "a single string literal");
}

Expected<TokenStream> try_expand(TokenStream input, MacroKind kind, uint32_t rustc_minor) {
  TokenCursor cursor(move(input));
  if (kind == MacroKind::Concat) return expand_concat(move(cursor));

  TokenStream preamble;
  bool before_parses = true;
  TokenStream callee_path;
  bool callee_bang = false;
  Span leading_span = Span::call_site();
  if (kind == MacroKind::Call) {
    Expected<Callee> callee = take_callee(cursor);
    if (!callee) return refuse<TokenStream>(callee.error());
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
    Expected<TokenStream> destination = take_destination(cursor, &before_parses);
    if (!destination) return refuse<TokenStream>(destination.error());
    preamble = move(*destination);
    preamble.push(cursor.next());  // the comma `take_destination` stopped at
  }

  TokenTree token = cursor.next();
  FormatString format;
  Expected<Literal> literal =
      token ? rewrite_literal(move(token), kind, false, is_formatting(kind) ? &format : nullptr)
            : Expected<Literal>(
                  Error(Span::call_site(),
                        kind == MacroKind::Plain
                            ? "unexpected end of macro invocation, expected a string literal"
                            : "unexpected end of macro invocation, expected format string"));
  if (!literal && kind == MacroKind::Write && (!before_parses || literal_after_operand(preamble))) {
    // No expression ends at the writer's comma (`writevell!(out "…", t)`):
    // what follows it was never meant as the format string. `write!` says
    // so in these words from 1.95 on; older releases say only which token
    // no rule expected, which tells less.
    return refuse<TokenStream>(Span::call_site(),
                               "requires a destination and format arguments, like "
                               "`writevell!(dest, \"format string\", args...)`");
  }
  if (!literal) return refuse<TokenStream>(literal.error());

  if (kind == MacroKind::Plain) {
    Status rest = require_empty_or_trailing_comma(cursor);
    if (!rest) return refuse<TokenStream>(rest.error());
    TokenStream out;
    out.push(move(*literal));
    return out;
  }

  preamble.push(move(*literal));
  Status arguments =
      take_format_arguments(cursor, preamble, format, kind, rustc_minor, before_parses);
  if (!arguments) return refuse<TokenStream>(arguments.error());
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
  return invoke_standard(kind, move(preamble));
}

TokenStream expand(TokenStream input, MacroKind kind, uint32_t rustc_minor) {
  Expected<TokenStream> expansion = try_expand(move(input), kind, rustc_minor);
  if (expansion) return move(*expansion);
  return to_compile_error(expansion.error());
}

}  // namespace unvell

extern "C" void unvell_expand(unvell_host* host, uint32_t kind, uint32_t rustc_minor,
                              unvell_trees input) {
  if (kind >= UNVELL_MACRO_COUNT) {
    unvell::internal_fault(host, "macro kind out of range");
    return;
  }
  unvell::emit(host, unvell::expand(unvell::TokenStream::input(host, input),
                                    static_cast<unvell::MacroKind>(kind), rustc_minor));
}
