// The core's C++ view of the host's tokens, over the C ABI of host.h.
//
// Streams, trees and iterators are move-only owners of a host handle and
// give it back when they die; spans are plain values. A tree or stream may
// be empty (handle 0): that is how "no token" is spelled, as `next` and
// `from_str` report it. None of these types decides anything: every rule
// of the system lives in the core's .cpp files.
#ifndef UNVELL_HOST_HPP
#define UNVELL_HOST_HPP

#include <stdint.h>

#include "host.h"
#include "text.hpp"

namespace unvell {

inline unvell_bytes to_bytes(Str text) noexcept {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline Str to_view(unvell_bytes bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.ptr), bytes.len};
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
  static Span call_site() noexcept { return Span(unvell_span_call_site()); }
  // Written where this span is; names resolve as at `other`.
  Span resolved_at(Span other) const noexcept {
    return Span(unvell_span_resolved_at(handle_, other.handle_));
  }
  unvell_handle handle() const noexcept { return handle_; }

 private:
  explicit Span(unvell_handle handle) noexcept : handle_(handle) {}
  friend class TokenTree;
  unvell_handle handle_;
};

// Owns one host handle; releases it on destruction.
class Owned {
 public:
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(other.into_handle()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      unvell_release(handle_);
      handle_ = other.into_handle();
    }
    return *this;
  }
  ~Owned() { unvell_release(handle_); }

  unvell_handle handle() const noexcept { return handle_; }
  // False for the empty owner: no token, no literal.
  explicit operator bool() const noexcept { return handle_ != 0; }
  // Gives up ownership, for an ABI call that consumes the handle.
  unvell_handle into_handle() noexcept {
    const unvell_handle handle = handle_;
    handle_ = 0;
    return handle;
  }

 protected:
  explicit Owned(unvell_handle handle) noexcept : handle_(handle) {}

 private:
  unvell_handle handle_;
};

class TokenStream;

// One token: a group, an identifier, a punctuation mark or a literal. The
// accessors of one kind may only be used on a tree of that kind.
class TokenTree : public Owned {
 public:
  static TokenTree adopt(unvell_handle handle) noexcept { return TokenTree(handle); }
  // No token.
  TokenTree() noexcept : Owned(0) {}

  TreeKind kind() const noexcept { return static_cast<TreeKind>(unvell_tree_kind(handle())); }
  Span span() const noexcept { return Span(unvell_tree_span(handle())); }
  void set_span(Span span) noexcept { unvell_tree_set_span(handle(), span.handle()); }
  // The source text; lives until the invocation ends.
  Str to_string() const noexcept { return to_view(unvell_tree_to_string(handle())); }

  bool is_punct(char32_t c) const noexcept {
    return *this && kind() == TreeKind::Punct && as_char() == c;
  }

  // Punct only.
  char32_t as_char() const noexcept { return unvell_punct_char(handle()); }
  Spacing spacing() const noexcept { return static_cast<Spacing>(unvell_punct_spacing(handle())); }

  // Group only.
  Delimiter delimiter() const noexcept {
    return static_cast<Delimiter>(unvell_group_delimiter(handle()));
  }
  TokenStream stream() const noexcept;

 private:
  explicit TokenTree(unvell_handle handle) noexcept : Owned(handle) {}
};

// A literal token; a tree known to be of kind Literal.
class Literal : public TokenTree {
 public:
  // Parses `text` as one literal at the call site; empty when the host
  // lexes it as something else.
  static Literal from_str(Str text) noexcept {
    return Literal(TokenTree::adopt(unvell_literal_from_str(to_bytes(text))));
  }
  // `tree`, known to be a literal.
  static Literal from_tree(TokenTree tree) noexcept { return Literal(move(tree)); }
  // A string literal whose value is exactly `text`.
  static Literal string(Str text) noexcept {
    return Literal(TokenTree::adopt(unvell_literal_string(to_bytes(text))));
  }

