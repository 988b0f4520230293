#include "unindent.hpp"

#include <cstdint>
#include <cstring>

namespace unvell {

void Lines::iterator::advance() noexcept {
  if (last_) {
    done_ = true;
    return;
  }
  const std::size_t lf = rest_.find('\n');
  if (lf == std::string_view::npos) {
    line_ = rest_;
    last_ = true;
    return;
  }
  line_ = rest_.substr(0, lf);
  rest_.remove_prefix(lf + 1);
}

Lines::Lines(std::string_view bytes) noexcept : bytes_(bytes) {
  // The one place a CR is special: a text that opens with CR LF splits at
  // the LF, so the first line is empty as it is for a leading LF.
  if (bytes_.size() >= 2 && bytes_[0] == '\r' && bytes_[1] == '\n') bytes_.remove_prefix(1);
}

void append_unindented(std::string& out, std::string_view bytes, bool preserve_empty_first_line) {
  const bool drop_first =
      !preserve_empty_first_line && !bytes.empty() &&
      (bytes[0] == '\n' || (bytes.size() >= 2 && bytes[0] == '\r' && bytes[1] == '\n'));
  const Lines all = lines(bytes);

  // Line 0 starts right after the opening quote: its indentation belongs to
  // the code around the literal, so it is neither counted nor removed.
  std::optional<std::size_t> common;
  auto it = all.begin();
  for (++it; it != all.end(); ++it) {
    const std::optional<std::size_t> n = count_spaces(*it);
    if (n && (!common || *n < *common)) common = n;
  }
  const std::size_t strip = common.value_or(0);

  std::size_t index = 0;
  for (const std::string_view line : all) {
    if (index >= 2 || (index == 1 && !drop_first)) out.push_back('\n');
    if (index == 0) {
      out.append(line);
    } else if (line.size() > strip) {
      out.append(line.substr(strip));
    }
    ++index;
  }
}

std::string do_unindent_bytes(std::string_view bytes, bool preserve_empty_first_line) {
  std::string out;
  out.reserve(bytes.size());
  append_unindented(out, bytes, preserve_empty_first_line);
  return out;
}

std::string do_unindent(std::string_view text, bool preserve_empty_first_line) {
  return do_unindent_bytes(text, preserve_empty_first_line);
}

bool is_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    // Literals are mostly ASCII: skip it eight bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    if ((b & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = b & 0x07u;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < len) return false;
    for (std::size_t i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += len;
  }
  return true;
}

}  // namespace unvell
