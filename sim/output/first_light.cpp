/*
 * Records when each port first shows a picture and splits the virtual time up to then. Signals are
 * merged into one pending evaluation, which the clock's callback or a call to Of carries out,
 * whichever comes first. Between WaitBegins and WaitEnds, evaluations cut the wait into segments,
 * each booked to what the panel was waiting for at its start. Watching stops once a display has
 * lit and no plugged one remains to light.
 */
#include "sim/output/first_light.h"

#include "sim/display/panel_registers.h"
#include "sim/machine.h"
#include "sim/output/output_picture.h"

namespace sim {

uint64_t FirstLightBreakdown::StallNs() const {
  uint64_t ns = 0;
  for (const Stalls& s : stalls) ns += s.ns;
  return ns;
}

FirstLight::FirstLight(Machine& machine) : machine_(machine) {}

std::optional<FirstLightBreakdown> FirstLight::Of(uint32_t port) {
  // Clearing the flag first turns the callback still queued on the clock into a no-op.
  if (pending_) {
    pending_ = false;
    Evaluate(pendingAtNs_);
  }
  auto it = lit_.find(port);
  if (it == lit_.end()) return std::nullopt;
  return it->second;
}

void FirstLight::Signalled(uint64_t atNs) {
  // Signals raised while the state is being composed must not queue another evaluation.
  if (evaluating_ || done_) return;
  if (pending_) {
    // The callback already queued reads this time when it runs, so signals at 100 and 120 ns can
    // share one evaluation as of 120.
    if (atNs > pendingAtNs_) pendingAtNs_ = atNs;
    return;
  }
  pending_ = true;
  pendingAtNs_ = atNs;
  // Run once the model that signalled has finished its change: at the
  // clock's next advance, which reaches this time at once.
  machine_.Clock().At(atNs, [this](uint64_t) {
    if (!pending_) return;
    pending_ = false;
    Evaluate(pendingAtNs_);
  });
}

FirstLight::Wait FirstLight::PanelWait() {
  DisplayEngine& engine = machine_.Display();
  EdpPanel& panel = engine.Panel();
  if (!panel.Plugged()) return Wait::None;
  // The first match wins, so overlapping waits are booked once, with an open training session
  // ahead of the sequencer's states.
  if (const DpSink* sink = engine.Aux().Sink(panel.Port())) {
    const std::vector<TrainingSession>& sessions = sink->Training().Sessions();
    if (!sessions.empty() && sessions.back().outcome == TrainingSession::Outcome::InProgress) {
      return Wait::Training;
    }
  }
  PanelPowerSequencer& sequencer = engine.PanelPower();
  const uint32_t control = machine_.Gfx().Mmio().Peek(panel_reg::kControl);
  using State = PanelPowerSequencer::State;
  if (sequencer.CurrentState() == State::PoweringUp ||
      (sequencer.CurrentState() == State::PowerCycle && (control & panel_reg::kControlPowerOn) != 0)) {
    return Wait::PowerUp;
  }
  if (sequencer.CurrentState() == State::On && (control & panel_reg::kControlBacklight) != 0 &&
      !sequencer.BacklightEnabled()) {
    return Wait::BacklightDelay;
  }
  if (sequencer.SupplyOn() && !engine.Ports().HotPlug(panel.Port())) return Wait::HotPlug;
  return Wait::None;
}

// Books a segment under the wait noted at its start. If a 10 ms stall sees power-up end at a
// signal after 4 ms, 4 ms go to power-up and, with no other panel wait, 6 ms to the 10000 us
// stalls.
void FirstLight::Attribute(uint64_t fromNs, uint64_t toNs) {
  if (!inWait_ || toNs <= fromNs) return;
  const uint64_t ns = toNs - fromNs;
  switch (segmentWait_) {
    case Wait::PowerUp: powerUpNs_ += ns; break;
    case Wait::HotPlug: hotPlugNs_ += ns; break;
    case Wait::Training: trainingNs_ += ns; break;
    case Wait::BacklightDelay: backlightDelayNs_ += ns; break;
    case Wait::None:
      if (waitUs_ == 0) {
        idleNs_ += ns;
      } else {
        stalls_[waitUs_].microseconds = waitUs_;
        stalls_[waitUs_].ns += ns;
        waitHasSequenceTime_ = true;
      }
      break;
  }
}

void FirstLight::WaitBegins(uint64_t startNs, uint32_t microseconds) {
  if (done_) return;
  inWait_ = true;
  waitUs_ = microseconds;
  waitHasSequenceTime_ = false;
  segmentStartNs_ = startNs;
  segmentWait_ = PanelWait();
}

void FirstLight::WaitEnds(uint64_t endNs) {
  if (done_ || !inWait_) return;
  Attribute(segmentStartNs_, endNs);
  // A stall spent wholly in panel waits is not counted, and one split into several segments counts
  // once.
  if (waitHasSequenceTime_) ++stalls_[waitUs_].count;
  inWait_ = false;
}

FirstLightBreakdown FirstLight::Snapshot(uint32_t port, uint64_t atNs) {
  FirstLightBreakdown b;
  b.port = port;
  b.atNs = atNs;
  for (const auto& [us, s] : stalls_) b.stalls.push_back(s);
  // A stall cut short by first light counts as one.
  if (inWait_ && waitHasSequenceTime_) {
    // Only the copy is raised, because WaitEnds has yet to count this stall in the running totals.
    for (FirstLightBreakdown::Stalls& s : b.stalls) s.count += s.microseconds == waitUs_;
  }
  b.powerUpNs = powerUpNs_;
  b.hotPlugNs = hotPlugNs_;
  b.trainingNs = trainingNs_;
  b.backlightDelayNs = backlightDelayNs_;
  b.idleNs = idleNs_;
  const uint64_t waited = b.StallNs() + b.PanelWaitNs() + b.idleNs;
  b.accessNs = atNs > waited ? atNs - waited : 0;
  const AccessLog& log = machine_.Log();
  const AccessCosts& costs = machine_.Config().costs;
  b.portAccesses = log.Count(AccessKind::IoRead) + log.Count(AccessKind::IoWrite);
  b.memoryAccesses = log.Count(AccessKind::MemRead) + log.Count(AccessKind::MemWrite);
  b.flagAccesses = log.Count(AccessKind::FlagsSave) + log.Count(AccessKind::FlagsRestore);
  b.portAccessNs = b.portAccesses * costs.portNs;
  b.memoryAccessNs = b.memoryAccesses * costs.deviceMemoryNs;
  b.flagAccessNs = b.flagAccesses * costs.flagsNs;
  return b;
}

void FirstLight::Evaluate(uint64_t atNs) {
  if (done_) return;
  evaluating_ = true;
  // The open segment must be closed before any Snapshot, or its time would fall into the access
  // remainder.
  if (inWait_ && atNs > segmentStartNs_) {
    Attribute(segmentStartNs_, atNs);
    segmentStartNs_ = atNs;
  }
  bool allLit = true;
  for (const OutputPicture& p : ComposeOutputs(machine_, Compose::StateOnly)) {
    // The first light stands even if the display goes dark later.
    if (lit_.count(p.port) != 0) continue;
    if (p.lit) {
      lit_.emplace(p.port, Snapshot(p.port, atNs));
    } else {
      allLit = false;
    }
  }
  segmentWait_ = PanelWait();
  evaluating_ = false;
  // Without the check on lit_, a machine with no display plugged in yet would end the watch at its
  // first signal.
  if (allLit && !lit_.empty()) done_ = true;
}

}  // namespace sim
