#include "unindent.hpp"

// Line breaks and blanks are looked for a chunk of bytes at a time: with
// SSE2 where every x86-64 has it, with plain 64-bit words elsewhere.
#if !defined(UNVELL_UNINDENT_WORDS) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define UNVELL_UNINDENT_SSE2 1
// GCC and Clang reach SSE2 through their vector extension and builtins:
// <emmintrin.h> is some 2,900 lines, half of this file's compile at -O0.
#if !defined(__GNUC__) && !defined(__clang__)
#include <emmintrin.h>
#endif
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace unvell {
namespace {

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// The index of the lowest set bit of a nonzero `mask`.
inline unsigned lowest_bit(uint64_t mask) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
#if defined(_WIN64)
  _BitScanForward64(&index, mask);
#else
  if (!_BitScanForward(&index, static_cast<unsigned long>(mask))) {
    _BitScanForward(&index, static_cast<unsigned long>(mask >> 32));
    index += 32;
  }
#endif
  return index;
#else
  return static_cast<unsigned>(__builtin_ctzll(mask));
#endif
}

// The kernel, one per platform: a chunk is kWide bytes loaded from
// anywhere; `matches` marks the bytes of a chunk equal to a given byte,
// `low_bytes(n)` the first n of them, in the same marking, so that masks
// can be and-ed and compared; `bits` turns a marking into bit i for byte i.
// Everything below the kernels is written once, for both.
#if defined(UNVELL_UNINDENT_SSE2)
constexpr size_t kWide = 16;
using Mask = uint32_t;  // bit i for byte i
#if defined(__GNUC__) || defined(__clang__)
typedef char Chunk __attribute__((vector_size(16)));

inline Chunk load(const char* p) noexcept {
  Chunk chunk;
  copy_bytes(&chunk, p, sizeof chunk);
  return chunk;
}
inline void store(char* p, Chunk chunk) noexcept { copy_bytes(p, &chunk, sizeof chunk); }
inline Mask matches(Chunk chunk, char byte) noexcept {
  // Equal bytes compare to all ones; the movemask gathers their top bits.
  return static_cast<Mask>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chunk>(chunk == byte)));
}
#else
using Chunk = __m128i;

inline Chunk load(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(char* p, Chunk chunk) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), chunk);
}
inline Mask matches(Chunk chunk, char byte) noexcept {
  return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte))));
}
#endif
constexpr Mask low_bytes(size_t n) noexcept { return static_cast<Mask>((1u << n) - 1); }
inline uint64_t bits(Mask mask) noexcept { return mask; }
#else
constexpr size_t kWide = 8;
using Chunk = uint64_t;  // byte i of the text in bits 8i to 8i + 7
using Mask = uint64_t;   // bit 8i + 7 for byte i
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = 0x8080808080808080u;

inline Chunk load(const char* p) noexcept {
  uint64_t word;
  copy_bytes(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}
inline void store(char* p, Chunk chunk) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  chunk = __builtin_bswap64(chunk);
#endif
  copy_bytes(p, &chunk, sizeof chunk);
}
// Exact for every byte: no carry crosses from one byte into the next.
inline Mask matches(Chunk chunk, char byte) noexcept {
  const uint64_t x = chunk ^ (kOnes * static_cast<unsigned char>(byte));
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}
constexpr Mask low_bytes(size_t n) noexcept {
  return n >= 8 ? kHigh : ((uint64_t{1} << (8 * n)) - 1) & kHigh;
}
// Gathers the top bit of each byte: the product puts byte i's at bit
// 56 + i, with no carry, since no two of its terms land on one bit.
inline uint64_t bits(Mask mask) noexcept { return ((mask >> 7) * 0x0102040810204080u) >> 56; }
#endif

// The first byte a marking marks; `mask` is not zero.
inline size_t first_byte(Mask mask) noexcept { return lowest_bit(bits(mask)); }

// The bytes of a chunk that are blanks, marked as `matches` marks them.
inline Mask blanks_of(Chunk chunk) noexcept { return matches(chunk, ' ') | matches(chunk, '\t'); }

// A block is the 64 bytes a line start copies at once; its line breaks
// come as one mask, bit i for byte i.
constexpr size_t kBlock = 64;
constexpr size_t kChunks = kBlock / kWide;
constexpr size_t kLine = kBlock;  // copied at once at the start of a line
inline uint64_t line_breaks(const char* p) noexcept {
  uint64_t breaks = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < kChunks; ++i) {
    breaks |= bits(matches(load(p + i * kWide), '\n')) << (i * kWide);
  }
  return breaks;
}
inline void copy_block(char* to, const char* from) noexcept {
#pragma GCC unroll 8
  for (size_t i = 0; i < kChunks; ++i) store(to + i * kWide, load(from + i * kWide));
}

// The leading blanks of the first line from `p` on (`p` starts a line)
// that is not blank only, or kNoIndentation when there is none.
size_t first_indentation(const char* p, const char* end) noexcept {
  size_t blanks = 0;
  for (; p < end; ++p) {
    if (*p == '\n') {
      blanks = 0;
    } else if (is_blank(*p)) {
      ++blanks;
    } else {
      return blanks;
    }
  }
  return kNoIndentation;
}

