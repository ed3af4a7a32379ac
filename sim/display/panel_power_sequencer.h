// The PCH panel power sequencer, a state machine on the virtual clock.
//
// A power-on request switches the panel supply on and runs the power-up
// delay of the power-on delays register (status: sequence in progress,
// powering up), then the panel is on. Clearing the request turns the
// backlight off, runs the backlight-off and power-down delays (powering
// down), drops the supply and runs the power-cycle delay; a power-on asked
// for during it waits for its end, as the hardware holds it. The delays
// count in units of the reference divider (100 us when it is programmed
// for the raw clock), the power-cycle delay in 1000 of them. VDD force
// switches the supply on and off at once, outside the sequence. The
// backlight enable reaches the panel only while it is on, and not before
// the power-on-to-backlight delay has passed; setting it while the panel
// is not on is logged as a rule violation, and so is a supply forced on
// again sooner than the power-cycle delay after it went off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Machine;

class PanelPowerSequencer {
 public:
  enum class State { Off, PoweringUp, On, PoweringDown, PowerCycle };
  static const char* StateName(State state);

  explicit PanelPowerSequencer(Machine& machine);
  PanelPowerSequencer(const PanelPowerSequencer&) = delete;
  PanelPowerSequencer& operator=(const PanelPowerSequencer&) = delete;

  // The raw clock the reference divider divides, in MHz; 0 (the default)
  // takes it from the PCH: 125 for the 0x8Cxx devices, 24 for the others.
  void SetRawClockMhz(uint32_t mhz) { rawClockMhz_ = mhz; }
  uint32_t RawClockMhz() const;
  // A sequencer that never ends a phase once it has started one.
  void SetStuck(bool stuck) { stuck_ = stuck; }

  State CurrentState() const { return state_; }
  bool SupplyOn() const { return supply_; }
  bool BacklightEnabled() const { return backlight_; }
  // One unit of the delay registers, under the divider now programmed.
  uint64_t DelayUnitNs() const;
  uint32_t Violations() const { return violations_; }

  // Told every change of the panel supply and of the backlight enable.
  using Listener = std::function<void(bool on, uint64_t atNs)>;
  void OnSupplyChange(Listener listener) { supplyListeners_.push_back(std::move(listener)); }
  void OnBacklightChange(Listener listener) { backlightListeners_.push_back(std::move(listener)); }

 private:
  void ControlWritten(uint32_t old, uint32_t value);
  void StartPowerUp(uint64_t at);
  void StartPowerDown(uint64_t at);
  void PowerCycleEnded(uint64_t at);
  void Enter(State state, uint64_t at, const std::string& why);
  void EndPhaseAfter(uint64_t at, uint64_t delayNs, std::function<void(uint64_t)> next);
  void UpdateSupply(uint64_t at);
  void UpdateBacklight(uint64_t at);
  void Violation(uint64_t at, const std::string& text);
  uint32_t Control() const;
  uint32_t Field(uint32_t reg, uint32_t shift) const;
  uint32_t StatusValue() const;

  Machine& machine_;
  State state_ = State::Off;
  bool supply_ = false;
  bool backlight_ = false;
  uint64_t phaseWake_ = 0;      // the pending end of the current phase, 0 for none
  uint64_t backlightWake_ = 0;  // the pending end of the power-on-to-backlight delay
  uint64_t onAtNs_ = 0;
  uint64_t supplyOffAtNs_ = 0;
  bool supplyWasOn_ = false;
  uint32_t rawClockMhz_ = 0;
  bool stuck_ = false;
  uint32_t violations_ = 0;
  std::vector<Listener> supplyListeners_;
  std::vector<Listener> backlightListeners_;
};

}  // namespace sim
