#include "format_args.hpp"

#include "format.hpp"
#include "keywords.hpp"
#include "literal.hpp"
#include "releases.hpp"
#include "scan.hpp"
#include "unicode.hpp"

namespace unvell {
namespace {

// The arguments after a format string, as the check sees them. A lone
// identifier's text is asked of the host only when a placeholder may name
// a capture (`fill_texts`): it costs a host call each, and only a capture
// makes the check look at it.
class Arguments {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  Arguments() noexcept {
    // Room for the usual few arguments, so that adding them never grows.
    args_.reserve(4);
    places_.reserve(4);
  }

  // `lone`: where in the token list the argument's one identifier is, or
  // kNone.
  void add(FormatArg arg, Span first, Span last, uint32_t lone) noexcept {
    args_.push_back(arg);
    places_.push_back(Place{first, last, lone});
  }
  const FormatArg* data() const noexcept { return args_.data(); }
  size_t size() const noexcept { return args_.size(); }
  Span first(size_t i) const noexcept { return places_[i].first; }
  Span last(size_t i) const noexcept { return places_[i].last; }
  bool failed() const noexcept { return args_.failed() || places_.failed(); }

  // Gives every lone identifier its text, from `tokens`, where `add` said.
  void fill_texts(const TokenStream& tokens) noexcept {
    Vector<FormatArg> filled;
    filled.reserve(args_.size());
    for (size_t i = 0; i < size(); ++i) {
      FormatArg arg = args_[i];
      const uint32_t lone = places_[i].lone;
      if (lone != kNone) arg.expr = tokens[lone].to_string();
      filled.push_back(arg);
    }
    args_ = move(filled);
  }

