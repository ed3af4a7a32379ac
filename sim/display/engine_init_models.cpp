/*
 * Models the registers used by the display engine's start-up as hooks on the graphics MMIO file.
 * Straps are placed by the setters with Poke, while writes to the CD clock frequency and the power
 * well are stored and logged. The power well's state is worked out from the request, the dead flag
 * and the clock whenever it is read; a scheduled call only adds the moment of power-up to the log.
 * The hooks capture this, so the object must outlive the use of the registers.
 */
#include "sim/display/engine_init_models.h"

#include <fmt/format.h>

#include "sim/display/engine_init_registers.h"
#include "sim/machine.h"

namespace sim {

EngineInitModels::EngineInitModels(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine.Gfx().Mmio();

  // The strap is set by the platform: writes do not stick. The LCPLL's CD
  // clock selection is strapped too; the PLL model owns that register.
  mmio.Hook(reg::kDisplayStrap, RegisterHook{nullptr, [](uint32_t, uint32_t, uint32_t&) {}});

  mmio.Hook(reg::kCdClockFrequency,
            RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                           stored = value;
                           // Zeros and repeated values are recorded too, so the list shows the
                           // whole sequence of writes.
                           cdClockWrites_.push_back(value);
                           // The register holds the frequency in MHz less one: 449 is logged as
                           // 450 MHz.
                           machine_.Log().AddEvent(
                               machine_.Clock().Now(), "cdclk",
                               value == 0 ? std::string("CD clock frequency register written with 0 "
                                                        "(no CD clock chosen)")
                                          : fmt::format("CD clock frequency set to {} MHz",
                                                        value + 1));
                         }});

  mmio.Hook(reg::kPowerWellControl,
            RegisterHook{[this](uint32_t, uint32_t stored) {
                           // The state bit is cleared and then set again only if the well is
                           // powered at this moment, so polling sees it appear with no further
                           // write.
                           stored &= ~reg::kPowerWellState;
                           return PowerWellPowered() ? stored | reg::kPowerWellState : stored;
                         },
                         [this](uint32_t, uint32_t value, uint32_t& stored) {
                           const bool request = (value & reg::kPowerWellRequest) != 0;
                           const uint64_t now = machine_.Clock().Now();
                           if (request && !requested_) {
                             // The delay is taken when the request rises. Requested at 5000 ns
                             // with the default of 20000 ns, the well is up from 25000 ns, and a
                             // later change of the delay does not move that time.
                             poweredAtNs_ = now + powerWellDelayNs_;
                             machine_.Log().AddEvent(now, "power", "display power well requested");
                             machine_.Log().Level(now, kPowerWellTrack, 1, "requested");
                             // A dead well stays at "requested".
                             if (!powerWellDead_) {
                               poweredWake_ = machine_.Clock().At(poweredAtNs_, [this](uint64_t at) {
                                 // Zero means that no call is pending, so a later release does not
                                 // cancel one that has already run.
                                 poweredWake_ = 0;
                                 machine_.Log().Level(at, kPowerWellTrack, 2, "powered");
                               });
                             }
                           } else if (!request && requested_) {
                             // Without the cancel, a request withdrawn early would still be logged
                             // as powered after its "off".
                             if (poweredWake_ != 0) machine_.Clock().Cancel(poweredWake_);
                             poweredWake_ = 0;
                             machine_.Log().Level(now, kPowerWellTrack, 0, "off");
                           }
                           // Updated last, because the branches above compare the new request with
                           // the previous one. A write that repeats the request does not restart
                           // the delay.
                           requested_ = request;
                           stored = value & ~reg::kPowerWellState;
                         }});

  // Plain registers with behaviour of no interest beyond their value; hooked
  // so that they count as modelled.
  for (uint32_t offset : {reg::kGtOption, reg::kDisplayOption, reg::kDisplayChicken}) {
    mmio.Hook(offset, RegisterHook{nullptr, [](uint32_t, uint32_t value, uint32_t& stored) {
                                     stored = value;
                                   }});
  }
}

void EngineInitModels::SetRestrictedPackage(bool restricted) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t old = mmio.Peek(reg::kDisplayStrap);
  // Poke is used because the hook on this register discards writes. The other strap bits are kept.
  mmio.Poke(reg::kDisplayStrap, restricted ? old | reg::kDisplayStrapRestrictedPackage
                                           : old & ~reg::kDisplayStrapRestrictedPackage);
}

void EngineInitModels::SetCdClockSelection(uint32_t selection) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t mask = 3u << reg::kLcpllCdClockSelectShift;
  // Replaces bits 27:26 alone and keeps the rest of a register shared with the PLL model.
  // Selection 2 sets 0x08000000, and a selection above 3 is cut to its low two bits.
  mmio.Poke(reg::kLcpllControl,
            (mmio.Peek(reg::kLcpllControl) & ~mask) | ((selection & 3u) << reg::kLcpllCdClockSelectShift));
}

bool EngineInitModels::PowerWellPowered() const {
  return requested_ && !powerWellDead_ && machine_.Clock().Now() >= poweredAtNs_;
}

}  // namespace sim
