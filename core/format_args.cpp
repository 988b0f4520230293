#include "format_args.hpp"

#include <stddef.h>

#include "expressions.hpp"
#include "format.hpp"
#include "format_captures.hpp"
#include "format_refusal.hpp"
#include "literal.hpp"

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
  Known,       // as rustc's parser splits them
  Unsure,      // the scanner cannot tell where an argument ends
  Unparsable,  // rustc's parser certainly refuses them, before the string
};

// Moves the tokens after the format string into `out`, in order and
// untouched, and describes each argument in `args`. Unparsable: something
// other than a comma right after the format string, an empty argument
// (`a,, b`), `name =` with no value, an argument the scanner knows rustc
// cannot parse. Unsure: one whose end the scanner cannot tell.
// Out of line: called once per formatting macro, inlined it would only
// grow its caller, which the driver's functions may inline in turn, for
// one call saved.
UNVELL_NOINLINE Split take_arguments(TokenCursor& input, TokenStream& out, Arguments& args) {
  Split split = Split::Known;
  if (input.peek() && !input.peek().is_punct(U',')) split = Split::Unparsable;
  while (TokenTree comma = input.next()) {
    out.push(move(comma));
    if (!input.peek()) break;  // a trailing comma makes no argument
    const uint32_t start = out.size();
    const Scanned scanned = take_expression(input, out);
    if (!scanned.parses || scanned.trees == 0) split = Split::Unparsable;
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
      arg.name = head.to_string();                        // `name = value`, but not `name == value`
      if (scanned.trees == 2) split = Split::Unparsable;  // `name =`, and no value
    } else if (head.kind() == TreeKind::Ident && scanned.trees == 1) {
      lone = start;
      arg.expr = Str();  // asked of the host when a capture may need it
    }
    args.add(arg, head.span(), out[start + scanned.trees - 1].span(), lone);
  }
  if (args.failed() && split == Split::Known) split = Split::Unsure;
  return split;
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
// Out of line: called once per formatting macro, inlined it would only
// grow its caller, which the driver's functions may inline in turn, for
// one call saved.
UNVELL_NOINLINE FormatChecked check_format_string(FormatString& format, Arguments& args,
                                                  bool arguments_known, Release release,
                                                  const TokenStream& tokens, Captures* captures,
                                                  MacroKind kind) {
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
  check.release = release;
  FormatProblem problem;
  const FormatVerdict verdict = check_format(check, &problem, captures);
  if (verdict != FormatVerdict::Error) return {verdict, {}};
  const bool read_whole = problem.string_read;
  ArgumentStretch stretch{};
  const bool in_arguments = problem.argument != Str::npos && problem.argument < args.size();
  if (in_arguments) {
    // Unused arguments are underlined from the first to the last: one
    // compile_error! has one stretch, where rustc marks each.
    const size_t last = problem.last_argument != Str::npos && problem.last_argument < args.size()
                            ? problem.last_argument
                            : problem.argument;
    stretch = ArgumentStretch{args.first(problem.argument), args.last(last)};
  }
  Status refusal = refuse_format_string(format, problem, in_arguments ? &stretch : nullptr);
  // `format!` refusing a string it read whole still looks up every name
  // the string captures, and says so of one that is nowhere
  // (`{nmae}` beside `name = 1`): so does the expansion. Not for a macro
  // `callvell!` calls, which may stand where no statement can.
  if (read_whole && kind != MacroKind::Call && captures != nullptr && captures->size() > 0 &&
      !captures->failed()) {
    append_captures(refusal.error().before, *captures, format, format.literal.host(),
                    CaptureUse::References);
  }
  return {verdict, move(refusal)};
}

}  // namespace

Expected<FormatCall> take_format_arguments(TokenCursor& input, FormatString& format, MacroKind kind,
                                           Release release, bool before_parses) {
  FormatCall call{false, TokenStream()};
  TokenStream& rest = call.rest;
  rest.reserve(input.left());
  Arguments args;
  const Split split = before_parses ? take_arguments(input, rest, args) : Split::Unparsable;
  input.drain_into(rest);
  if (split == Split::Unparsable) {
    // rustc refuses the arguments while it parses them, and no output
    // comes of the call. It goes on to look at the format string, and in
    // a rewritten one it would take positions from the source that do not
    // match: given the literal as it was written, every position matches,
    // and it reports everything as `format!` would, in its own words.
    call.as_written = format.rewritten;
    return move(call);
  }
  Captures captures;
  FormatVerdict verdict = FormatVerdict::Unsure;
  if (format.checkable) {
    FormatChecked checked =
        check_format_string(format, args, split == Split::Known, release, rest, &captures, kind);
    if (!checked.status) return move(checked.status.error());
    verdict = checked.verdict;
  }
  if (verdict == FormatVerdict::RustcRefuses) {
    // rustc refuses the string for sure and says what `format!` says, in
    // its words; in the rewritten literal it would take positions from the
    // source that do not match, and on 1.63 crash on them.
    call.as_written = format.rewritten;
    return move(call);
  }
  // Whatever the check could not judge is the called macro's to judge.
  if (verdict == FormatVerdict::Ok && captures.size() > 0) {
    if (names_captures(kind, format, captures, release)) {
      append_captures(rest, captures, format, format.literal.host());
    } else {
      place_lone_capture(format, captures);
    }
  }
  return move(call);
}

}  // namespace unvell
