#include "expand.hpp"

#include "callee.hpp"
#include "concat.hpp"
#include "emit.hpp"
#include "expressions.hpp"
#include "format_args.hpp"
#include "messages.hpp"
#include "rewrite.hpp"

namespace unvell {
namespace {

UNVELL_COLD Status refuse_between(Span from, Span to, Str message) noexcept {
  return Error(from, to, message);
}

// `name! { arguments }` for `kind`'s standard macro, everything at the
// call site.
TokenStream invoke_standard(MacroKind kind, TokenStream arguments) {
  TokenStream out;
  out.push(make_ident(kStandardMacro[static_cast<uint32_t>(kind)], Span::call_site()));
  out.push(make_punct(U'!', Spacing::Alone));
  out.push(make_group(Delimiter::Brace, move(arguments)));
  return out;
}

}  // namespace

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
  return refuse_between(
      begin, end, message_text(several ? MessageId::UnexpectedTokens : MessageId::UnexpectedToken));
}

namespace {

// `unvell!`: the literal alone.
Expected<TokenStream> expand_plain(TokenCursor& input) {
  TokenTree token = input.next();
  if (!token) {
    return refuse<TokenStream>(Span::call_site(), message_text(MessageId::ExpectedStringLiteral));
  }
  Expected<Literal> literal = rewrite_literal(move(token), MacroKind::Plain, false);
  if (!literal) return refuse<TokenStream>(literal.error());
  Status rest = require_empty_or_trailing_comma(input);
  if (!rest) return refuse<TokenStream>(rest.error());
  TokenStream out;
  out.push(move(*literal));
  return out;
}

// The format string, the next tree of `input`, rewritten for `kind`; no
// token and the refusal when it is none.
FormatString take_format_string(TokenCursor& input, MacroKind kind) {
  TokenTree token = input.next();
  if (!token) {
    FormatString none{};
    none.span = Span::call_site();
    none.span_end = none.span;
    none.refusal = message_text(MessageId::ExpectedFormatString);
    return none;
  }
  return rewrite_format_string(move(token), kind);
}

// The refusal of a format string, as the expansion's error.
UNVELL_COLD Expected<TokenStream> refuse_format_string(const FormatString& format) noexcept {
  return Error(format.span, format.span_end, format.refusal);
}

// Appends the format string and every tree after it to `out`, once the
// arguments are checked against the string (take_format_arguments): the
// rewritten literal, or the one given when rustc is to see it as written.
inline Status append_format_call(TokenCursor& input, TokenStream& out, FormatString& format,
                                 MacroKind kind, Release release, bool before_parses = true) {
  Expected<FormatCall> call = take_format_arguments(input, format, kind, release, before_parses);
  if (!call) return move(call.error());
  out.reserve(out.size() + 1 + call->rest.size());
  out.push(call->as_written ? move(format.as_given) : move(format.literal));
  out.extend(move(call->rest));
  return {};
}

// `format!`, `print!`, `eprint!`: the format string first.
Expected<TokenStream> expand_standard_format(TokenCursor& input, MacroKind kind, Release release) {
  FormatString format = take_format_string(input, kind);
  if (!format.literal) return refuse_format_string(format);
  TokenStream arguments;
  Status rest = append_format_call(input, arguments, format, kind, release);
  if (!rest) return refuse<TokenStream>(rest.error());
  return invoke_standard(kind, move(arguments));
}

// `write!`: the destination and its comma before the format string.
Expected<TokenStream> expand_write(TokenCursor& input, Release release) {
  bool destination_parses = true;
  Expected<TokenStream> destination = take_destination(input, &destination_parses);
  if (!destination) return refuse<TokenStream>(destination.error());
  TokenStream arguments = move(*destination);
  arguments.push(input.next());  // the comma `take_destination` stopped at

  FormatString format = take_format_string(input, MacroKind::Write);
  if (!format.literal && !destination_parses) {
    // No expression ends at the writer's comma (`writevell!(out "…", t)`):
    // what follows it was never meant as the format string. `write!` says
    // so in these words from 1.95 on; older releases say only which token
    // no rule expected, which tells less.
    return refuse<TokenStream>(Span::call_site(), message_text(MessageId::WriteDestination));
  }
  if (!format.literal) return refuse_format_string(format);
  Status rest =
      append_format_call(input, arguments, format, MacroKind::Write, release, destination_parses);
  if (!rest) return refuse<TokenStream>(rest.error());
  return invoke_standard(MacroKind::Write, move(arguments));
}

// `callvell!`: `path!(leading, literal, rest)`, the path and every
// argument as the user wrote them, the group where the leading arguments
// were.
Expected<TokenStream> expand_call(TokenCursor& input, Release release) {
  Expected<Callee> callee = take_callee(input);
  if (!callee) return refuse<TokenStream>(callee.error());
  TokenStream arguments;
  Span group_span = Span::call_site();
  if (callee->leading) {
    group_span = callee->leading.span();
    arguments = callee->leading.stream();
    // The arguments before the format string end with a comma, unless
    // there are none or the user wrote one.
    if (arguments.size() > 0 && !arguments[arguments.size() - 1].is_punct(U',')) {
      arguments.push(make_punct(U',', Spacing::Alone));
    }
  }

  FormatString format = take_format_string(input, MacroKind::Call);
  if (!format.literal) return refuse_format_string(format);
  Status rest = append_format_call(input, arguments, format, MacroKind::Call, release);
  if (!rest) return refuse<TokenStream>(rest.error());
  TokenStream out = move(callee->path);
  if (!callee->bang) out.push(make_punct(U'!', Spacing::Alone));
  TokenTree group = make_group(Delimiter::Parenthesis, move(arguments));
  group.set_span(group_span);
  out.push(move(group));
  return out;
}

}  // namespace

Expected<TokenStream> try_expand(TokenStream input, MacroKind kind, Release release) {
  TokenCursor cursor(move(input));
  switch (kind) {
    case MacroKind::Plain:
      return expand_plain(cursor);
    case MacroKind::Format:
    case MacroKind::Print:
    case MacroKind::Eprint:
      return expand_standard_format(cursor, kind, release);
    case MacroKind::Write:
      return expand_write(cursor, release);
    case MacroKind::Concat:
      return invoke_standard(kind, expand_concat(move(cursor)));
    case MacroKind::Call:
      return expand_call(cursor, release);
  }
  // Not reached: `unvell_expand` takes no other number.
  return TokenStream();
}

TokenStream expand(TokenStream input, MacroKind kind, Release release) {
  Expected<TokenStream> expansion = try_expand(move(input), kind, release);
  if (expansion) return move(*expansion);
  Error& error = expansion.error();
  if (error.before.size() == 0) return to_compile_error(error);
  // `{ before compile_error! { "…" } }`: one expression still.
  TokenStream block = move(error.before);
  block.extend(to_compile_error(error));
  TokenStream out;
  out.push(make_group(Delimiter::Brace, move(block)));
  return out;
}

}  // namespace unvell

extern "C" void unvell_expand(unvell_host* host, uint32_t kind, uint32_t rustc_minor,
                              unvell_trees input) {
  if (kind >= UNVELL_MACRO_COUNT) {
    unvell::internal_fault(host, unvell::InvariantId::KindOutOfRange);
    return;
  }
  unvell::emit(host,
               unvell::expand(unvell::TokenStream::input(host, input),
                              static_cast<unvell::MacroKind>(kind), unvell::Release(rustc_minor)));
}
