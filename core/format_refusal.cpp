#include "format_refusal.hpp"

#include <stddef.h>
#include <stdint.h>

#include "literal.hpp"
#include "unicode.hpp"

namespace unvell {
namespace {

// The character at byte `offset` of the string the check read, where the
// host can point inside the literal (rustc on nightly) and the literal's
// text is its own: the error stands on the fault there, as `format!`'s
// does. Elsewhere the literal's span.
Span span_inside(const FormatString& format, size_t offset) noexcept {
  const TokenTree& literal = format.host_literal;
  unvell_position where{0, 0, {nullptr, 0}};
  if (!literal || literal.subspan(0, 1).handle() == 0 || !literal.position(&where)) {
    return format.span;
  }
  const Str source = literal.to_string();
  Span at = format.span;
  const size_t begin = written_offset(format, offset, source);
  if (begin != Str::npos) {
    uint32_t c = 0;
    const size_t len = decode_utf8(source, begin, &c);
    const Span inside = literal.subspan(begin, begin + (len == 0 ? 1 : len));
    if (inside.handle() != 0) at = inside;
  }
  release_text(literal.host(), source);
  return at;
}

// Appends `line` to `message` as the place in words shows it: whole when
// short, else the stretch around byte `at` with an ellipsis at a cut.
// Returns the byte of `line` the shown part starts at.
size_t append_window(Buffer& message, Str line, size_t at) noexcept {
  constexpr size_t kBefore = 60;
  constexpr size_t kAfter = 60;
  size_t begin = at > kBefore ? at - kBefore : 0;
  size_t end = line.size() - at > kAfter ? at + kAfter : line.size();
  while (begin > 0 && is_continuation_byte(line[begin])) --begin;
  while (end < line.size() && is_continuation_byte(line[end])) ++end;
  if (begin > 0) message.append("...");
  message.append(line.substr(begin, end - begin));
  if (end < line.size()) message.append("...");
  return begin;
}

// Appends where byte `offset` of the format string's value is: its line and
// column in the unindented string, and, on compilers that tell where the
// literal is, where that is in the file. Returns the place.
LiteralPosition append_place(Buffer& message, const FormatString& format, size_t offset) noexcept {
  const Str content = format.content.view();
  const size_t at = content_offset(content, format.form, offset);
  const LiteralPosition place =
      locate(content, at, format.unindentation.dropped_first_line, format.unindentation.strip);
  append_piece(&message, DetailId::PlaceInString, 0);
  message.append_decimal(place.line);
  append_piece(&message, DetailId::PlaceInString, 1);
  message.append_decimal(place.column);
  append_piece(&message, DetailId::PlaceInString, 2);
  unvell_position file{0, 0, {nullptr, 0}};
  if (format.host_literal.position(&file)) {
    append_piece(&message, DetailId::PlaceInFile, 0);
    message.append(to_view(file.file));
    append_piece(&message, DetailId::PlaceInFile, 1);
    message.append_decimal(file.line + place.source_line);
    append_piece(&message, DetailId::PlaceInFile, 2);
    // On the line of the opening quote, columns count from the quote on.
    message.append_decimal(place.source_line == 0
                               ? file.column + format.prefix + place.source_column - 1
                               : place.source_column);
    append_piece(&message, DetailId::PlaceInFile, 3);
  }
  return place;
}

// Appends the unindented line of `place`, around byte `offset` of the
// value, with a caret under that byte.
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
  // Tabs kept and wide characters counted twice, as terminals show them,
  // so that the caret lines up under the character.
  for (size_t i = shown; i < in_line && i < place.text.size();) {
    uint32_t c = 0;
    const size_t len = decode_utf8(place.text, i, &c);
    message.append(c == '\t' ? Str("\t") : display_width(c) == 2 ? Str("  ") : Str(" "));
    i += len == 0 ? 1 : len;
  }
  message.push_back('^');
}

}  // namespace

// Cold: only a faulty format string gets here.
UNVELL_COLD Status refuse_format_string(const FormatString& format, FormatProblem& problem,
                                        const ArgumentStretch* arguments) noexcept {
  Buffer message = move(problem.first_line);
  if (arguments != nullptr) {
    if (problem.note != DetailId::None) {
      message.append("\n= ");
      append_piece(&message, problem.note, 0);
      if (problem.binding_offset != Str::npos) {
        append_piece(&message, DetailId::BindingAt, 0);
        append_place(message, format, problem.binding_offset);
        append_piece(&message, DetailId::BindingAt, 1);
      }
    }
    if (problem.specifiers_to_add > 0) {
      const DetailId add =
          problem.curly_braces ? DetailId::CurlyBracesHelp : DetailId::AddSpecifiersNote;
      message.append("\n= ");
      append_piece(&message, add, 0);
      if (problem.specifiers_to_add == 1) {
        append_piece(&message, DetailId::OneSpecifier, 0);
      } else {
        append_piece(&message, DetailId::Specifiers, 0);
        message.append_decimal(problem.specifiers_to_add);
        append_piece(&message, DetailId::Specifiers, 1);
      }
      append_piece(&message, add, 1);
    }
    return Error(arguments->first, arguments->last, move(message));
  }
  if (problem.offset != Str::npos) {
    const bool brace = problem.opening_brace != Str::npos;
    const size_t offset = brace ? problem.opening_brace : problem.offset;
    const DetailId at = brace ? DetailId::BraceAt : DetailId::At;
    message.push_back('\n');
    append_piece(&message, at, 0);
    const LiteralPosition place = append_place(message, format, offset);
    append_piece(&message, at, 1);
    append_caret(message, format, place, offset);
  }
  if (problem.note != DetailId::None) {
    message.append("\n= ");
    append_piece(&message, problem.note, 0);
  }
  const Span at =
      problem.offset == Str::npos
          ? format.span
          : span_inside(format, problem.opening_brace != Str::npos ? problem.opening_brace
                                                                   : problem.offset);
  return Error(at, at, move(message));
}

}  // namespace unvell
