// When each display first showed a picture, and how the virtual time up to
// that moment divides. The watch is told by the models, not by composing
// at every access: every signal a model adds to the log (a state change on
// its timeline track) asks for one evaluation of ComposeOutput's state at
// that moment, run once the model has finished its change; the first
// evaluation that finds a display lit notes the time. A change that no
// model signals (a register a model keeps no track for, such as a
// translation-table entry) is seen at the next signal. Time-driven state
// that models derive from the clock (a PLL's lock, the power well) is
// judged as of the end of the access or stall in progress.
//
// The time up to first light divides into:
//  - the stalls the sequence makes, by their length, outside the waits below;
//  - the waits on the panel's own delays: the time a stall (or the idle
//    machine) spends while the panel's sequencer powers it up (or holds a
//    power-on in its power-cycle delay), while its supply is on and its
//    hot-plug line not yet up, while a link training session is open, and
//    while its backlight waits out the power-on-to-backlight delay;
//  - the idle machine after the module returned (Machine::RunIdle);
//  - register and port accesses: the rest, each access's cost on the clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

class Machine;

struct FirstLightBreakdown {
  uint32_t port = 0;
  uint64_t atNs = 0;
  struct Stalls {
    uint32_t microseconds = 0;  // the length asked for
    uint32_t count = 0;
    uint64_t ns = 0;            // of them, outside the panel's waits
  };
  std::vector<Stalls> stalls;  // by length
  uint64_t powerUpNs = 0, hotPlugNs = 0, trainingNs = 0, backlightDelayNs = 0;
  uint64_t idleNs = 0;
  uint64_t accessNs = 0;  // the rest: accesses
  // The accesses as the log counted them by then, with their costs.
  uint64_t portAccesses = 0, memoryAccesses = 0, flagAccesses = 0;
  uint64_t portAccessNs = 0, memoryAccessNs = 0, flagAccessNs = 0;

  uint64_t StallNs() const;
  uint64_t PanelWaitNs() const { return powerUpNs + hotPlugNs + trainingNs + backlightDelayNs; }
};

class FirstLight {
 public:
  explicit FirstLight(Machine& machine);
  FirstLight(const FirstLight&) = delete;
  FirstLight& operator=(const FirstLight&) = delete;

  // The first light of the display on a port; none while it has not lit.
  std::optional<FirstLightBreakdown> Of(uint32_t port);

  // The machine's calls: a model's signal, and the clock running on in a
  // stall of the module (microseconds > 0) or idle (0).
  void Signalled(uint64_t atNs);
  void WaitBegins(uint64_t startNs, uint32_t microseconds);
  void WaitEnds(uint64_t endNs);

 private:
  enum class Wait { None, PowerUp, HotPlug, Training, BacklightDelay };
  Wait PanelWait();
  void Evaluate(uint64_t atNs);
  void Attribute(uint64_t fromNs, uint64_t toNs);
  FirstLightBreakdown Snapshot(uint32_t port, uint64_t atNs);

  Machine& machine_;
  bool pending_ = false;
  uint64_t pendingAtNs_ = 0;
  bool evaluating_ = false;
  bool done_ = false;
  // The stall or idle stretch in progress, split where the panel's wait changes.
  bool inWait_ = false;
  uint32_t waitUs_ = 0;
  bool waitHasSequenceTime_ = false;
  uint64_t segmentStartNs_ = 0;
  Wait segmentWait_ = Wait::None;
  // Totals so far.
  std::map<uint32_t, FirstLightBreakdown::Stalls> stalls_;
  uint64_t powerUpNs_ = 0, hotPlugNs_ = 0, trainingNs_ = 0, backlightDelayNs_ = 0, idleNs_ = 0;
  std::map<uint32_t, FirstLightBreakdown> lit_;
};

}  // namespace sim
