#include "model/model.hpp"

#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/host.h"
#include "model/lexer.hpp"

namespace unvell::model {

namespace {

struct StreamObject {
  std::vector<Tree> trees;
};

struct IterObject {
  std::vector<Tree> trees;
  std::size_t next = 0;  // trees before it have been taken out
};

// What a handle names. A released or consumed handle keeps its slot as
// `Gone`, so that a second use is told apart from a handle never given out.
struct Gone {};

using Object = std::variant<Gone, StreamObject, Tree, IterObject, Span>;

}  // namespace

// Every object of one invocation. Handles are slot index + 1 and are never
// reused, so a stale handle always finds its `Gone` slot.
class Arena {
 public:
  Arena() { call_site_ = intern(Span::at_call_site()); }

  unvell_handle call_site() const noexcept { return call_site_; }
  std::size_t live() const noexcept { return live_; }
  const std::optional<std::string>& fault() const noexcept { return fault_; }

  void record_fault(std::string message) {
    if (!fault_) fault_ = std::move(message);
  }

  // A new handle owning `object` (a stream, tree or iterator), or 0 with a
  // fault when the handle space is used up.
  template <typename T>
  unvell_handle add(T object) {
    if (slots_.size() >= std::numeric_limits<unvell_handle>::max() - 1) {
      record_fault("model host: out of handles");
      return 0;
    }
    slots_.emplace_back(std::move(object));
    ++live_;
    return static_cast<unvell_handle>(slots_.size());
  }

  // The span handle for `span`; equal spans share one.
  unvell_handle intern(const Span& span) {
    const auto key = std::make_tuple(span.call_site, span.call_site ? 0 : span.begin,
                                     span.call_site ? 0 : span.end);
    auto it = spans_.find(key);
    if (it != spans_.end()) return it->second;
    slots_.emplace_back(span);
    const auto handle = static_cast<unvell_handle>(slots_.size());
    spans_.emplace(key, handle);
    return handle;
  }

  // The object `handle` names, or null.
  Object* find(unvell_handle handle) noexcept {
    if (handle == 0 || handle > slots_.size()) return nullptr;
    return &slots_[handle - 1];
  }

  // The object of kind T that `handle` names; null, with a fault naming
  // `function`, when it names none or something else.
  template <typename T>
  T* get(unvell_handle handle, const char* function) {
    Object* object = find(handle);
    if (object) {
      if (T* found = std::get_if<T>(object)) return found;
    }
    record_fault(std::string(function) + ": handle " + std::to_string(handle) + " is " +
                 describe(handle) + ", not " + what<T>());
    return nullptr;
  }

  // Ends the life of stream, tree or iterator `handle`.
  void drop(unvell_handle handle) noexcept {
    slots_[handle - 1] = Gone{};
    --live_;
  }

  // Keeps `text` until the invocation ends and returns a view of it.
  unvell_bytes keep(std::string text) {
    const std::string& kept = texts_.emplace_back(std::move(text));
    return unvell_bytes{reinterpret_cast<const uint8_t*>(kept.data()), kept.size()};
  }

  std::string describe(unvell_handle handle) {
    Object* object = find(handle);
    if (!object) return handle == 0 ? "0" : "no handle of this invocation";
    if (std::holds_alternative<Gone>(*object)) return "released or consumed";
    if (std::holds_alternative<StreamObject>(*object)) return "a stream";
    if (std::holds_alternative<IterObject>(*object)) return "an iterator";
    if (std::holds_alternative<Span>(*object)) return "a span";
    switch (std::get<Tree>(*object).kind) {
      case Kind::group:
        return "a group";
      case Kind::ident:
        return "an ident";
      case Kind::punct:
        return "a punct";
      case Kind::literal:
        return "a literal";
    }
    return "a tree";
  }

 private:
  template <typename T>
  static const char* what() noexcept {
    if constexpr (std::is_same_v<T, StreamObject>) return "a stream";
    if constexpr (std::is_same_v<T, IterObject>) return "an iterator";
    if constexpr (std::is_same_v<T, Span>) return "a span";
    return "a tree";
  }

