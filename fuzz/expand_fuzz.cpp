// Property: for any text that the model host lexes, every one of the
// macros expands it without crashing and without recording an internal
// fault (a token handed back twice or a bad step is one); the expansion is
// either
// `compile_error ! { "<message>" }` (exactly three trees, a message the
// macro can give) or the shape of a success for that macro (one literal for
// `unvell!`, `name ! { ... }` for the others, `concatvell!` never failing),
// and its marked rendering lexes back to as many trees.
//
// Run: cmake --preset fuzz && cmake --build --preset fuzz --target expand_fuzz &&
//      cp -r fuzz/corpus/expand /tmp/expand-corpus &&
//      build-fuzz/fuzz/expand_fuzz -max_total_time=600 /tmp/expand-corpus
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/macros.hpp"
#include "core/messages.hpp"
#include "core/unicode.hpp"
#include "model/model.hpp"

namespace {

using unvell::model::Delimiter;
using unvell::model::Kind;
using unvell::model::Tree;

[[noreturn]] void fail(std::uint32_t kind, std::string_view text, const char* what) {
  std::fprintf(stderr, "expand_fuzz: kind %u: %s\n  expansion: %.*s\n", kind, what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

constexpr std::uint32_t kPlain = UNVELL_MACRO_UNVELL;
constexpr std::uint32_t kCall = UNVELL_MACRO_CALLVELL;

// Whether `line` is `pattern`, each `…` in it standing for any text of
// at least one character.
bool matches(std::string_view line, std::string_view pattern) {
  constexpr std::string_view kAny = "\u2026";
  const std::size_t any = pattern.find(kAny);
  if (any == std::string_view::npos) return line == pattern;
  if (line.substr(0, any) != pattern.substr(0, any)) return false;
  const std::string_view rest = pattern.substr(any + kAny.size());
  for (std::size_t end = any + 1; end <= line.size(); ++end) {
    if (matches(line.substr(end), rest)) return true;
  }
  return false;
}

// The value of a string literal's content as `Literal::string` writes it:
// the escapes it makes (`\n`, `\"`, `\\`, `\u{...}` and the like) undone.
std::string unescape(std::string_view content) {
  std::string out;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\\' || i + 1 == content.size()) {
      out.push_back(content[i]);
      continue;
    }
    const char c = content[++i];
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '0':
        out.push_back('\0');
        break;
      case 'u': {
        const std::size_t close = content.find('}', i);
        std::uint32_t code = 0;
        for (std::size_t h = i + 2; h < close && close != std::string_view::npos; ++h) {
          const char d = content[h];
          code = code * 16 + static_cast<std::uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
        }
        i = close == std::string_view::npos ? content.size() : close;
        char bytes[4];
        out.append(bytes, unvell::encode_utf8(code, bytes));
        break;
      }
      default:
        out.push_back(c);  // `\\`, `\"`, `\'`
    }
  }
  return out;
}

// Whether `message`, a literal's content, is one that macro `kind` may
// report: its first line is in the core's list for that macro.
bool may_report(std::uint32_t kind, std::string_view message) {
  const std::string value = unescape(message);
  const std::string_view first = std::string_view(value).substr(0, value.find('\n'));
  for (const unvell::Message& m : unvell::kMessages) {
    if ((m.macros >> kind & 1u) != 0 && matches(first, m.first_line)) return true;
  }
  return false;
}

// The trees of the error: the whole expansion, or after the statements
// `let _unvell = &name;` of a block, which a refused format string puts before
// it for the names it captures.
std::vector<Tree> error_trees(const std::vector<Tree>& trees) {
  if (trees.size() != 1 || trees[0].kind != Kind::group || trees[0].delimiter != Delimiter::brace) {
    return trees;
  }
  const std::vector<Tree>& inside = trees[0].children;
  std::size_t at = 0;
  while (inside.size() - at >= 6 && inside[at].text == "let" && inside[at + 1].text == "_unvell" &&
         inside[at + 2].text == "=" && inside[at + 3].text == "&" &&
         inside[at + 4].kind == Kind::ident && inside[at + 5].text == ";") {
    at += 6;
  }
  if (at == 0) return trees;
  return std::vector<Tree>(inside.begin() + static_cast<std::ptrdiff_t>(at), inside.end());
}

bool is_compile_error(const std::vector<Tree>& trees) {
  const std::vector<Tree> t = error_trees(trees);
  return !t.empty() && t[0].kind == Kind::ident && t[0].text == "compile_error";
}

void check_compile_error(std::uint32_t kind, const unvell::model::Expansion& e) {
  const std::vector<Tree> t = error_trees(e.trees);
  if (t.size() != 3) fail(kind, e.text, "compile_error! is not three trees");
  if (t[1].kind != Kind::punct || t[1].text != "!") fail(kind, e.text, "no `!` after the name");
  if (t[2].kind != Kind::group || t[2].delimiter != Delimiter::brace || t[2].children.size() != 1 ||
      t[2].children[0].kind != Kind::literal) {
    fail(kind, e.text, "compile_error! holds no single literal in braces");
  }
  const std::string& literal = t[2].children[0].text;
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    fail(kind, e.text, "the message is no plain string literal");
  }
  if (!may_report(kind, std::string_view(literal).substr(1, literal.size() - 2))) {
    fail(kind, e.text, "a message this macro never gives");
  }
}

void check_success(std::uint32_t kind, const unvell::model::Expansion& e) {
  const std::vector<Tree>& t = e.trees;
  if (kind == kPlain) {
    if (t.size() != 1 || t[0].kind != Kind::literal) fail(kind, e.text, "not one literal");
  }
  if (kind == kCall) {
    // The callee's path, its `!`, and a parenthesis group.
    if (t.size() < 3 || t[t.size() - 2].text != "!" || t.back().kind != Kind::group ||
        t.back().delimiter != Delimiter::parenthesis) {
      fail(kind, e.text, "not `path ! ( ... )`");
    }
  } else if (kind != kPlain &&
             (t.size() != 3 || t[0].kind != Kind::ident ||
              t[0].text != std::string_view(unvell::kStandardMacro[kind].data(),
                                            unvell::kStandardMacro[kind].size()) ||
              t[1].kind != Kind::punct || t[1].text != "!" || t[2].kind != Kind::group ||
              t[2].delimiter != Delimiter::brace)) {
    fail(kind, e.text, "not `name ! { ... }` for this macro");
  }
  unvell::model::Invocation invocation;
  const unvell::model::Lexed back = unvell::model::lex(e.text);
  if (!back) fail(kind, e.text, "the marked rendering does not lex back");
  if (unvell::model::trees(back.trees).size() != t.size()) {
    fail(kind, e.text, "the marked rendering lexes back to other trees");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    unvell::model::Invocation invocation;
    if (!unvell::model::lex(input)) return 0;
  }
  for (std::uint32_t kind = 0; kind < UNVELL_MACRO_COUNT; ++kind) {
    const unvell::model::Expansion e = unvell::model::expand(kind, input);
    if (e.lex_error) fail(kind, input, "lexed once, not twice");
    if (e.fault) fail(kind, *e.fault, "internal fault recorded");
    if (is_compile_error(e.trees)) {
      check_compile_error(kind, e);
    } else {
      check_success(kind, e);
    }
  }
  return 0;
}
