// The virtual clock of the machine: every access costs time by its kind, and
// Stall advances it by its argument.
#pragma once

#include <cstdint>

namespace sim {

struct AccessCosts {
  uint64_t portNs = 1000;        // an I/O port access, about 1 us
  uint64_t deviceMemoryNs = 100; // a 32-bit access of device memory
  uint64_t flagsNs = 10;         // saving or restoring the interrupt flag
};

class VirtualClock {
 public:
  uint64_t Now() const { return nowNs_; }
  void Advance(uint64_t ns) { nowNs_ += ns; }
  void AdvanceTo(uint64_t ns) {
    if (ns > nowNs_) nowNs_ = ns;
  }

 private:
  uint64_t nowNs_ = 0;
};

}  // namespace sim
