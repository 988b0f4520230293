// rustc's words for the faults the format check finds (format_words.hpp).
#include "format_words.hpp"

#include <stddef.h>
#include <stdint.h>

#include "keywords.hpp"
#include "unicode.hpp"

namespace unvell {
namespace {

// The `…` of the table's messages, in UTF-8.
constexpr Str kEllipsis("\xe2\x80\xa6");

// Where the first `…` of `text` starts, or npos.
size_t find_ellipsis(Str text) noexcept {
  // The lead byte 0xE2 also begins other characters, such as a curly quote, so each hit is checked
  // against all three bytes and the search resumes one byte further on when they differ.
  for (size_t at = text.find('\xe2'); at != Str::npos; at = text.find('\xe2', at + 1)) {
    if (text.substr(at, kEllipsis.size()) == kEllipsis) return at;
  }
  return Str::npos;
}

// rustc's note or help for a fault in the string, or none.
DetailId fault_note(Fault fault, Str text) noexcept {
  // Each fault is listed and there is no `default`, so a compiler that warns about unhandled
  // enumerators points here when a new one is added. The last group has no note.
  switch (fault) {
    case Fault::Unmatched:
      return DetailId::UnmatchedNote;
    case Fault::Terminated:
    case Fault::Found:
      return DetailId::UnclosedNote;
    case Fault::Misplaced:
      // `text` matters for this fault alone. The parser records it only for `#`, `x` and `X`, so
      // what is neither of the first two is `X`.
      if (text == Str("#")) return DetailId::MisplacedHashHelp;
      return text == Str("x") ? DetailId::MisplacedLowerHexHelp : DetailId::MisplacedUpperHexHelp;
    case Fault::Python:
    case Fault::Grouping:
      return DetailId::PythonNote;
    case Fault::Parameter:
      return DetailId::ParameterNote;
    case Fault::Field:
    case Fault::Tuple:
      return DetailId::FieldNote;
    case Fault::Underscore:
      return DetailId::UnderscoreNote;
    case Fault::Raw:
      return DetailId::RawNote;
    case Fault::None:
    case Fault::Overflow:
    case Fault::Alignment:
      break;
  }
  return DetailId::None;
}

// `\u{hex}`, as `char::escape_debug` writes a character it escapes.
void append_unicode_escape(Buffer* out, uint32_t c) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  out->append("\\u{");
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xf) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out->push_back(kHex[(c >> shift) & 0xf]);
  out->push_back('}');
}

// Whether `char::escape_debug` shows `c`, a character beyond ASCII, as it
// is. Its tables are not ours: letters, and the assigned symbols,
// punctuation and emoji, are shown; white space, controls, format
// characters, private use, marks and what was unassigned are escaped. A
// mark that has no identifier class (an enclosing one) is the one case
// this gets wrong: it is shown where rustc escapes it.
bool shown_as_is(uint32_t c) noexcept {
  if (ident_start_class(c) == IdentClass::Yes) return true;
  // The last test matches the two noncharacters that end every plane, such as U+FFFE and U+1FFFF,
  // since the mask ignores the lowest bit and the plane number.
  if (is_white_space(c) || c < 0xa0 || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
      (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff || c == 0x180e ||
      (c >= 0x0600 && c <= 0x0605) || c == 0x061c || c == 0x06dd || c == 0x070f || c == 0x08e2 ||
      (c >= 0xfff9 && c <= 0xfffb) || (c >= 0x1bca0 && c <= 0x1bca3) ||
      (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe000 && c <= 0xf8ff) || c >= 0xe0000 ||
      (c & 0xfffe) == 0xfffe) {
    return false;
  }
  // Both classes must be a definite No. A character that can only continue an identifier, as a
  // combining mark does, is escaped, and so is one whose class is Unknown.
  return ident_continue_class(c) == IdentClass::No && ident_start_class(c) == IdentClass::No;
}

// rustc's `char::escape_debug` of `c`, one character.
UNVELL_COLD void append_escaped(Buffer* out, Str c) noexcept {
  uint32_t wide = 0;
  const size_t len = c.empty() ? 0 : decode_utf8(c, 0, &wide);
  if (len == 0) {
    out->append(c);  // no character: the check found none there
    return;
  }
  if (wide >= 0x80) {
    if (shown_as_is(wide)) {
      out->append(c.substr(0, len));
    } else {
      append_unicode_escape(out, wide);
    }
    return;
  }
  const char ch = static_cast<char>(wide);
  switch (ch) {
    case '\t':
      out->append("\\t");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\n':
      out->append("\\n");
      return;
    // These three are written as themselves behind a backslash. A caller that wants a bare `"` has
    // to deal with it before calling.
    case '\\':
    case '\'':
    case '"':
      out->push_back('\\');
      out->push_back(ch);
      return;
    case '\0':
      out->append("\\0");
      return;
    default:
      break;
  }
  if (wide < 0x20 || wide == 0x7f) {
    append_unicode_escape(out, wide);
    return;
  }
  out->push_back(ch);
}

// The table's entry for each fault whose words show nothing of the string.
struct FaultMessage {
  Fault fault;
  MessageId id;
};
// Found, Misplaced and Overflow are absent because their messages show text from the string;
// report_parse_error builds those itself.
constexpr FaultMessage kFaultMessages[] = {
    {Fault::Unmatched, MessageId::Unmatched},   {Fault::Terminated, MessageId::Terminated},
    {Fault::Underscore, MessageId::Underscore}, {Fault::Raw, MessageId::Raw},
    {Fault::Python, MessageId::Python},         {Fault::Grouping, MessageId::Grouping},
    {Fault::Alignment, MessageId::Alignment},   {Fault::Parameter, MessageId::Parameter},
    {Fault::Field, MessageId::Field},           {Fault::Tuple, MessageId::Tuple},
};

// Leaves `*id` untouched when the fault has no entry.
bool fault_message(Fault fault, MessageId* id) noexcept {
  for (const FaultMessage& m : kFaultMessages) {
    if (m.fault != fault) continue;
    *id = m.id;
    return true;
  }
  return false;
}

// "there are N arguments", as rustc ends a message about positions.
UNVELL_COLD void append_argument_count(Buffer* m, size_t count) noexcept {
  if (count == 0) {
    append_piece(m, DetailId::NoArguments, 0);
  } else if (count == 1) {
    append_piece(m, DetailId::OneArgument, 0);
  } else {
    append_piece(m, DetailId::SomeArguments, 0);
    m->append_decimal(count);
    append_piece(m, DetailId::SomeArguments, 1);
  }
}

// One bit per argument index, lowest bit first: index 10 is bit 2 of byte 1. There is no bounds
// check, so the map must reach as far as the caller scans.
bool is_missing(const uint8_t* missing, size_t i) noexcept {
  return ((missing[i / 8] >> (i % 8)) & 1u) != 0;
}

}  // namespace

