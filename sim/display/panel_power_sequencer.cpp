/*
 * Runs the panel's power states from writes to the control register and from wake-ups on the
 * virtual clock. ControlWritten acts on changed bits and starts a power-up or power-down; each
 * timed phase ends through EndPhaseAfter, whose callback enters the next state. The supply and the
 * backlight are not set directly: UpdateSupply and UpdateBacklight derive them from state_ and the
 * control register, and tell the listeners of changes. They must therefore be called after state_
 * or the register has changed.
 */
#include "sim/display/panel_power_sequencer.h"

#include <fmt/format.h>

#include "sim/display/panel_registers.h"
#include "sim/machine.h"

namespace sim {

namespace {
constexpr const char* kPowerTrack = "panel/power";
constexpr const char* kSupplyTrack = "panel/supply";
constexpr const char* kBacklightTrack = "backlight/enable";
constexpr uint32_t kCycleUnits = 1000;  // the power-cycle delay counts in 100 ms

std::string Ms(uint64_t ns) { return fmt::format("{:.1f} ms", double(ns) / 1e6); }
}  // namespace

const char* PanelPowerSequencer::StateName(State state) {
  switch (state) {
    case State::Off: return "off";
    case State::PoweringUp: return "powering up";
    case State::On: return "on";
    case State::PoweringDown: return "powering down";
    case State::PowerCycle: return "power-cycle delay";
  }
  return "?";
}

PanelPowerSequencer::PanelPowerSequencer(Machine& machine) : machine_(machine) {
  RegisterFile& mmio = machine_.Gfx().Mmio();
  // Status is computed from state_ on each read, and the empty write hook discards what software
  // writes.
  mmio.Hook(panel_reg::kStatus, RegisterHook{[this](uint32_t, uint32_t) { return StatusValue(); },
                                             [](uint32_t, uint32_t, uint32_t&) {}});
  mmio.Hook(panel_reg::kControl,
            RegisterHook{nullptr, [this](uint32_t, uint32_t value, uint32_t& stored) {
                           const uint32_t old = stored;
                           // Stored before ControlWritten runs, because UpdateSupply and
                           // UpdateBacklight read the control register back through Control(). The
                           // old value is saved first, as it is needed to find the changed bits.
                           stored = value;
                           ControlWritten(old, value);
                         }});
  for (uint32_t reg : {panel_reg::kOnDelays, panel_reg::kOffDelays, panel_reg::kDivisor}) {
    mmio.Hook(reg, RegisterHook{});
  }
}

uint32_t PanelPowerSequencer::RawClockMhz() const {
  if (rawClockMhz_ != 0) return rawClockMhz_;
  return (machine_.Config().pchDeviceId & 0xFF00) == 0x8C00 ? 125 : 24;
}

uint64_t PanelPowerSequencer::DelayUnitNs() const {
  const uint64_t divider = machine_.Gfx().Mmio().Peek(panel_reg::kDivisor) >> panel_reg::kDividerShift;
  // Twice the divider plus one, in raw-clock cycles, rounded down to whole nanoseconds. At 24 MHz
  // a divider of 1199 gives 1200 * 2 * 1000 / 24 = 100000 ns, the usual 100 us; a divider of 0
  // gives 83 ns.
  return (divider + 1) * 2 * 1000 / RawClockMhz();
}

uint32_t PanelPowerSequencer::Control() const {
  return machine_.Gfx().Mmio().Peek(panel_reg::kControl);
}

uint32_t PanelPowerSequencer::Field(uint32_t reg, uint32_t shift) const {
  return (machine_.Gfx().Mmio().Peek(reg) >> shift) & panel_reg::kDelayField;
}

uint32_t PanelPowerSequencer::StatusValue() const {
  switch (state_) {
    case State::Off: return 0;
    case State::PoweringUp: return 1u << panel_reg::kStatusSequenceShift;
    case State::On: return panel_reg::kStatusOn;
    case State::PoweringDown: return 2u << panel_reg::kStatusSequenceShift;
    case State::PowerCycle: return panel_reg::kStatusCycleDelay;
  }
  return 0;
}

void PanelPowerSequencer::Enter(State state, uint64_t at, const std::string& why) {
  state_ = state;
  machine_.Log().Level(at, kPowerTrack, int64_t(state), StateName(state));
  machine_.Log().AddEvent(at, "panel", why);
}

void PanelPowerSequencer::Violation(uint64_t at, const std::string& text) {
  ++violations_;
  machine_.Log().Instant(at, kPowerTrack, "rule violation: " + text);
  machine_.Log().AddEvent(at, "panel", "rule violation: " + text);
}

void PanelPowerSequencer::EndPhaseAfter(uint64_t at, uint64_t delayNs,
                                        std::function<void(uint64_t)> next) {
  // Stuck leaves no wake-up pending, so state_ stays in the phase just entered.
  if (stuck_) {
    machine_.Log().AddEvent(at, "panel", "the sequencer is stuck: this phase never ends");
    return;
  }
  phaseWake_ = machine_.Clock().At(at + delayNs, [this, next](uint64_t t) {
    // Cleared before next runs, since next may start another phase and store its own wake-up here;
    // clearing afterwards would lose that handle.
    phaseWake_ = 0;
    next(t);
  });
}

void PanelPowerSequencer::ControlWritten(uint32_t old, uint32_t value) {
  const uint64_t now = machine_.Clock().Now();
  const uint32_t changed = old ^ value;
  if ((changed & panel_reg::kControlVddForce) != 0) UpdateSupply(now);
  if ((changed & panel_reg::kControlPowerOn) != 0) {
    const bool request = (value & panel_reg::kControlPowerOn) != 0;
    if (request && state_ == State::Off) {
      // The request is not queued anywhere: its bit stays in the control register, and
      // PowerCycleEnded looks at it when the delay is over. Clearing the bit before then withdraws
      // the request.
      StartPowerUp(now);
    } else if (request && (state_ == State::PowerCycle || state_ == State::PoweringDown)) {
      machine_.Log().AddEvent(now, "panel",
                              fmt::format("power-on requested while {}: held until the "
                                          "power-cycle delay ends",
                                          StateName(state_)));
    } else if (!request && (state_ == State::On || state_ == State::PoweringUp)) {
      StartPowerDown(now);
    }
  }
  // Only a bit going from 0 to 1 counts. The power request was handled above, so a write that sets
  // power-on and backlight together from off finds the panel powering up and is a violation.
  if ((changed & value & panel_reg::kControlBacklight) != 0 && state_ != State::On) {
    Violation(now, fmt::format("backlight enabled while the panel is {}", StateName(state_)));
  }
  UpdateBacklight(now);
}

void PanelPowerSequencer::StartPowerUp(uint64_t at) {
  const uint64_t unit = DelayUnitNs();
  // The delays are read once, at the start of the phase; later register writes do not move its
  // end. A field of 2000 at 100 us is 200 ms.
  const uint64_t delay = Field(panel_reg::kOnDelays, panel_reg::kDelayHighShift) * unit;
  if ((machine_.Gfx().Mmio().Peek(panel_reg::kDivisor) >> panel_reg::kDividerShift) == 0) {
    machine_.Log().AddEvent(at, "panel",
                            "power sequence with reference divider 0: the delays are not "
                            "programmed and count in two raw-clock cycles");
  }
  Enter(State::PoweringUp, at, fmt::format("power-up started, power-up delay {}", Ms(delay)));
  UpdateSupply(at);
  EndPhaseAfter(at, delay, [this](uint64_t t) {
    // Set before UpdateBacklight, which measures the power-on-to-backlight delay from it.
    onAtNs_ = t;
    Enter(State::On, t, "panel powered on");
    UpdateBacklight(t);
  });
}

void PanelPowerSequencer::StartPowerDown(uint64_t at) {
  // Power may be withdrawn during power-up. Its pending end must be cancelled, or it would switch
  // the state to on in the middle of the power-down.
  if (phaseWake_ != 0) {
    machine_.Clock().Cancel(phaseWake_);
    phaseWake_ = 0;
  }
  const uint64_t unit = DelayUnitNs();
  // Both delays run as one phase: fields of 500 and 2000 at 100 us make 250 ms.
  const uint64_t delay = (uint64_t(Field(panel_reg::kOffDelays, 0)) +
                          Field(panel_reg::kOffDelays, panel_reg::kDelayHighShift)) *
                         unit;
  Enter(State::PoweringDown, at,
        fmt::format("power-down started, backlight-off and power-down delays {}", Ms(delay)));
  UpdateBacklight(at);
  EndPhaseAfter(at, delay, [this](uint64_t t) {
    // Read when the power-down ends, so a divisor changed during that phase counts. A field of 5
    // at 100 us is 5 * 1000 * 100 us = 500 ms.
    const uint64_t cycle = uint64_t(machine_.Gfx().Mmio().Peek(panel_reg::kDivisor) &
                                    panel_reg::kPowerCycleField) *
                           kCycleUnits * DelayUnitNs();
    Enter(State::PowerCycle, t, fmt::format("power-down done, power-cycle delay {}", Ms(cycle)));
    // The new state no longer asks for the supply, so it drops here unless VDD force still holds
    // it.
    UpdateSupply(t);
    EndPhaseAfter(t, cycle, [this](uint64_t end) { PowerCycleEnded(end); });
  });
}

void PanelPowerSequencer::PowerCycleEnded(uint64_t at) {
  Enter(State::Off, at, "power-cycle delay over, panel off");
  if ((Control() & panel_reg::kControlPowerOn) != 0) StartPowerUp(at);
}

void PanelPowerSequencer::UpdateSupply(uint64_t at) {
  const bool sequenced =
      state_ == State::PoweringUp || state_ == State::On || state_ == State::PoweringDown;
  const bool want = sequenced || (Control() & panel_reg::kControlVddForce) != 0;
  if (want == supply_) return;
  supply_ = want;
  machine_.Log().Level(at, kSupplyTrack, want ? 1 : 0, want ? "on" : "off");
  machine_.Log().AddEvent(at, "panel",
                          want ? (sequenced ? "panel supply on" : "panel supply on (VDD forced)")
                               : "panel supply off");
  // A supply switched on by the sequence is not checked. supplyWasOn_ exempts the first switch-on,
  // when supplyOffAtNs_ is still 0 and marks no real switch-off.
  if (want && !sequenced && supplyWasOn_) {
    const uint64_t cycle = uint64_t(machine_.Gfx().Mmio().Peek(panel_reg::kDivisor) &
                                    panel_reg::kPowerCycleField) *
                           kCycleUnits * DelayUnitNs();
    if (at - supplyOffAtNs_ < cycle) {
      Violation(at, fmt::format("supply forced on {} after it went off, within the power-cycle "
                                "delay of {}",
                                Ms(at - supplyOffAtNs_), Ms(cycle)));
    }
  }
  if (!want) {
    supplyOffAtNs_ = at;
    supplyWasOn_ = true;
  }
  for (const Listener& l : supplyListeners_) l(want, at);
}

void PanelPowerSequencer::UpdateBacklight(uint64_t at) {
  bool want = (Control() & panel_reg::kControlBacklight) != 0 && state_ == State::On;
  if (want) {
    const uint64_t allowedAt =
        onAtNs_ + uint64_t(Field(panel_reg::kOnDelays, 0)) * DelayUnitNs();
    if (at < allowedAt) {
      want = false;
      // One wake-up is enough however often the control register is written during the delay.
      if (backlightWake_ == 0) {
        backlightWake_ = machine_.Clock().At(allowedAt, [this](uint64_t t) {
          // Cleared first, so that the call below can arm a new wake-up if the delay register was
          // raised in the meantime.
          backlightWake_ = 0;
          UpdateBacklight(t);
        });
      }
    }
  } else if (backlightWake_ != 0) {
    // The request was cleared or the panel left the on state, so the waiting switch-on is dropped.
    machine_.Clock().Cancel(backlightWake_);
    backlightWake_ = 0;
  }
  if (want == backlight_) return;
  backlight_ = want;
  machine_.Log().Level(at, kBacklightTrack, want ? 1 : 0, want ? "on" : "off");
  machine_.Log().AddEvent(at, "panel", want ? "backlight enable on" : "backlight enable off");
  for (const Listener& l : backlightListeners_) l(want, at);
}

}  // namespace sim
