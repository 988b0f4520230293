// The core's base, what every other file of it builds on: a byte view, an
// owned, growing byte buffer, a vector, and the few C library calls the
// core makes, all without the standard library's headers. The core runs
// inside every user's compiler and is compiled in every user's cold
// build, so it keeps to <stddef.h> and <stdint.h>.
#ifndef UNVELL_BASE_HPP
#define UNVELL_BASE_HPP

#include <stddef.h>
#include <stdint.h>

// GCC and Clang know the C library's memory calls as builtins, so no file
// of the core parses <stdlib.h> and <string.h> for them: in C++ those two
// weigh on every small file's compile (bench/README.md). Other compilers
// get the headers.
#if defined(__GNUC__) || defined(__clang__)
#define UNVELL_BUILTIN(name) __builtin_##name
#else
#include <stdlib.h>
#include <string.h>
#define UNVELL_BUILTIN(name) ::name
#endif

// What only a faulty input reaches, kept out of line and apart from the
// accepting paths, so that the optimiser spends little on it in every
// user's cold build and the paths that run often stay short. GCC and
// Clang honour the attributes; another compiler goes without.
#if defined(__GNUC__) || defined(__clang__)
#define UNVELL_COLD [[gnu::cold, gnu::noinline]]
#define UNVELL_NOINLINE [[gnu::noinline]]
#else
#define UNVELL_COLD
#define UNVELL_NOINLINE
#endif

// Inlined at every level, -O0 included: the wrappers of single C library
// calls below.
#if defined(__GNUC__) || defined(__clang__)
#define UNVELL_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define UNVELL_ALWAYS_INLINE inline
#endif

namespace unvell {

UNVELL_ALWAYS_INLINE void copy_bytes(void* to, const void* from, size_t n) noexcept {
  UNVELL_BUILTIN(memcpy)(to, from, n);
}
UNVELL_ALWAYS_INLINE void fill_bytes(void* to, unsigned char byte, size_t n) noexcept {
  UNVELL_BUILTIN(memset)(to, byte, n);
}
// The first `byte` in the `n` bytes from `p`, or null.
UNVELL_ALWAYS_INLINE const char* find_byte(const char* p, char byte, size_t n) noexcept {
  return static_cast<const char*>(UNVELL_BUILTIN(memchr)(p, static_cast<unsigned char>(byte), n));
}
UNVELL_ALWAYS_INLINE void* alloc_bytes(size_t n) noexcept { return UNVELL_BUILTIN(malloc)(n); }
UNVELL_ALWAYS_INLINE void* realloc_bytes(void* p, size_t n) noexcept {
  return UNVELL_BUILTIN(realloc)(p, n);
}
UNVELL_ALWAYS_INLINE void free_bytes(void* p) noexcept { UNVELL_BUILTIN(free)(p); }

// Memory already allocated for a value: `new (Slot{p}) T(...)` constructs
// the T there, as placement new does, without <new>. The form is the
// core's own, so it meets no declaration of the standard one.
struct Slot {
  void* at;
};

// Moves without <utility>.
template <typename T>
constexpr T&& move(T& value) noexcept {
  return static_cast<T&&>(value);
}

// The move assignment of an owner whose destructor frees what it holds and
// whose move constructor takes it over, leaving `other` owning nothing:
// the one written here, so that each owner lists its fields once, in its
// move constructor.
template <typename T>
T& move_assign(T* self, T& other) noexcept {
  if (self != &other) {
    self->~T();
    new (Slot{self}) T(move(other));
  }
  return *self;
}

// A read-only view of bytes (UTF-8 where it is text); whoever made it keeps
// the bytes alive. The subset of std::string_view the core needs.
class Str {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Str() noexcept : ptr_(""), len_(0) {}
  constexpr Str(const char* ptr, size_t len) noexcept : ptr_(ptr), len_(len) {}
  // From a NUL-terminated text, usually a literal.
  constexpr Str(const char* text) noexcept : ptr_(text), len_(0) {
    while (text[len_] != '\0') ++len_;
  }

  constexpr const char* data() const noexcept { return ptr_; }
  constexpr size_t size() const noexcept { return len_; }
  constexpr bool empty() const noexcept { return len_ == 0; }
  constexpr char operator[](size_t i) const noexcept { return ptr_[i]; }
  constexpr const char* begin() const noexcept { return ptr_; }
  constexpr const char* end() const noexcept { return ptr_ + len_; }

  // The bytes from `pos` on, at most `n` of them; `pos` may be size().
  constexpr Str substr(size_t pos, size_t n = npos) const noexcept {
    const size_t rest = len_ - pos;
    return Str(ptr_ + pos, n < rest ? n : rest);
  }

  // Index of the first `c` at or after `from`, or npos.
  size_t find(char c, size_t from = 0) const noexcept {
    if (from >= len_) return npos;
    const char* hit = find_byte(ptr_ + from, c, len_ - from);
    return hit == nullptr ? npos : static_cast<size_t>(hit - ptr_);
  }
  // Index of the last `c`, or npos.
  constexpr size_t rfind(char c) const noexcept {
    for (size_t i = len_; i > 0; --i) {
      if (ptr_[i - 1] == c) return i - 1;
    }
    return npos;
  }
  constexpr bool starts_with(Str prefix) const noexcept {
    return prefix.len_ <= len_ && substr(0, prefix.len_) == prefix;
  }