// Pieces are the stretches between ellipses, counted from 0: in `a…b…c`, piece 1 is `b`. Callers
// write the variable part themselves between two calls, so their piece numbers must match the
// ellipses in the table's message. A number past the last piece appends nothing.
UNVELL_COLD void append_piece(Buffer* out, Str text, size_t piece) noexcept {
  for (size_t at = find_ellipsis(text); at != Str::npos; at = find_ellipsis(text)) {
    if (piece == 0) {
      out->append(text.substr(0, at));
      return;
    }
    --piece;
    text = text.substr(at + kEllipsis.size());
  }
  if (piece == 0) out->append(text);
}

// The shared end of the report functions below. A first line whose buffer failed yields Unsure and
// leaves `problem` as it was, so no truncated message is passed on. A null `problem` asks for the
// verdict alone.
UNVELL_COLD FormatVerdict report(FormatProblem* problem, Buffer first_line, size_t offset,
                                 size_t argument, DetailId note) noexcept {
  if (first_line.failed()) return FormatVerdict::Unsure;
  if (problem != nullptr) {
    problem->first_line = move(first_line);
    problem->offset = offset;
    problem->argument = argument;
    problem->note = note;
  }
  return FormatVerdict::Error;
}

UNVELL_COLD FormatVerdict report_parse_error(const ParseError& e, Wording wording,
                                             FormatProblem* problem) noexcept {
  Buffer m;
  DetailId note = fault_note(e.fault, e.text);
  MessageId id = MessageId::Unmatched;
  // The Quoted cases come first because the general Found branch and the table would otherwise
  // take these faults and give them the other wording.
  if (wording == Wording::Quoted && e.fault == Fault::Terminated) {
    append_piece(&m, MessageId::TerminatedQuoted, 0);
  } else if (wording == Wording::Quoted && e.fault == Fault::Found) {
    // 1.63 shows the character as `char`'s Debug does: quoted, and a `"`
    // left as it is.
    append_piece(&m, MessageId::FoundQuoted, 0);
    // append_escaped would put a backslash before the quote.
    if (e.text == Str("\"")) {
      m.push_back('"');
    } else {
      append_escaped(&m, e.text);
    }
    append_piece(&m, MessageId::FoundQuoted, 1);
  } else if (e.fault == Fault::Found || e.fault == Fault::Misplaced) {
    // Misplaced shares Found's first line; only the help chosen by fault_note tells the two apart.
    append_piece(&m, MessageId::Found, 0);
    append_escaped(&m, e.text);
    append_piece(&m, MessageId::Found, 1);
  } else if (e.fault == Fault::Alignment && wording == Wording::Plain) {
    // Under Plain wording this fault borrows the message of Parameter.
    append_piece(&m, MessageId::Parameter, 0);
    note = DetailId::None;
  } else if (e.fault == Fault::Overflow) {
    append_piece(&m, MessageId::Overflow, 0);
    m.append(e.text);
    append_piece(&m, MessageId::Overflow, 1);
  } else if (fault_message(e.fault, &id)) {
    append_piece(&m, id, 0);
  } else {
    // Only Fault::None gets this far.
    return FormatVerdict::Unsure;
  }
  const FormatVerdict verdict = report(problem, move(m), e.offset, Str::npos, note);
  // Set after report, which does not fill this field. It is npos except for an unterminated
  // placeholder, where it makes the refusal point at the open `{` instead of the string's end.
  if (verdict == FormatVerdict::Error && problem != nullptr) problem->opening_brace = e.brace;
  return verdict;
}