  std::vector<Object> slots_;
  std::map<std::tuple<bool, std::size_t, std::size_t>, unvell_handle> spans_;
  std::deque<std::string> texts_;  // a deque never moves what it holds
  std::optional<std::string> fault_;
  std::size_t live_ = 0;
  unvell_handle call_site_ = 0;
};

namespace {

thread_local Arena* current = nullptr;

// Trees in a row of the arena: a stream's, what an iterator has left, or
// one tree.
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

std::string text_of(const Tree& tree) {
  if (tree.kind != Kind::group) return tree.text;
  std::string out;
  render_into(out, Row{&tree, &tree + 1}, Invisible::hidden, nullptr);
  return out;
}

// The trees `handle` stands for, without consuming it; nothing for
// anything else.
std::optional<Row> row_of(Arena& arena, unvell_handle handle) {
  Object* object = arena.find(handle);
  if (!object) return std::nullopt;
  if (auto* stream = std::get_if<StreamObject>(object)) return row_of(stream->trees);
  if (auto* tree = std::get_if<Tree>(object)) return Row{tree, tree + 1};
  if (auto* iter = std::get_if<IterObject>(object)) {
    Row row = row_of(iter->trees);
    row.begin += iter->next;
    return row;
  }
  return std::nullopt;
}

// The text `bytes` names, or nothing with a fault when it is a null
// pointer with a length.
std::optional<std::string_view> text_of(Arena& arena, unvell_bytes bytes, const char* function) {
  if (bytes.len == 0) return std::string_view();
  if (!bytes.ptr) {
    arena.record_fault(std::string(function) + ": null text of length " +
                       std::to_string(bytes.len));
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(bytes.ptr), bytes.len);
}

Tree new_tree(Kind kind) {
  Tree node;
  node.kind = kind;
  node.span = Span::at_call_site();
  return node;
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

std::ostream& operator<<(std::ostream& out, const LexError& error) {
  return out << "at " << error.offset << ": " << error.message;
}

Invocation::Invocation() : arena_(std::make_unique<Arena>()), previous_(current) {
  current = arena_.get();
}

Invocation::~Invocation() { current = previous_; }

std::size_t Invocation::live_handles() const noexcept { return arena_->live(); }

std::optional<std::string> Invocation::fault() const { return arena_->fault(); }

Lexed lex(std::string_view source) {
  if (!current) return Lexed{0, LexError{"no invocation is current", 0}};
  LexOutcome outcome = lex_source(source);
  if (outcome.error) return Lexed{0, std::move(*outcome.error)};
  const unvell_handle stream = current->add(StreamObject{std::move(outcome.trees)});
  if (stream == 0) return Lexed{0, LexError{"out of handles", 0}};
  return Lexed{stream, {}};
}

std::vector<Tree> trees(unvell_handle handle) {
  if (!current) return {};
  const std::optional<Row> row = row_of(*current, handle);
  if (!row) return {};
  return std::vector<Tree>(row->begin, row->end);
}

std::string render(unvell_handle handle, Invisible invisible) {
  std::string out;
  if (!current) return out;
  if (const std::optional<Row> row = row_of(*current, handle)) {
    render_into(out, *row, invisible, nullptr);
  }
  return out;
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

Span span_of(unvell_handle span) {
  if (!current) return Span::at_call_site();
  Object* object = current->find(span);
  if (!object) return Span::at_call_site();
  if (const Span* found = std::get_if<Span>(object)) return *found;
  return Span::at_call_site();
}

unvell_handle span_handle(const Span& span) { return current ? current->intern(span) : 0; }

}  // namespace unvell::model

using unvell::model::Arena;
using unvell::model::current;
using unvell::model::Delimiter;
using unvell::model::IterObject;
using unvell::model::Kind;
using unvell::model::Spacing;
using unvell::model::Span;
using unvell::model::StreamObject;
using unvell::model::Tree;

extern "C" {

void unvell_fault(unvell_bytes message) {
  if (!current) return;
  std::optional<std::string_view> text = unvell::model::text_of(*current, message, "unvell_fault");
  if (text) current->record_fault(std::string(*text));
}

void unvell_release(unvell_handle handle) {
  if (!current || handle == 0) return;
  unvell::model::Object* object = current->find(handle);
  if (object &&
      (std::holds_alternative<StreamObject>(*object) || std::holds_alternative<Tree>(*object) ||
       std::holds_alternative<IterObject>(*object))) {
    current->drop(handle);
    return;
  }
  current->record_fault("unvell_release: handle " + std::to_string(handle) + " is " +
                        current->describe(handle) + ", not a stream, tree or iterator");
}

unvell_handle unvell_stream_new(void) { return current ? current->add(StreamObject{}) : 0; }

unvell_handle unvell_stream_clone(unvell_handle stream) {
  if (!current) return 0;
  StreamObject* found = current->get<StreamObject>(stream, "unvell_stream_clone");
  if (!found) return 0;
  StreamObject copy = *found;
  return current->add(std::move(copy));
}

void unvell_stream_push(unvell_handle stream, unvell_handle tree) {
  if (!current) return;
  StreamObject* target = current->get<StreamObject>(stream, "unvell_stream_push");
  Tree* node = current->get<Tree>(tree, "unvell_stream_push");
  if (!target || !node) return;
  target->trees.push_back(std::move(*node));
  current->drop(tree);
}

void unvell_stream_extend(unvell_handle stream, unvell_handle other) {
  if (!current) return;
  if (stream == other) {
    current->record_fault("unvell_stream_extend: stream " + std::to_string(stream) +
                          " extended with itself");
    return;
  }
  StreamObject* target = current->get<StreamObject>(stream, "unvell_stream_extend");
  StreamObject* source = current->get<StreamObject>(other, "unvell_stream_extend");
  if (!target || !source) return;
  for (Tree& node : source->trees) target->trees.push_back(std::move(node));
  current->drop(other);
}

void unvell_stream_extend_iter(unvell_handle stream, unvell_handle iter) {
  if (!current) return;
  StreamObject* target = current->get<StreamObject>(stream, "unvell_stream_extend_iter");
  IterObject* source = current->get<IterObject>(iter, "unvell_stream_extend_iter");
  if (!target || !source) return;
  for (; source->next < source->trees.size(); ++source->next) {
    target->trees.push_back(std::move(source->trees[source->next]));
  }
}

unvell_handle unvell_stream_into_iter(unvell_handle stream) {
  if (!current) return 0;
  StreamObject* source = current->get<StreamObject>(stream, "unvell_stream_into_iter");
  if (!source) return 0;
  IterObject iter{std::move(source->trees), 0};
  current->drop(stream);
  return current->add(std::move(iter));
}

unvell_handle unvell_iter_next(unvell_handle iter) {
  if (!current) return 0;
  IterObject* source = current->get<IterObject>(iter, "unvell_iter_next");
  if (!source || source->next == source->trees.size()) return 0;
  Tree node = std::move(source->trees[source->next++]);
  return current->add(std::move(node));
}

uint32_t unvell_tree_kind(unvell_handle tree) {
  if (!current) return 0;
  Tree* node = current->get<Tree>(tree, "unvell_tree_kind");
  return node ? static_cast<uint32_t>(node->kind) : 0;
}

unvell_handle unvell_tree_span(unvell_handle tree) {
  if (!current) return 0;
  Tree* node = current->get<Tree>(tree, "unvell_tree_span");
  return node ? current->intern(node->span) : 0;
}

void unvell_tree_set_span(unvell_handle tree, unvell_handle span) {
  if (!current) return;
  Tree* node = current->get<Tree>(tree, "unvell_tree_set_span");
  Span* value = current->get<Span>(span, "unvell_tree_set_span");
  if (node && value) node->span = *value;
}

unvell_bytes unvell_tree_to_string(unvell_handle tree) {
  if (!current) return unvell_bytes{nullptr, 0};
  Tree* node = current->get<Tree>(tree, "unvell_tree_to_string");
  if (!node) return unvell_bytes{nullptr, 0};
  return current->keep(unvell::model::text_of(*node));
}

unvell_handle unvell_span_call_site(void) { return current ? current->call_site() : 0; }

// The model has no hygiene: a span is only where a token was written, so
// the result is `span` itself.
unvell_handle unvell_span_resolved_at(unvell_handle span, unvell_handle other) {
  if (!current) return 0;
  Span* where = current->get<Span>(span, "unvell_span_resolved_at");
  Span* names = current->get<Span>(other, "unvell_span_resolved_at");
  if (!where || !names) return 0;
  return span;
}

unvell_handle unvell_ident_new(unvell_bytes name, unvell_handle span) {
  if (!current) return 0;
  std::optional<std::string_view> text = unvell::model::text_of(*current, name, "unvell_ident_new");
  Span* value = current->get<Span>(span, "unvell_ident_new");
  if (!text || !value) return 0;
  if (!unvell::model::is_ident(*text)) {
    current->record_fault("unvell_ident_new: `" + std::string(*text) +
                          "` is not a valid identifier");
    return 0;
  }
  Tree node = unvell::model::new_tree(Kind::ident);
  node.text = std::string(*text);
  node.span = *value;
  return current->add(std::move(node));
}

unvell_handle unvell_punct_new(uint32_t ch, uint32_t spacing) {
  if (!current) return 0;
  if (!unvell::model::is_punct_char(ch)) {
    current->record_fault("unvell_punct_new: character " + std::to_string(ch) +
                          " is no punctuation");
    return 0;
  }
  if (spacing != UNVELL_SPACING_JOINT && spacing != UNVELL_SPACING_ALONE) {
    current->record_fault("unvell_punct_new: spacing " + std::to_string(spacing) +
                          " is no UNVELL_SPACING_* value");
    return 0;
  }
  Tree node = unvell::model::new_tree(Kind::punct);
  node.text = std::string(1, static_cast<char>(ch));  // is_punct_char admits ASCII only
  node.spacing = static_cast<Spacing>(spacing);
  return current->add(std::move(node));
}

uint32_t unvell_punct_char(unvell_handle tree) {
  if (!current) return 0;
  Tree* node = current->get<Tree>(tree, "unvell_punct_char");
  if (!node) return 0;
  if (node->kind != Kind::punct) {
    current->record_fault("unvell_punct_char: handle " + std::to_string(tree) + " is " +
                          current->describe(tree) + ", not a punct");
    return 0;
  }
  return node->text.empty() ? 0 : static_cast<unsigned char>(node->text[0]);
}

uint32_t unvell_punct_spacing(unvell_handle tree) {
  if (!current) return 0;
  Tree* node = current->get<Tree>(tree, "unvell_punct_spacing");
  if (!node) return 0;
  if (node->kind != Kind::punct) {
    current->record_fault("unvell_punct_spacing: handle " + std::to_string(tree) + " is " +
                          current->describe(tree) + ", not a punct");
    return 0;
  }
  return static_cast<uint32_t>(node->spacing);
}

unvell_handle unvell_group_new(uint32_t delimiter, unvell_handle stream) {
  if (!current) return 0;
  if (delimiter < UNVELL_DELIMITER_PARENTHESIS || delimiter > UNVELL_DELIMITER_NONE) {
    current->record_fault("unvell_group_new: delimiter " + std::to_string(delimiter) +
                          " is no UNVELL_DELIMITER_* value");
    return 0;
  }
  StreamObject* source = current->get<StreamObject>(stream, "unvell_group_new");
  if (!source) return 0;
  Tree node = unvell::model::new_tree(Kind::group);
  node.delimiter = static_cast<Delimiter>(delimiter);
  node.children = std::move(source->trees);
  current->drop(stream);
  return current->add(std::move(node));
}

uint32_t unvell_group_delimiter(unvell_handle tree) {
  if (!current) return 0;
  Tree* node = current->get<Tree>(tree, "unvell_group_delimiter");
  if (!node) return 0;
  if (node->kind != Kind::group) {
    current->record_fault("unvell_group_delimiter: handle " + std::to_string(tree) + " is " +
                          current->describe(tree) + ", not a group");
    return 0;
  }
  return static_cast<uint32_t>(node->delimiter);
}

unvell_handle unvell_group_stream(unvell_handle tree) {
  if (!current) return 0;
  Tree* node = current->get<Tree>(tree, "unvell_group_stream");
  if (!node) return 0;
  if (node->kind != Kind::group) {
    current->record_fault("unvell_group_stream: handle " + std::to_string(tree) + " is " +
                          current->describe(tree) + ", not a group");
    return 0;
  }
  StreamObject copy{node->children};
  return current->add(std::move(copy));
}

unvell_handle unvell_literal_from_str(unvell_bytes text) {
  if (!current) return 0;
  std::optional<std::string_view> source =
      unvell::model::text_of(*current, text, "unvell_literal_from_str");
  if (!source) return 0;
  std::optional<Tree> literal = unvell::model::lex_literal(*source);
  if (!literal) return 0;
  return current->add(std::move(*literal));
}

unvell_handle unvell_literal_string(unvell_bytes text) {
  if (!current) return 0;
  std::optional<std::string_view> value =
      unvell::model::text_of(*current, text, "unvell_literal_string");
  if (!value) return 0;
  if (!unvell::model::is_utf8(*value)) {
    current->record_fault("unvell_literal_string: text is not UTF-8");
    return 0;
  }
  Tree node = unvell::model::new_tree(Kind::literal);
  node.text = unvell::model::string_literal_text(*value);
  return current->add(std::move(node));
}

}  // extern "C"
