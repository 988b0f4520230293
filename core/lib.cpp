#include "lib.hpp"

#include "format.hpp"
#include "literal.hpp"
#include "scan.hpp"
#include "unicode.hpp"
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

// What only a faulty input reaches, out of line and cold: making and
// moving an Error, so that the optimiser spends little on the many refusals
// and the accepting paths do not carry them.
template <typename T>
[[gnu::cold, gnu::noinline]] Expected<T> refuse(Span at, Str message) noexcept {
  return Error(at, message);
}
template <typename T>
[[gnu::cold, gnu::noinline]] Expected<T> refuse(Error& error) noexcept {
  return move(error);
}
[[gnu::cold, gnu::noinline]] Status refuse_between(Span from, Span to, Str message) noexcept {
  return Error(from, to, message);
}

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

namespace {

// What a formatting macro needs of its format string beyond the new token.
struct FormatString {
  Span span;         // where the literal is, for errors about its content
  Span names;        // the span its names resolve at: the new literal's
  bool checkable;    // false when the literal went on unchanged
  bool rewritten;    // its content is no longer the source text
  bool non_ascii;    // its content holds a character beyond ASCII
  LiteralForm form;  // of the content below, as written
  size_t prefix;     // bytes before the content: `"`, or `r`, hashes and `"`
  TokenTree source;  // the literal as written, when it stood alone
  Buffer content;    // the content after unindentation, escapes unprocessed
  Buffer value;      // its value, for a normal literal: what the check saw
  Unindented how;
};

LiteralForm form_of(Str text) noexcept {
  if (text[0] == 'r') return LiteralForm::RawString;
  if (text[0] == 'b') return text[1] == 'r' ? LiteralForm::RawByteString : LiteralForm::ByteString;
  return LiteralForm::String;
}

// `lit_unvell`, and for a formatting macro (`format` set) what the format
// string check needs.
Expected<Literal> rewrite(TokenTree token, MacroKind kind, bool preserve_empty_first_line,
                          FormatString* format) {
  const Span span = token.span();
  const bool from_group = token.kind() == TreeKind::Group;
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
    format->checkable = false;
    format->rewritten = false;
    format->non_ascii = false;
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
    for (const char c : content) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        format->non_ascii = true;
        break;
      }
    }
    if (form == LiteralForm::RawString && format->content.view() != content) {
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
    // Positions in the file are known only for a literal that stands where
    // it was written, not for one handed through a macro's fragment.
    if (!from_group) format->source = move(candidate);
  }
  return literal;
}

// The arguments after a format string, as the check sees them. A lone
// identifier's text is asked of the host only when a placeholder may name
// a capture (`fill_texts`): it costs a host call each, and only a capture
// makes the check look at it.
class Arguments {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  Arguments() noexcept {
    // Room for the usual few arguments, so that adding them never grows.
    args_.reserve(4 * sizeof(FormatArg));
    places_.reserve(4 * sizeof(Place));
  }

  // `lone`: where in the token list the argument's one identifier is, or
  // kNone.
  void add(FormatArg arg, Span first, Span last, uint32_t lone) noexcept {
    args_.append(reinterpret_cast<const char*>(&arg), sizeof arg);
    const Place place{first, last, lone};
    places_.append(reinterpret_cast<const char*>(&place), sizeof place);
  }
  const FormatArg* data() const noexcept {
    return reinterpret_cast<const FormatArg*>(args_.data());
  }
  size_t size() const noexcept { return args_.size() / sizeof(FormatArg); }
  Span first(size_t i) const noexcept { return place(i).first; }
  Span last(size_t i) const noexcept { return place(i).last; }
  bool failed() const noexcept { return args_.failed() || places_.failed(); }

  // Gives every lone identifier its text, from `tokens`, where `add` said.
  void fill_texts(const TokenStream& tokens) noexcept {
    Buffer filled;
    filled.reserve(args_.size());
    for (size_t i = 0; i < size(); ++i) {
      FormatArg arg = data()[i];
      const uint32_t lone = place(i).lone;
      if (lone != kNone) arg.expr = tokens[lone].to_string();
      filled.append(reinterpret_cast<const char*>(&arg), sizeof arg);
    }
    args_ = move(filled);
  }

