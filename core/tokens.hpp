// The core's C++ view of the host's tokens, over the C ABI of abi.h.
//
// Trees and streams are values of the core's own: a tree is either a token
// of the host, named by its number and described by what the host told of
// it, or a token the core made (an identifier, a punctuation mark, a group
// around a stream, a string literal). Every question the core asks the
// host goes through here: a group's contents, a token's text, a new
// literal, spans and where a token is; the expansion goes back in one
// list (emit.hpp). A tree or stream may be empty: that is how
// "no token" is spelled, as `next` and `from_str` report it. None of these
// types decides anything: every rule of the system lives in the core's .cpp
// files.
#ifndef UNVELL_TOKENS_HPP
#define UNVELL_TOKENS_HPP

#include <stddef.h>
#include <stdint.h>

#include "abi.h"
#include "base.hpp"
#include "messages.hpp"

namespace unvell {

inline unvell_bytes to_bytes(Str text) noexcept {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline Str to_view(unvell_bytes bytes) noexcept {
  return bytes.len == 0 ? Str() : Str(reinterpret_cast<const char*>(bytes.ptr), bytes.len);
}

enum class Delimiter : uint32_t {
  Parenthesis = UNVELL_DELIMITER_PARENTHESIS,
  Brace = UNVELL_DELIMITER_BRACE,
  Bracket = UNVELL_DELIMITER_BRACKET,
  None = UNVELL_DELIMITER_NONE,
};

enum class Spacing : uint32_t {
  Joint = UNVELL_SPACING_JOINT,
  Alone = UNVELL_SPACING_ALONE,
};

enum class TreeKind : uint32_t {
  Group = UNVELL_TREE_GROUP,
  Ident = UNVELL_TREE_IDENT,
  Punct = UNVELL_TREE_PUNCT,
  Literal = UNVELL_TREE_LITERAL,
};

// A source location; valid until the invocation ends.
class Span {
 public:
  // No location; only a placeholder that is never shown.
  Span() noexcept : handle_(0) {}
  static Span call_site() noexcept { return Span(UNVELL_SPAN_CALL_SITE); }
  static Span adopt(unvell_span handle) noexcept { return Span(handle); }
  // Written where this span is; names resolve as at `other`.
  Span resolved_at(unvell_host* host, Span other) const noexcept {
    return Span(unvell_span_resolved_at(host, handle_, other.handle_));
  }
  // An empty span where this one starts, or this one where the host has no
  // such spans.
  Span start(unvell_host* host) const noexcept { return Span(unvell_span_start(host, handle_)); }
  unvell_span handle() const noexcept { return handle_; }

 private:
  explicit Span(unvell_span handle) noexcept : handle_(handle) {}
  unvell_span handle_;
};

class TokenTree;

// An ordered sequence of trees, owned. Never fails loudly: a push that
// finds no memory marks the stream failed, and `emit` reports it.
class TokenStream {
 public:
  TokenStream() noexcept = default;
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;
  TokenStream(TokenStream&& other) noexcept;
  TokenStream& operator=(TokenStream&& other) noexcept;
  ~TokenStream();

  // The host's tokens `trees` describes, in order.
  static TokenStream input(unvell_host* host, unvell_trees trees) noexcept;

  // A copy; host tokens in it are the same tokens, so only one of the two
  // may go into the expansion.
  TokenStream clone() const noexcept;
  // Makes room for `n` trees in all, so that pushes up to that size never
  // allocate again.
  void reserve(uint32_t n) noexcept;
  // Inline where there is room, the usual case (streams are reserved
  // their size up front): a call and a move fewer per tree.
  void push(TokenTree&& tree) noexcept;
  void extend(TokenStream other) noexcept;

  uint32_t size() const noexcept { return len_; }
  TokenTree& operator[](uint32_t i) noexcept;
  const TokenTree& operator[](uint32_t i) const noexcept;
  // Whether memory ran out here or in a stream or text inside.
  bool failed() const noexcept;
  // Marks the stream as one that ran out of memory.
  void mark_failed() noexcept {
    clear();
    failed_ = true;
  }

 private:
  bool room() noexcept;
  bool grow(uint32_t cap) noexcept;
  void push_grown(TokenTree&& tree) noexcept;
  void clear() noexcept;

  TokenTree* data_ = nullptr;
  uint32_t len_ = 0;
  uint32_t cap_ = 0;
  bool failed_ = false;
};

struct MadeParts;

// One token: a group, an identifier, a punctuation mark or a literal. The
// accessors of one kind may only be used on a tree of that kind. A host
// token and a made identifier or punctuation own nothing, so most trees
// are made, moved and destroyed without touching the heap; only a made
// literal or group owns its value or trees, out of line.
class TokenTree {
 public:
  // No token.
  TokenTree() noexcept = default;
  TokenTree(const TokenTree&) = delete;
  TokenTree& operator=(const TokenTree&) = delete;
  // A tree moved from is no token.
  TokenTree(TokenTree&& other) noexcept
      : host_(other.host_),
        token_(other.token_),
        kind_(other.kind_),
        detail_(other.detail_),
        spacing_(other.spacing_),
        span_(other.span_),
        span_set_(other.span_set_),
        lost_(other.lost_),
        name_(other.name_),
        made_(other.made_) {
    other.token_ = other.kind_ = 0;
    other.made_ = nullptr;
  }
  TokenTree& operator=(TokenTree&& other) noexcept { return move_assign(this, other); }
  ~TokenTree() {
    if (made_ != nullptr) free_made();
  }

  // Host token `token`, as `tree` describes it.
  static TokenTree from_host(unvell_host* host, unvell_token token,
                             const unvell_tree& tree) noexcept {
    TokenTree out;
    out.host_ = host;
    out.token_ = token;
    out.kind_ = tree.kind;
    out.detail_ = tree.kind == UNVELL_TREE_GROUP ? tree.delimiter : tree.character;
    out.spacing_ = tree.spacing;
    out.span_ = Span::adopt(tree.span);
    return out;
  }
  // A token made by the core, at the call site.
  static TokenTree made(TreeKind kind, uint32_t detail, uint32_t spacing) noexcept {
    TokenTree out;
    out.kind_ = static_cast<uint32_t>(kind);
    out.detail_ = detail;
    out.spacing_ = spacing;
    out.span_ = Span::call_site();
    return out;
  }

  explicit operator bool() const noexcept { return kind_ != 0; }
  TreeKind kind() const noexcept { return static_cast<TreeKind>(kind_); }
  Span span() const noexcept { return span_; }
  void set_span(Span span) noexcept {
    span_ = span;
    span_set_ = true;
  }
  // The source text of a host token, or the name of a made identifier;
  // lives until the invocation ends or `release_text`.
  Str to_string() const noexcept {
    if (token_ != 0) return to_view(unvell_token_text(host_, token_));
    return made_ != nullptr && kind_ == UNVELL_TREE_IDENT ? made_text() : name_;
  }

  bool is_punct(char32_t c) const noexcept {
    return kind_ == UNVELL_TREE_PUNCT && detail_ == static_cast<uint32_t>(c);
  }

  // Punct only.
  char32_t as_char() const noexcept { return detail_; }
  Spacing spacing() const noexcept { return static_cast<Spacing>(spacing_); }

  // Group only.
  Delimiter delimiter() const noexcept { return static_cast<Delimiter>(detail_); }
  // The trees inside, without the delimiters.
  TokenStream stream() const noexcept;

  TokenTree clone() const noexcept;

  // Where a host token starts in its file, into `out`: false, `out` as it
  // was, for a made token or where the host cannot tell.
  bool position(unvell_position* out) const noexcept {
    return token_ != 0 && unvell_token_position(host_, token_, out) != 0;
  }
  // The span of bytes [begin, end) of a host literal's source text; no
  // span (handle 0) where the host cannot point inside a literal.
  Span subspan(size_t begin, size_t end) const noexcept {
    return Span::adopt(token_ == 0 ? 0 : unvell_literal_subspan(host_, token_, begin, end));
  }

  // The host of a host token; null for a made one.
  unvell_host* host() const noexcept { return host_; }
  // The host's number for a host token; 0 for a made one.
  unvell_token token() const noexcept { return token_; }

 private:
  friend class TokenStream;
  friend class Literal;
  friend TokenTree make_ident(Str name, Span span) noexcept;
  friend TokenTree make_ident_copy(Str name, Span span) noexcept;
  friend TokenTree make_group(Delimiter delimiter, TokenStream stream) noexcept;
  friend bool append_steps(Vector<unvell_out>& steps, const TokenStream& stream) noexcept;
  friend size_t count_steps(const TokenStream& stream) noexcept;

  // The out-of-line part of a made literal or group, made empty; null,
  // with the tree marked lost, when there is no memory for it.
  MadeParts* make_made() noexcept;
  void free_made() noexcept;
  // Whether memory ran out for this tree or anything inside it.
  bool failed() const noexcept;
  // A made literal's value, or the name a made identifier keeps.
  Str made_text() const noexcept;

  unvell_host* host_ = nullptr;
  unvell_token token_ = 0;  // 0 for a made token
  uint32_t kind_ = 0;       // 0 for no token
  uint32_t detail_ = 0;     // a punctuation's character, a group's delimiter
  uint32_t spacing_ = 0;
  Span span_;
  bool span_set_ = false;      // a host token goes out with `span_`
  bool lost_ = false;          // no memory for `made_`
  Str name_;                   // a made identifier's name
  MadeParts* made_ = nullptr;  // a made literal's value, a made group's trees
};

// What a made literal or group owns.
struct MadeParts {
  Buffer text;           // a made literal's value
  TokenStream children;  // a made group's trees
};

inline TokenTree& TokenStream::operator[](uint32_t i) noexcept { return data_[i]; }
inline const TokenTree& TokenStream::operator[](uint32_t i) const noexcept { return data_[i]; }
inline void TokenStream::push(TokenTree&& tree) noexcept {
  if (len_ < cap_) {
    new (Slot{&data_[len_++]}) TokenTree(move(tree));
  } else {
    push_grown(move(tree));
  }
}

// A literal token; a tree known to be of kind Literal.
class Literal : public TokenTree {
 public:
  // Parses `text` as one literal at the call site; empty when the host
  // lexes it as something else.
  static Literal from_str(unvell_host* host, Str text) noexcept {
    const unvell_token token = unvell_literal_from_str(host, to_bytes(text));
    if (token == 0) return Literal(TokenTree());
    const unvell_tree tree{UNVELL_TREE_LITERAL, {0}, 0, UNVELL_SPAN_CALL_SITE};
    return Literal(TokenTree::from_host(host, token, tree));
  }
  // `tree`, known to be a literal.
  static Literal from_tree(TokenTree tree) noexcept { return Literal(move(tree)); }
  // A string literal whose value is exactly `text`, at the call site.
  static Literal string(Str text) noexcept {
    TokenTree tree = TokenTree::made(TreeKind::Literal, 0, 0);
    if (MadeParts* made = tree.make_made()) made->text.append(text);
    return Literal(move(tree));
  }

 private:
  explicit Literal(TokenTree tree) noexcept : TokenTree(move(tree)) {}
};

// Gives a host text back early; what `to_string` of a host token returned.
inline void release_text(unvell_host* host, Str text) noexcept {
  if (!text.empty()) unvell_text_release(host, to_bytes(text));
}

// An identifier named `name`, with `span`. The tree only points at the
// name, which must live until the expansion is emitted (a literal does).
inline TokenTree make_ident(Str name, Span span) noexcept {
  TokenTree tree = TokenTree::made(TreeKind::Ident, 0, 0);
  tree.name_ = name;
  tree.span_ = span;
  return tree;
}

// An identifier named `name`, with `span`, which keeps a copy of the name.
inline TokenTree make_ident_copy(Str name, Span span) noexcept {
  TokenTree tree = TokenTree::made(TreeKind::Ident, 0, 0);
  if (MadeParts* made = tree.make_made()) made->text.append(name);
  tree.span_ = span;
  return tree;
}

// A punctuation mark at the call site.
inline TokenTree make_punct(char32_t c, Spacing spacing) noexcept {
  return TokenTree::made(TreeKind::Punct, c, static_cast<uint32_t>(spacing));
}

// A group around `stream`, at the call site.
inline TokenTree make_group(Delimiter delimiter, TokenStream stream) noexcept {
  TokenTree tree = TokenTree::made(TreeKind::Group, static_cast<uint32_t>(delimiter), 0);
  if (MadeParts* made = tree.make_made()) made->children = move(stream);
  return tree;
}

// Reports an internal fault to the host: one of the system's own invariants
// is broken, which no input can cause. The host ends the invocation with a
// panic carrying `invariant`; whatever the core returns afterwards is
// ignored.
void internal_fault(unvell_host* host, InvariantId invariant) noexcept;

// The fault for a buffer that could not grow: out of memory.
inline bool check_buffer(unvell_host* host, const Buffer& buffer) noexcept {
  if (!buffer.failed()) return true;
  internal_fault(host, InvariantId::OutOfMemory);
  return false;
}

// A tree seen but not owned; null is no tree.
struct TreeRef {
  const TokenTree* tree;

  explicit operator bool() const noexcept { return tree != nullptr; }
  bool is_punct(char32_t c) const noexcept { return tree != nullptr && tree->is_punct(c); }
};

// The trees of one stream, read front to back with one tree of look-ahead.
class TokenCursor {
 public:
  explicit TokenCursor(TokenStream stream) noexcept : stream_(move(stream)) {}
  TokenCursor(TokenCursor&& other) noexcept = default;
  TokenCursor(const TokenCursor&) = delete;
  TokenCursor& operator=(const TokenCursor&) = delete;
  TokenCursor& operator=(TokenCursor&&) = delete;

  // The next tree, not taken; empty at the end. The view lives until the
  // next call of `next` or `drain_into`.
  TreeRef peek() noexcept { return TreeRef{next_ < stream_.size() ? &stream_[next_] : nullptr}; }

  // The tree after the next one, not taken; empty when there is none. The
  // view lives as `peek`'s does.
  TreeRef peek_after() noexcept {
    return TreeRef{next_ + 1 < stream_.size() ? &stream_[next_ + 1] : nullptr};
  }
  // How many trees are left.
  uint32_t left() const noexcept { return stream_.size() - next_; }

  // Takes the next tree; empty at the end.
  TokenTree next() noexcept {
    if (next_ >= stream_.size()) return TokenTree();
    return move(stream_[next_++]);
  }

  // Moves every tree left into `out`, in order, untouched.
  void drain_into(TokenStream& out) noexcept {
    while (next_ < stream_.size()) out.push(move(stream_[next_++]));
  }

 private:
  TokenStream stream_;
  uint32_t next_ = 0;
};

}  // namespace unvell

#endif  // UNVELL_TOKENS_HPP
