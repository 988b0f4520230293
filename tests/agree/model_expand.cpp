// Runs cases through the core on the model host, for tests/agree.rs, which
// runs the same cases through rustc and compares.
//
// Reads from stdin, per case, a header line `<kind> <length>` (kind is the
// MacroKind number, length the byte length of the input) followed by exactly
// that many bytes of input. Writes one line per case to stdout, fields
// separated by tabs, text fields escaped (`\\`, `\t`, `\n`, `\r`):
//
//   ok <expansion text> <token map>           the expansion, ⟦ ⟧ marking
//                                             invisible groups, and where
//                                             each token of it came from
//   error <message literal> <begin> <end>     a compile_error! expansion:
//                                             its literal as written and the
//                                             spans of the ident and group
//   malformed <expansion text> <why>          compile_error!, but not in the
//                                             shape the core promises
//   lex <offset> <message>                    the input is no token syntax
//   fault <message>                           the core recorded a fault or
//                                             handed over no expansion
//
// Spans are `call_site` or `begin..end`, byte offsets of the case's input.
// The token map lists every tree of the expansion, groups and their
// contents alike, as `<from>-<to>=<span>` separated by spaces (a group's
// with a `g` in front), where
// [from, to) is the bytes of the expansion text the tree was rendered to: so
// a diagnostic rustc places in the expansion text pasted as code can be
// traced back to the tokens of the input.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

using unvell::model::Delimiter;
using unvell::model::Kind;
using unvell::model::Spacing;
using unvell::model::Tree;

// The token map of `trees`: where `render` puts each tree, groups and
// their contents alike, in the order their text ends.
std::string token_map(const std::vector<Tree>& trees, std::string& text) {
  std::vector<unvell::model::Placed> placed;
  text = unvell::model::render(trees, unvell::model::Invisible::marked, placed);
  std::string map;
  for (const unvell::model::Placed& at : placed) {
    if (!map.empty()) map += ' ';
    if (at.tree->kind == Kind::group) map += 'g';
    map += std::to_string(at.from) + '-' + std::to_string(at.to) + '=' +
           unvell::model::describe(at.tree->span);
  }
  return map;
}

// Why `trees` is not the rendering of an error the core promises, or ""
// when it is: `compile_error`, `!` and a brace group holding one string
// literal, the first two at one span and the group and literal at another.
std::string check_error_shape(const std::vector<Tree>& trees) {
  if (trees.size() != 3) return "not three trees";
  const Tree& bang = trees[1];
  const Tree& group = trees[2];
  if (bang.kind != Kind::punct || bang.text != "!") return "no `!` after compile_error";
  if (bang.spacing != Spacing::alone) return "`!` is joint";
  if (bang.span != trees[0].span) return "`!` is not at the span of compile_error";
  if (group.kind != Kind::group || group.delimiter != Delimiter::brace) {
    return "no brace group";
  }
  if (group.children.size() != 1) return "the group does not hold one tree";
  const Tree& message = group.children[0];
  if (message.kind != Kind::literal || message.text.empty() || message.text[0] != '"') {
    return "the group holds no string literal";
  }
  if (message.span != group.span) return "the message is not at the span of its group";
  return "";
}

}  // namespace

// Reads cases from standard input. The first argument, when given, is the
// minor release of the rustc the cases are compared with, whose words the
// format string check then speaks. The second, when given, is a file name
// for each case's input: the model host then tells where its tokens are
// and makes spans inside its literals, as rustc does where it has
// `Literal::subspan`; without it, the host can do neither.
int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::uint32_t rustc_minor =
      argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10))
               : unvell::model::kRustcMinor;
  const std::string_view file = argc > 2 ? std::string_view(argv[2]) : std::string_view();
  std::uint32_t kind = 0;
  std::size_t length = 0;
  while (std::cin >> kind >> length) {
    std::cin.get();  // the line break ending the header
    std::string input(length, '\0');
    if (!std::cin.read(input.data(), static_cast<std::streamsize>(length))) {
      std::cerr << "model_expand: input ends inside a case\n";
      return 2;
    }
    const unvell::model::Expansion run = unvell::model::expand(kind, input, rustc_minor, file);
    if (run.lex_error) {
      std::cout << "lex\t" << run.lex_error->offset << '\t' << escape(run.lex_error->message)
                << '\n';
      continue;
    }
    if (run.fault) {
      std::cout << "fault\t" << escape(*run.fault) << '\n';
      continue;
    }
    const bool is_error = !run.trees.empty() && run.trees[0].kind == Kind::ident &&
                          run.trees[0].text == "compile_error";
    if (!is_error) {
      // The copied trees must render as the expansion did, or the map
      // would place tokens in some other text.
      std::string text;
      const std::string map = token_map(run.trees, text);
      if (text != run.text) {
        std::cout << "malformed\t" << escape(run.text) << '\t'
                  << escape("the token map renders it as " + text) << '\n';
        continue;
      }
      std::cout << "ok\t" << escape(run.text) << '\t' << map << '\n';
      continue;
    }
    const std::string why = check_error_shape(run.trees);
    if (!why.empty()) {
      std::cout << "malformed\t" << escape(run.text) << '\t' << escape(why) << '\n';
      continue;
    }
    std::cout << "error\t" << escape(run.trees[2].children[0].text) << '\t'
              << unvell::model::describe(run.trees[0].span) << '\t'
              << unvell::model::describe(run.trees[2].span) << '\n';
  }
  return 0;
}
