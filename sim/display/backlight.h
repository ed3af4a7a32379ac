// The backlight PWM generators of the CPU and the PCH. Each has an enable,
// a period and a duty (in units of 128 raw-clock cycles); the PCH's also a
// polarity. The PCH generator drives the panel's backlight PWM input: the
// panel is lit while the sequencer's backlight enable reaches it, the PCH
// generator runs and its duty (inverted when the polarity says so) is not
// zero. Brightness is the duty over the period, in per mille.
#pragma once

#include <cstdint>

namespace sim {

class Machine;
class PanelPowerSequencer;

struct PwmState {
  bool enabled = false;
  uint32_t period = 0;
  uint32_t duty = 0;
  bool inverted = false;
  // The high time over the period, per mille (polarity applied); 0 when
  // the period is 0.
  uint32_t perMille = 0;
};

class Backlight {
 public:
  Backlight(Machine& machine, PanelPowerSequencer& sequencer);

  PwmState Cpu() const;
  PwmState Pch() const;
  uint32_t CpuPipeSelect() const;  // 0 A, 1 B, 2 C, 3 the eDP transcoder
  // What the panel shows: lit, and its brightness per mille (0 when dark).
  bool Lit() const;
  uint32_t BrightnessPerMille() const;

 private:
  void Update(uint64_t at);

  Machine& machine_;
  PanelPowerSequencer& sequencer_;
  int64_t shownDuty_ = 0;  // the last "backlight/duty" level (dark at reset)
};

}  // namespace sim
