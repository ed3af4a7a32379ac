// Device models of the registers the display engine's start-up reads and
// writes: the display strap, the LCPLL's CD clock selection (a strap of
// the LCPLL control register, which the PLL model owns), the CD clock
// frequency, the display power well, and the GT option, display option and
// display chicken registers.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Machine;

class EngineInitModels {
 public:
  explicit EngineInitModels(Machine& machine);

  // Platform facts, set before the module runs.
  void SetRestrictedPackage(bool restricted);
  void SetCdClockSelection(uint32_t selection);  // LCPLL bits 27:26, 0 to 3
  // The power well's state follows its request after this delay; a dead
  // well never comes up.
  void SetPowerWellDelayNs(uint64_t ns) { powerWellDelayNs_ = ns; }
  void SetPowerWellDead(bool dead) { powerWellDead_ = dead; }

  bool PowerWellRequested() const { return requested_; }
  bool PowerWellPowered() const;
  // Every value written to the CD clock frequency register, in order.
  const std::vector<uint32_t>& CdClockFrequencyWrites() const { return cdClockWrites_; }

 private:
  Machine& machine_;
  uint64_t powerWellDelayNs_ = 20000;  // about 20 us
  bool powerWellDead_ = false;
  bool requested_ = false;
  uint64_t poweredAtNs_ = 0;
  uint64_t poweredWake_ = 0;  // the clock's call that notes the well powered
  // 0 off, 1 requested, 2 powered.
  static constexpr const char* kPowerWellTrack = "power/well";
  std::vector<uint32_t> cdClockWrites_;
};

}  // namespace sim
