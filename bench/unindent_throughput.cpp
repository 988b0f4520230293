// The unindent against its floors, `append_unindented` into a buffer of its
// own (what the core does with a literal's content) beside an owned copy
// of the same bytes (what any function that returns new text must at least
// do: allocate and copy) and beside memcpy into memory already mapped (the
// copy alone). Two sets of inputs:
//
// - One literal of MiB mebibytes of realistic indented text (code-like
//   lines, 4 to 12 blanks of indentation, some blank lines). Prints one
//   line: bytes in, bytes out, the median nanoseconds of memcpy, of the
//   copy and of the unindent, and the medians of the run-by-run ratios of
//   the unindent to the copy and to memcpy. bench/run.sh compiles this
//   program against the core's sources and reads that line.
// - With --literals, literals of 4, 64 and 65,536 lines of 8 to 12 blanks
//   and some 40 bytes each, as code writes them: where a short literal's
//   cost is the allocation and the first line's search rather than the
//   bytes. Prints a table for a reader, per call and per byte.
//
// The three are timed in turns, so each run's ratio is taken on one state
// of the machine; a short input is timed in batches of calls long enough
// for the clock. Every run checks the size of what the unindent made
// against the size the text was built to unindent to.
//
// Usage: unindent_throughput [MiB] [runs]          (defaults: 64, 5)
//        unindent_throughput --literals [runs]     (default: 5)
// CMake builds it as build-dev/bench/unindent_throughput.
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

// A text to unindent, and the size its unindented form must have.
struct Text {
  std::string bytes;
  std::size_t unindented_size = 0;
};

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

