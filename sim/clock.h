// The virtual clock of the machine: every access costs time by its kind, and
// Stall advances it by its argument. A device model can ask to be called
// when the clock reaches a time (a reply that arrives, a cycle that ends, a
// sequencer reaching its next step, a hot-plug line rising): the call comes,
// with its own time, at the first advance that reaches it, before the access
// that advanced the clock takes effect, so the access sees what the device
// did at that time and what models log is in time order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace sim {

struct AccessCosts {
  uint64_t portNs = 1000;        // an I/O port access, about 1 us
  uint64_t deviceMemoryNs = 100; // a 32-bit access of device memory
  uint64_t flagsNs = 10;         // saving or restoring the interrupt flag
};

class VirtualClock {
 public:
  using Action = std::function<void(uint64_t atNs)>;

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
    if (limitId_ != 0) Cancel(limitId_);
    limitId_ = 0;
    limitNs_ = ns;
    if (ns == UINT64_MAX || !onPast) return;
    limitId_ = At(ns + 1, [this, onPast = std::move(onPast)](uint64_t) {
      limitId_ = 0;
      limitNs_ = UINT64_MAX;
      onPast(nowNs_);
    });
  }
  uint64_t Limit() const { return limitNs_; }

  // Calls `action(atNs)` once the clock has reached atNs (at the next
  // advance when that time has already passed). Actions due together run
  // in the order of their times, then of their scheduling. The id cancels
  // an action that has not run yet.
  uint64_t At(uint64_t atNs, Action action) {
    const uint64_t id = ++lastId_;
    due_.emplace(std::make_pair(atNs, id), std::move(action));
    nextDueNs_ = due_.begin()->first.first;
    return id;
  }
  void Cancel(uint64_t id) {
    for (auto it = due_.begin(); it != due_.end(); ++it) {
      if (it->first.second == id) {
        due_.erase(it);
        nextDueNs_ = due_.empty() ? UINT64_MAX : due_.begin()->first.first;
        return;
      }
    }
  }
  bool Pending(uint64_t id) const {
    for (const auto& [key, action] : due_) {
      if (key.second == id) return true;
    }
    return false;
  }

 private:
  void RunDue() {
    // An action may schedule another; each is taken off before it runs.
    while (!due_.empty() && due_.begin()->first.first <= nowNs_) {
      auto first = due_.begin();
      const uint64_t at = first->first.first;
      Action action = std::move(first->second);
      due_.erase(first);
      nextDueNs_ = due_.empty() ? UINT64_MAX : due_.begin()->first.first;
      action(at);
    }
  }

  uint64_t nowNs_ = 0;
  uint64_t nextDueNs_ = UINT64_MAX;
  uint64_t limitNs_ = UINT64_MAX;
  uint64_t limitId_ = 0;
  uint64_t lastId_ = 0;
  // (time, id) -> action: by time, then by the order of scheduling.
  std::map<std::pair<uint64_t, uint64_t>, Action> due_;
};

}  // namespace sim