 private:
  struct Place {
    Span first;
    Span last;
    uint32_t lone;
  };
  Place place(size_t i) const noexcept {
    Place out;
    memcpy(static_cast<void*>(&out), places_.data() + i * sizeof(Place), sizeof out);
    return out;
  }
  Buffer args_;
  Buffer places_;
};

// Whether a placeholder of `value`, a format string's value, may name an
// argument or a capture: some `{` is followed by more than `}`, `:`, `{`
// or a digit, or a `$` stands anywhere (a width or precision by name). A
// yes may be wrong (`{{x`), a no never is.
bool may_name(Str value) noexcept {
  if (value.find('$') != Str::npos) return true;
  for (size_t at = value.find('{'); at != Str::npos; at = value.find('{', at + 1)) {
    if (at + 1 == value.size()) return false;
    const char next = value[at + 1];
    if (next == '{') {
      ++at;  // `{{` is no placeholder
      continue;
    }
    if (next != '}' && next != ':' && !(next >= '0' && next <= '9')) return true;
  }
  return false;
}

// Moves the tokens after the format string into `out`, in order and
// untouched, and describes each argument in `args`. False when the split
// at commas is not one the check can trust: something other than a comma
// right after the format string, an empty argument (`a,, b`: rustc's parser
// has its say first), or an argument whose end the scanner is unsure of.
// Out of line: inlined in `try_expand`, it grows the largest function the
// optimiser works on, for one call saved per formatting macro.
[[gnu::noinline]] bool take_arguments(TokenCursor& input, TokenStream& out, Arguments& args) {
  bool sure = true;
  if (input.peek() && !input.peek().is_punct(U',')) sure = false;
  while (TokenTree comma = input.next()) {
    out.push(move(comma));
    if (!input.peek()) break;  // a trailing comma makes no argument
    const uint32_t start = out.size();
    const Scanned scanned = take_expression(input, out);
    if (!scanned.sure || scanned.trees == 0 || out.failed()) {
      sure = false;
      args.add(FormatArg{Str(), Str()}, Span(), Span(), Arguments::kNone);
      continue;
    }
    // Any expression but a lone identifier is no path the check compares
    // with captured names: a text that is no identifier says so.
    FormatArg arg{Str(), Str("(...)")};
    uint32_t lone = Arguments::kNone;
    const TokenTree& head = out[start];
    if (head.kind() == TreeKind::Ident && scanned.trees >= 2 && out[start + 1].is_punct(U'=') &&
        !(out[start + 1].spacing() == Spacing::Joint && scanned.trees >= 3 &&
          out[start + 2].is_punct(U'='))) {
      arg.name = head.to_string();  // `name = value`, but not `name == value`
    } else if (head.kind() == TreeKind::Ident && scanned.trees == 1) {
      lone = start;
      arg.expr = Str();  // asked of the host when a capture may need it
    }
    args.add(arg, head.span(), out[start + scanned.trees - 1].span(), lone);
  }
  return sure && !args.failed();
}

// Whether a terminal shows `c` two columns wide: the East Asian wide and
// full-width blocks and the emoji.
bool is_wide(uint32_t c) noexcept {
  return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) ||
         (c >= 0x3041 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3) ||
         (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
         (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) ||
         (c >= 0x1f300 && c <= 0x1f64f) || (c >= 0x1f900 && c <= 0x1f9ff) ||
         (c >= 0x20000 && c <= 0x3fffd);
}

// Appends `line` to `message` as the place in words shows it: whole when
// short, else the stretch around byte `at` with an ellipsis at a cut.
// Returns the byte of `line` the shown part starts at.
size_t append_window(Buffer& message, Str line, size_t at) noexcept {
  constexpr size_t kBefore = 60;
  constexpr size_t kAfter = 60;
  size_t begin = at > kBefore ? at - kBefore : 0;
  size_t end = line.size() - at > kAfter ? at + kAfter : line.size();
  // Cut between characters only.
  while (begin > 0 && (static_cast<unsigned char>(line[begin]) & 0xC0) == 0x80) --begin;
  while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
  if (begin > 0) message.append("...");
  message.append(line.substr(begin, end - begin));
  if (end < line.size()) message.append("...");
  return begin;
}

