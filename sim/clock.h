// The virtual clock of the machine: every access costs time by its kind, and
// Stall advances it by its argument. A device model can ask to be called
// when the clock reaches a time (a reply that arrives, a cycle that ends):
// the call comes at the first advance that reaches it, before the access
// that advanced the clock takes effect, so the access sees what the device
// did at that time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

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
    if (nowNs_ >= nextDueNs_) RunDue();
  }
  void AdvanceTo(uint64_t ns) {
    if (ns > nowNs_) nowNs_ = ns;
    if (nowNs_ >= nextDueNs_) RunDue();
  }

  // A run that goes on past `ns` of virtual time is a hang: the first
  // advance beyond it calls `onPast` with the time reached, once. The
  // handler is expected to stop the run (abort, exit); if it returns, the
  // clock goes on without a limit. A later call replaces the limit; a
  // limit of UINT64_MAX is none.
  void SetLimit(uint64_t ns, std::function<void(uint64_t nowNs)> onPast) {
    const uint64_t armed = ++limitsSet_;
    limitNs_ = ns;
    if (ns == UINT64_MAX || !onPast) return;
    At(ns + 1, [this, armed, onPast = std::move(onPast)](uint64_t) {
      if (armed != limitsSet_) return;
      limitNs_ = UINT64_MAX;
      onPast(nowNs_);
    });
  }
  uint64_t Limit() const { return limitNs_; }

  // Calls `action(atNs)` once the clock has reached atNs (at the next
  // advance when that time has already passed). Actions due together run
  // in the order of their times, then of their scheduling.
  void At(uint64_t atNs, std::function<void(uint64_t atNs)> action) {
    due_.emplace(atNs, std::move(action));
    nextDueNs_ = due_.begin()->first;
  }

 private:
  void RunDue() {
    // An action may schedule another; each is taken off before it runs.
    while (!due_.empty() && due_.begin()->first <= nowNs_) {
      auto first = due_.begin();
      const uint64_t at = first->first;
      std::function<void(uint64_t)> action = std::move(first->second);
      due_.erase(first);
      nextDueNs_ = due_.empty() ? UINT64_MAX : due_.begin()->first;
      action(at);
    }
  }

  uint64_t nowNs_ = 0;
  uint64_t nextDueNs_ = UINT64_MAX;
  uint64_t limitNs_ = UINT64_MAX;
  uint64_t limitsSet_ = 0;
  std::multimap<uint64_t, std::function<void(uint64_t)>> due_;
};

}  // namespace sim
