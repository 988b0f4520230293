// The model's token trees: spans described, trees copied and freed without
// recursion, and the canonical rendering.
#include "model/tree.hpp"

#include <utility>

namespace unvell::model {
namespace {

// Trees side by side: a stream's, or one tree.
struct Row {
  const Tree* begin = nullptr;
  const Tree* end = nullptr;
};

Row row_of(const std::vector<Tree>& trees) noexcept {
  return Row{trees.data(), trees.data() + trees.size()};
}

// Appends the rendering of `row`, noting each tree's bytes in `placed`
// when given. Open groups wait on a stack of their own: nesting costs heap,
// not call stack, and a row without groups costs no heap at all.
void render_into(std::string& out, Row row, Invisible invisible, std::vector<Placed>* placed) {
  struct Level {
    Row row;
    const Tree* group;  // whose children `row` is; null at the top
    std::size_t from;   // where the group's text begins
    bool joint;         // no space before the next tree
  };
  const bool marked = invisible == Invisible::marked;
  Level top{row, nullptr, 0, true};
  std::vector<Level> open;  // the groups inside `top`, innermost last
  for (;;) {
    Level& level = open.empty() ? top : open.back();
    if (level.row.begin == level.row.end) {
      if (open.empty()) return;
      const Tree* group = level.group;
      const std::size_t from = level.from;
      open.pop_back();
      if (group->delimiter == Delimiter::brace) {
        out += group->children.empty() ? "}" : " }";
      } else if (group->delimiter != Delimiter::none || marked) {
        out += closing(group->delimiter);
      }
      if (placed) placed->push_back(Placed{group, from, out.size()});
      continue;
    }
    const Tree& tree = *level.row.begin++;
    if (!level.joint) out += ' ';
    level.joint = tree.kind == Kind::punct && tree.spacing == Spacing::joint;
    const std::size_t from = out.size();
    if (tree.kind != Kind::group) {
      out += tree.text;
      if (placed) placed->push_back(Placed{&tree, from, out.size()});
      continue;
    }
    if (tree.delimiter == Delimiter::brace) {
      out += "{ ";
    } else if (tree.delimiter != Delimiter::none || marked) {
      out += opening(tree.delimiter);
    }
    open.push_back(Level{row_of(tree.children), &tree, from, true});  // `level` dangles now
  }
}

}  // namespace

std::string describe(const Span& span) {
  if (span.call_site) return "call_site";
  return std::to_string(span.begin) + ".." + std::to_string(span.end);
}

std::ostream& operator<<(std::ostream& out, const Span& span) { return out << describe(span); }

std::string_view slice(std::string_view source, const Span& span) noexcept {
  if (span.call_site || span.begin > span.end || span.end > source.size()) return {};
  return source.substr(span.begin, span.end - span.begin);
}

std::string_view opening(Delimiter delimiter) noexcept {
  switch (delimiter) {
    case Delimiter::parenthesis:
      return "(";
    case Delimiter::brace:
      return "{";
    case Delimiter::bracket:
      return "[";
    case Delimiter::none:
      break;
  }
  return "\u27E6";
}

std::string_view closing(Delimiter delimiter) noexcept {
  switch (delimiter) {
    case Delimiter::parenthesis:
      return ")";
    case Delimiter::brace:
      return "}";
    case Delimiter::bracket:
      return "]";
    case Delimiter::none:
      break;
  }
  return "\u27E7";
}

Tree::Tree(const Tree& other)
    : kind(other.kind),
      text(other.text),
      span(other.span),
      spacing(other.spacing),
      delimiter(other.delimiter) {
  // Each copy made here gets its children from a later turn of the loop;
  // a vector is filled once, after `reserve`, so the pointers into it hold.
  std::vector<std::pair<const Tree*, Tree*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->children.reserve(from->children.size());
    for (const Tree& child : from->children) {
      Tree& copy = to->children.emplace_back();
      copy.kind = child.kind;
      copy.text = child.text;
      copy.span = child.span;
      copy.spacing = child.spacing;
      copy.delimiter = child.delimiter;
      if (!child.children.empty()) pending.emplace_back(&child, &copy);
    }
  }
}

Tree& Tree::operator=(const Tree& other) {
  if (this != &other) *this = Tree(other);
  return *this;
}

Tree::~Tree() {
  // The default would destroy `children` recursively. Instead every tree
  // below is moved into one flat list, with its own children taken out
  // first, so that no destructor here finds a tree with children.
  if (children.empty()) return;
  std::vector<Tree> pending = std::move(children);
  while (!pending.empty()) {
    std::vector<Tree> below = std::move(pending.back().children);
    pending.pop_back();
    for (Tree& tree : below) pending.push_back(std::move(tree));
  }
}

std::string render(const std::vector<Tree>& trees, Invisible invisible) {
  std::string out;
  render_into(out, row_of(trees), invisible, nullptr);
  return out;
}

std::string render(const std::vector<Tree>& trees, Invisible invisible,
                   std::vector<Placed>& placed) {
  std::string out;
  render_into(out, row_of(trees), invisible, &placed);
  return out;
}

std::string tree_text(const Tree& tree) {
  if (tree.kind != Kind::group) return tree.text;
  std::string out;
  render_into(out, Row{&tree, &tree + 1}, Invisible::hidden, nullptr);
  return out;
}

std::vector<std::string> referenced_names(const std::vector<Tree>& trees,
                                          std::vector<Tree>* error) {
  *error = trees;
  if (trees.size() != 1 || trees[0].kind != Kind::group || trees[0].delimiter != Delimiter::brace) {
    return {};
  }
  const std::vector<Tree>& inside = trees[0].children;
  std::vector<std::string> names;
  std::size_t at = 0;
  while (inside.size() - at > 3 && inside[at].text == "let") {
    if (inside.size() - at < 6 || inside[at + 1].text != "_unvell" || inside[at + 2].text != "=" ||
        inside[at + 3].text != "&" || inside[at + 4].kind != Kind::ident ||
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

}  // namespace unvell::model
