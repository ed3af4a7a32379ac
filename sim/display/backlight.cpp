/*
 * Works out the panel's brightness from the PWM registers and the sequencer's backlight enable
 * each time it is asked for. PWM register writes and sequencer changes both lead to Update, which
 * logs the brightness only when it differs from the last level shown.
 */
#include "sim/display/backlight.h"

#include <fmt/format.h>

#include "sim/display/panel_power_sequencer.h"
#include "sim/display/panel_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {
PwmState Decode(uint32_t control, uint32_t periodDuty, uint32_t enableBit, bool inverted) {
  PwmState s;
  s.enabled = (control & enableBit) != 0;
  s.period = periodDuty >> panel_reg::kPwmPeriodShift;
  s.duty = periodDuty & panel_reg::kPwmDutyMask;
  s.inverted = inverted;
  if (s.period != 0) {
    // Clamping the duty to the period keeps the inverted subtraction from wrapping. With period
    // 1000 and duty 250 the result is 250 per mille, or 750 inverted. A zero period skips the
    // division and leaves 0.
    const uint32_t high = s.duty >= s.period ? s.period : s.duty;
    s.perMille = uint32_t(uint64_t(inverted ? s.period - high : high) * 1000 / s.period);
  }
  return s;
}
}  // namespace

Backlight::Backlight(Machine& machine, PanelPowerSequencer& sequencer)
    : machine_(machine), sequencer_(sequencer) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  for (uint32_t reg : {panel_reg::kCpuPwmControl, panel_reg::kCpuPwmDuty,
                       panel_reg::kPchPwmControl, panel_reg::kPchPwmPeriodDuty}) {
    // The value must be stored before Update, which reads the registers back. Writes to the CPU
    // generator come here too but do not affect the brightness.
    mmio.Hook(reg, RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                                  stored = value;
                                  Update(machine_.Clock().Now());
                                }});
  }
  // The flag passed in is ignored: Update queries the sequencer, which must therefore already hold
  // its new state when it calls.
  sequencer_.OnBacklightChange([this](bool, uint64_t at) { Update(at); });
}

PwmState Backlight::Cpu() const {
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  return Decode(mmio.Peek(panel_reg::kCpuPwmControl), mmio.Peek(panel_reg::kCpuPwmDuty),
                panel_reg::kCpuPwmEnable, false);
}

PwmState Backlight::Pch() const {
  const RegisterFile& mmio = machine_.Gfx().Mmio();
  const uint32_t control = mmio.Peek(panel_reg::kPchPwmControl);
  return Decode(control, mmio.Peek(panel_reg::kPchPwmPeriodDuty), panel_reg::kPchPwmEnable,
                (control & panel_reg::kPchPwmPolarityInverted) != 0);
}

uint32_t Backlight::CpuPipeSelect() const {
  return (machine_.Gfx().Mmio().Peek(panel_reg::kCpuPwmControl) >> panel_reg::kCpuPwmPipeShift) & 3;
}

bool Backlight::Lit() const { return BrightnessPerMille() != 0; }

uint32_t Backlight::BrightnessPerMille() const {
  const PwmState pch = Pch();
  return sequencer_.BacklightEnabled() && pch.enabled ? pch.perMille : 0;
}

void Backlight::Update(uint64_t at) {
  const int64_t duty = BrightnessPerMille();
  // Compares the ratio, not the raw fields: going from duty 500 of 1000 to 1000 of 2000 logs
  // nothing.
  if (duty == shownDuty_) return;
  shownDuty_ = duty;
  const PwmState pch = Pch();
  machine_.Log().Level(at, "backlight/duty", duty,
                       fmt::format("{}.{}%", duty / 10, duty % 10));
  machine_.Log().AddEvent(
      at, "backlight",
      duty != 0 ? fmt::format("panel lit at {}.{}% (period {}, duty {}{})", duty / 10, duty % 10,
                              pch.period, pch.duty, pch.inverted ? ", inverted" : "")
                : std::string("panel backlight dark"));
}

}  // namespace sim
