// The format string check's entry (format.hpp), and what it decides once
// the string parses: how its placeholders use the arguments, as
// `format_args!` resolves them, and which mistake rustc reports first. The
// grammar is format_parse.cpp's, rustc's words format_words.cpp's.
#include "format.hpp"

#include <stddef.h>
#include <stdint.h>

#include "format_parse.hpp"
#include "format_words.hpp"
#include "keywords.hpp"
#include "releases.hpp"
#include "unicode.hpp"

namespace unvell {
namespace {

// More arguments than this are left to rustc: the per-argument flags live in
// a fixed array.
constexpr size_t kMaxArgs = 4096;

// Characters that NFC, which rustc applies to the identifiers it lexes,
// may change: every one that cannot start an identifier (combining marks
// among them) and the singletons that can (the Kelvin, Angstrom and Ohm
// signs, the CJK compatibility ideographs).
constexpr bool may_normalize(uint32_t c, IdentClass start) noexcept {
  return start != IdentClass::Yes || c == 0x2126 || c == 0x212a || c == 0x212b ||
         (c >= 0xf900 && c <= 0xfaff) || (c >= 0x2f800 && c <= 0x2fa1f);
}

// Whether `word` is one identifier as rustc's lexer reads it, and one that
// compares as written. Unknown where releases of rustc differ on its
// characters, or where normalisation might make two spellings one.
IdentClass ident_kind(Str word) noexcept {
  if (word.empty()) return IdentClass::No;
  IdentClass kind = IdentClass::Yes;
  for (size_t at = 0; at < word.size();) {
    uint32_t c;
    const size_t len = decode_utf8(word, at, &c);
    if (len == 0) return IdentClass::No;
    const IdentClass start = ident_start_class(c);
    const IdentClass here = at == 0 ? start : ident_continue_class(c);
    if (here == IdentClass::No) return IdentClass::No;
    if (here == IdentClass::Unknown || (c >= 0x80 && may_normalize(c, start))) {
      kind = IdentClass::Unknown;
    }
    at += len;
  }
  return kind;
}

bool is_ident(Str word) noexcept { return ident_kind(word) == IdentClass::Yes; }

// A name as rustc compares it: `r#x` is `x`. Empty when it is no name the
// checker can judge.
Str normalize_name(Str name) noexcept {
  if (name.starts_with(Str("r#"))) {
    const Str bare = name.substr(2);
    if (!is_ident(bare) || bare == Str("_") || is_one_of(bare, kPathKeywords)) return Str();
    return bare;
  }
  return is_ident(name) ? name : Str();
}

enum class Binding : uint8_t { Path, NotPath, Unknown };

// Whether a positional argument is a path of one identifier, which rustc
// matches against the names captured by placeholders, and which name.
Binding binding_of(Str expr, Str* name) noexcept {
  size_t begin = 0;
  size_t end = expr.size();
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (begin < end && blank(expr[begin])) ++begin;
  while (end > begin && blank(expr[end - 1])) --end;
  Str text = expr.substr(begin, end - begin);
  if (text.empty()) return Binding::Unknown;
  for (const char c : text) {
    if (c == '/') return Binding::Unknown;  // a comment in the expression's text
  }
  const bool raw = text.starts_with(Str("r#"));
  if (raw) text = text.substr(2);
  switch (ident_kind(text)) {
    case IdentClass::No:
      return Binding::NotPath;
    case IdentClass::Unknown:
      return Binding::Unknown;
    case IdentClass::Yes:
      break;
  }
  *name = text;
  if (raw) {
    return is_one_of(text, kPathKeywords) || text == Str("_") ? Binding::Unknown : Binding::Path;
  }
  if (is_one_of(text, kPathKeywords)) return Binding::Path;
  if (text == Str("_") || text == Str("true") || text == Str("false") || text == Str("return") ||
      text == Str("break") || text == Str("continue")) {
    return Binding::NotPath;
  }
  if (is_one_of(text, kRawKeywords) || is_one_of(text, kEditionKeywords)) return Binding::Unknown;
  return Binding::Path;
}

// How the placeholders use the arguments, as format_args! resolves them.
class Resolver final : public PlaceholderSink {
 public:
  enum : uint8_t { kUsed = 1, kCaptureMatch = 2 };

