// The unindent algorithm: text in, text out. Knows nothing of tokens.
#ifndef UNVELL_UNINDENT_HPP
#define UNVELL_UNINDENT_HPP

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace unvell {

// True exactly for the byte that separates lines, LF (0x0A). CR, VT and FF
// are ordinary bytes.
constexpr bool is_newline(char byte) noexcept { return byte == '\n'; }

// Returns how many blanks (0x20 or 0x09) `line` starts with, or nothing
// when the line is empty or blank only: such lines never decide the shared
// indentation.
constexpr std::optional<std::size_t> count_spaces(std::string_view line) noexcept {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ' && line[i] != '\t') return i;
  }
  return std::nullopt;
}

// The lines of a byte view, produced lazily, each a view into the input
// without its LF. k line breaks give k + 1 lines. A leading CR LF splits
// at its LF: that CR belongs to no line. Every other CR stays in its line.
class Lines {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = std::string_view;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() noexcept = default;  // the end

    std::string_view operator*() const noexcept { return line_; }
    iterator& operator++() noexcept {
      advance();
      return *this;
    }
    bool operator==(const iterator& other) const noexcept {
      return done_ == other.done_ &&
             (done_ || (line_.data() == other.line_.data() && last_ == other.last_));
    }
    bool operator!=(const iterator& other) const noexcept { return !(*this == other); }

   private:
    friend class Lines;
    explicit iterator(std::string_view bytes) noexcept : rest_(bytes), done_(false) { advance(); }

    void advance() noexcept;

    std::string_view rest_;  // what follows the current line's LF
    std::string_view line_;
    bool last_ = false;  // the current line ended at the end of the input
    bool done_ = true;
  };

  explicit Lines(std::string_view bytes) noexcept;
  iterator begin() const noexcept { return iterator(bytes_); }
  iterator end() const noexcept { return iterator(); }

 private:
  std::string_view bytes_;
};

// Byte views with the one operation the algorithm needs of them.
struct BytesExt {
  std::string_view bytes;
  Lines lines() const noexcept { return Lines(bytes); }
};

inline Lines lines(std::string_view bytes) noexcept { return Lines(bytes); }

// Removes the blanks that all lines after the first share, and drops a
// leading line break (LF or CR LF) unless `preserve_empty_first_line` is
// set, in which case a leading CR LF becomes LF. Works byte by byte on any
// bytes; allocates only the result, never longer than the input.
std::string do_unindent_bytes(std::string_view bytes, bool preserve_empty_first_line);

// `do_unindent_bytes` for UTF-8 text. Only ASCII bytes are ever removed, so
// valid UTF-8 in gives valid UTF-8 out.
std::string do_unindent(std::string_view text, bool preserve_empty_first_line);

// Appends the unindented form of `bytes` to `out`, which the caller has
// reserved; never appends more than `bytes.size()` bytes. Lets a caller
// build a literal around the text in one buffer.
void append_unindented(std::string& out, std::string_view bytes, bool preserve_empty_first_line);

// Whether `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes) noexcept;

}  // namespace unvell

#endif  // UNVELL_UNINDENT_HPP