UNVELL_COLD FormatVerdict report_unknown_trait(Str trait, size_t offset,
                                               FormatProblem* problem) noexcept {
  Buffer m;
  append_piece(&m, MessageId::UnknownTrait, 0);
  m.append(trait);
  append_piece(&m, MessageId::UnknownTrait, 1);
  return report(problem, move(m), offset, Str::npos, DetailId::UnknownTraitNote);
}

UNVELL_COLD FormatVerdict report_positional_count(size_t refs, size_t count, size_t offset,
                                                  FormatProblem* problem) noexcept {
  const MessageId id = refs == 1 ? MessageId::PositionalCount : MessageId::PositionalCounts;
  Buffer m;
  append_piece(&m, id, 0);
  // The message is woven from its three pieces, with `refs` after the first and the argument count
  // after the second.
  m.append_decimal(refs);
  append_piece(&m, id, 1);
  append_argument_count(&m, count);
  append_piece(&m, id, 2);
  return report(problem, move(m), offset, Str::npos);
}

UNVELL_COLD FormatVerdict report_invalid_references(const uint8_t* missing, size_t count,
                                                    size_t offset,
                                                    FormatProblem* problem) noexcept {
  // Counted in a pass of its own, since both the singular wording and the place of " and " depend
  // on the total. Both passes read bits 0 to kMaxInteger, so `missing` must hold 8192 bytes.
  size_t distinct = 0;
  for (size_t i = 0; i <= kMaxInteger; ++i) {
    if (is_missing(missing, i)) ++distinct;
  }
  const MessageId id = distinct == 1 ? MessageId::InvalidReference : MessageId::InvalidReferences;
  Buffer m;
  append_piece(&m, id, 0);
  size_t written = 0;
  for (size_t i = 0; i <= kMaxInteger; ++i) {
    if (!is_missing(missing, i)) continue;
    // The last number is joined by " and ", the others by commas: 2, 5 and 7 missing gives `2, 5
    // and 7`.
    if (written > 0) m.append(written + 1 == distinct ? " and " : ", ");
    m.append_decimal(i);
    ++written;
  }
  append_piece(&m, id, 1);
  append_argument_count(&m, count);
  append_piece(&m, id, 2);
  return report(problem, move(m), offset, Str::npos, DetailId::ZeroBasedNote);
}

UNVELL_COLD FormatVerdict report_unused(size_t count, size_t first, bool named,
                                        FormatProblem* problem) noexcept {
  Buffer m;
  // `named` matters only for a single unused argument; the plural message is the same either way.
  if (count == 1) {
    append_piece(&m, named ? MessageId::NamedUnused : MessageId::Unused, 0);
  } else {
    append_piece(&m, MessageId::MultipleUnused, 0);
  }
  // With no offset, the fault lies in the arguments and not in the string; `first` says which
  // argument it starts from.
  return report(problem, move(m), Str::npos, first);
}

UNVELL_COLD FormatVerdict report_redundant(size_t count, size_t first,
                                           FormatProblem* problem) noexcept {
  Buffer m;
  append_piece(&m, count == 1 ? MessageId::Redundant : MessageId::Redundants, 0);
  return report(problem, move(m), Str::npos, first,
                count == 1 ? DetailId::RedundantNote : DetailId::RedundantsNote);
}

UNVELL_COLD FormatVerdict report_positional_after_named(size_t argument,
                                                        FormatProblem* problem) noexcept {
  Buffer m;
  append_piece(&m, MessageId::PositionalAfterNamed, 0);
  return report(problem, move(m), Str::npos, argument);
}

UNVELL_COLD FormatVerdict report_duplicate_name(Str name, size_t argument,
                                                FormatProblem* problem) noexcept {
  Buffer m;
  append_piece(&m, MessageId::Duplicate, 0);
  // rustc shows a keyword's name as the raw identifier it must be.
  if (is_one_of(name, kRawKeywords)) m.append("r#");
  m.append(name);
  append_piece(&m, MessageId::Duplicate, 1);
  return report(problem, move(m), Str::npos, argument);
}

}  // namespace unvell