  // `value`: the format string's value, read only on the way out with an
  // error. `refuses_beyond`: whether rustc takes a reference beyond
  // kMaxInteger as one, and then certainly refuses it (it is beyond every
  // argument), rather than refusing the integer while it parses.
  Resolver(const FormatArg* args, size_t count, bool arguments_known, Wording wording, Str value,
           Captures* captures, bool refuses_beyond) noexcept
      : args_(args),
        count_(arguments_known ? count : 0),
        arguments_known_(arguments_known),
        captures_(arguments_known ? captures : nullptr),
        wording_(wording),
        value_(value),
        refuses_beyond_(refuses_beyond) {
    fill_bytes(flags_, 0, count_ < kMaxArgs ? count_ : kMaxArgs);
  }

  void take(const Placeholder& p) noexcept override {
    size_t mismatch_span = Str::npos;
    ++placeholders_;
    switch (p.position.kind) {
      case PositionKind::Implicit:
        ++implicit_refs_;
        mismatch_span = p.start;
        use_index(p.position.index, p.position.offset);
        break;
      case PositionKind::Index:
        numbered_ = true;
        numbered_positions_ = true;
        use_index(p.position.index, p.position.offset);
        break;
      case PositionKind::Name:
        capture_names_ = true;
        mark_captured(p.position.name, p.position.offset);
        use_name(p.position.name, p.position.offset);
        break;
    }
    const Str t = p.options.trait;
    const bool known =
        t.empty() || t == Str("?") || (t.size() == 1 && Str("eEopbxX").find(t[0]) != Str::npos);
    if (!known && !unknown_trait_) {
      unknown_trait_ = true;
      trait_ = t;
      trait_offset_ = p.options.trait_offset;
    }
    use_count(p.options.width);
    if (p.options.precision.kind == CountKind::Star && mismatch_span == Str::npos) {
      mismatch_span = p.options.precision.offset;
    }
    if (p.options.precision.kind == CountKind::Star ||
        p.options.precision.kind == CountKind::Param) {
      ++precision_refs_;
    }
    use_count(p.options.precision);
    if (first_mismatch_span_ == Str::npos) first_mismatch_span_ = mismatch_span;
  }

  // After every placeholder resolved: what rustc reports first, if anything.
  FormatVerdict finish(FormatProblem* problem) const noexcept {
    // rustc reports a trait it does not know while it goes through the
    // placeholders, before it looks at what they refer to.
    if (unknown_trait_) return unknown_trait(problem);
    if (unsure_ || !arguments_known_) return FormatVerdict::Unsure;
    if (captures_ != nullptr && captures_->failed()) return FormatVerdict::Unsure;
    if (beyond_) return FormatVerdict::RustcRefuses;
    if (invalid_refs_ > 0) return invalid_references(problem);
    return unused_arguments(problem);
  }

 private:
  void use_index(size_t index, size_t offset) noexcept {
    if (index < count_) {
      flags_[index] |= kUsed;
      return;
    }
    invalid_index(index, offset);
  }

  // A reference to an argument that is not there.
  UNVELL_COLD void invalid_index(size_t index, size_t offset) noexcept {
    if (index > kMaxInteger) {
      // A position written that large, or an absurd number of `{}`: rustc
      // lists every such index, which the check does not keep.
      if (refuses_beyond_) {
        beyond_ = true;
      } else {
        unsure_ = true;
      }
      return;
    }
    if (invalid_refs_ == 0) fill_bytes(invalid_, 0, sizeof invalid_);
    ++invalid_refs_;
    invalid_[index / 8] = static_cast<uint8_t>(invalid_[index / 8] | (1u << (index % 8)));
    if (offset < first_invalid_span_) first_invalid_span_ = offset;
  }

  // A name that is no named argument is captured from the scope: whether
  // it exists is rustc's business.
  void use_name(Str name, size_t offset) noexcept {
    if (ident_kind(name) != IdentClass::Yes) {
      unsure_ = true;  // it might be another spelling of a named argument's
      return;
    }
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty() && normalize_name(args_[i].name) == name) {
        flags_[i] |= kUsed;
        return;
      }
    }
    captured_ = true;
    if (captures_ != nullptr) captures_->add(name, offset + name.size());
  }

