// The virtual clock of the machine: every access costs time by its kind, and
// Stall advances it by its argument.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

struct AccessCosts {
  uint64_t portNs = 1000;        // an I/O port access, about 1 us
  uint64_t deviceMemoryNs = 100; // a 32-bit access of device memory
  uint64_t flagsNs = 10;         // saving or restoring the interrupt flag
};

class VirtualClock {
 public:
  uint64_t Now() const { return nowNs_; }
  void Advance(uint64_t ns) {
    nowNs_ += ns;
    if (nowNs_ > limitNs_) PassLimit();
  }
  void AdvanceTo(uint64_t ns) {
    if (ns > nowNs_) nowNs_ = ns;
    if (nowNs_ > limitNs_) PassLimit();
  }

  // A run that goes on past `ns` of virtual time is a hang: the first
  // advance beyond it calls `onPast` with the time reached, once. The
  // handler is expected to stop the run (abort, exit, throw); if it
  // returns, the clock goes on without a limit.
  void SetLimit(uint64_t ns, std::function<void(uint64_t nowNs)> onPast) {
    limitNs_ = ns;
    onPast_ = std::move(onPast);
  }
  uint64_t Limit() const { return limitNs_; }

 private:
  void PassLimit() {
    limitNs_ = UINT64_MAX;
    if (auto handler = std::move(onPast_)) handler(nowNs_);
  }

  uint64_t nowNs_ = 0;
  uint64_t limitNs_ = UINT64_MAX;
  std::function<void(uint64_t)> onPast_;
};

}  // namespace sim
