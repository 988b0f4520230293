// What the unit tests share: the core's texts as the standard's, readable
// pictures of text and of trees, runs
// of the core on the model host, the messages several suites expect, and
// the check of a `compile_error!` expansion. Delimiters are written as
// `model::opening` and `model::closing` give them.
#ifndef UNVELL_TESTS_UNIT_SUPPORT_HPP
#define UNVELL_TESTS_UNIT_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/emit.hpp"
#include "core/macros.hpp"
#include "core/tokens.hpp"
#include "model/model.hpp"

namespace unvell::test {

// A text of the core as the standard's view and back, to compare with the
// standard types: the core has no use for them, so Str converts to none.
inline std::string_view std_view(Str text) { return {text.data(), text.size()}; }
inline Str core_str(std::string_view text) { return Str(text.data(), text.size()); }

// `text` with line breaks, carriage returns, tabs and form feeds written
// as `\n`, `\r`, `\t` and `\f`, so that a trace or a failed comparison
// shows them.
inline std::string show(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Messages the core gives for a literal it refuses, in more than one
// suite's cases.
constexpr std::string_view kNotALiteral = "argument must be a single string literal";
constexpr std::string_view kBytesInFormat = "byte strings are not supported in formatting macros";

// A trace naming the macro by its number and showing the input.
inline std::string trace(MacroKind kind, std::string_view input) {
  return "kind " + std::to_string(static_cast<std::uint32_t>(kind)) + ": " + show(input);
}

// `input` through macro `kind` on a host of its own, which must lex and
// raise no fault.
inline model::Expansion run(MacroKind kind, std::string_view input) {
  model::Expansion e = model::expand(static_cast<std::uint32_t>(kind), input);
  EXPECT_FALSE(e.lex_error) << e.lex_error->message;
  EXPECT_EQ(e.fault, std::nullopt);
  return e;
}

struct ExpandCase {
  MacroKind kind;
  std::string_view input;
  std::string_view want;  // the marked rendering of the expansion
};

// Runs each case and compares the marked rendering of its expansion.
inline void check_expansions(const std::vector<ExpandCase>& cases) {
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(trace(c.kind, c.input));
    const model::Expansion e = run(c.kind, c.input);
    EXPECT_EQ(show(e.text), show(c.want));
  }
}

// The stream of the tokens `lexed` holds, as the core sees its input.
inline TokenStream input(const model::Lexed& lexed) {
  return TokenStream::input(model::current_host(), lexed.trees);
}

// The trees of a stream the core built, as the host would make them, the
// host tokens in it copied, not taken.
inline std::vector<model::Tree> trees(const TokenStream& stream) {
  Vector<unvell_out> steps;
  if (!append_steps(steps, stream) || steps.failed()) return {};
  return model::preview(steps.data(), steps.size(), stream.size());
}

// `render(trees(stream))`.
inline std::string render(const TokenStream& stream,
                          model::Invisible invisible = model::Invisible::hidden) {
  return model::render(trees(stream), invisible);
}

// Every tree of `trees`, depth first and a group before what it holds, as
// `text@span`: a group's text is `group`, a joint punct has `j` after its
// character, and text is shown as `show` shows it.
inline std::vector<std::string> flatten(const std::vector<model::Tree>& trees) {
  using Row = std::pair<const model::Tree*, const model::Tree*>;
  std::vector<std::string> out;
  std::vector<Row> pending{Row{trees.data(), trees.data() + trees.size()}};
  while (!pending.empty()) {
    Row& row = pending.back();
    if (row.first == row.second) {
      pending.pop_back();
      continue;
    }
    const model::Tree& tree = *row.first++;
    std::string item = tree.kind == model::Kind::group ? std::string("group") : show(tree.text);
    if (tree.kind == model::Kind::punct && tree.spacing == model::Spacing::joint) item += 'j';
    out.push_back(item + "@" + model::describe(tree.span));
    const std::vector<model::Tree>& inside = tree.children;
    if (!inside.empty()) pending.push_back(Row{inside.data(), inside.data() + inside.size()});
  }
  return out;
}

// `flatten(trees)` joined by spaces.
inline std::string flat(const std::vector<model::Tree>& trees) {
  std::string out;
  for (const std::string& item : flatten(trees)) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

// A compact picture of trees: `id:x`, `lit:"a"`, `p:+` (alone), `pj:+`
// (joint), groups as their delimiters around their children.
inline std::string shape(const std::vector<model::Tree>& trees) {
  std::string out;
  for (const model::Tree& tree : trees) {
    if (!out.empty()) out += ' ';
    switch (tree.kind) {
      case model::Kind::ident:
        out += "id:" + tree.text;
        break;
      case model::Kind::literal:
        out += "lit:" + tree.text;
        break;
      case model::Kind::punct:
        out += (tree.spacing == model::Spacing::joint ? "pj:" : "p:") + tree.text;
        break;
      case model::Kind::group:
        out += std::string(model::opening(tree.delimiter)) + shape(tree.children) +
               std::string(model::closing(tree.delimiter));
        break;
    }
  }
  return out;
}

// A lexed row that the test expects to lex.
inline unvell_trees must_lex(std::string_view source) {
  model::Lexed lexed = model::lex(source);
  EXPECT_TRUE(lexed) << source << ": " << lexed.error;
  return lexed.trees;
}

// The names `{ let _unvell = &a; let _unvell = &b; compile_error! {…} }` refers to
// before its error, in order, with the error's trees left in `error`; or
// nothing, with `trees` itself left there, when it is no such block.
inline std::vector<std::string> referenced_names(const std::vector<model::Tree>& trees,
                                                 std::vector<model::Tree>* error) {
  *error = trees;
  if (trees.size() != 1 || trees[0].kind != model::Kind::group ||
      trees[0].delimiter != model::Delimiter::brace) {
    return {};
  }
  const std::vector<model::Tree>& inside = trees[0].children;
  std::vector<std::string> names;
  std::size_t at = 0;
  while (inside.size() - at > 3 && inside[at].text == "let") {
    if (inside.size() - at < 6 || inside[at + 1].text != "_unvell" || inside[at + 2].text != "=" ||
        inside[at + 3].text != "&" || inside[at + 4].kind != model::Kind::ident ||
        inside[at + 5].text != ";") {
      return {};
    }
    names.push_back(inside[at + 4].text);
    at += 6;
  }
  if (names.empty()) return {};
  error->assign(inside.begin() + static_cast<std::ptrdiff_t>(at), inside.end());
  return names;
}

// Checks that `trees` is `compile_error ! { <literal> }` as the core makes
// it: the name and an alone `!` at `begin`, the brace group and the string
// literal written `literal` at `end`; or that in a block after references
// to the names a refused format string captures (`referenced_names`).
inline void expect_compile_error(const std::vector<model::Tree>& given, std::string_view literal,
                                 const model::Span& begin, const model::Span& end) {
  std::vector<model::Tree> trees;
  referenced_names(given, &trees);
  ASSERT_EQ(trees.size(), 3u) << show(model::render(given, model::Invisible::marked));
  const model::Tree& name = trees[0];
  const model::Tree& bang = trees[1];
  const model::Tree& group = trees[2];
  EXPECT_EQ(name.kind, model::Kind::ident);
  EXPECT_EQ(name.text, "compile_error");
  EXPECT_EQ(name.span, begin);
  EXPECT_EQ(bang.kind, model::Kind::punct);
  EXPECT_EQ(bang.text, "!");
  EXPECT_EQ(bang.spacing, model::Spacing::alone);
  EXPECT_EQ(bang.span, begin);
  EXPECT_EQ(group.kind, model::Kind::group);
  EXPECT_EQ(group.delimiter, model::Delimiter::brace);
  EXPECT_EQ(group.span, end);
  ASSERT_EQ(group.children.size(), 1u);
  EXPECT_EQ(group.children[0].kind, model::Kind::literal);
  EXPECT_EQ(group.children[0].text, literal);
  EXPECT_EQ(group.children[0].span, end);
}

}  // namespace unvell::test

#endif  // UNVELL_TESTS_UNIT_SUPPORT_HPP
