// Seam calls per second through the hardware access primitives, with the
// access log on (counting) as in every boot.
#include <benchmark/benchmark.h>

#include "sim/machine.h"
#include "module/platform/hw_access.h"

namespace {

// Seam calls one primitive makes: flags save, 0xCF8 read, 0xCF8 write, the
// data access, 0xCF8 write, flags restore.
constexpr int kSeamCallsPerConfigAccess = 6;

void BM_PciConfigRead32(benchmark::State& state) {
  sim::Machine machine;
  for (auto _ : state) benchmark::DoNotOptimize(PciConfigRead32(PCI_GFX | PCI_REG_DEVICE_ID));
  state.counters["seam_calls_per_s"] = benchmark::Counter(
      double(state.iterations()) * kSeamCallsPerConfigAccess, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PciConfigRead32);

void BM_GfxMmioWrite32(benchmark::State& state) {
  sim::Machine machine;
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xE0000004u);
  PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
  UINT32 k = 0;
  for (auto _ : state) {
    GfxMmioWrite32(0x800000 + ((k & 0xFFFF) << 3), k);
    ++k;
  }
  // Two configuration reads for the window base, then the store.
  state.counters["seam_calls_per_s"] = benchmark::Counter(
      double(state.iterations()) * (2 * kSeamCallsPerConfigAccess + 1),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GfxMmioWrite32);

}  // namespace
