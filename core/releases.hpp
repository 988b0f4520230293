// What changed between releases of rustc that the core follows, each fact
// named once. A release is its minor number (1.x); 0 stands for a release
// not known, for which only what every release agrees on is judged. What
// only the build decides by the release (the adapter's cfgs) is in
// build/planner.rs.
#ifndef UNVELL_RELEASES_HPP
#define UNVELL_RELEASES_HPP

#include <stdint.h>

namespace unvell {

// The releases the format check was held against, where they differ. A
// release between two of them is taken to behave as the older one where
// only the words differ, and is not judged where the verdicts do.
constexpr uint32_t kRustc163 = 63;
constexpr uint32_t kRustc185 = 85;
constexpr uint32_t kRustc195 = 95;

// The first checked release that keeps counts and argument indexes of a
// format string in a u16 and refuses a larger integer while it parses;
// 1.63 takes any integer and wraps one beyond a usize, 1.85 refuses one
// beyond a usize. From it on, also: blanks before a placeholder's `:` are
// skipped, python's `{x=}` and `{x,}` and a misplaced alignment (`{x>5}`)
// are named in the first line, and the note below unused arguments says
// how many format specifiers they want.
constexpr uint32_t kFirstReleaseWithU16Limit = kRustc195;

// The first release known to take the span of an implicit capture safely
// from a format string whose source text is not the string: 1.85, 1.95 and
// nightly fall back to the whole literal there. rustc 1.63 computes every
// capture's span from its offset in the string, so in a rewritten string
// it points at other text, and panics where that falls inside a character
// of the source; the releases between are not known, and are taken as 1.63.
constexpr uint32_t kFirstReleaseWithSafeCaptureSpans = kRustc185;

// How a release treats an integer above 65535 in a format string:
// refused while it parses (a u16), taken (1.63 takes any integer and
// wraps one beyond a usize), or not known.
enum class IntegerLimit : uint8_t { U16, Unbounded, Unknown };

// What blanks between a placeholder's position and its `:` (`{x :?}`)
// are: skipped, or a fault where rustc wants the `}` (1.63), or not known.
enum class BlankBeforeSpec : uint8_t { Skipped, WantsBrace, Unknown };

// How the rustc that judges a format string words what it refuses. The
// verdict and the place are the same in each; only the words differ: the
// first line, and the note below it.
enum class Wording : uint8_t {
  // 1.63: characters quoted (`expected `'}'`, found `'='``); a raw
  // identifier, a field access, python's syntax or a misplaced flag is
  // only the character found where `}` belongs; no argument is called
  // redundant; "N positional arguments" counts every placeholder and every
  // precision taken from an argument.
  Quoted,
  // 1.85: raw identifiers, field access and redundant arguments named;
  // python's `=` and `,` are the character found, a misplaced alignment
  // "expected format parameter to occur after `:`".
  Plain,
  // 1.95, nightly, and a release not known.
  Current,
};

// The release of rustc an invocation is expanded for, which also judges
// what the expansion hands on: made once per invocation from the number
// the host gives (`unvell_expand`), and asked what the core needs of it.
class Release {
 public:
  // Release 1.`minor`; 0 when not known.
  constexpr explicit Release(uint32_t minor) noexcept : minor_(minor) {}

  constexpr IntegerLimit integer_limit() const noexcept {
    if (minor_ >= kFirstReleaseWithU16Limit) return IntegerLimit::U16;
    if (minor_ == kRustc163) return IntegerLimit::Unbounded;
    return IntegerLimit::Unknown;
  }
  constexpr BlankBeforeSpec blank_before_spec() const noexcept {
    if (minor_ >= kFirstReleaseWithU16Limit) return BlankBeforeSpec::Skipped;
    if (minor_ == kRustc163) return BlankBeforeSpec::WantsBrace;
    return BlankBeforeSpec::Unknown;
  }
  constexpr Wording wording() const noexcept {
    if (minor_ == 0 || minor_ >= kRustc195) return Wording::Current;
    return minor_ < kRustc185 ? Wording::Quoted : Wording::Plain;
  }
  // Whether it takes the span of an implicit capture safely from a format
  // string whose source text is not the string.
  constexpr bool has_safe_capture_spans() const noexcept {
    return minor_ >= kFirstReleaseWithSafeCaptureSpans;
  }

 private:
  uint32_t minor_;
};
static_assert(Release(0).wording() == Wording::Current &&
                  Release(kRustc195).wording() == Wording::Current,
              "");
static_assert(Release(kRustc185).wording() == Wording::Plain &&
                  Release(kRustc163).wording() == Wording::Quoted,
              "");
static_assert(Release(0).integer_limit() == IntegerLimit::Unknown &&
                  !Release(0).has_safe_capture_spans(),
              "a release not known is judged only where every release agrees");
static_assert(Release(kRustc163).integer_limit() == IntegerLimit::Unbounded &&
                  Release(kRustc185).integer_limit() == IntegerLimit::Unknown &&
                  Release(kRustc195).integer_limit() == IntegerLimit::U16,
              "");
static_assert(Release(kRustc163).blank_before_spec() == BlankBeforeSpec::WantsBrace &&
                  Release(kRustc185).blank_before_spec() == BlankBeforeSpec::Unknown &&
                  Release(kRustc195).blank_before_spec() == BlankBeforeSpec::Skipped,
              "");
static_assert(!Release(kRustc163).has_safe_capture_spans() &&
                  Release(kRustc185).has_safe_capture_spans(),
              "");

}  // namespace unvell

#endif  // UNVELL_RELEASES_HPP
