// The WRPLL divider search: the module's against the exhaustive reference,
// per pixel clock, in time and in candidates compared per search.
#include <benchmark/benchmark.h>

#include "module/engine/clocks.h"
#include "tools/wrpll_reference.h"

namespace {

// Clocks of common modes, the two ends of the range, one without an exact
// triple (25175).
void Clocks(benchmark::internal::Benchmark* b) {
  for (int64_t khz : {1, 25175, 65000, 74250, 108000, 148500, 297000, 600000}) b->Arg(khz);
}

void BM_WrpllSearchModule(benchmark::State& state) {
  const UINT32 khz = UINT32(state.range(0));
  UINT32 evaluations = 0;
  for (auto _ : state) {
    WrpllDividers d;
    ComputeWrpllDividers(khz, &d, &evaluations);
    benchmark::DoNotOptimize(d);
  }
  state.counters["candidates"] = evaluations;
}
BENCHMARK(BM_WrpllSearchModule)->Apply(Clocks);

void BM_WrpllSearchReference(benchmark::State& state) {
  const uint32_t khz = uint32_t(state.range(0));
  uint64_t evaluations = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tools::ReferenceWrpllDividers(khz, &evaluations));
  state.counters["candidates"] = double(evaluations);
}
BENCHMARK(BM_WrpllSearchReference)->Apply(Clocks)->Unit(benchmark::kMicrosecond);

// Every clock from 1 to 600000 kHz in steps of 1009: the mean over the range.
void BM_WrpllSearchModuleSweep(benchmark::State& state) {
  uint64_t evaluations = 0, searches = 0;
  for (auto _ : state) {
    for (UINT32 khz = 1; khz <= 600000; khz += 1009) {
      WrpllDividers d;
      UINT32 e = 0;
      ComputeWrpllDividers(khz, &d, &e);
      benchmark::DoNotOptimize(d);
      evaluations += e;
      ++searches;
    }
  }
  state.counters["candidates"] = double(evaluations) / double(searches);
  state.counters["searches_per_s"] =
      benchmark::Counter(double(searches), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WrpllSearchModuleSweep)->Unit(benchmark::kMicrosecond);

}  // namespace
