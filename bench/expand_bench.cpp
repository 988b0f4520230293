// The whole expansion on the model host, against an identity expansion
// (the input handed back untouched) on the same host: the difference is
// what the core and the model's literal parsing add per invocation,
// without rustc's costs.
// Run: cmake --build build-dev && build-dev/bench/expand_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace {

constexpr std::string_view kPlain = R"("
        first line of an entry
          indented second line
        third line
        ")";
constexpr std::string_view kFormat = R"("
        first line of entry {} and {name}
          indented second line
        third line
        ", 1, name = "n")";
constexpr std::string_view kConcat = R"("
        first
        ", 1, "
        second
        ", true)";

// Each iteration is one invocation, as in the compiler: a fresh arena, the
// input lexed into it, the expansion made and everything freed. The
// identity floor does the same minus the core.
void run(benchmark::State& state, std::string_view input, std::uint32_t kind, bool identity) {
  for (auto _ : state) {
    unvell::model::Invocation invocation;
    const unvell::model::Lexed lexed = unvell::model::lex(input);
    if (identity) {
      // The input handed back as it came: one step per token.
      std::vector<unvell_out> steps;
      for (std::uint32_t i = 0; i < lexed.trees.count; ++i) {
        unvell_out step{};
        step.op = UNVELL_OUT_TOKEN;
        step.token = lexed.trees.first + i;
        steps.push_back(step);
      }
      unvell_emit(invocation.host(), steps.data(), steps.size(), lexed.trees.count);
    } else {
      unvell_expand(invocation.host(), kind, unvell::model::kRustcMinor, lexed.trees);
    }
    benchmark::DoNotOptimize(invocation.output());
  }
}

void BM_IdentityPlain(benchmark::State& state) { run(state, kPlain, UNVELL_MACRO_UNVELL, true); }
void BM_IdentityFormat(benchmark::State& state) {
  run(state, kFormat, UNVELL_MACRO_FORMATVELL, true);
}
void BM_IdentityConcat(benchmark::State& state) {
  run(state, kConcat, UNVELL_MACRO_CONCATVELL, true);
}
void BM_ExpandPlain(benchmark::State& state) { run(state, kPlain, UNVELL_MACRO_UNVELL, false); }
void BM_ExpandFormat(benchmark::State& state) {
  run(state, kFormat, UNVELL_MACRO_FORMATVELL, false);
}
void BM_ExpandConcat(benchmark::State& state) {
  run(state, kConcat, UNVELL_MACRO_CONCATVELL, false);
}

BENCHMARK(BM_IdentityPlain);
BENCHMARK(BM_ExpandPlain);
BENCHMARK(BM_IdentityFormat);
BENCHMARK(BM_ExpandFormat);
BENCHMARK(BM_IdentityConcat);
BENCHMARK(BM_ExpandConcat);

}  // namespace

BENCHMARK_MAIN();
