// The model host: every call of core/abi.h over the trees of tree.hpp, the
// lexer making the input and `unvell_literal_from_str`'s literal, one
// `Host` per `Invocation` holding every token, span and text of it.
#include "model/model.hpp"

#include <cstddef>
#include <deque>
#include <map>
#include <tuple>
#include <utility>

#include "core/abi.h"
#include "core/base.hpp"
#include "core/unicode.hpp"
#include "model/escape.hpp"
#include "model/lexer.hpp"
#include "model/tree.hpp"

// What the core holds of a host: nothing it can see into.
struct unvell_host {};

namespace unvell::model {

// Every token, span and text of one invocation. Token n is `tokens_[n - 1]`
// until it is taken into the expansion; span n is `spans_[n - 1]`, the
// first the call site. Numbers are never reused, so a stale one is always
// told apart.
class Host : public unvell_host {
 public:
  Host() { intern(Span::at_call_site()); }

  const std::optional<std::string>& fault() const noexcept { return fault_; }
  const std::optional<std::vector<Tree>>& output() const noexcept { return output_; }

  void record_fault(std::string message) {
    if (!fault_) fault_ = std::move(message);
  }

  // Numbers `trees` as new host tokens and describes them in a row that
  // stays valid until the invocation ends.
  unvell_trees add(std::vector<Tree> trees) {
    std::vector<unvell_tree>& row = rows_.emplace_back();
    const auto first = static_cast<unvell_token>(tokens_.size() + 1);
    for (Tree& tree : trees) {
      unvell_tree described{static_cast<std::uint32_t>(tree.kind), {0}, 0, intern(tree.span)};
      if (tree.kind == Kind::punct) {
        described.character = static_cast<unsigned char>(tree.text.empty() ? 0 : tree.text[0]);
        described.spacing = static_cast<std::uint32_t>(tree.spacing);
      } else if (tree.kind == Kind::group) {
        described.delimiter = static_cast<std::uint32_t>(tree.delimiter);
      }
      row.push_back(described);
      tokens_.emplace_back(std::move(tree));
    }
    return unvell_trees{row.data(), first, static_cast<std::uint32_t>(row.size())};
  }

  // A new host token.
  unvell_token add_one(Tree tree) {
    tokens_.emplace_back(std::move(tree));
    return static_cast<unvell_token>(tokens_.size());
  }

  // The token `token` names, or null, with a fault naming `function` when
  // it names none or one taken.
  Tree* token(unvell_token token, const char* function) {
    if (Tree* found = peek(token)) return found;
    record_fault(std::string(function) + ": token " + std::to_string(token) + " is " +
                 (token != 0 && token <= tokens_.size() ? "taken" : "no token of this invocation"));
    return nullptr;
  }
  Tree* peek(unvell_token token) noexcept {
    if (token == 0 || token > tokens_.size() || !tokens_[token - 1]) return nullptr;
    return &*tokens_[token - 1];
  }
  // Takes token `token` out of the host.
  std::optional<Tree> take(unvell_token token, const char* function) {
    if (!this->token(token, function)) return std::nullopt;
    std::optional<Tree> out = std::move(tokens_[token - 1]);
    tokens_[token - 1].reset();
    return out;
  }

  // The span number for `span`; equal spans share one.
  unvell_span intern(const Span& span) {
    const auto key = std::make_tuple(span.call_site, span.call_site ? 0 : span.begin,
                                     span.call_site ? 0 : span.end);
    auto it = span_numbers_.find(key);
    if (it != span_numbers_.end()) return it->second;
    spans_.push_back(span);
    const auto number = static_cast<unvell_span>(spans_.size());
    span_numbers_.emplace(key, number);
    return number;
  }
  // The span `span` names, or nothing with a fault naming `function`.
  std::optional<Span> span(unvell_span span, const char* function) {
    if (std::optional<Span> found = find_span(span)) return found;
    record_fault(std::string(function) + ": span " + std::to_string(span) +
                 " is no span of this invocation");
    return std::nullopt;
  }
  std::optional<Span> find_span(unvell_span span) const noexcept {
    if (span != 0 && span <= spans_.size()) return spans_[span - 1];
    return std::nullopt;
  }

  // Keeps `text` until it is given back or the invocation ends, and
  // returns a view of it.
  unvell_bytes keep(std::string text) {
    const std::string& kept = texts_.emplace_back(std::move(text));
    ++held_;
    return unvell_bytes{reinterpret_cast<const uint8_t*>(kept.data()), kept.size()};
  }
  // Frees the kept text `text` views; false when it views none.
  bool release(unvell_bytes text) {
    for (auto it = texts_.rbegin(); it != texts_.rend(); ++it) {
      if (!it->empty() && reinterpret_cast<const uint8_t*>(it->data()) == text.ptr &&
          it->size() == text.len) {
        std::string().swap(*it);
        --held_;
        return true;
      }
    }
    return false;
  }
  std::size_t texts_held() const noexcept { return held_; }