  void use_count(const Count& c) noexcept {
    switch (c.kind) {
      case CountKind::Implied:
      case CountKind::Is:
        break;
      case CountKind::Param:
        numbered_ = true;
        use_index(c.index, c.offset);
        break;
      case CountKind::Star:
        ++implicit_refs_;
        use_index(c.index, c.offset);
        break;
      case CountKind::Name:
        use_name(c.name, c.offset);
        break;
    }
  }

  // Positional arguments that are the same lone identifier as a placeholder
  // names: if unused, rustc calls them redundant.
  // `offset`: where the placeholder's name is.
  void mark_captured(Str name, size_t offset) noexcept {
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty() || (flags_[i] & kCaptureMatch) != 0) continue;
      Str bound;
      if (binding_of(args_[i].expr, &bound) == Binding::Path && bound == name) {
        flags_[i] |= kCaptureMatch;
        if (i < kMaxArgs)
          captured_at_[i] = static_cast<uint32_t>(offset);  // read only where the flag is set
      }
    }
  }

  FormatVerdict unknown_trait(FormatProblem* problem) const noexcept {
    return report_unknown_trait(trait_, trait_offset_, problem);
  }

  UNVELL_COLD FormatVerdict invalid_references(FormatProblem* problem) const noexcept {
    // Only `{}` and `.*` refer by position: rustc counts them all. 1.63
    // counts every placeholder and every precision that refers to an
    // argument, and says so unless a placeholder is numbered, an argument
    // is named, or the count is the number of arguments; a name captured
    // from the scope is a named argument to it, however many are given.
    bool named_arguments = captured_;
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty()) named_arguments = true;
    }
    const bool counted = wording_ == Wording::Quoted ? !numbered_positions_ && !named_arguments &&
                                                           placeholders_ + precision_refs_ != count_
                                                     : !numbered_;
    if (counted) {
      const size_t refs =
          wording_ == Wording::Quoted ? placeholders_ + precision_refs_ : implicit_refs_;
      return report_positional_count(refs, count_, first_mismatch_span_, problem);
    }
    return report_invalid_references(invalid_, count_, first_invalid_span_, problem);
  }

  FormatVerdict unused_arguments(FormatProblem* problem) const noexcept {
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) == 0) return some_unused(problem);
    }
    return FormatVerdict::Ok;
  }

  // Which of the unused arguments rustc reports, and how.
  UNVELL_COLD FormatVerdict some_unused(FormatProblem* problem) const noexcept {
    size_t unused = 0;
    size_t first_unused = Str::npos;
    size_t redundant = 0;
    size_t first_redundant = Str::npos;
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) != 0) continue;
      ++unused;
      if (first_unused == Str::npos) first_unused = i;
      // 1.63 calls no argument redundant.
      if (!args_[i].name.empty() || !capture_names_ || wording_ == Wording::Quoted) continue;
      Str bound;
      if (binding_of(args_[i].expr, &bound) == Binding::Unknown) return FormatVerdict::Unsure;
      if ((flags_[i] & kCaptureMatch) != 0) {
        ++redundant;
        if (first_redundant == Str::npos) first_redundant = i;
      }
    }
    if (unused == 0) return FormatVerdict::Ok;
    if (redundant > 0) return unused_message(redundant, first_redundant, true, problem);
    return unused_message(unused, first_unused, false, problem);
  }

  // The last argument that is unused (or redundant, with `redundant`).
  size_t last_unused(bool redundant) const noexcept {
    size_t last = Str::npos;
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) != 0) continue;
      if (redundant && (!args_[i].name.empty() || (flags_[i] & kCaptureMatch) == 0)) continue;
      last = i;
    }
    return last;
  }

  // `count` arguments rustc reports as unused (as redundant, with
  // `redundant`), the first of them at `first`.
  UNVELL_COLD FormatVerdict unused_message(size_t count, size_t first, bool redundant,
                                           FormatProblem* problem) const noexcept {
    const size_t last = count > 1 ? last_unused(redundant) : Str::npos;
    if (redundant) {
      const FormatVerdict verdict = report_redundant(count, first, problem);
      if (verdict == FormatVerdict::Error && problem != nullptr) {
        problem->last_argument = last;
        problem->binding_offset = first < kMaxArgs ? captured_at_[first] : Str::npos;
      }
      return verdict;
    }
    const FormatVerdict verdict = report_unused(count, first, !args_[first].name.empty(), problem);
    if (verdict == FormatVerdict::Error && problem != nullptr) {
      problem->last_argument = last;
      // 1.95 says how many placeholders are missing, with curly braces
      // where the string has none. Where it reads printf's or the shell's
      // syntax in the string it says something else; so in a string with
      // a `%` or a `$` anywhere, the note is left out rather than guessed.
      const bool foreign = value_.find('%') != Str::npos || value_.find('$') != Str::npos;
      if (wording_ == Wording::Current && !foreign) {
        problem->curly_braces = placeholders_ == 0;
        if (count > 1 || problem->curly_braces) problem->specifiers_to_add = count;
      }
    }
    return verdict;
  }

  const FormatArg* args_;
  size_t count_;
  bool arguments_known_;
  Captures* captures_;
  Wording wording_;
  Str value_;
  uint8_t flags_[kMaxArgs];
  uint32_t captured_at_[kMaxArgs];          // for an argument with kCaptureMatch: where the name is
  uint8_t invalid_[(kMaxInteger + 1) / 8];  // which missing indexes are referred to
  size_t invalid_refs_ = 0;
  size_t first_invalid_span_ = Str::npos;
  bool numbered_ = false;  // some position, width or precision is `N` or `N$`
  size_t implicit_refs_ = 0;
  size_t placeholders_ = 0;
  size_t precision_refs_ = 0;        // precisions `.N$` or `.*`
  bool numbered_positions_ = false;  // some position is `N`
  size_t first_mismatch_span_ = Str::npos;
  bool capture_names_ = false;  // some placeholder's position is a name
  bool captured_ = false;       // some name, a position, width or precision, is no argument's
  bool unknown_trait_ = false;
  Str trait_;
  size_t trait_offset_ = 0;
  bool unsure_ = false;
  bool refuses_beyond_;
  bool beyond_ = false;  // some reference beyond kMaxInteger
};

