// The virtual clock of the machine: every access costs time by its kind, and
// Stall advances it by its argument. Device models that change state on
// their own at a moment of virtual time (a sequencer reaching the next step,
// a hot-plug line rising) ask to be woken then: the wake runs, with its own
// time, as soon as an advance of the clock reaches it, before the access
// that advanced it is served. So what a model logs is in time order and a
// register read always sees every change that is due.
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
  using Wake = std::function<void(uint64_t atNs)>;

  uint64_t Now() const { return nowNs_; }
  void Advance(uint64_t ns) {
    nowNs_ += ns;
    if (!wakes_.empty() && wakes_.begin()->first.first <= nowNs_) RunWakes();
  }
  void AdvanceTo(uint64_t ns) {
    if (ns > nowNs_) Advance(ns - nowNs_);
  }

  // Calls `wake(atNs)` once the clock has reached atNs (at the next advance
  // when that is already past). Wakes run in time order, those of one time
  // in the order they were asked for. The id cancels it.
  uint64_t WakeAt(uint64_t atNs, Wake wake) {
    const uint64_t id = ++lastId_;
    wakes_.emplace(std::make_pair(atNs, id), std::move(wake));
    return id;
  }
  void Cancel(uint64_t id) {
    for (auto it = wakes_.begin(); it != wakes_.end(); ++it) {
      if (it->first.second == id) {
        wakes_.erase(it);
        return;
      }
    }
  }
  bool Pending(uint64_t id) const {
    for (const auto& [key, wake] : wakes_) {
      if (key.second == id) return true;
    }
    return false;
  }

 private:
  void RunWakes() {
    // A wake may ask for another one that is also due: keep going.
    while (!wakes_.empty() && wakes_.begin()->first.first <= nowNs_) {
      auto it = wakes_.begin();
      const uint64_t at = it->first.first;
      Wake wake = std::move(it->second);
      wakes_.erase(it);
      wake(at);
    }
  }

  uint64_t nowNs_ = 0;
  uint64_t lastId_ = 0;
  // (time, id) -> wake: ordered by time, then by the order they were asked.
  std::map<std::pair<uint64_t, uint64_t>, Wake> wakes_;
};

}  // namespace sim
