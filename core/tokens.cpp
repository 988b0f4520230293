/*
 * Holds the owned token sequences the core builds and the out-of-line parts of the trees in them,
 * and checks at compile time that the ABI structs have the layout the host expects. A stream grows
 * through raw memory into which trees are moved; running out of memory empties it and sets a flag
 * that stays set through later pushes. A tree that cannot get its own part is marked lost instead.
 * `failed` gathers both marks through nested made groups, so callers can build first and ask once
 * at the end.
 */
#include "tokens.hpp"

#include <stddef.h>

// What the Rust host takes the ABI's structs to be (abi.h's table).
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(unvell_bytes) == UNVELL_LAYOUT_BYTES_SIZE &&
                  offsetof(unvell_bytes, len) == UNVELL_LAYOUT_BYTES_LEN,
              "unvell_bytes as abi.h lays it out");
// Size and offset are both checked because swapping two fields can leave the size unchanged.
static_assert(sizeof(unvell_tree) == UNVELL_LAYOUT_TREE_SIZE &&
                  offsetof(unvell_tree, span) == UNVELL_LAYOUT_TREE_SPAN,
              "unvell_tree as abi.h lays it out");
static_assert(sizeof(unvell_trees) == UNVELL_LAYOUT_TREES_SIZE &&
                  offsetof(unvell_trees, first) == UNVELL_LAYOUT_TREES_FIRST &&
                  offsetof(unvell_trees, count) == UNVELL_LAYOUT_TREES_COUNT,
              "unvell_trees as abi.h lays it out");
static_assert(sizeof(unvell_out) == UNVELL_LAYOUT_OUT_SIZE &&
                  offsetof(unvell_out, span) == UNVELL_LAYOUT_OUT_SPAN &&
                  offsetof(unvell_out, text) == UNVELL_LAYOUT_OUT_TEXT,
              "unvell_out as abi.h lays it out");
static_assert(sizeof(unvell_position) == UNVELL_LAYOUT_POSITION_SIZE &&
                  offsetof(unvell_position, file) == UNVELL_LAYOUT_POSITION_FILE,
              "unvell_position as abi.h lays it out");
#endif

namespace unvell {

// The source is left empty and not failed, so its destructor finds no array and the trees have one
// owner.
TokenStream::TokenStream(TokenStream&& other) noexcept
    : data_(other.data_), len_(other.len_), cap_(other.cap_), failed_(other.failed_) {
  other.data_ = nullptr;
  other.len_ = other.cap_ = 0;
  other.failed_ = false;
}

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  return move_assign(this, other);
}

TokenStream::~TokenStream() { clear(); }

void TokenStream::clear() noexcept {
  // Most trees own nothing and most streams are moved from before they
  // die: neither costs a call.
  if (data_ == nullptr) return;
  // The array is raw memory: `free_bytes` runs no destructors, so without this loop the parts of
  // made trees would leak.
  for (uint32_t i = 0; i < len_; ++i) data_[i].~TokenTree();
  free_bytes(data_);
  data_ = nullptr;
  len_ = cap_ = 0;
}

// Moves the trees to room for `cap` of them; false, with the stream failed,
// when there is no memory for it.
bool TokenStream::grow(uint32_t cap) noexcept {
  void* memory = cap == 0 ? nullptr : alloc_bytes(sizeof(TokenTree) * size_t{cap});
  if (memory == nullptr) {
    // This also destroys the trees already held, so a failed stream has length 0.
    mark_failed();
    return false;
  }
  TokenTree* moved = static_cast<TokenTree*>(memory);
  for (uint32_t i = 0; i < len_; ++i) {
    // The move takes `made_` from the old tree, so destroying that tree next frees nothing the new
    // one uses.
    new (Slot{&moved[i]}) TokenTree(move(data_[i]));
    data_[i].~TokenTree();
  }
  free_bytes(data_);
  data_ = moved;
  cap_ = cap;
  return true;
}

// Room for one more tree; false, with the stream failed, when there is no
// memory for it.
bool TokenStream::room() noexcept {
  if (failed_) return false;
  if (len_ < cap_) return true;
  // Capacities go 4, 8, 16 and so on. From 2147483647 up, doubling is refused by passing 0, which
  // `grow` treats as out of memory.
  return grow(cap_ == 0 ? 4 : (cap_ < UINT32_MAX / 2 ? cap_ * 2 : 0));
}