  void set_output(std::vector<Tree> trees) { output_ = std::move(trees); }

  // Positions in a file: the source the input was lexed from, by name.
  void set_source(std::string source, std::string file) {
    source_ = std::move(source);
    file_ = std::move(file);
  }
  // Line and column (1-based, in characters) of byte `at` of the source;
  // false without a source.
  bool position(std::size_t at, unvell_position* out) const noexcept {
    if (file_.empty() || at > source_.size()) return false;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
      const auto c = static_cast<unsigned char>(source_[i]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if (!is_continuation_byte(static_cast<char>(c))) {
        ++column;
      }
    }
    *out = unvell_position{
        line, column, {reinterpret_cast<const std::uint8_t*>(file_.data()), file_.size()}};
    return true;
  }
  // Whether spans inside a literal can be made: where the source is
  // known, as rustc makes them on nightly only.
  bool has_source() const noexcept { return !file_.empty(); }
  bool emitted() const noexcept { return emitted_; }
  void mark_emitted() noexcept { emitted_ = true; }

 private:
  std::vector<std::optional<Tree>> tokens_;
  std::deque<std::vector<unvell_tree>> rows_;  // a deque never moves what it holds
  std::vector<Span> spans_;
  std::map<std::tuple<bool, std::size_t, std::size_t>, unvell_span> span_numbers_;
  std::deque<std::string> texts_;
  std::size_t held_ = 0;
  std::optional<std::string> fault_;
  std::optional<std::vector<Tree>> output_;
  bool emitted_ = false;
  std::string source_;
  std::string file_;
};

namespace {

thread_local Host* current = nullptr;

// The text `bytes` names, or nothing with a fault when it is a null
// pointer with a length.
std::optional<std::string_view> text_of(Host& host, unvell_bytes bytes, const char* function) {
  if (bytes.len == 0) return std::string_view();
  if (!bytes.ptr) {
    host.record_fault(std::string(function) + ": null text of length " + std::to_string(bytes.len));
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(bytes.ptr), bytes.len);
}

Host* model_host(unvell_host* host) noexcept { return static_cast<Host*>(host); }

// The trees `steps` describe, or nothing with a fault; takes the host
// tokens named (copies them when `take` is false) only when every step is
// good.
std::optional<std::vector<Tree>> build(Host& host, const unvell_out* steps, std::size_t count,
                                       std::uint32_t trees, bool take) {
  const char* const function = "unvell_emit";
  // Every token named, checked before any is taken.
  std::vector<unvell_token> named;
  // For the top level and every open group: the trees said to be there
  // and those seen so far.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> levels = {{trees, 0}};
  auto level_ends = [&host](const std::pair<std::uint32_t, std::uint32_t>& level) {
    if (level.first == level.second) return true;
    host.record_fault("unvell_emit: a count says " + std::to_string(level.first) +
                      ", the steps make " + std::to_string(level.second));
    return false;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const unvell_out& step = steps[i];
    if (step.op != UNVELL_OUT_END) ++levels.back().second;
    const bool made =
        step.op == UNVELL_OUT_PUNCT || step.op == UNVELL_OUT_GROUP || step.op == UNVELL_OUT_STRING;
    if (step.op == UNVELL_OUT_TOKEN || step.op == UNVELL_OUT_IDENT || (made && step.span != 0)) {
      if (step.span != 0 && !host.span(step.span, function)) return std::nullopt;
      if (step.op == UNVELL_OUT_IDENT && step.span == 0) {
        host.record_fault("unvell_emit: an identifier without a span");
        return std::nullopt;
      }
    }
    switch (step.op) {
      case UNVELL_OUT_TOKEN:
        if (!host.token(step.token, function)) return std::nullopt;
        for (unvell_token seen : named) {
          if (seen == step.token) {
            host.record_fault("unvell_emit: token " + std::to_string(step.token) +
                              " goes out twice");
            return std::nullopt;
          }
        }
        named.push_back(step.token);
        break;
      case UNVELL_OUT_IDENT: {
        std::optional<std::string_view> name = unvell::model::text_of(host, step.text, function);
        if (!name) return std::nullopt;
        if (!unvell::model::is_ident(*name) && !unvell::model::is_raw_ident(*name)) {
          host.record_fault("unvell_emit: `" + std::string(*name) + "` is not a valid identifier");
          return std::nullopt;
        }
        break;
      }
      case UNVELL_OUT_PUNCT:
        if (!unvell::model::is_punct_char(step.character)) {
          host.record_fault("unvell_emit: character " + std::to_string(step.character) +
                            " is no punctuation");
          return std::nullopt;
        }
        if (step.spacing != UNVELL_SPACING_JOINT && step.spacing != UNVELL_SPACING_ALONE) {
          host.record_fault("unvell_emit: spacing " + std::to_string(step.spacing) +
                            " is no UNVELL_SPACING_* value");
          return std::nullopt;
        }
        break;
      case UNVELL_OUT_GROUP:
        if (step.delimiter < UNVELL_DELIMITER_PARENTHESIS ||
            step.delimiter > UNVELL_DELIMITER_NONE) {
          host.record_fault("unvell_emit: delimiter " + std::to_string(step.delimiter) +
                            " is no UNVELL_DELIMITER_* value");
          return std::nullopt;
        }
        levels.emplace_back(step.trees, 0);
        break;
      case UNVELL_OUT_END:
        if (levels.size() == 1) {
          host.record_fault("unvell_emit: a group ends that was never opened");
          return std::nullopt;
        }
        if (!level_ends(levels.back())) return std::nullopt;
        levels.pop_back();
        break;
      case UNVELL_OUT_STRING: {
        std::optional<std::string_view> value = unvell::model::text_of(host, step.text, function);
        if (!value) return std::nullopt;
        if (!unvell::is_utf8(Str(value->data(), value->size()))) {
          host.record_fault("unvell_emit: text is not UTF-8");
          return std::nullopt;
        }
        break;
      }
      default:
        host.record_fault("unvell_emit: step " + std::to_string(step.op) +
                          " is no UNVELL_OUT_* value");
        return std::nullopt;
    }
  }
  if (levels.size() != 1) {
    host.record_fault("unvell_emit: a group is never ended");
    return std::nullopt;
  }
  if (!level_ends(levels.back())) return std::nullopt;

  // Open groups wait on a stack: nesting costs heap, not call stack.
  std::vector<Tree> out;
  std::vector<std::pair<Tree, std::vector<Tree>>> open;
  for (std::size_t i = 0; i < count; ++i) {
    const unvell_out& step = steps[i];
    const Span span = step.span == 0 ? Span::at_call_site() : *host.span(step.span, function);
    Tree tree;
    tree.span = span;
    switch (step.op) {
      case UNVELL_OUT_TOKEN: {
        tree = take ? std::move(*host.take(step.token, function)) : *host.peek(step.token);
        if (step.span != 0) tree.span = span;
        break;
      }
      case UNVELL_OUT_IDENT:
        tree.kind = Kind::ident;
        tree.text = std::string(*unvell::model::text_of(host, step.text, function));
        break;
      case UNVELL_OUT_PUNCT:
        tree.kind = Kind::punct;
        tree.text = std::string(1, static_cast<char>(step.character));  // is_punct_char: ASCII
        tree.spacing = static_cast<Spacing>(step.spacing);
        break;
      case UNVELL_OUT_GROUP:
        tree.kind = Kind::group;
        tree.delimiter = static_cast<Delimiter>(step.delimiter);
        open.emplace_back(std::move(tree), std::move(out));
        out.clear();
        continue;
      case UNVELL_OUT_END: {
        Tree group = std::move(open.back().first);
        group.children = std::move(out);
        out = std::move(open.back().second);
        open.pop_back();
        tree = std::move(group);
        break;
      }
      case UNVELL_OUT_STRING:
        tree.kind = Kind::literal;
        tree.text =
            unvell::model::string_literal_text(*unvell::model::text_of(host, step.text, function));
        break;
    }
    out.push_back(std::move(tree));
  }
  return out;
}

}  // namespace

Invocation::Invocation() : host_(std::make_unique<Host>()), previous_(current) {
  current = host_.get();
}

Invocation::~Invocation() { current = previous_; }

unvell_host* Invocation::host() const noexcept { return host_.get(); }

std::optional<std::string> Invocation::fault() const { return host_->fault(); }

std::optional<std::vector<Tree>> Invocation::output() const { return host_->output(); }

std::size_t Invocation::texts_held() const noexcept { return host_->texts_held(); }

void Invocation::set_source(std::string_view source, std::string_view file) {
  host_->set_source(std::string(source), std::string(file));
}

Lexed lex(std::string_view source) {
  Lexed out;
  if (!current) {
    out.error = LexError{"no invocation is current", 0};
    return out;
  }
  LexOutcome outcome = lex_source(source);
  if (outcome.error) {
    out.error = std::move(*outcome.error);
    return out;
  }
  out.trees = current->add(std::move(outcome.trees));
  out.ok = true;
  return out;
}

std::vector<Tree> trees(unvell_trees row) {
  std::vector<Tree> out;
  if (!current) return out;
  for (std::uint32_t i = 0; i < row.count; ++i) {
    if (const Tree* tree = current->peek(row.first + i)) out.push_back(*tree);
  }
  return out;
}

Span span_of(unvell_span span) {
  if (!current) return Span::at_call_site();
  return current->find_span(span).value_or(Span::at_call_site());
}

unvell_span span_handle(const Span& span) { return current ? current->intern(span) : 0; }

std::vector<Tree> preview(const unvell_out* steps, std::size_t count, std::uint32_t trees) {
  if (!current) return {};
  return build(*current, steps, count, trees, false).value_or(std::vector<Tree>());
}

unvell_host* current_host() noexcept { return current; }

}  // namespace unvell::model