// A literal as code writes it: a line break right after the opening quote,
// then lines at 4 + 0..8 blanks, one in eight blank (some holding a few
// blanks of their own), ending with the closing quote's indentation.
Text realistic_text(std::size_t size) {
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

// `lines` lines after an empty first one, each of 8 to 12 blanks and the
// same text, then the closing quote's 8 blanks.
Text uniform_literal(std::size_t lines) {
  constexpr std::size_t kShared = 8;
  Text text;
  text.bytes = "\n";
  for (std::size_t i = 0; i < lines; ++i) {
    text.bytes.append(kShared + i % 5, ' ');
    text.bytes += "some text of a line, about forty bytes";
    text.bytes += '\n';
  }
  text.bytes.append(kShared, ' ');
  text.unindented_size = text.bytes.size() - 1 - kShared * (lines + 1);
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

// The medians of `runs` runs: nanoseconds per call of each side, and the
// run-by-run ratios of the unindent to the copy and to memcpy.
struct Figures {
  double memcpy_ns = 0;
  double copy_ns = 0;
  double unindent_ns = 0;
  double over_copy = 0;
  double over_memcpy = 0;
  std::size_t out_size = 0;
};

// Times the three sides on `in`, each run `batch` calls of each in turn.
Figures measure(const std::string& in, long runs, long batch) {
  // The memcpy floor writes into pages that are already mapped.
  std::vector<char> target(in.size());
  std::memcpy(target.data(), in.data(), in.size());

  std::size_t out_size = 0;
  const auto memcpy_once = [&] {
    std::memcpy(target.data(), in.data(), in.size());
    keep(target.data());
  };
  const auto copy_once = [&] {
    std::string copy(in.data(), in.size());
    keep(copy.data());
  };
  const auto unindent_once = [&] {
    // Braces rather than a std::string_view: the core's own view type is
    // built from a pointer and a length too.
    unvell::Buffer out;
    unvell::append_unindented(out, {in.data(), in.size()}, false);
    keep(out.data());
    out_size = out.size();
  };
  const auto per_call = [batch](auto& once) {
    const std::int64_t ns = time_ns([&] {
      for (long i = 0; i < batch; ++i) once();
    });
    return static_cast<double>(ns) / static_cast<double>(batch);
  };

  std::vector<double> memcpy_ns, copy_ns, unindent_ns, over_copy, over_memcpy;
  for (long r = 0; r < runs; ++r) {
    memcpy_ns.push_back(per_call(memcpy_once));
    copy_ns.push_back(per_call(copy_once));
    unindent_ns.push_back(per_call(unindent_once));
    over_copy.push_back(unindent_ns.back() / copy_ns.back());
    over_memcpy.push_back(unindent_ns.back() / memcpy_ns.back());
  }
  Figures figures;
  figures.memcpy_ns = median(memcpy_ns);
  figures.copy_ns = median(copy_ns);
  figures.unindent_ns = median(unindent_ns);
  figures.over_copy = median(over_copy);
  figures.over_memcpy = median(over_memcpy);
  figures.out_size = out_size;
  return figures;
}

// A figure for an unindent that did not unindent would mean nothing.
bool unindented_as_built(const Text& text, const Figures& figures) {
  if (figures.out_size == text.unindented_size) return true;
  std::fprintf(stderr, "the unindent made %zu bytes of %zu, %zu expected\n", figures.out_size,
               text.bytes.size(), text.unindented_size);
  return false;
}

// The one big literal, for bench/run.sh: a single call per run.
int big_literal(long mib, long runs) {
  const Text text = realistic_text(static_cast<std::size_t>(mib) << 20);
  const Figures f = measure(text.bytes, runs, 1);
  if (!unindented_as_built(text, f)) return 1;
  std::printf("%zu %zu %lld %lld %lld %.4f %.4f\n", text.bytes.size(), f.out_size,
              static_cast<long long>(f.memcpy_ns), static_cast<long long>(f.copy_ns),
              static_cast<long long>(f.unindent_ns), f.over_copy, f.over_memcpy);
  return 0;
}

// Calls in a batch that takes at least 10 ms of unindenting `in`: the
// clock and its call vanish in it.
long batch_for(const std::string& in) {
  long batch = 1;
  while (batch < (1L << 30)) {
    const std::int64_t ns = time_ns([&] {
      for (long i = 0; i < batch; ++i) {
        unvell::Buffer out;
        unvell::append_unindented(out, {in.data(), in.size()}, false);
        keep(out.data());
      }
    });
    if (ns >= 10'000'000) break;
    batch *= 2;
  }
  return batch;
}

double gib_per_s(std::size_t bytes, double ns) {
  return static_cast<double>(bytes) / ns * 1e9 / static_cast<double>(1u << 30);
}

int literals(long runs) {
  std::printf("%7s %9s | %12s %7s | %12s %7s | %12s %7s | %7s %7s\n", "lines", "bytes",
              "unindent ns", "GiB/s", "copy ns", "GiB/s", "memcpy ns", "GiB/s", "/copy", "/memcpy");
  for (const std::size_t lines : {std::size_t{4}, std::size_t{64}, std::size_t{1} << 16}) {
    const Text text = uniform_literal(lines);
    const std::size_t size = text.bytes.size();
    const Figures f = measure(text.bytes, runs, batch_for(text.bytes));
    if (!unindented_as_built(text, f)) return 1;
    std::printf("%7zu %9zu | %12.1f %7.2f | %12.1f %7.2f | %12.1f %7.2f | %6.2fx %6.2fx\n", lines,
                size, f.unindent_ns, gib_per_s(size, f.unindent_ns), f.copy_ns,
                gib_per_s(size, f.copy_ns), f.memcpy_ns, gib_per_s(size, f.memcpy_ns), f.over_copy,
                f.over_memcpy);
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: unindent_throughput [MiB] [runs]\n"
               "       unindent_throughput --literals [runs]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--literals") == 0) {
    const long runs = argc > 2 ? std::atol(argv[2]) : 5;
    if (runs <= 0 || argc > 3) return usage();
    return literals(runs);
  }
  const long mib = argc > 1 ? std::atol(argv[1]) : 64;
  const long runs = argc > 2 ? std::atol(argv[2]) : 5;
  if (mib <= 0 || runs <= 0 || argc > 3) return usage();
  return big_literal(mib, runs);
}