// The least indentation, at most `common`, of the lines from `p` on (`p`
// starts a line). Each line is looked at no further than the least so far:
// only there can it lower it.
size_t least_indentation(const char* p, const char* end, size_t common) noexcept {
  while (p < end) {
    size_t i = 0;
    while (i < common && p + i < end && is_blank(p[i])) ++i;
    if (i < common && p + i < end && p[i] != '\n') common = i;
    const char* lf = find_byte(p + i, '\n', static_cast<size_t>(end - (p + i)));
    if (lf == nullptr) break;
    p = lf + 1;
  }
  return common;
}

// Copies the line at `src` from its LF on (`strip` bytes of it already
// skipped), or to `end`, to `dst`, a chunk at a time; returns where the next
// line starts. `dst` has room for kLine bytes past whatever it is given.
inline const char* copy_line(const char* src, const char* end, char*& dst) noexcept {
  // Most lines are shorter than a block: one is copied whatever the line's
  // length, and one test finds its end, so that the branch that ends a line
  // is not a guess at its length.
  if (static_cast<size_t>(end - src) >= kBlock) {
    const uint64_t lf = line_breaks(src);
    copy_block(dst, src);
    if (lf != 0) {
      const size_t n = lowest_bit(lf) + 1;
      dst += n;
      return src + n;
    }
    src += kBlock;
    dst += kBlock;
  }
  while (static_cast<size_t>(end - src) >= kWide) {
    const Chunk chunk = load(src);
    store(dst, chunk);
    const Mask lf = matches(chunk, '\n');
    if (lf != 0) {
      const size_t n = first_byte(lf) + 1;
      dst += n;
      return src + n;
    }
    src += kWide;
    dst += kWide;
  }
  while (src < end) {
    const char c = *src++;
    *dst++ = c;
    if (c == '\n') break;
  }
  return src;
}

// A line with content indented by fewer blanks than were to be stripped.
struct Shallower {
  const char* line;
  size_t blanks;
};

// Whether the `n` bytes at `p` are blanks; reads whole chunks from `p`.
inline bool blanks_only(const char* p, size_t n) noexcept {
  for (; n > kWide; n -= kWide, p += kWide) {
    if (blanks_of(load(p)) != low_bytes(kWide)) return false;
  }
  return (blanks_of(load(p)) & low_bytes(n)) == low_bytes(n);
}

// The blocks whose line breaks are found before any of their lines is
// done: few enough that an offset into them fits in 16 bits and the table
// of offsets on the stack. The table has room for a line break at every
// byte and for the four offsets written past the last one.
constexpr size_t kSpan = 16 * kBlock;
constexpr size_t kSpanBreaks = kSpan + 4;

// Records the offsets of the line breaks of the 64-byte block at `offset`
// in `at` from `count` on; returns the count after them. Four are written
// whatever the block holds, so that most blocks take no branch on their
// count; those past the count are junk, overwritten by the next block's.
inline size_t record_breaks(uint64_t breaks, uint16_t offset, uint16_t* at, size_t count) noexcept {
  // The top bit keeps a spent mask's lowest bit defined; the count does not
  // move for it.
  constexpr uint64_t kTop = uint64_t{1} << 63;
  for (int i = 0; i < 4; ++i) {
    at[count] = static_cast<uint16_t>(offset + lowest_bit(breaks | kTop));
    count += breaks != 0;
    breaks &= breaks - 1;
  }
  for (; breaks != 0; breaks &= breaks - 1) {
    at[count++] = static_cast<uint16_t>(offset + lowest_bit(breaks));
  }
  return count;
}

// Where copy_stripped_blocks stopped: the first line it did not do and
// where that line's output goes; `ok` is false when it stopped at a line
// shallower than the indentation.
struct Progress {
  const char* src;
  char* dst;
  bool ok;
};

// What copy_stripped does, for the lines that end in the 64-byte blocks
// from `src` on while two blocks remain before `end`. The line breaks of a
// span of blocks are found first and the lines done after, so that neither
// how many lines a block holds nor where the one before ended is a branch
// to guess, and every load of a line, whatever its end, stays before `end`.
Progress copy_stripped_blocks(const char* src, const char* end, size_t strip, char* dst,
                              Shallower& shallower) noexcept {
  const char* line = src;
  char* out = dst;
  uint16_t at[kSpanBreaks];
  for (const char* span = src; static_cast<size_t>(end - span) >= 2 * kBlock;) {
    size_t blocks = static_cast<size_t>(end - span) / kBlock - 1;
    if (blocks > kSpan / kBlock) blocks = kSpan / kBlock;
    size_t count = 0;
    for (size_t b = 0; b < blocks; ++b) {
      count = record_breaks(line_breaks(span + b * kBlock), static_cast<uint16_t>(b * kBlock), at,
                            count);
    }
    for (size_t j = 0; j < count; ++j) {
      const char* const lf = span + at[j];
      // A line shorter than the indentation holds blanks and its LF only,
      // or it is shallower; either way its LF stays.
      const size_t length = static_cast<size_t>(lf - line);
      const size_t skip = length < strip ? length : strip;
      if (!blanks_only(line, skip)) {
        size_t blanks = 0;
        while (is_blank(line[blanks])) ++blanks;
        shallower = {line, blanks};
        return {line, out, false};
      }
      const char* from = line + skip;
      const size_t n = static_cast<size_t>(lf + 1 - from);
      // Most lines are shorter than a block: one is copied whatever the
      // line's length, the rest of a longer line a chunk at a time.
      copy_block(out, from);
      for (size_t done = kBlock; done < n; done += kWide) store(out + done, load(from + done));
      out += n;
      line = lf + 1;
    }
    span += blocks * kBlock;
  }
  return {line, out, true};
}