 private:
  explicit Literal(TokenTree tree) noexcept : TokenTree(move(tree)) {}
};

// An identifier named `name`, with `span`.
inline TokenTree make_ident(Str name, Span span) noexcept {
  return TokenTree::adopt(unvell_ident_new(to_bytes(name), span.handle()));
}

// A punctuation mark at the call site.
inline TokenTree make_punct(char32_t c, Spacing spacing) noexcept {
  return TokenTree::adopt(unvell_punct_new(c, static_cast<uint32_t>(spacing)));
}

// An ordered sequence of trees.
class TokenStream : public Owned {
 public:
  TokenStream() noexcept : Owned(unvell_stream_new()) {}
  static TokenStream adopt(unvell_handle handle) noexcept { return TokenStream(handle); }

  TokenStream clone() const noexcept { return TokenStream(unvell_stream_clone(handle())); }
  void push(TokenTree tree) noexcept { unvell_stream_push(handle(), tree.into_handle()); }
  void extend(TokenStream other) noexcept { unvell_stream_extend(handle(), other.into_handle()); }

 private:
  explicit TokenStream(unvell_handle handle) noexcept : Owned(handle) {}
};

inline TokenStream TokenTree::stream() const noexcept {
  return TokenStream::adopt(unvell_group_stream(handle()));
}

// A group around `stream`, at the call site.
inline TokenTree make_group(Delimiter delimiter, TokenStream stream) noexcept {
  return TokenTree::adopt(unvell_group_new(static_cast<uint32_t>(delimiter), stream.into_handle()));
}

// A tree seen but not owned; handle 0 is no tree.
struct TreeRef {
  unvell_handle handle;

  explicit operator bool() const noexcept { return handle != 0; }
  bool is_punct(char32_t c) const noexcept {
    return handle != 0 && unvell_tree_kind(handle) == UNVELL_TREE_PUNCT &&
           unvell_punct_char(handle) == c;
  }
};

// The trees of one stream, read front to back with one tree of look-ahead.
class TokenCursor {
 public:
  explicit TokenCursor(TokenStream stream) noexcept
      : iter_(unvell_stream_into_iter(stream.into_handle())) {}
  TokenCursor(TokenCursor&& other) noexcept
      : iter_(other.iter_), peeked_(other.peeked_), has_peeked_(other.has_peeked_) {
    other.iter_ = other.peeked_ = 0;
    other.has_peeked_ = false;
  }
  TokenCursor(const TokenCursor&) = delete;
  TokenCursor& operator=(const TokenCursor&) = delete;
  TokenCursor& operator=(TokenCursor&&) = delete;
  ~TokenCursor() {
    unvell_release(peeked_);
    unvell_release(iter_);
  }

  // The next tree, not taken; empty at the end. The view lives until the
  // next call of `next` or `drain_into`.
  TreeRef peek() noexcept { return TreeRef{look()}; }

  // Takes the next tree; empty at the end.
  TokenTree next() noexcept {
    const unvell_handle tree = has_peeked_ ? peeked_ : unvell_iter_next(iter_);
    peeked_ = 0;
    has_peeked_ = false;
    return TokenTree::adopt(tree);
  }

  // Moves every tree left into `out`, in order, untouched.
  void drain_into(TokenStream& out) noexcept {
    if (has_peeked_ && peeked_ != 0) unvell_stream_push(out.handle(), peeked_);
    peeked_ = 0;
    has_peeked_ = false;
    unvell_stream_extend_iter(out.handle(), iter_);
  }

 private:
  // The next tree, not taken: 0 at the end.
  unvell_handle look() noexcept {
    if (!has_peeked_) {
      peeked_ = unvell_iter_next(iter_);
      has_peeked_ = true;
    }
    return peeked_;
  }

  unvell_handle iter_;
  unvell_handle peeked_ = 0;
  bool has_peeked_ = false;
};

}  // namespace unvell

#endif  // UNVELL_HOST_HPP