void TokenStream::reserve(uint32_t n) noexcept {
  if (n > cap_ && !failed_) grow(n);
}

TokenStream TokenStream::input(unvell_host* host, unvell_trees trees) noexcept {
  TokenStream out;
  out.reserve(trees.count);
  for (uint32_t i = 0; i < trees.count; ++i) {
    // Token numbers run on from `first`: with `first` 10 and `count` 3, the trees are tokens 10,
    // 11 and 12.
    out.push(TokenTree::from_host(host, trees.first + i, trees.trees[i]));
  }
  return out;
}

TokenStream TokenStream::clone() const noexcept {
  TokenStream out;
  out.failed_ = failed_;
  out.reserve(len_);
  for (uint32_t i = 0; i < len_; ++i) out.push(data_[i].clone());
  return out;
}

// A failed stream has no room (its memory is gone), so the push that
// finds it failed ends here too.
void TokenStream::push_grown(TokenTree&& tree) noexcept {
  if (!room()) return;
  new (Slot{&data_[len_++]}) TokenTree(move(tree));
}

void TokenStream::extend(TokenStream other) noexcept {
  // A failed `other` has no trees left, so the loop below adds nothing; the failure must be
  // carried over here or it would be lost.
  if (other.failed_) mark_failed();
  for (uint32_t i = 0; i < other.len_; ++i) push(move(other.data_[i]));
}

bool TokenStream::failed() const noexcept {
  if (failed_) return true;
  for (uint32_t i = 0; i < len_; ++i) {
    if (data_[i].failed()) return true;
  }
  return false;
}

// Call only while `made_` is null: an earlier part would be overwritten, not freed.
MadeParts* TokenTree::make_made() noexcept {
  void* memory = alloc_bytes(sizeof(MadeParts));
  if (memory == nullptr) {
    lost_ = true;
    return nullptr;
  }
  made_ = new (Slot{memory}) MadeParts();
  return made_;
}

void TokenTree::free_made() noexcept {
  made_->~MadeParts();
  free_bytes(made_);
  made_ = nullptr;
}

bool TokenTree::failed() const noexcept {
  return lost_ || (made_ != nullptr && (made_->text.failed() || made_->children.failed()));
}

TokenStream TokenTree::stream() const noexcept {
  if (token_ == 0) {
    if (made_ != nullptr) return made_->children.clone();
    TokenStream out;
    // Without the mark, a group whose trees were lost would look like an empty group.
    if (lost_) out.mark_failed();
    return out;
  }
  return TokenStream::input(host_, unvell_group_trees(host_, token_));
}

Str TokenTree::made_text() const noexcept { return made_->text.view(); }

TokenTree TokenTree::clone() const noexcept {
  TokenTree out;
  out.host_ = host_;
  out.token_ = token_;
  out.kind_ = kind_;
  out.detail_ = detail_;
  out.spacing_ = spacing_;
  out.span_ = span_;
  out.span_set_ = span_set_;
  out.lost_ = lost_;
  out.name_ = name_;
  if (made_ != nullptr) {
    if (MadeParts* made = out.make_made()) {
      made->text.append(made_->text.view());
      made->children = made_->children.clone();
      // Appending the view copies only bytes, so a failed text is recorded on the clone's
      // children, where `failed` finds it.
      if (made_->text.failed()) made->children.mark_failed();
    }
  }
  return out;
}

void internal_fault(unvell_host* host, InvariantId invariant) noexcept {
  // No allocation: the invariant may be that memory ran out.
  constexpr size_t kPrefix = sizeof(kInternalFaultPrefix) - 1;
  // Sized for the prefix plus the longest invariant text; no terminating zero is stored, since the
  // length goes along with the bytes.
  char message[kPrefix + longest_invariant()];
  size_t length = 0;
  for (size_t at = 0; at < kPrefix; ++at) message[length++] = kInternalFaultPrefix[at];
  for (const char* text = invariant_text(invariant); *text != '\0'; ++text) {
    message[length++] = *text;
  }
  unvell_fault(host, to_bytes(Str(message, length)));
}

}  // namespace unvell
