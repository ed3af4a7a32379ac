/*
 * Keeps the fitter registers of each pipe as written, logs when a fitter goes on or off, and
 * decodes the registers into a FitterState on request. No decoded copy is held, so Of reflects the
 * register values at the time of the call.
 */
#include "sim/display/panel_fitter.h"

#include <fmt/format.h>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

PanelFitters::PanelFitters(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine.Gfx().Mmio();
  const auto plain = RegisterHook{nullptr, [](uint32_t, uint32_t value, uint32_t& stored) { stored = value; }};
  for (uint32_t pipe = 0; pipe < pipemap::kPipes; ++pipe) {
    mmio.Hook(pipemap::kFitterPosition[pipe], plain);
    mmio.Hook(pipemap::kFitterSize[pipe], plain);
    mmio.Hook(pipemap::kFitterControl[pipe],
              RegisterHook{nullptr, [this, pipe](uint32_t, uint32_t value, uint32_t& stored) {
                             const bool on = (value & pipemap::kFitterEnable) != 0;
                             // Compared with the old value before it is overwritten below, so
                             // rewriting the control register with the same enable bit logs
                             // nothing.
                             if (on != ((stored & pipemap::kFitterEnable) != 0)) {
                               machine_.Log().AddEvent(machine_.Clock().Now(), "fitter",
                                                       fmt::format("panel fitter {} {}",
                                                                   pipemap::kPipeName[pipe],
                                                                   on ? "on" : "off"));
                             }
                             stored = value;
                           }});
  }
}

FitterState PanelFitters::Of(uint32_t pipe) const {
  FitterState f;
  // A pipe out of range gives the default state, a disabled fitter with an empty window, and keeps
  // the register tables from being indexed past their end.
  if (pipe >= pipemap::kPipes) return f;
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t control = mmio.Peek(pipemap::kFitterControl[pipe]);
  const uint32_t position = mmio.Peek(pipemap::kFitterPosition[pipe]);
  const uint32_t size = mmio.Peek(pipemap::kFitterSize[pipe]);
  f.enabled = (control & pipemap::kFitterEnable) != 0;
  f.companion = (control & pipemap::kFitterEnableCompanion) != 0;
  f.pipeSelect = (control >> pipemap::kFitterPipeShift) & 3;
  f.x = position >> 16;
  f.y = position & 0xFFFF;
  // Width sits in the high half: 0x07800438 is 1920 by 1080.
  f.width = size >> 16;
  f.height = size & 0xFFFF;
  return f;
}

}  // namespace sim
