/*
 * Decides, from what the port transmits and what the source wrote to the DPCD, which lanes have
 * locked, and presents that as the sink's status registers. Register writes, status reads and
 * signal changes all lead to Evaluate, which updates the per-lane clock-recovery and equalisation
 * flags. No timer runs: a lock whose time has passed is noticed at the next evaluation. A write to
 * TRAINING_PATTERN_SET moves the phase and opens or closes a session, while a status read
 * evaluates first, then counts the iteration, fills the registers and logs them, in that order.
 */
#include "sim/devices/dp_link_training.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/access_log.h"
#include "sim/clock.h"
#include "sim/devices/dp_sink.h"

namespace sim {

namespace {
// DPCD registers of link training, by their standard addresses.
constexpr uint32_t kMaxLaneCount = 0x002;
constexpr uint32_t kLinkBwSet = 0x100;
constexpr uint32_t kLaneCountSet = 0x101;
constexpr uint32_t kTrainingPatternSet = 0x102;
constexpr uint32_t kTrainingLane0Set = 0x103;
constexpr uint32_t kLane01Status = 0x202;
[[maybe_unused]] constexpr uint32_t kLaneAlignStatus = 0x204;  // lane align status, read as part of 0x202..0x207
constexpr uint32_t kAdjustRequest01 = 0x206;
constexpr uint32_t kAdjustRequest23 = 0x207;
// Strips the framing flag from the lane count: 0x84 gives 4 lanes with enhanced framing.
constexpr uint8_t kLaneCountMask = 0x1F;
constexpr uint8_t kEnhancedFraming = 0x80;
constexpr uint8_t kLaneCrDone = 0x1;
// Two status bits that this model sets together, so a fully trained lane reads 0x1 | 0x6 = 0x7.
constexpr uint8_t kLaneEqDoneAndLocked = 0x6;
constexpr uint8_t kInterlaneAligned = 0x1;

std::string RateName(uint8_t code) {
  switch (code) {
    case 0x06: return "1.62 Gbps";
    case 0x0A: return "2.7 Gbps";
    case 0x14: return "5.4 Gbps";
    default: return fmt::format("link rate code {:#04x}", code);
  }
}

std::string Level(const DriveLevel& level) {
  return fmt::format("s{}/p{}", level.swing, level.preEmphasis);
}
}  // namespace

const char* LinkPatternName(LinkPattern pattern) {
  switch (pattern) {
    case LinkPattern::None: return "nothing";
    case LinkPattern::Tps1: return "training pattern 1";
    case LinkPattern::Tps2: return "training pattern 2";
    case LinkPattern::Tps3: return "training pattern 3";
    case LinkPattern::Idle: return "the idle pattern";
    case LinkPattern::Normal: return "pixel data";
  }
  return "?";
}

const char* OutcomeName(TrainingSession::Outcome outcome) {
  switch (outcome) {
    case TrainingSession::Outcome::InProgress: return "in progress";
    case TrainingSession::Outcome::Trained: return "trained";
    case TrainingSession::Outcome::ClockRecoveryFailed: return "clock recovery failed";
    case TrainingSession::Outcome::EqualisationFailed: return "equalisation failed";
  }
  return "?";
}

// The values are symbol rates: a symbol takes 10 bits on the wire, so 2.7 Gbps per lane is 270000
// kHz. Callers must handle the 0 of an unknown code before dividing by it.
uint32_t LinkRateKhz(uint8_t code) {
  switch (code) {
    case 0x06: return 162000;
    case 0x0A: return 270000;
    case 0x14: return 540000;
    default: return 0;
  }
}

// An entry for the rate replaces anyRate as a whole; the two are not merged field by field. The
// reference points into the profile, so it must not be kept across SetProfile.
const RateTraining& TrainingProfile::For(uint8_t rateCode) const {
  auto it = byRate.find(rateCode);
  return it == byRate.end() ? anyRate : it->second;
}

// Without a clock time stands at 0, so no lock time elapses and lanes lock only if lockNs is 0.
uint64_t DpLinkTraining::Now() const {
  return connection_.clock != nullptr ? connection_.clock->Now() : 0;
}

// An unconnected sink gets the default signal, whose pattern None makes Evaluate drop every lock.
SourceSignal DpLinkTraining::Source() const {
  return connection_.source ? connection_.source() : SourceSignal{};
}

// Locks are sampled, so a signal that drops and returns between two register accesses would go
// unnoticed without this call.
void DpLinkTraining::SourceChanged() { Evaluate(); }

// Swing is in bits 0-1 and pre-emphasis in bits 3-4: 0x0A gives swing 2, pre-emphasis 1. The other
// bits are ignored.
DriveLevel DpLinkTraining::LaneSet(uint32_t lane) const {
  const uint8_t b = sink_.Dpcd(kTrainingLane0Set + lane);
  return DriveLevel{uint8_t(b & 0x3), uint8_t((b >> 3) & 0x3)};
}

// Judges lanes by the level the port really drives, not by what TRAINING_LANEx_SET claims;
// NoteIteration merely logs a difference between the two. The pattern matters only until a lane
// locks, so clock recovery survives the move from pattern 1 to pattern 2 as long as the swing
// stays sufficient.
void DpLinkTraining::Evaluate() {
  const uint64_t t = Now();
  const SourceSignal signal = Source();
  const uint8_t pattern = sink_.Dpcd(kTrainingPatternSet) & 0x3;
  const uint32_t lanes = sink_.Dpcd(kLaneCountSet) & kLaneCountMask;
  const uint32_t sinkLanes = sink_.Dpcd(kMaxLaneCount) & kLaneCountMask;
  const RateTraining& rate = profile_.For(sink_.Dpcd(kLinkBwSet));
  const bool recoveryPattern = signal.pattern == LinkPattern::Tps1 && pattern == 1;
  const bool equalisationPattern = (signal.pattern == LinkPattern::Tps2 && pattern == 2) ||
                                   (signal.pattern == LinkPattern::Tps3 && pattern == 3);
  const bool transmitting = signal.pattern != LinkPattern::None && signal.level.has_value();
  // A lane locks once `ok` has held under the right pattern for the lock
  // time, and stays locked while `ok` holds.
  auto lock = [&](bool ok, bool rightPattern, bool& done, std::optional<uint64_t>& since) {
    if (!ok) {
      done = false;
      since.reset();
    } else if (!done) {
      if (!rightPattern) {
        since.reset();
      } else {
        // The time starts at the first evaluation that sees the right conditions, not at the
        // change itself. With lockNs 100000 and a start at 5000, an evaluation at 60000 leaves the
        // lane unlocked and one at 105000 locks it.
        if (!since) since = t;
        if (t - *since >= profile_.lockNs) done = true;
      }
    }
  };
  for (uint32_t n = 0; n < 4; ++n) {
    // A lane must be within the configured count, the sink's maximum and what the port sends. This
    // also implies that signal.level has a value, which the conditions below rely on when they
    // dereference it.
    const bool carried = transmitting && n < lanes && n < sinkLanes && n < signal.lanes;
    lock(carried && signal.level->swing >= rate.needs[n].swing &&
             rate.failure != TrainingFailure::ClockRecovery,
         recoveryPattern, crDone_[n], crSince_[n]);
    // Must follow the clock-recovery step: that step clears crDone_ on a lane that is not carried,
    // so a set flag here means the level exists. Losing clock recovery thereby drops equalisation
    // in the same pass.
    lock(crDone_[n] && signal.level->preEmphasis >= rate.needs[n].preEmphasis &&
             rate.failure != TrainingFailure::Equalisation,
         equalisationPattern, eqDone_[n], eqSince_[n]);
  }
}

// Works out the level the sink asks for on one lane, starting from the level the source wrote.
// Outside the restless case a request rises to the need and does not fall below the written level,
// before the limits at the end are applied.
DriveLevel DpLinkTraining::Request(uint32_t lane, const RateTraining& rate) const {
  const DriveLevel set = LaneSet(lane);
  const DriveLevel need = rate.needs[lane];
  DriveLevel r = set;
  // Restless requests hold for restlessEvery reads, then change.
  const uint32_t every = std::max<uint32_t>(rate.restlessEvery, 1);
  // Rounds reads_ up to whole groups and tests for odd. With every = 3, reads 1 to 3 give group 1
  // (true) and reads 4 to 6 give group 2 (false). BeforeRead counts the read first, so the first
  // one is number 1.
  const bool alternate = ((reads_ + every - 1) / every) % 2 == 1;
  if (phase_ == Phase::Equalisation) {
    if (rate.restless && rate.failure == TrainingFailure::Equalisation) {
      r.preEmphasis = alternate ? 1 : 0;
    } else {
      r.preEmphasis = std::max(set.preEmphasis, need.preEmphasis);
    }
    // A lane that lost its clock during equalisation has to ask for swing as well, or it could
    // never recover.
    if (!crDone_[lane]) r.swing = std::max(set.swing, need.swing);
  } else if (rate.restless && rate.failure == TrainingFailure::ClockRecovery) {
    r.swing = alternate ? 2 : 1;
  } else {
    r.swing = std::max(set.swing, need.swing);
  }
  r.swing = std::min<uint8_t>(r.swing, 3);
  // Swing and pre-emphasis together may not exceed 3, and swing wins: a wish for swing 2,
  // pre-emphasis 2 becomes 2 and 1.
  if (r.swing + r.preEmphasis > 3) r.preEmphasis = uint8_t(3 - r.swing);
  return r;
}

// Relies on a preceding Evaluate for current flags. Two lanes share a byte, the odd one in the
// high nibble: lanes 0 and 1 both trained read 0x77, and a request for swing 2, pre-emphasis 1 on
// lane 1 is 0x60.
void DpLinkTraining::FillStatus() {
  const uint32_t lanes = std::min<uint32_t>(sink_.Dpcd(kLaneCountSet) & kLaneCountMask, 4);
  const RateTraining& rate = profile_.For(sink_.Dpcd(kLinkBwSet));
  uint8_t status[2] = {0, 0};
  uint8_t requests[2] = {0, 0};
  // Lane counts other than 1, 2 and 4 never report alignment, even if their lanes lock.
  bool aligned = lanes == 1 || lanes == 2 || lanes == 4;
  for (uint32_t n = 0; n < 4; ++n) {
    const uint8_t nibble =
        uint8_t((crDone_[n] ? kLaneCrDone : 0) | (eqDone_[n] ? kLaneEqDoneAndLocked : 0));
    status[n / 2] |= uint8_t(nibble << (4 * (n % 2)));
    if (n < lanes) {
      if (!eqDone_[n]) aligned = false;
      const DriveLevel r = Request(n, rate);
      requests[n / 2] |= uint8_t((r.swing | (r.preEmphasis << 2)) << (4 * (n % 2)));
    }
  }
  sink_.SetDpcd(kLane01Status, {status[0], status[1], uint8_t(aligned ? kInterlaneAligned : 0),
                                0x00});
  sink_.SetDpcd(kAdjustRequest01, requests[0]);
  sink_.SetDpcd(kAdjustRequest23, requests[1]);
}

void DpLinkTraining::BeforeRead(uint32_t address, uint32_t length) {
  const uint32_t end = address + length;
  // Reads that miss 0x202 to 0x207 entirely leave the training state alone; end is exclusive.
  if (end <= kLane01Status || address > kAdjustRequest23) return;
  // Until the source first sets a training pattern the status registers
  // hold what the sink's description gave them.
  if (sessions_.empty()) return;
  Evaluate();
  // Only a read that covers 0x202 is an iteration. Six bytes from 0x202 count once; a separate
  // read of 0x206 refreshes the registers without counting again.
  const bool statusRead = address <= kLane01Status && kLane01Status < end;
  const bool counted = statusRead && phase_ != Phase::None && !sessions_.empty();
  if (counted) {
    ++reads_;
    TrainingSession& s = sessions_.back();
    if (phase_ == Phase::ClockRecovery) {
      ++s.clockRecoveryIterations;
    } else {
      ++s.equalisationIterations;
    }
  }
  FillStatus();
  // Comes after FillStatus because the log line reads the status and request bytes back from the
  // DPCD.
  if (counted) NoteIteration(Source());
}

void DpLinkTraining::NoteIteration(const SourceSignal& signal) {
  if (connection_.log == nullptr) return;
  const uint64_t t = Now();
  const uint32_t lanes = std::min<uint32_t>(sink_.Dpcd(kLaneCountSet) & kLaneCountMask, 4);
  const TrainingSession& s = sessions_.back();
  std::string set;
  for (uint32_t n = 0; n < lanes; ++n) set += (n ? " " : "") + Level(LaneSet(n));
  const std::string driven =
      signal.level ? fmt::format("{} at {} (entry {})", LinkPatternName(signal.pattern),
                                 Level(*signal.level), signal.entry)
                   : fmt::format("{} with no drive level{}", LinkPatternName(signal.pattern),
                                 signal.problem.empty() ? "" : " (" + signal.problem + ")");
  connection_.log->Instant(
      t, Track(),
      fmt::format("{} {}: receives {}; lanes set {}; status {:02x} {:02x}; asks {:02x} {:02x}",
                  phase_ == Phase::ClockRecovery ? "clock recovery" : "equalisation",
                  phase_ == Phase::ClockRecovery ? s.clockRecoveryIterations
                                                 : s.equalisationIterations,
                  driven, set.empty() ? "-" : set, sink_.Dpcd(kLane01Status),
                  sink_.Dpcd(kLane01Status + 1), sink_.Dpcd(kAdjustRequest01),
                  sink_.Dpcd(kAdjustRequest23)));
  // What the source got wrong, once per change of it.
  std::string mismatch;
  const uint8_t pattern = sink_.Dpcd(kTrainingPatternSet) & 0x3;
  // Pattern 0 does not arise here, since iterations are noted only while a phase is active.
  const LinkPattern expected = pattern == 1   ? LinkPattern::Tps1
                               : pattern == 2 ? LinkPattern::Tps2
                                              : LinkPattern::Tps3;
  if (signal.pattern != expected) {
    mismatch = fmt::format("TRAINING_PATTERN_SET asks for pattern {} while the port sends {}",
                           pattern, LinkPatternName(signal.pattern));
  }
  for (uint32_t n = 0; signal.level && n < lanes; ++n) {
    const DriveLevel lane = LaneSet(n);
    if (!(lane == *signal.level)) {
      mismatch += fmt::format("{}TRAINING_LANE{}_SET says swing {} pre-emphasis {}, the port "
                              "drives swing {} pre-emphasis {}",
                              mismatch.empty() ? "" : "; ", n, lane.swing, lane.preEmphasis,
                              signal.level->swing, signal.level->preEmphasis);
    }
  }
  if (!mismatch.empty() && mismatch != lastMismatch_) {
    connection_.log->AddEvent(t, "training", fmt::format("port {}: {}", connection_.port, mismatch));
  }
  // Stored even when empty, so a mismatch that goes away and comes back is logged again.
  lastMismatch_ = mismatch;
}

void DpLinkTraining::AfterWrite(uint32_t address, uint8_t value) {
  // The phase changes before Evaluate, so a new clock recovery clears the old locks first and the
  // lock time then starts under the new pattern.
  if (address == kTrainingPatternSet) PatternWritten(value & 0x3);
  if (address >= kLinkBwSet && address <= kTrainingLane0Set + 3) Evaluate();
}

// Rewriting the current pattern changes nothing, but going from 2 to 3 restarts the equalisation
// phase: reads_ and the log span begin anew, while locks and the session's iteration count carry
// on.
void DpLinkTraining::PatternWritten(uint8_t pattern) {
  const uint64_t t = Now();
  const Phase wanted = pattern == 0   ? Phase::None
                       : pattern == 1 ? Phase::ClockRecovery
                                      : Phase::Equalisation;
  if (pattern == 0) {
    if (phase_ != Phase::None) EndSession();
    return;
  }
  if (wanted == phase_ && (phase_ != Phase::Equalisation ||
                           sessions_.back().equalisationPattern == pattern)) {
    return;
  }
  if (phase_ == Phase::None) {
    TrainingSession s;
    s.port = connection_.port;
    s.startNs = t;
    // Rate and lane count are taken once, here, so the source must write them before the pattern;
    // later changes do not reach the session record.
    s.rateCode = sink_.Dpcd(kLinkBwSet);
    s.lanes = sink_.Dpcd(kLaneCountSet) & kLaneCountMask;
    s.enhancedFraming = (sink_.Dpcd(kLaneCountSet) & kEnhancedFraming) != 0;
    sessions_.push_back(s);
    if (connection_.log) {
      connection_.log->Begin(t, Track(),
                             fmt::format("link training at {} x{}", RateName(s.rateCode), s.lanes));
    }
  } else if (connection_.log) {
    // Closes the span of the previous phase; the session's own span stays open around it.
    connection_.log->End(t, Track());
  }
  if (wanted == Phase::ClockRecovery) {
    // The receiver starts over: every lane has to lock again.
    crDone_ = {};
    eqDone_ = {};
    crSince_ = {};
    eqSince_ = {};
  } else {
    // Locks are kept here, since equalisation builds on the clock recovery already reached.
    sessions_.back().equalisationPattern = pattern;
  }
  phase_ = wanted;
  reads_ = 0;
  if (connection_.log) {
    connection_.log->Begin(t, Track(),
                           wanted == Phase::ClockRecovery
                               ? std::string("clock recovery")
                               : fmt::format("equalisation (training pattern {})", pattern));
  }
}

void DpLinkTraining::EndSession() {
  // TRAINING_PATTERN_SET is already 0 at this point, so this pass can drop locks but not complete
  // one that was still pending.
  Evaluate();
  const uint64_t t = Now();
  TrainingSession& s = sessions_.back();
  s.endNs = t;
  for (uint32_t n = 0; n < 4; ++n) s.laneSet[n] = LaneSet(n);
  const SourceSignal source = Source();
  s.transmitted = source.level;
  s.received = source.pattern;
  s.sourceProblem = source.problem;
  const uint32_t lanes = std::min<uint32_t>(s.lanes, 4);
  // A session with zero lanes ends as a clock-recovery failure with no failed lane.
  bool recovered = lanes > 0;
  bool equalised = lanes > 0;
  for (uint32_t n = 0; n < lanes; ++n) {
    if (!s.failedLane && !(crDone_[n] && eqDone_[n])) s.failedLane = n;
    recovered = recovered && crDone_[n];
    equalised = equalised && eqDone_[n];
  }
  // A lane that did not recover names the failure before one that did not
  // equalise.
  for (uint32_t n = 0; n < lanes; ++n) {
    // Overrides the lane found above. If lane 0 recovered but did not equalise and lane 1 did not
    // recover, the outcome is a clock-recovery failure and the lane named is 1.
    if (!crDone_[n]) {
      s.failedLane = n;
      break;
    }
  }
  s.outcome = !recovered  ? TrainingSession::Outcome::ClockRecoveryFailed
              : !equalised ? TrainingSession::Outcome::EqualisationFailed
                           : TrainingSession::Outcome::Trained;
  phase_ = Phase::None;
  if (connection_.log) {
    // Two spans are open, the phase and the session around it, so two ends are needed.
    connection_.log->End(t, Track(), OutcomeName(s.outcome));
    connection_.log->End(t, Track(), OutcomeName(s.outcome));
    connection_.log->AddEvent(
        t, "training",
        fmt::format("port {}: link training at {} x{} {} after {} clock-recovery and {} "
                    "equalisation iterations",
                    s.port, RateName(s.rateCode), s.lanes, OutcomeName(s.outcome),
                    s.clockRecoveryIterations, s.equalisationIterations));
  }
}

}  // namespace sim
