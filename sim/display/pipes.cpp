/*
 * Keeps what is written to the pipes' source size, misc and palette registers, and decodes it
 * again at each query rather than holding a copy. The constructor installs write hooks that
 * capture this object, so it has to stay in place as long as they can run.
 */
#include "sim/display/pipes.h"

#include <fmt/format.h>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

Pipes::Pipes(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine.Gfx().Mmio();
  const auto plain = RegisterHook{nullptr, [](uint32_t, uint32_t value, uint32_t& stored) { stored = value; }};
  for (uint32_t pipe = 0; pipe < pipemap::kPipes; ++pipe) {
    mmio.Hook(pipemap::kPipeSourceSize[pipe],
              RegisterHook{nullptr, [this, pipe](uint32_t, uint32_t value, uint32_t& stored) {
                             // The store comes first because Source reads the size back from the
                             // register file for the log line.
                             stored = value;
                             const PipeSource s = Source(pipe);
                             machine_.Log().AddEvent(machine_.Clock().Now(), "pipe",
                                                     fmt::format("pipe {} source {}x{}",
                                                                 pipemap::kPipeName[pipe], s.width,
                                                                 s.height));
                           }});
    mmio.Hook(pipemap::kPipeMisc[pipe], plain);
    // The range ends at the last entry's own offset: for pipe A, 0x4A000 + 4 * 255 = 0x4A3FC.
    mmio.HookRange(pipemap::kLegacyPalette[pipe],
                   pipemap::kLegacyPalette[pipe] + 4 * (pipemap::kPaletteEntries - 1), plain);
  }
}

PipeSource Pipes::Source(uint32_t pipe) const {
  if (pipe >= pipemap::kPipes) return {};
  const uint32_t v = machine_.Gfx().Mmio().Peek(pipemap::kPipeSourceSize[pipe]);
  // Each half holds the size minus one: 0x077F0437 gives 1919 + 1 by 1079 + 1, so 1920x1080. A
  // zero register thus reads as 1x1, while an unknown pipe gives 0x0.
  return {(v >> 16) + 1, (v & 0xFFFF) + 1};
}

uint32_t Pipes::PaletteEntry(uint32_t pipe, uint32_t index) const {
  if (pipe >= pipemap::kPipes || index >= pipemap::kPaletteEntries) return 0;
  return machine_.Gfx().Mmio().Peek(pipemap::kLegacyPalette[pipe] + 4 * index);
}

}  // namespace sim
