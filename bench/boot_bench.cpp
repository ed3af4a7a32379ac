// Host time of a state-mode-1 boot of a generation-2 device with 1024 MB of
// stolen memory: InitializeGraphics writes 262,144 translation-table
// entries, each half through the MMIO window operations (two configuration
// reads for the window base, then the store). Goal: under 0.5 s.
#include <benchmark/benchmark.h>

#include "tools/builders/save_state_builder.h"
#include "module/core/graphics_ppi_services.h"
#include "sim/machine.h"

namespace {

void BM_StateMode1Boot1024Mb(benchmark::State& state) {
  tools::SaveStateDescription description;
  description.stateMode = 1;
  description.pci = tools::PciResourcesDescription{};
  const std::vector<uint8_t> blob = tools::BuildSaveState(description);
  uint64_t virtualNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim::MachineConfig config;
    config.gfxDeviceId = 0x1616;
    config.gfxControl = 0x2000;  // 1024 MB
    auto machine = std::make_unique<sim::Machine>(config);
    machine->PlaceSaveState(0x10000000u, blob);
    const EFI_PEI_SERVICES** services = machine->Pei().Services();
    state.ResumeTiming();
    if (InitializeGraphics(services) != EFI_SUCCESS) state.SkipWithError("boot failed");
    state.PauseTiming();
    virtualNs = machine->Clock().Now();
    if (machine->Gfx().GttEntry(262143) != ((0x7C000000u + 262143u * 4096u) | 1)) {
      state.SkipWithError("translation table not filled");
    }
    machine.reset();
    state.ResumeTiming();
  }
  state.counters["virtual_ms"] = double(virtualNs) / 1e6;
  state.counters["entries"] = 262144;
}
BENCHMARK(BM_StateMode1Boot1024Mb)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
