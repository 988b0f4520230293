// The model host: the C ABI of core/abi.h over a token model of our own
// (tree.hpp), with a lexer for Rust token syntax (lexer.hpp), so that unit
// tests, fuzz targets and benchmarks drive the core without rustc. Never
// linked into the crate.
//
// Every ABI call works on the host it is given, that of an `Invocation`;
// the helpers for tests below (`lex`, `trees`, `span_of`, `span_handle`)
// work on the current one, and with none current do nothing.
//
// Text for `lex` is Rust token syntax as a function-like proc macro receives
// it (edition 2021), plus one addition: invisible groups, the
// `Delimiter::None` groups `macro_rules!` puts around a fragment, are
// written between the markers U+27E6 and U+27E7:
//
//   lex("⟦\"a\"⟧ , x")   // a None group holding one literal, `,`, `x`
//
// Spans are byte ranges [begin, end) into the text given to `lex`; every
// token made through the ABI (`unvell_literal_from_str`, and the steps of
// `unvell_emit` that make a token without a span) carries the call-site
// span, a distinguished value that no lexed token has. A group has one span,
// from its opening to its closing delimiter inclusive; its open, close and
// whole spans are the same.
//
// Choices worth knowing, where the model differs from rustc or might:
//   - CR is kept as written: CR LF is not normalised to LF, and CR (bare or
//     before LF) is accepted inside every literal, so that the carriage
//     return rules of the unindent algorithm can be reached through tokens
//     (a doc comment still refuses a bare CR; its CR LF line end is a line
//     end);
//   - escapes inside literals are not checked, nor digits against their
//     base (`0b102`), nor a char's length (`'ab'`): a macro sees such
//     literals as written, and the compiler complains only where the value
//     is used;
//   - identifiers are not NFC-normalised, and the XID tables are those of
//     the Unicode version named in core/unicode_tables.inc;
//   - edition 2021 only: unknown prefixes (`foo"x"`, `k#x`, `'a#`) are
//     errors, and no 2024 guarded strings (`#"x"#`) exist;
//   - a doc comment's text is escaped with `\u{N}` for ASCII controls
//     only; rustc also escapes non-printable non-ASCII characters there;
//   - a STRING step escapes as `Literal::string` does: `\"`,
//     `\\`, `\n`, `\t`, `\r`, `\0`, other ASCII controls as `\xNN`, and
//     every non-ASCII character stays as it is.
//
// A call that records a fault takes none of the tokens it was given.
#ifndef UNVELL_MODEL_MODEL_HPP
#define UNVELL_MODEL_MODEL_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/abi.h"
#include "core/releases.hpp"
#include "model/lexer.hpp"
#include "model/tree.hpp"

namespace unvell::model {

// The outcome of `lex`: the row of host tokens of the current invocation
// that the text lexed to, valid until the invocation ends, or the error.
struct Lexed {
  unvell_trees trees{nullptr, 0, 0};
  bool ok = false;
  LexError error;

  explicit operator bool() const noexcept { return ok; }
};

class Host;

// One invocation: a fresh host, current for the invocation's lifetime,
// that frees every token, span and text of it on destruction. Invocations
// nest: the innermost is current, and the one it replaced is current again
// after it. Not copyable or movable; use on one thread.
class Invocation {
 public:
  Invocation();
  ~Invocation();
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  // What the ABI calls of this invocation are given.
  unvell_host* host() const noexcept;

  // The first fault recorded in this invocation, by `unvell_fault` or by
  // the model on a bad argument; nothing if none.
  std::optional<std::string> fault() const;

  // The trees the core handed over with `unvell_emit`; nothing before it
  // has, or when the steps were faulty.
  std::optional<std::vector<Tree>> output() const;

  // Texts of `unvell_token_text` not given back.
  std::size_t texts_held() const noexcept;

  // Lets `unvell_token_position` tell where a token is: `source` is what
  // the input is lexed from, `file` its name as messages show it.
  void set_source(std::string_view source, std::string_view file);

 private:
  std::unique_ptr<Host> host_;
  Host* previous_;
};

// Lexes `source` as the tokens between a macro invocation's delimiters.
// Comments and whitespace are skipped; doc comments become the tokens rustc
// makes of them (`#`, for an inner one `!`, then `[doc = "..."]`, all with
// the comment's span); delimiters, invisible-group markers included, must
// balance.
Lexed lex(std::string_view source);

// Copies of the host tokens `row` names in the current invocation, those
// not yet taken into an expansion. Records no fault.
std::vector<Tree> trees(unvell_trees row);

// The trees `steps` would make, `trees` of them at the top level, the host
// tokens they name copied, not taken, in the current invocation; empty,
// with a fault, when a step or a count is bad. For tests that look at a
// stream the core built.
std::vector<Tree> preview(const unvell_out* steps, std::size_t count, std::uint32_t trees);

// The host of the current invocation; null with none.
unvell_host* current_host() noexcept;

// The span value of span `span` in the current invocation, or the call
// site when it names none; and the span number for `span` (0 with no
// invocation current). Equal spans share a number.
Span span_of(unvell_span span);
unvell_span span_handle(const Span& span);

// One run of the core on `input`, in an invocation of its own: lexes it,
// calls `unvell_expand(host, kind, ...)`, and copies out what a test checks.
// Only code that calls it needs the core linked in.
struct Expansion {
  std::optional<LexError> lex_error;  // `input` did not lex; nothing ran
  std::optional<std::string> fault;   // the core recorded a fault, or
                                      // handed over no expansion
  std::string text;                   // render(trees, Invisible::marked)
  std::vector<Tree> trees;
};

// The release of rustc the model host stands for unless a test names one:
// the stable release the crate is tested with.
constexpr std::uint32_t kRustcMinor = kRustc195;

inline Expansion expand(std::uint32_t kind, std::string_view input,
                        std::uint32_t rustc_minor = kRustcMinor, std::string_view file = {}) {
  Expansion out;
  Invocation invocation;
  if (!file.empty()) invocation.set_source(input, file);
  Lexed lexed = lex(input);
  if (!lexed) {
    out.lex_error = lexed.error;
    return out;
  }
  unvell_expand(invocation.host(), kind, rustc_minor, lexed.trees);
  out.fault = invocation.fault();
  if (out.fault) return out;
  std::optional<std::vector<Tree>> trees = invocation.output();
  if (!trees) {
    out.fault = "the core handed over no expansion";
    return out;
  }
  out.trees = std::move(*trees);
  out.text = render(out.trees, Invisible::marked);
  return out;
}

}  // namespace unvell::model

#endif  // UNVELL_MODEL_MODEL_HPP
