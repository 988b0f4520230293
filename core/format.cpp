#include "format.hpp"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "format_parse.hpp"

namespace unvell {
namespace {

// Compile time. This file is compiled at -O2 in every user's cold build, and
// the optimiser's time grows with the code it is given after inlining. Every
// message below is built only on the way out with an error, once per
// invocation at most; inlined, each of Buffer's appends would bring its own
// copy of the growth code into the checker. So the message builders are
// out of line and cold (`[[gnu::...]]`: GCC and Clang honour it, other
// compilers ignore it), and the paths a correct format string takes are left
// as they were.

using format_parse::Count;
using format_parse::CountKind;
using format_parse::Fault;
using format_parse::is_ident_continue;
using format_parse::is_ident_start;
using format_parse::kMaxInteger;
using format_parse::ParseError;
using format_parse::Parser;
using format_parse::Placeholder;
using format_parse::PositionKind;

// More arguments than this are left to rustc: the per-argument flags live in
// a fixed array.
constexpr size_t kMaxArgs = 4096;

// An identifier in ASCII, as rustc's lexer sees it.
bool is_ident(Str word) noexcept {
  if (word.empty() || !is_ident_start(static_cast<unsigned char>(word[0]))) return false;
  for (const char c : word) {
    if (!is_ident_continue(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Keywords an identifier can only be written as `r#word` and is shown so.
constexpr const char* kRawKeywords[] = {
    "as",     "break",    "const", "continue", "else",     "enum",    "extern", "false", "fn",
    "for",    "if",       "impl",  "in",       "let",      "loop",    "match",  "mod",   "move",
    "mut",    "pub",      "ref",   "return",   "static",   "struct",  "trait",  "true",  "type",
    "unsafe", "use",      "where", "while",    "abstract", "become",  "box",    "do",    "final",
    "macro",  "override", "priv",  "typeof",   "unsized",  "virtual", "yield",
};
// Keywords that are path segments: never raw, and a path when alone.
constexpr const char* kPathKeywords[] = {"self", "Self", "super", "crate"};
// Keywords in some editions only; what they are depends on the user's.
constexpr const char* kEditionKeywords[] = {"async", "await", "dyn", "try", "gen"};

template <size_t N>
bool is_one_of(Str word, const char* const (&list)[N]) noexcept {
  for (const char* entry : list) {
    if (word == Str(entry)) return true;
  }
  return false;
}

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
    if (static_cast<unsigned char>(c) >= 0x80 || c == '/') return Binding::Unknown;
  }
  const bool raw = text.starts_with(Str("r#"));
  if (raw) text = text.substr(2);
  if (!is_ident(text)) return Binding::NotPath;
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

[[gnu::cold, gnu::noinline]] FormatVerdict fail(FormatProblem* problem, Buffer message,
                                                size_t offset, size_t argument) {
  if (message.failed()) return FormatVerdict::Unsure;
  if (problem != nullptr) {
    problem->message = move(message);
    problem->offset = offset;
    problem->argument = argument;
  }
  return FormatVerdict::Error;
}

// rustc's `char::escape_debug` for the ASCII characters; false for others.
[[gnu::cold, gnu::noinline]] bool append_escaped(Buffer* out, Str c) noexcept {
  if (c.size() != 1) return false;
  const char ch = c[0];
  switch (ch) {
    case '\t':
      out->append("\\t");
      return true;
    case '\r':
      out->append("\\r");
      return true;
    case '\n':
      out->append("\\n");
      return true;
    case '\\':
    case '\'':
    case '"':
      out->push_back('\\');
      out->push_back(ch);
      return true;
    case '\0':
      out->append("\\0");
      return true;
    default:
      break;
  }
  const unsigned char u = static_cast<unsigned char>(ch);
  if (u < 0x20 || u == 0x7f) {
    const char* hex = "0123456789abcdef";
    out->append("\\u{");
    if (u >= 0x10) out->push_back(hex[u >> 4]);
    out->push_back(hex[u & 0xf]);
    out->push_back('}');
    return true;
  }
  out->push_back(ch);
  return true;
}

// rustc's words for a fault that shows nothing of the string, or null.
const char* fault_text(Fault fault) noexcept {
  switch (fault) {
    case Fault::Unmatched:
      return "unmatched `}` found";
    case Fault::Terminated:
      return "expected `}` but string was terminated";
    case Fault::Underscore:
      return "invalid argument name `_`";
    case Fault::Raw:
      return "raw identifiers are not supported";
    case Fault::Python:
      return "python's f-string debug `=` is not supported in rust, use `dbg(x)` instead";
    case Fault::Grouping:
      return "python's numeric grouping `,` is not supported in rust format strings";
    case Fault::Alignment:
      return "expected alignment specifier after `:` in format string; example: `{:>?}`";
    case Fault::Parameter:
      return "expected format parameter to occur after `:`";
    case Fault::Field:
      return "field access isn't supported";
    case Fault::Tuple:
      return "tuple index access isn't supported";
    case Fault::None:
    case Fault::Found:
    case Fault::Overflow:
      break;
  }
  return nullptr;
}

[[gnu::cold, gnu::noinline]] FormatVerdict parse_error(const ParseError& e,
                                                       FormatProblem* problem) {
  Buffer m;
  m.append("invalid format string: ");
  if (e.fault == Fault::Found) {
    m.append("expected `}`, found `");
    // Which non-ASCII characters rustc escapes takes Unicode tables.
    if (!append_escaped(&m, e.text)) return FormatVerdict::Unsure;
    m.push_back('`');
  } else if (e.fault == Fault::Overflow) {
    m.append("integer `");
    m.append(e.text);
    m.append("` does not fit into the type `u16` whose range is `0..=65535`");
  } else {
    const char* text = fault_text(e.fault);
    if (text == nullptr) return FormatVerdict::Unsure;
    m.append(text);
  }
  return fail(problem, move(m), e.offset, Str::npos);
}

// How the placeholders use the arguments, as format_args! resolves them.
class Resolver {
 public:
  enum : uint8_t { kUsed = 1, kCaptureMatch = 2 };

  Resolver(const FormatArg* args, size_t count) noexcept : args_(args), count_(count) {
    memset(flags_, 0, count < kMaxArgs ? count : kMaxArgs);
  }

  void resolve(const Placeholder& p) noexcept {
    size_t mismatch_span = Str::npos;
    switch (p.position.kind) {
      case PositionKind::Implicit:
        ++implicit_refs_;
        mismatch_span = p.start;
        use_index(p.position.index, p.position.offset);
        break;
      case PositionKind::Index:
        numbered_ = true;
        use_index(p.position.index, p.position.offset);
        break;
      case PositionKind::Name:
        capture_names_ = true;
        mark_captured(p.position.name);
        use_name(p.position.name);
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
    use_count(p.options.precision);
    if (first_mismatch_span_ == Str::npos) first_mismatch_span_ = mismatch_span;
  }

  // After every placeholder resolved: what rustc reports first, if anything.
  FormatVerdict finish(FormatProblem* problem) const noexcept {
    if (unsure_) return FormatVerdict::Unsure;
    if (unknown_trait_) return unknown_trait(problem);
    if (invalid_refs_ > 0) return invalid_references(problem);
    return unused_arguments(problem);
  }

 private:
  void use_index(size_t index, size_t offset) noexcept {
    if (index < count_) {
      flags_[index] |= kUsed;
      return;
    }
    if (index > kMaxInteger) {
      unsure_ = true;  // only an absurd number of `{}` gets here
      return;
    }
    if (invalid_refs_ == 0) memset(invalid_, 0, sizeof invalid_);
    ++invalid_refs_;
    invalid_[index / 8] = static_cast<uint8_t>(invalid_[index / 8] | (1u << (index % 8)));
    if (offset < first_invalid_span_) first_invalid_span_ = offset;
  }

  // A name that is no named argument is captured from the scope; that is
  // rustc's business.
  void use_name(Str name) noexcept {
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty() && normalize_name(args_[i].name) == name) {
        flags_[i] |= kUsed;
        return;
      }
    }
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
        use_name(c.name);
        break;
    }
  }

  // Positional arguments that are the same lone identifier as a placeholder
  // names: if unused, rustc calls them redundant.
  void mark_captured(Str name) noexcept {
    for (size_t i = 0; i < count_; ++i) {
      if (!args_[i].name.empty() || (flags_[i] & kCaptureMatch) != 0) continue;
      Str bound;
      if (binding_of(args_[i].expr, &bound) == Binding::Path && bound == name) {
        flags_[i] |= kCaptureMatch;
      }
    }
  }

  [[gnu::cold, gnu::noinline]] void append_argument_count(Buffer* m) const noexcept {
    if (count_ == 0) {
      m->append("no arguments were given");
    } else if (count_ == 1) {
      m->append("there is 1 argument");
    } else {
      m->append("there are ");
      m->append_decimal(count_);
      m->append(" arguments");
    }
  }

  [[gnu::cold, gnu::noinline]] FormatVerdict unknown_trait(FormatProblem* problem) const noexcept {
    Buffer m;
    m.append("unknown format trait `");
    m.append(trait_);
    m.push_back('`');
    return fail(problem, move(m), trait_offset_, Str::npos);
  }

  [[gnu::cold, gnu::noinline]] FormatVerdict invalid_references(
      FormatProblem* problem) const noexcept {
    Buffer m;
    if (!numbered_) {
      // Only `{}` and `.*` refer by position: rustc counts them all.
      m.append_decimal(implicit_refs_);
      m.append(implicit_refs_ == 1 ? " positional argument" : " positional arguments");
      m.append(" in format string, but ");
      append_argument_count(&m);
      return fail(problem, move(m), first_mismatch_span_, Str::npos);
    }
    size_t distinct = 0;
    for (size_t i = 0; i <= kMaxInteger; ++i) {
      if ((invalid_[i / 8] >> (i % 8)) & 1u) ++distinct;
    }
    m.append(distinct == 1 ? "invalid reference to positional argument "
                           : "invalid reference to positional arguments ");
    size_t listed = 0;
    for (size_t i = 0; i <= kMaxInteger; ++i) {
      if (((invalid_[i / 8] >> (i % 8)) & 1u) == 0) continue;
      if (listed > 0) m.append(listed + 1 == distinct ? " and " : ", ");
      m.append_decimal(i);
      ++listed;
    }
    m.append(" (");
    append_argument_count(&m);
    m.push_back(')');
    return fail(problem, move(m), first_invalid_span_, Str::npos);
  }

  FormatVerdict unused_arguments(FormatProblem* problem) const noexcept {
    size_t unused = 0;
    size_t first_unused = Str::npos;
    size_t redundant = 0;
    size_t first_redundant = Str::npos;
    for (size_t i = 0; i < count_; ++i) {
      if ((flags_[i] & kUsed) != 0) continue;
      ++unused;
      if (first_unused == Str::npos) first_unused = i;
      if (!args_[i].name.empty() || !capture_names_) continue;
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

  // `count` arguments rustc reports as unused (as redundant, with
  // `redundant`), the first of them at `first`.
  [[gnu::cold, gnu::noinline]] FormatVerdict unused_message(size_t count, size_t first,
                                                            bool redundant,
                                                            FormatProblem* problem) const noexcept {
    Buffer m;
    if (redundant) {
      m.append(count == 1 ? "redundant argument" : "redundant arguments");
    } else if (count == 1) {
      m.append(args_[first].name.empty() ? "argument never used" : "named argument never used");
    } else {
      m.append("multiple unused formatting arguments");
    }
    return fail(problem, move(m), Str::npos, first);
  }

  const FormatArg* args_;
  size_t count_;
  uint8_t flags_[kMaxArgs];
  uint8_t invalid_[(kMaxInteger + 1) / 8];  // which missing indexes are referred to
  size_t invalid_refs_ = 0;
  size_t first_invalid_span_ = Str::npos;
  bool numbered_ = false;  // some position, width or precision is `N` or `N$`
  size_t implicit_refs_ = 0;
  size_t first_mismatch_span_ = Str::npos;
  bool capture_names_ = false;  // some placeholder's position is a name
  bool unknown_trait_ = false;
  Str trait_;
  size_t trait_offset_ = 0;
  bool unsure_ = false;
};

[[gnu::cold, gnu::noinline]] FormatVerdict positional_after_named(size_t argument,
                                                                  FormatProblem* problem) {
  Buffer m;
  m.append("positional arguments cannot follow named arguments");
  return fail(problem, move(m), Str::npos, argument);
}

[[gnu::cold, gnu::noinline]] FormatVerdict duplicate_name(Str name, size_t argument,
                                                          FormatProblem* problem) {
  if (is_one_of(name, kEditionKeywords)) return FormatVerdict::Unsure;
  Buffer m;
  m.append("duplicate argument named `");
  if (is_one_of(name, kRawKeywords)) m.append("r#");
  m.append(name);
  m.push_back('`');
  return fail(problem, move(m), Str::npos, argument);
}

// What rustc checks while it reads the arguments, before the string: in
// order, a repeated name and a positional argument behind a named one.
FormatVerdict check_arguments(const FormatArg* args, size_t count, FormatProblem* problem) {
  bool named = false;
  for (size_t i = 0; i < count; ++i) {
    if (args[i].name.empty()) {
      if (!named) continue;
      return positional_after_named(i, problem);
    }
    named = true;
    const Str name = normalize_name(args[i].name);
    if (name.empty()) return FormatVerdict::Unsure;
    for (size_t j = 0; j < i; ++j) {
      if (args[j].name.empty() || normalize_name(args[j].name) != name) continue;
      return duplicate_name(name, i, problem);
    }
  }
  return FormatVerdict::Ok;
}

}  // namespace

FormatVerdict check_format(Str value, const FormatArg* args, size_t count,
                           FormatProblem* problem) noexcept {
  const FormatVerdict listed = check_arguments(args, count, problem);
  if (listed != FormatVerdict::Ok) return listed;
  if (count > kMaxArgs) return FormatVerdict::Unsure;
  Parser parser(value);
  Resolver resolver(args, count);
  // rustc resolves nothing unless the whole string parses.
  for (;;) {
    Placeholder p;
    switch (parser.next(&p)) {
      case Parser::Step::End:
        return resolver.finish(problem);
      case Parser::Step::Unsure:
        return FormatVerdict::Unsure;
      case Parser::Step::Error:
        return parse_error(parser.error(), problem);
      case Parser::Step::Placeholder:
        resolver.resolve(p);
        break;
    }
  }
}

}  // namespace unvell