 private:
  struct Place {
    Span first;
    Span last;
    uint32_t lone;
  };
  Vector<FormatArg> args_;
  Vector<Place> places_;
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

// How far the split of the arguments can be trusted.
enum class Split : uint8_t {
  Known,    // as rustc's parser splits them
  Unsure,   // the scanner cannot tell where an argument ends
  Refused,  // rustc's parser certainly refuses them, before the string
};

// Moves the tokens after the format string into `out`, in order and
// untouched, and describes each argument in `args`. Refused: something
// other than a comma right after the format string, an empty argument
// (`a,, b`), `name =` with no value, an argument the scanner knows rustc
// cannot parse. Unsure: one whose end the scanner cannot tell.
// Out of line: inlined in `try_expand`, it grows the largest function the
// optimiser works on, for one call saved per formatting macro.
UNVELL_NOINLINE Split take_arguments(TokenCursor& input, TokenStream& out, Arguments& args) {
  Split split = Split::Known;
  if (input.peek() && !input.peek().is_punct(U',')) split = Split::Refused;
  while (TokenTree comma = input.next()) {
    out.push(move(comma));
    if (!input.peek()) break;  // a trailing comma makes no argument
    const uint32_t start = out.size();
    const Scanned scanned = take_expression(input, out);
    if (!scanned.parses || scanned.trees == 0) split = Split::Refused;
    if (!scanned.sure || scanned.trees == 0 || out.failed()) {
      if (split == Split::Known) split = Split::Unsure;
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
      arg.name = head.to_string();                     // `name = value`, but not `name == value`
      if (scanned.trees == 2) split = Split::Refused;  // `name =`, and no value
    } else if (head.kind() == TreeKind::Ident && scanned.trees == 1) {
      lone = start;
      arg.expr = Str();  // asked of the host when a capture may need it
    }
    args.add(arg, head.span(), out[start + scanned.trees - 1].span(), lone);
  }
  if (args.failed() && split == Split::Known) split = Split::Unsure;
  return split;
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

// Appends where byte `offset` of the format string's value is: its line and
// column in the unindented string, and, on compilers that tell where the
// literal is, where that is in the file. No span can point inside a
// literal on stable Rust, so words say it. Returns the place.
LiteralPosition append_place(Buffer& message, const FormatString& format, size_t offset) noexcept {
  const Str content = format.content.view();
  const size_t at = content_offset(content, format.form, offset);
  const LiteralPosition place =
      locate(content, at, format.how.dropped_first_line, format.how.strip);
  message.append("line ");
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
  return place;
}

// Appends the unindented line of `place`, around byte `at` of the
// content, with a caret under that byte.
void append_caret(Buffer& message, const FormatString& format, const LiteralPosition& place,
                  size_t offset) noexcept {
  const Str content = format.content.view();
  const size_t at = content_offset(content, format.form, offset);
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

// The Error for a format string the check refused: at the arguments at
// fault, or at the literal with the place in it said in words, and rustc's
// note below. The first line is rustc's, and what follows is kept to a few
// lines: rustc shows all of it before the file position and the source.
// Cold: only a faulty format string gets here.
UNVELL_COLD Status format_refusal(const FormatString& format, const Arguments& args,
                                  FormatProblem& problem) noexcept {
  Buffer message = move(problem.message);
  if (problem.argument != Str::npos && problem.argument < args.size()) {
    if (problem.hint != nullptr) {
      message.append("\n= ");
      message.append(problem.hint);
      if (problem.binding_offset != Str::npos) {
        message.append(", at ");
        append_place(message, format, problem.binding_offset);
      }
    }
    if (problem.specifiers_to_add > 0) {
      message.append(problem.curly_braces
                         ? "\n= help: format specifiers use curly braces, consider adding "
                         : "\n= note: consider adding ");
      if (problem.specifiers_to_add == 1) {
        message.append("a format specifier");
      } else {
        message.append_decimal(problem.specifiers_to_add);
        message.append(" format specifiers");
      }
    }
    // Unused arguments are underlined from the first to the last: one
    // compile_error! has one stretch, where rustc marks each.
    const size_t last = problem.last_argument != Str::npos && problem.last_argument < args.size()
                            ? problem.last_argument
                            : problem.argument;
    return Error(args.first(problem.argument), args.last(last), move(message));
  }
  if (problem.offset != Str::npos) {
    const bool brace = problem.opening_brace != Str::npos;
    const size_t offset = brace ? problem.opening_brace : problem.offset;
    message.append(brace ? "\nthe `{` is at " : "\nat ");
    const LiteralPosition place = append_place(message, format, offset);
    append_caret(message, format, place, offset);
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
UNVELL_NOINLINE FormatChecked check_format_string(FormatString& format, Arguments& args,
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
// called macro as `name = name` arguments, which need no offset in the
// string on any release. The standard macros take named arguments, so they
// always get them. A macro `callvell!` calls may take its format string
// only (`($fmt:literal)`), so it gets them only where the offsets a release
// takes from the string would be wrong: a capture beyond the bytes the
// unindentation left as written, or any in a raw string that went on as a
// normal one. There is no exact way on such a release for a callee that
// takes one literal and a capture that the rewrite moved: it refuses the
// named arguments, which is safer than a crash or an error at other text.
bool names_captures(MacroKind kind, const FormatString& format, const Captures& captures,
                    uint32_t rustc_minor) noexcept {
  if (kind != MacroKind::Call) return true;
  if (rustc_minor >= kFirstReleaseWithSafeCaptureSpans || !format.rewritten) return false;
  if (format.form != LiteralForm::String) return true;
  // The value's bytes as written: as many as the content's unchanged start
  // unescapes to (an escape is never cut, the first change being a blank
  // or a line break that is no part of one).
  Buffer same;
  if (!unescape(format.content.view().substr(0, format.unchanged), format.form, same)) return true;
  return captures.end() > same.size();
}

// How a captured name is written as an argument's name and value. A
// keyword with a raw form is written raw: `{type}` captures `r#type`, and
// `r#await` names what `{await}` captures in every edition, where `await`
// alone is no name in some. `self`, `Self`, `super` and `crate` have no raw
// form and are written as they are, which every release takes as a name
// (`self = self`) and resolves as the capture would.
bool is_written_raw(Str name) noexcept {
  return is_one_of(name, kRawKeywords) || is_one_of(name, kEditionKeywords);
}

// Where the capture `name` (a view into `checked`, the string the check
// read) is written in `source`, the literal's text as written: its byte
// offset there, or npos when that text is not the name (an escape spells
// part of it).
size_t written_offset(const FormatString& format, Str checked, Str name, Str source) noexcept {
  const Str content = format.content.view();
  if (name.data() < checked.data() || name.data() + name.size() > checked.data() + checked.size()) {
    return Str::npos;
  }
  const size_t in_value = static_cast<size_t>(name.data() - checked.data());
  const size_t at = format.form == LiteralForm::String
                        ? content_offset(content, format.form, in_value)
                        : in_value;
  const LiteralPosition place =
      locate(content, at, format.how.dropped_first_line, format.how.strip);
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
  if (offset > source.size() || source.substr(offset, name.size()) != name) return Str::npos;
  return offset;
}

// Appends `, name = name` for every capture after the arguments in `out`:
// the name at the literal, the value where the name stands in the literal
// where the host can point inside one (rustc on nightly), so that an error
// about it (no such variable, a trait it lacks) points at the placeholder
// and the fix rustc suggests for a misspelt name is an edit of that name.
// Elsewhere the value stands where the literal begins, resolving where the
// literal's own names do: the error points at the opening quote, and the
// fix is made there (1.95: an insertion before the quote, which no span a
// stable compiler lets a proc macro make avoids), not over the whole
// literal.
void append_captures(TokenStream& out, const Captures& captures, const FormatString& format,
                     unvell_host* host) noexcept {
  const Span value_span = format.span.start(host).resolved_at(host, format.names);
  const Str checked =
      format.form == LiteralForm::String ? format.value.view() : format.content.view();
  // Asked of the host only where it can point inside the literal, and
  // only for a literal whose source text is its own (not one a macro
  // made, whose span covers other text): the literal's text costs a host
  // call.
  Str source;
  unvell_position where{0, 0, {nullptr, 0}};
  if (format.source && unvell_literal_subspan(host, format.source.token(), 0, 1) != 0 &&
      unvell_token_position(host, format.source.token(), &where) != 0) {
    source = format.source.to_string();
  }
  for (size_t i = 0; i < captures.size(); ++i) {
    Str name = captures[i];
    if (name == Str("_")) continue;  // the check refuses it; never a name
    Span value = value_span;
    if (!source.empty()) {
      const size_t at = written_offset(format, checked, name, source);
      const unvell_span inside =
          at == Str::npos
              ? 0
              : unvell_literal_subspan(host, format.source.token(), at, at + name.size());
      if (inside != 0) value = Span::adopt(inside);
    }
    Buffer raw;  // a keyword's capture only: rare
    if (is_written_raw(name)) {
      raw.append("r#");
      raw.append(name);
      name = raw.view();
    }
    if (out.size() == 0 || !out[out.size() - 1].is_punct(U',')) {
      out.push(make_punct(U',', Spacing::Alone));
    }
    out.push(make_ident_copy(name, format.names));
    out.push(make_punct(U'=', Spacing::Alone));
    out.push(make_ident_copy(name, value));
  }
  release_text(host, source);
}

}  // namespace

Status take_format_arguments(TokenCursor& input, TokenStream& out, FormatString& format,
                             MacroKind kind, uint32_t rustc_minor, bool before_parses) {
  const uint32_t literal_at = out.size() - 1;
  unvell_host* const host = out[literal_at].host();
  Arguments args;
  const Split split = before_parses ? take_arguments(input, out, args) : Split::Refused;
  input.drain_into(out);
  if (split == Split::Refused) {
    // rustc refuses the arguments while it parses them, and no output
    // comes of the call. It goes on to look at the format string, and in
    // a rewritten one it would take positions from the source that do not
    // match: given the literal as it was written, every position matches,
    // and it reports everything as `format!` would, in its own words.
    if (format.rewritten) out[literal_at] = move(format.written);
    return {};
  }
  Captures captures;
  FormatVerdict verdict = FormatVerdict::Unsure;
  if (format.checkable) {
    FormatChecked checked =
        check_format_string(format, args, split == Split::Known, rustc_minor, out, &captures);
    if (!checked.status) return move(checked.status);
    verdict = checked.verdict;
  }
  if (verdict == FormatVerdict::Refused) {
    // rustc refuses the string for sure and says what `format!` says, in
    // its words; in the rewritten literal it would take positions from the
    // source that do not match, and on 1.63 crash on them.
    if (format.rewritten) out[literal_at] = move(format.written);
    return {};
  }
  // Whatever the check could not judge is the called macro's to judge.
  if (verdict == FormatVerdict::Ok && captures.size() > 0 &&
      names_captures(kind, format, captures, rustc_minor)) {
    append_captures(out, captures, format, host);
  }
  return {};
}

}  // namespace unvell