// Writes the lines from `src` (a line start) to `end` at `dst`, each without
// its first `strip` bytes, LFs included, and returns true. Stops at the
// first line with content less indented than that, returning false with
// the line in `shallower`. `dst` has room for end - src + kLine bytes.
bool copy_stripped(const char* src, const char* end, size_t strip, char*& dst,
                   Shallower& shallower) noexcept {
  if (static_cast<size_t>(end - src) >= 2 * kBlock) {
    const Progress progress = copy_stripped_blocks(src, end, strip, dst, shallower);
    src = progress.src;
    dst = progress.dst;
    if (!progress.ok) return false;
  }
  while (src < end) {
    // The indentation is `strip` blanks, or a blank-only line that ends
    // sooner and leaves nothing but its LF.
    size_t i = 0;
    if (strip <= kWide && static_cast<size_t>(end - src) >= kWide) {
      const Chunk chunk = load(src);
      const Mask want = low_bytes(strip);
      if ((blanks_of(chunk) & want) == want) i = strip;
    }
    while (i < strip && src + i < end && is_blank(src[i])) ++i;
    if (i < strip) {
      if (src + i == end) return true;
      if (src[i] != '\n') {
        shallower = {src, i};
        return false;
      }
      *dst++ = '\n';
      src += i + 1;
      continue;
    }
    src = copy_line(src + strip, end, dst);
  }
  return true;
}

// How many times the indentation may be guessed anew after a line proves the
// guess too deep, and how much output a new guess may throw away; past
// either, the least indentation is counted over the rest of the text first,
// so no text is copied more than twice (and kGuesses * kCheapRedo bytes).
constexpr int kGuesses = 8;
constexpr size_t kCheapRedo = 4096;

}  // namespace

// One pass in the usual case: the first line with content is taken to be
// the least indented, and the copy strips that much as it goes. A line that
// proves the guess too deep makes the copy start over, with its indentation
// as the new guess while little was copied, else with the least indentation
// of the rest counted first.
Unindented append_unindented(Buffer& out, Str bytes, bool preserve_empty_first_line) noexcept {
  const bool drop_first =
      !preserve_empty_first_line && !bytes.empty() &&
      (bytes[0] == '\n' || (bytes.size() >= 2 && bytes[0] == '\r' && bytes[1] == '\n'));

  if (bytes.empty()) return {0, false};  // its bytes may be a null pointer
  const char* p = bytes.begin();
  const char* const end = bytes.end();
  // A leading CR LF splits at its LF: that CR belongs to no line.
  if (bytes.size() >= 2 && p[0] == '\r' && p[1] == '\n') ++p;
  const char* first_lf = find_byte(p, '\n', static_cast<size_t>(end - p));
  if (first_lf == nullptr) {
    out.append(p, static_cast<size_t>(end - p));
    return {0, false};
  }

  static_assert(kLine <= kUnindentRoom, "the chunks fit in the room promised");
  out.reserve(out.size() + bytes.size() + kUnindentRoom);  // exactly, not doubled
  char* const base = out.spare(bytes.size() + kLine);
  if (base == nullptr) return {0, drop_first};  // the buffer reports it
  // Line 0 starts right after the opening quote: its indentation belongs
  // to the code around the literal, so it is neither counted nor removed.
  const char* const body = first_lf + 1;
  const size_t first = static_cast<size_t>(body - 1 - p);
  copy_bytes(base, p, first);
  char* const after_first = base + first + (drop_first ? 0 : 1);
  if (!drop_first) base[first] = '\n';

  size_t strip = first_indentation(body, end);
  if (strip == kNoIndentation) strip = 0;
  for (int guesses = 0;; ++guesses) {
    char* dst = after_first;
    Shallower shallower{};
    if (copy_stripped(body, end, strip, dst, shallower)) {
      out.commit(static_cast<size_t>(dst - base));
      return {strip, drop_first};
    }
    if (guesses < kGuesses && static_cast<size_t>(dst - base) <= kCheapRedo) {
      strip = shallower.blanks;
    } else {
      strip = least_indentation(shallower.line, end, shallower.blanks);
    }
  }
}

}  // namespace unvell