// The Error for a format string the check refused: at the argument at
// fault, or at the literal with the place in it said in words, and rustc's
// hint below. Cold: only a faulty format string gets here.
[[gnu::cold, gnu::noinline]] Status format_refusal(const FormatString& format,
                                                   const Arguments& args,
                                                   FormatProblem& problem) noexcept {
  Buffer message = move(problem.message);
  if (problem.argument != Str::npos && problem.argument < args.size()) {
    if (problem.hint != nullptr) {
      message.append("\n= ");
      message.append(problem.hint);
    }
    return Error(args.first(problem.argument), args.last(problem.argument), move(message));
  }
  if (problem.offset != Str::npos) {
    // No span can point inside a literal on stable Rust: the message says
    // where, in the unindented string, and shows it; and on compilers that
    // tell where the literal is, where that is in the file.
    const Str content = format.content.view();
    const bool brace = problem.opening_brace != Str::npos;
    const size_t at =
        content_offset(content, format.form, brace ? problem.opening_brace : problem.offset);
    const LiteralPosition place =
        locate(content, at, format.how.dropped_first_line, format.how.strip);
    message.append(brace ? "\nthe `{` is at line " : "\nat line ");
    message.append_decimal(place.line);
    message.append(", column ");
    message.append_decimal(place.column);
    message.append(" of the unindented format string");
    unvell_position file{0, 0, {nullptr, 0}};
    if (format.source &&
        unvell_token_position(format.source.host(), format.source.token(), &file) != 0) {
      message.append(" (");
      message.append(to_view(file.file));
      message.push_back(':');
      message.append_decimal(file.line + place.source_line);
      message.push_back(':');
      // On the line of the opening quote, columns count from the quote on.
      message.append_decimal(place.source_line == 0
                                 ? file.column + format.prefix + place.source_column - 1
                                 : place.source_column);
      message.push_back(')');
    }
    message.append(":\n    ");
    const size_t line_start = static_cast<size_t>(place.text.data() - content.data());
    const size_t in_line = at > line_start ? at - line_start : 0;
    const size_t shown = append_window(message, place.text, in_line);
    message.append("\n    ");
    if (shown > 0) message.append("   ");  // under the ellipsis
    // The caret under the character: tabs kept and wide characters counted
    // twice, as terminals show them, so that it lines up.
    for (size_t i = shown; i < in_line && i < place.text.size();) {
      uint32_t c = 0;
      const size_t len = decode_utf8(place.text, i, &c);
      message.append(c == '\t' ? Str("\t") : is_wide(c) ? Str("  ") : Str(" "));
      i += len == 0 ? 1 : len;
    }
    message.push_back('^');
  }
  if (problem.hint != nullptr) {
    message.append("\n= ");
    message.append(problem.hint);
  }
  return Error(format.span, format.span, move(message));
}

// What the check found: nothing to say (Ok or Unsure), or an Error.
struct FormatChecked {
  FormatVerdict verdict;
  Status status;
};

// Checks the format string against its arguments the way `format_args!`
// will, and reports what it would reject, with rustc's words, so that
// rustc never reports it itself: it would point into the rewritten literal
// by offsets taken from the source and can crash doing so. What does not
// depend on the arguments is judged even when their split is unsure.
// Out of line: inlined in `try_expand`, it grows the largest function the
// optimiser works on, for one call saved per formatting macro.
[[gnu::noinline]] FormatChecked check_format_string(FormatString& format, Arguments& args,
                                                    bool arguments_known, uint32_t rustc_minor,
                                                    const TokenStream& tokens, Captures* captures) {
  const Str content = format.content.view();
  if (format.form == LiteralForm::String) {
    format.value.reserve(content.size());  // a value is never longer than its content
    if (!unescape(content, format.form, format.value)) return {FormatVerdict::Unsure, {}};
  }
  const Str text = format.form == LiteralForm::String ? format.value.view() : content;
  if (arguments_known && may_name(text)) args.fill_texts(tokens);
  FormatCheck check;
  check.value = text;
  check.args = args.data();
  check.count = args.size();
  check.arguments_known = arguments_known;
  check.rustc_minor = rustc_minor;
  FormatProblem problem;
  const FormatVerdict verdict = check_format(check, &problem, captures);
  if (verdict != FormatVerdict::Error) return {verdict, {}};
  return {verdict, format_refusal(format, args, problem)};
}

