#include "format_captures.hpp"

#include <stddef.h>

#include "keywords.hpp"
#include "literal.hpp"
#include "releases.hpp"

namespace unvell {
namespace {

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
  if (name.data() < checked.data() || name.data() + name.size() > checked.data() + checked.size()) {
    return Str::npos;
  }
  const size_t in_value = static_cast<size_t>(name.data() - checked.data());
  const size_t offset = written_offset(format, in_value, source);
  if (offset == Str::npos || source.substr(offset, name.size()) != name) return Str::npos;
  return offset;
}

}  // namespace

bool names_captures(MacroKind kind, const FormatString& format, const Captures& captures,
                    Release release) noexcept {
  if (kind != MacroKind::Call) return true;
  if (release.has_safe_capture_spans() || !format.rewritten) return false;
  if (format.form != LiteralForm::String) return true;
  // The value's bytes as written: as many as the content's unchanged start
  // unescapes to (an escape is never cut, the first change being a blank
  // or a line break that is no part of one).
  Buffer same;
  if (!unescape(format.content.view().substr(0, format.unchanged_bytes), format.form, same)) {
    return true;
  }
  return captures.end() > same.size();
}

void place_lone_capture(FormatString& format, const Captures& captures) noexcept {
  if (captures.size() != 1 || !format.rewritten || captures[0] == Str("_")) return;
  const TokenTree& literal = format.host_literal;
  unvell_position where{0, 0, {nullptr, 0}};
  if (!literal || literal.subspan(0, 1).handle() == 0 || !literal.position(&where)) return;
  const Str checked =
      format.form == LiteralForm::String ? format.value.view() : format.content.view();
  const Str source = literal.to_string();
  const size_t at = written_offset(format, checked, captures[0], source);
  const Span inside = at == Str::npos ? Span() : literal.subspan(at, at + captures[0].size());
  if (inside.handle() != 0) format.literal.set_span(inside);
  release_text(literal.host(), source);
}

void append_captures(TokenStream& out, const Captures& captures, const FormatString& format,
                     unvell_host* host, CaptureUse use) noexcept {
  const Span value_span = format.span.start(host).resolved_at(host, format.names_at);
  const Str checked =
      format.form == LiteralForm::String ? format.value.view() : format.content.view();
  // Asked of the host only where it can point inside the literal, and
  // only for a literal whose source text is its own (not one a macro
  // made, whose span covers other text): the literal's text costs a host
  // call.
  const TokenTree& literal = format.host_literal;
  Str source;
  unvell_position where{0, 0, {nullptr, 0}};
  if (literal && literal.subspan(0, 1).handle() != 0 && literal.position(&where)) {
    source = literal.to_string();
  }
  for (size_t i = 0; i < captures.size(); ++i) {
    Str name = captures[i];
    if (name == Str("_")) continue;  // the check refuses it; never a name
    Span value = value_span;
    if (!source.empty()) {
      const size_t at = written_offset(format, checked, name, source);
      const Span inside = at == Str::npos ? Span() : literal.subspan(at, at + name.size());
      if (inside.handle() != 0) value = inside;
    }
    Buffer raw;  // a keyword's capture only: rare
    if (is_written_raw(name)) {
      raw.append("r#");
      raw.append(name);
      name = raw.view();
    }
    if (use == CaptureUse::References) {
      // `_` alone is a pattern, no identifier a host makes; a name with a
      // leading underscore is never reported unused, and it is bound only
      // after the value it takes is resolved.
      out.push(make_ident("let", Span::call_site()));
      out.push(make_ident("_unvell", Span::call_site()));
      out.push(make_punct(U'=', Spacing::Alone));
      out.push(make_punct(U'&', Spacing::Alone));
      out.push(make_ident_copy(name, value));
      out.push(make_punct(U';', Spacing::Alone));
      continue;
    }
    if (out.size() == 0 || !out[out.size() - 1].is_punct(U',')) {
      out.push(make_punct(U',', Spacing::Alone));
    }
    out.push(make_ident_copy(name, format.names_at));
    out.push(make_punct(U'=', Spacing::Alone));
    out.push(make_ident_copy(name, value));
  }
  release_text(host, source);
}

}  // namespace unvell
