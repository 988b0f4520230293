// Unindent throughput against its floors: one literal of realistic indented
// text (code-like lines, 4 to 12 blanks of indentation, some blank lines),
// unindented by `append_unindented` into a buffer of its own, beside an
// owned copy of the same bytes (what any function that returns new text
// must at least do: allocate and copy) and beside memcpy into memory
// already mapped (the copy alone).
//
// Usage: unindent_throughput [MiB] [runs]    (defaults: 64, 5)
// Prints one line: bytes in, bytes out, the median nanoseconds of memcpy,
// of the copy and of the unindent, and the medians of the run-by-run ratios
// of the unindent to the copy and to memcpy (the three are timed in turns,
// so each run's ratio is taken on one state of the machine). bench/run.sh
// compiles it against the core's sources and reads that line.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "unindent.hpp"

namespace {

// Keeps the compiler from dropping work whose result nobody reads.
void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

// What lines of code hold after their indentation.
constexpr const char* kFragments[] = {
    "let value = compute(first, second) + offset;",
    "if count > limit {",
    "}",
    "return Err(Error::new(span, message));",
    "for (index, item) in items.iter().enumerate() {",
    "// the cache is cold here: fill it before the loop",
    "out.push_str(&name);",
    "match token.kind() {",
    "Kind::Ident => names.push(token.text().to_owned()),",
    "self.total += weight * factor; // é and → stay",
    "SELECT id, name FROM users WHERE id = 42",
    "<li class=item>entry</li>",
};

struct Text {
  std::string bytes;
  std::size_t unindented_size = 0;  // what the unindent must make
};

// A literal as code writes it: a line break right after the opening quote,
// then lines at 4 + 0..8 blanks, one in eight blank (some holding a few
// blanks of their own), ending with the closing quote's indentation.
Text make_text(std::size_t size) {
  constexpr std::size_t kShared = 4;
  Text text;
  text.bytes.reserve(size + 256);
  text.bytes += '\n';
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::size_t removed = 1;  // the leading line break
  while (text.bytes.size() < size) {
    const std::uint32_t pick = next();
    if (pick % 8 == 0) {
      const std::size_t blanks = pick / 8 % 3 == 0 ? (pick / 24) % 7 : 0;
      text.bytes.append(blanks, ' ');
      removed += std::min(blanks, kShared);
    } else {
      const std::size_t indent = kShared + (pick / 8) % 9;
      text.bytes.append(indent, ' ');
      text.bytes += kFragments[(pick / 72) % std::size(kFragments)];
      removed += kShared;
    }
    text.bytes += '\n';
  }
  text.bytes.append(kShared, ' ');
  removed += kShared;
  text.unindented_size = text.bytes.size() - removed;
  return text;
}

template <typename F>
std::int64_t time_ns(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 64;
  const long runs = argc > 2 ? std::atol(argv[2]) : 5;
  if (mib <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: unindent_throughput [MiB] [runs]\n");
    return 2;
  }
  const Text text = make_text(static_cast<std::size_t>(mib) << 20);
  const std::string& in = text.bytes;

  // The memcpy floor writes into pages that are already mapped.
  std::vector<char> target(in.size());
  std::memcpy(target.data(), in.data(), in.size());

  std::vector<std::int64_t> memcpy_ns, copy_ns, unindent_ns;
  std::vector<double> over_copy, over_memcpy;
  std::size_t out_size = 0;
  for (long r = 0; r < runs; ++r) {
    memcpy_ns.push_back(time_ns([&] {
      std::memcpy(target.data(), in.data(), in.size());
      keep(target.data());
    }));
    copy_ns.push_back(time_ns([&] {
      std::string copy(in.data(), in.size());
      keep(copy.data());
    }));
    unindent_ns.push_back(time_ns([&] {
      // Braces rather than a std::string_view: the core's own view type
      // is built from a pointer and a length too.
      unvell::Buffer out;
      unvell::append_unindented(out, {in.data(), in.size()}, false);
      keep(out.data());
      out_size = out.size();
    }));
    over_copy.push_back(static_cast<double>(unindent_ns.back()) /
                        static_cast<double>(copy_ns.back()));
    over_memcpy.push_back(static_cast<double>(unindent_ns.back()) /
                          static_cast<double>(memcpy_ns.back()));
  }
  // A figure for an unindent that did not unindent would mean nothing.
  if (out_size != text.unindented_size) {
    std::fprintf(stderr, "the unindent made %zu bytes, %zu expected\n", out_size,
                 text.unindented_size);
    return 1;
  }
  std::printf("%zu %zu %lld %lld %lld %.4f %.4f\n", in.size(), out_size,
              static_cast<long long>(median(memcpy_ns)), static_cast<long long>(median(copy_ns)),
              static_cast<long long>(median(unindent_ns)), median(over_copy), median(over_memcpy));
  return 0;
}