// Whether the implicit captures of a checked format string go to the
// called macro as `name = name` arguments. rustc 1.63 computes a span for
// every implicit capture from its offset in the string and panics when the
// rewritten string puts it inside a character of the source; a named
// argument needs no offset, on every release. The standard macros take
// named arguments, so they always get them. A macro `callvell!` calls may
// not, so it gets them only on a release not known to map captures safely,
// and only where the offsets can be wrong: in a rewritten string with
// characters beyond ASCII.
bool names_captures(MacroKind kind, const FormatString& format, uint32_t rustc_minor) noexcept {
  if (kind != MacroKind::Call) return true;
  return rustc_minor < 95 && format.rewritten && format.non_ascii;
}

// Keywords a placeholder may capture that cannot be written as the name
// of an argument (`self`), or that are keywords in some editions only:
// those stay implicit, for rustc to judge.
bool nameable(Str name) noexcept {
  static constexpr const char* kKeep[] = {
      "self", "Self", "super", "crate", "async", "await", "dyn", "try", "gen", "_",
  };
  for (const char* word : kKeep) {
    if (name == Str(word)) return false;
  }
  return true;
}

// Appends `, name = name` for every capture after the arguments in `out`:
// the name at the literal, the value where the literal begins, resolving
// where the literal's own names do. An error about the value (no such
// variable, a trait it lacks) then points at the literal's opening quote,
// and the fix rustc suggests is made there, not over the whole literal.
void append_captures(TokenStream& out, const Captures& captures, const FormatString& format,
                     unvell_host* host) noexcept {
  const Span value_span = format.span.start(host).resolved_at(host, format.names);
  for (size_t i = 0; i < captures.size(); ++i) {
    const Str name = captures[i];
    if (!nameable(name)) continue;
    if (out.size() == 0 || !out[out.size() - 1].is_punct(U',')) {
      out.push(make_punct(U',', Spacing::Alone));
    }
    out.push(make_ident_copy(name, format.names));
    out.push(make_punct(U'=', Spacing::Alone));
    out.push(make_ident_copy(name, value_span));
  }
}

}  // namespace