  friend constexpr bool operator==(Str a, Str b) noexcept {
    if (a.len_ != b.len_) return false;
    for (size_t i = 0; i < a.len_; ++i) {
      if (a.ptr_[i] != b.ptr_[i]) return false;
    }
    return true;
  }
  friend constexpr bool operator!=(Str a, Str b) noexcept { return !(a == b); }

 private:
  const char* ptr_;
  size_t len_;
};

// Owned bytes. Never throws: a failed allocation frees what the buffer held
// and marks it failed, after which it stays empty and ignores appends.
// Whoever finishes with a buffer checks `failed()` and treats it as an
// internal fault, so running out of memory ends the invocation with a
// message instead of unwinding into the compiler.
class Buffer {
 public:
  Buffer() noexcept = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept
      : ptr_(other.ptr_), len_(other.len_), cap_(other.cap_), failed_(other.failed_) {
    other.ptr_ = nullptr;
    other.len_ = other.cap_ = 0;
  }
  Buffer& operator=(Buffer&& other) noexcept { return move_assign(this, other); }
  ~Buffer() { free_bytes(ptr_); }

  // Makes room for `n` bytes in all, so that appends up to that size never
  // allocate again.
  void reserve(size_t n) noexcept {
    if (n <= cap_ || failed_) return;
    char* grown = static_cast<char*>(realloc_bytes(ptr_, n));
    if (grown == nullptr) {
      fail();
      return;
    }
    ptr_ = grown;
    cap_ = n;
  }

  void append(const char* bytes, size_t n) noexcept {
    if (n == 0 || !room(n)) return;
    copy_bytes(ptr_ + len_, bytes, n);
    len_ += n;
  }
  void append(Str bytes) noexcept { append(bytes.data(), bytes.size()); }
  void push_back(char c) noexcept {
    if (!room(1)) return;
    ptr_[len_++] = c;
  }
  // Appends `n` in decimal.
  void append_decimal(size_t n) noexcept {
    char digits[20];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0) push_back(digits[--count]);
  }

  // Where `n` more bytes would go, with room made for them but none counted
  // yet: write there, then `commit` what was written. Null once failed.
  char* spare(size_t n) noexcept { return room(n) ? ptr_ + len_ : nullptr; }
  // Counts `n` bytes written at `spare()`, within the room it made.
  void commit(size_t n) noexcept { len_ += n; }

  Str view() const noexcept { return ptr_ == nullptr ? Str() : Str(ptr_, len_); }
  const char* data() const noexcept { return ptr_ == nullptr ? "" : ptr_; }
  size_t size() const noexcept { return len_; }
  bool empty() const noexcept { return len_ == 0; }
  bool failed() const noexcept { return failed_; }

 private:
  bool room(size_t n) noexcept {
    if (failed_) return false;
    if (cap_ - len_ >= n) return true;
    if (n > SIZE_MAX / 2 - len_) {
      fail();
      return false;
    }
    const size_t want = len_ + n;
    reserve(want > 2 * cap_ ? want : 2 * cap_);
    return !failed_;
  }
  void fail() noexcept {
    free_bytes(ptr_);
    ptr_ = nullptr;
    len_ = cap_ = 0;
    failed_ = true;
  }

  char* ptr_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
  bool failed_ = false;
};

// A growable array of plain values (copied byte for byte, with nothing to
// destroy), kept in a Buffer: every such list shares Buffer's one growth
// code and its way of failing, empty and `failed()` once out of memory.
template <class T>
class Vector {
  static_assert(__is_trivially_copyable(T), "a Vector holds plain values only");

 public:
  // Makes room for `n` values in all, so that pushes up to that size never
  // allocate again.
  void reserve(size_t n) noexcept { bytes_.reserve(n * sizeof(T)); }
  void push_back(const T& value) noexcept {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  size_t size() const noexcept { return bytes_.size() / sizeof(T); }
  bool failed() const noexcept { return bytes_.failed(); }
  T operator[](size_t i) const noexcept {
    T value;
    copy_bytes(static_cast<void*>(&value), bytes_.data() + i * sizeof(T), sizeof value);
    return value;
  }
  // The values in place, for a caller that takes an array (the allocator's
  // memory is aligned for any of them); valid until the next push or
  // reserve.
  const T* data() const noexcept { return reinterpret_cast<const T*>(bytes_.data()); }

 private:
  Buffer bytes_;
};

}  // namespace unvell

// Not noexcept: a non-throwing allocation function may return null, and
// every new-expression would test for it.
inline void* operator new(size_t, unvell::Slot slot) { return slot.at; }
inline void operator delete(void*, unvell::Slot) noexcept {}

#endif  // UNVELL_BASE_HPP