// What rustc checks while it reads the arguments, before the string: in
// order, a repeated name and a positional argument behind a named one.
FormatVerdict check_arguments(const FormatArg* args, size_t count, FormatProblem* problem) {
  bool named = false;
  for (size_t i = 0; i < count; ++i) {
    if (args[i].name.empty()) {
      if (!named) continue;
      return report_positional_after_named(i, problem);
    }
    named = true;
    const Str name = normalize_name(args[i].name);
    if (name.empty()) return FormatVerdict::Unsure;
    for (size_t j = 0; j < i; ++j) {
      if (args[j].name.empty() || normalize_name(args[j].name) != name) continue;
      // Whether rustc shows it with `r#` depends on the user's edition.
      if (is_one_of(name, kEditionKeywords)) return FormatVerdict::Unsure;
      return report_duplicate_name(name, i, problem);
    }
  }
  return FormatVerdict::Ok;
}

}  // namespace

FormatVerdict check_format(const FormatCheck& check, FormatProblem* problem,
                           Captures* captures) noexcept {
  if (check.arguments_known) {
    const FormatVerdict listed = check_arguments(check.args, check.count, problem);
    if (listed != FormatVerdict::Ok) return listed;
    if (check.count > kMaxArgs) return FormatVerdict::Unsure;
  }
  const Wording words = check.release.wording();
  Resolver resolver(check.args, check.count, check.arguments_known, words, check.value, captures,
                    check.release.integer_limit() == IntegerLimit::Unbounded);
  ParseError error;
  switch (parse_format_string(check.value, check.release, &resolver, &error)) {
    case ParseEnd::End:
      problem->string_read = true;
      return resolver.finish(problem);
    case ParseEnd::Unsure:
      return FormatVerdict::Unsure;
    case ParseEnd::Error:
      break;
  }
  return report_parse_error(error, words, problem);
}

}  // namespace unvell
