// The unindent algorithm against its floor, memcpy of the same bytes: both
// touch every byte once, so the ratio is what the two passes over lines
// cost. Run: cmake --build build-dev && build-dev/bench/unindent_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/unindent.hpp"

namespace {

// A literal of `lines` lines as code writes it: an empty first line, then
// lines of 8 to 12 blanks and some 40 bytes of text.
std::string literal(std::size_t lines) {
  std::string text = "\n";
  for (std::size_t i = 0; i < lines; ++i) {
    text.append(8 + i % 5, ' ');
    text += "some text of a line, about forty bytes";
    text += '\n';
  }
  text.append(8, ' ');
  return text;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string in = literal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out(in.size(), '\0');
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

void BM_DoUnindent(benchmark::State& state) {
  const std::string in = literal(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    unvell::Buffer out;
    unvell::append_unindented(out, in, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

BENCHMARK(BM_Memcpy)->Arg(4)->Arg(64)->Arg(1 << 16);
BENCHMARK(BM_DoUnindent)->Arg(4)->Arg(64)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
