/*
 * Holds two views of each primary plane: the register values as written, and the live copy that
 * the scanout reads. Writes to the other plane registers only store; a surface address write
 * stores and then calls Latch, which copies all five into the live state. The VGA control takes a
 * separate path, where the moment of the disable is checked against the VGA ports' screen-off
 * time. Both paths report to the machine's log at the virtual clock's time.
 */
#include "sim/display/planes.h"

#include <fmt/format.h>

#include "sim/display/pipe_registers.h"
#include "sim/machine.h"

namespace sim {

bool PlaneState::Enabled() const { return (control & pipemap::kPlaneEnable) != 0; }
// The mask drops the enable and gamma bits above the field: 0x98000000 >> 26 is 38, and 38 & 0xF
// gives format 6.
uint32_t PlaneState::Format() const { return (control >> pipemap::kPlaneFormatShift) & 0xF; }

uint32_t PlaneFormatBytes(uint32_t format) {
  switch (format) {
    case 2: return 1;
    case 5: return 2;
    case 6:
    case 8:
    case 9:
    case 10:
    case 14: return 4;
    case 12: return 8;
    default: return 0;
  }
}

Planes::Planes(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine.Gfx().Mmio();
  const auto armed = RegisterHook{nullptr, [](uint32_t, uint32_t value, uint32_t& stored) { stored = value; }};
  for (uint32_t pipe = 0; pipe < pipemap::kPipes; ++pipe) {
    for (uint32_t offset : {pipemap::kPlaneControl[pipe], pipemap::kPlaneLinearOffset[pipe],
                            pipemap::kPlaneStride[pipe], pipemap::kPlaneTiledOffset[pipe]}) {
      mmio.Hook(offset, armed);
    }
    mmio.Hook(pipemap::kPlaneSurface[pipe],
              RegisterHook{nullptr, [this, pipe](uint32_t, uint32_t value, uint32_t& stored) {
                             // Latch peeks the surface register along with the others, so the new
                             // address must be stored before the call.
                             stored = value;
                             Latch(pipe);
                           }});
  }
  mmio.Hook(pipemap::kVgaControl,
            RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                           OnVgaControlWrite(value, stored);
                         }});
}

void Planes::OnVgaControlWrite(uint32_t value, uint32_t& stored) {
  // Only a change of the bit from 0 to 1 counts, so this has to be worked out before the old value
  // is overwritten; writing the set bit again is not checked a second time.
  const bool disabling = (value & pipemap::kVgaDisplayDisable) != 0 &&
                         (stored & pipemap::kVgaDisplayDisable) == 0;
  stored = value;
  if (!disabling) return;
  const uint64_t now = machine_.Clock().Now();
  machine_.Log().AddEvent(now, "plane", "VGA display disabled");
  const Vga& vga = machine_.VgaPorts();
  std::string problem;
  if (!vga.ScreenOff()) {
    problem = "VGA display disabled with the VGA screen on";
  } else if (now - vga.ScreenOffAtNs() < pipemap::kVgaScreenOffSettleNs) {
    problem = fmt::format("VGA display disabled {} ns after the VGA screen went off ({} ns needed)",
                          now - vga.ScreenOffAtNs(), pipemap::kVgaScreenOffSettleNs);
  }
  if (problem.empty()) return;
  violations_.push_back(problem);
  machine_.Log().Instant(now, "vga/display", problem);
  machine_.Log().AddEvent(now, "plane", "rule violation: " + problem);
}

bool Planes::VgaDisplayDisabled() const {
  return (machine_.Gfx().Mmio().Peek(pipemap::kVgaControl) & pipemap::kVgaDisplayDisable) != 0;
}

void Planes::Latch(uint32_t pipe) {
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  PlaneState& live = live_[pipe];
  // Taken before the copy overwrites the live control, since the log reports only changes of the
  // enable. A flush that moves the surface of a running plane updates the live state and the flush
  // count without a log entry.
  const bool wasEnabled = live.Enabled();
  live.control = mmio.Peek(pipemap::kPlaneControl[pipe]);
  live.linearOffset = mmio.Peek(pipemap::kPlaneLinearOffset[pipe]);
  live.stride = mmio.Peek(pipemap::kPlaneStride[pipe]);
  live.surface = mmio.Peek(pipemap::kPlaneSurface[pipe]);
  live.tiledOffset = mmio.Peek(pipemap::kPlaneTiledOffset[pipe]);
  ++flushes_[pipe];
  if (live.Enabled() == wasEnabled) return;
  const uint64_t now = machine_.Clock().Now();
  const std::string track = fmt::format("plane/{}", pipemap::kPipeName[pipe]);
  if (live.Enabled()) {
    const std::string label = fmt::format("on, surface {:#010x}, stride {}, format {}", live.surface,
                                          live.stride, live.Format());
    machine_.Log().Level(now, track, 1, label);
    machine_.Log().AddEvent(now, "plane", fmt::format("plane {} {}", pipemap::kPipeName[pipe], label));
  } else {
    machine_.Log().Level(now, track, 0, "off");
    machine_.Log().AddEvent(now, "plane", fmt::format("plane {} off", pipemap::kPipeName[pipe]));
  }
}

}  // namespace sim