using unvell::model::Host;
using unvell::model::Kind;
using unvell::model::model_host;
using unvell::model::Span;
using unvell::model::Tree;

extern "C" {

void unvell_fault(unvell_host* host, unvell_bytes message) {
  if (!host) return;
  Host& h = *model_host(host);
  std::optional<std::string_view> text = unvell::model::text_of(h, message, "unvell_fault");
  if (text) h.record_fault(std::string(*text));
}

unvell_trees unvell_group_trees(unvell_host* host, unvell_token group) {
  if (!host) return unvell_trees{nullptr, 0, 0};
  Host& h = *model_host(host);
  Tree* tree = h.token(group, "unvell_group_trees");
  if (!tree) return unvell_trees{nullptr, 0, 0};
  if (tree->kind != Kind::group) {
    h.record_fault("unvell_group_trees: token " + std::to_string(group) + " is no group");
    return unvell_trees{nullptr, 0, 0};
  }
  return h.add(tree->children);
}

unvell_bytes unvell_token_text(unvell_host* host, unvell_token token) {
  if (!host) return unvell_bytes{nullptr, 0};
  Host& h = *model_host(host);
  Tree* tree = h.token(token, "unvell_token_text");
  if (!tree) return unvell_bytes{nullptr, 0};
  return h.keep(unvell::model::tree_text(*tree));
}

void unvell_text_release(unvell_host* host, unvell_bytes text) {
  if (!host || text.len == 0) return;
  Host& h = *model_host(host);
  if (!h.release(text)) {
    h.record_fault("unvell_text_release: the text is none the host holds");
  }
}

unvell_token unvell_literal_from_str(unvell_host* host, unvell_bytes text) {
  if (!host) return 0;
  Host& h = *model_host(host);
  std::optional<std::string_view> source =
      unvell::model::text_of(h, text, "unvell_literal_from_str");
  if (!source) return 0;
  std::optional<Tree> literal = unvell::model::lex_literal(*source);
  if (!literal) return 0;
  return h.add_one(std::move(*literal));
}

// The model has no hygiene: a span is only where a token was written, so
// the result is `span` itself.
unvell_span unvell_span_resolved_at(unvell_host* host, unvell_span span, unvell_span other) {
  if (!host) return 0;
  Host& h = *model_host(host);
  if (!h.span(span, "unvell_span_resolved_at") || !h.span(other, "unvell_span_resolved_at")) {
    return 0;
  }
  return span;
}

unvell_span unvell_span_start(unvell_host* host, unvell_span span) {
  if (!host) return 0;
  Host& h = *model_host(host);
  std::optional<Span> found = h.find_span(span);
  if (!found) {
    h.span(span, "unvell_span_start");
    return 0;
  }
  if (found->call_site) return span;
  return h.intern(Span::range(found->begin, found->begin));
}

unvell_span unvell_literal_subspan(unvell_host* host, unvell_token token, size_t start,
                                   size_t end) {
  if (!host) return 0;
  Host& h = *model_host(host);
  Tree* tree = h.token(token, "unvell_literal_subspan");
  if (!tree || !h.has_source() || tree->kind != Kind::literal || tree->span.call_site) return 0;
  if (start >= end || end > tree->text.size()) return 0;
  return h.intern(Span::range(tree->span.begin + start, tree->span.begin + end));
}

int unvell_token_position(unvell_host* host, unvell_token token, unvell_position* out) {
  if (!host || !out) return 0;
  Host& h = *model_host(host);
  Tree* tree = h.token(token, "unvell_token_position");
  if (!tree || tree->span.call_site) return 0;
  return h.position(tree->span.begin, out) ? 1 : 0;
}

void unvell_emit(unvell_host* host, const unvell_out* steps, size_t count, uint32_t trees) {
  if (!host) return;
  Host& h = *model_host(host);
  if (h.emitted()) {
    h.record_fault("unvell_emit: a second expansion");
    return;
  }
  h.mark_emitted();
  if (count != 0 && !steps) {
    h.record_fault("unvell_emit: null steps");
    return;
  }
  std::optional<std::vector<Tree>> out = unvell::model::build(h, steps, count, trees, true);
  if (out) h.set_output(std::move(*out));
}

}  // extern "C"