Expected<Literal> lit_unvell(TokenTree token, MacroKind kind, bool preserve_empty_first_line) {
  return rewrite(move(token), kind, preserve_empty_first_line, nullptr);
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

TokenStream do_concat(TokenCursor input) {
  TokenStream result;
  // Every argument goes in as one literal or as its own trees, so the
  // result never holds more trees than the input.
  result.reserve(input.left());
  bool first = true;
  while (input.peek()) {
    // Every argument after the first keeps a leading line break: it
    // continues the text the arguments before it built.
    const bool keep_break = !first;
    const TreeRef next = input.peek();
    if (next.tree->kind() == TreeKind::Literal &&
        (!input.peek_after() || input.peek_after().is_punct(U','))) {
      // A literal alone, the usual argument: no scan. A literal followed by
      // a comma or nothing is what the scanner would have taken.
      TokenTree only = input.next();
      Expected<Literal> literal = lit_unvell(only.clone(), MacroKind::Concat, keep_break);
      if (literal) {
        result.push(move(*literal));
      } else {
        result.push(move(only));
      }
    } else {
      TokenStream argument = take_expression(input);
      bool replaced = false;
      if (argument.size() == 1) {
        // Rewrite a copy, so that a refused argument is still whole.
        Expected<Literal> literal = lit_unvell(argument[0].clone(), MacroKind::Concat, keep_break);
        if (literal) {
          result.push(move(*literal));
          replaced = true;
        }
      }
      if (!replaced) result.extend(move(argument));
    }

    TokenTree comma = input.next();
    if (!comma) break;
    result.push(move(comma));
    first = false;
  }
  return invoke("concat", move(result));
}

// Whether `path` is `::`? ident (`::` ident)*, the whole of it.
bool is_path(const TokenStream& path) noexcept {
  bool after_ident = false;
  uint32_t i = 0;
  while (i < path.size()) {
    const TokenTree& tree = path[i];
    if (!after_ident && tree.kind() == TreeKind::Ident) {
      after_ident = true;
      ++i;
    } else if ((after_ident || i == 0) && i + 1 < path.size() && tree.is_punct(U':') &&
               tree.spacing() == Spacing::Joint && path[i + 1].is_punct(U':')) {
      after_ident = false;
      i += 2;
    } else {
      return false;
    }
  }
  return after_ident;
}

Expected<Callee> parse_callee(TokenCursor& input) {
  // Where in `::`? ident (`::` ident)* `!`? group? the next token stands.
  enum class At { Start, AfterSeparator, AfterIdent, AfterBang, AfterGroup };
  At at = At::Start;
  Callee callee;
  for (;;) {
    TokenTree tree = input.next();
    if (!tree) {
      return refuse<Callee>(Span::call_site(),
                            at == At::Start || at == At::AfterSeparator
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
      // group: the path is its content, when that is a path.
      TokenStream path = tree.stream();
      if (!is_path(path)) return refuse<Callee>(tree.span(), kNotACallee);
      callee.path.extend(move(path));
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
      return refuse<Callee>(tree.span(), "expected `,` after the macro to call");
    } else {
      return refuse<Callee>(tree.span(), kNotACallee);
    }
  }
  return callee;
}

Expected<TokenStream> try_expand(TokenStream input, MacroKind kind, uint32_t rustc_minor) {
  TokenCursor cursor(move(input));
  if (kind == MacroKind::Concat) return do_concat(move(cursor));

  TokenStream preamble;
  TokenStream callee_path;
  bool callee_bang = false;
  Span leading_span = Span::call_site();
  if (kind == MacroKind::Call) {
    Expected<Callee> callee = parse_callee(cursor);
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
    Expected<TokenStream> destination = take_destination(cursor);
    if (!destination) return refuse<TokenStream>(destination.error());
    preamble = move(*destination);
    preamble.push(cursor.next());  // the comma `take_destination` stopped at
  }

  TokenTree token = cursor.next();
  if (!token) {
    return refuse<TokenStream>(Span::call_site(),
                               "unexpected end of macro invocation, expected format string");
  }
  FormatString format;
  Expected<Literal> literal =
      rewrite(move(token), kind, false, is_formatting(kind) ? &format : nullptr);
  if (!literal) return refuse<TokenStream>(literal.error());

  if (kind == MacroKind::Plain) {
    Status rest = require_empty_or_trailing_comma(cursor);
    if (!rest) return refuse<TokenStream>(rest.error());
    TokenStream out;
    out.push(move(*literal));
    return out;
  }

  unvell_host* const host = literal->host();
  preamble.push(move(*literal));
  Arguments args;
  const bool arguments_known = take_arguments(cursor, preamble, args);
  Captures captures;
  FormatVerdict verdict = FormatVerdict::Unsure;
  if (format.checkable) {
    FormatChecked checked =
        check_format_string(format, args, arguments_known, rustc_minor, preamble, &captures);
    if (!checked.status) return refuse<TokenStream>(checked.status.error());
    verdict = checked.verdict;
  }
  // Whatever the check could not judge is the called macro's to judge.
  cursor.drain_into(preamble);
  if (verdict == FormatVerdict::Ok && captures.size() > 0 &&
      names_captures(kind, format, rustc_minor)) {
    append_captures(preamble, captures, format, host);
  }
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
