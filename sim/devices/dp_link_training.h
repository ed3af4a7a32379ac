// Link training as a DisplayPort receiver does it: the sink side of a DP
// sink (dp_sink.h), fed by the DPCD writes of the source and by the signal
// the source's DDI port transmits.
//
// Clock recovery succeeds on a lane only while the source sends training
// pattern 1 - its transport and TRAINING_PATTERN_SET (0x102) agree - on
// that lane at a voltage swing meeting the lane's need, held for the lock
// time; it stays while the swing does. Channel equalisation then needs
// pattern 2 or 3 (again both agreeing) and enough pre-emphasis. The sink
// fills the lane status, alignment and adjust-request registers (0x202 to
// 0x207) from what it sees and from the levels the source wrote to
// TRAINING_LANEx_SET (0x103 on): it asks for its need, never for less than
// what it already gets. A profile gives the needs per lane and per link
// rate (LINK_BW_SET), and can make the sink fail clock recovery or
// equalisation, at every rate or at one, and make its requests in the
// failing phase change at every read (so that they never settle).
//
// The receiver owns the status registers from the first training pattern
// the source sets; until then they read what the sink's DPCD was given.
// A session runs from the source setting a training pattern to it
// clearing TRAINING_PATTERN_SET; the sessions the sink saw are kept, for
// the report, with the iterations (status reads) of each phase.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class AccessLog;
class DpSink;
class VirtualClock;

struct DriveLevel {
  uint8_t swing = 0;
  uint8_t preEmphasis = 0;
  bool operator==(const DriveLevel&) const = default;
};

// What the source's port transmits, as the sink's receiver sees it.
enum class LinkPattern { None, Tps1, Tps2, Tps3, Idle, Normal };
const char* LinkPatternName(LinkPattern pattern);

struct SourceSignal {
  LinkPattern pattern = LinkPattern::None;  // None: buffer or transport off
  uint32_t lanes = 0;
  uint32_t entry = 0;  // translation entry driven
  // The drive level of that entry; none when it has none or is not loaded.
  std::optional<DriveLevel> level;
  std::string problem;  // why there is no level, for the log
};

enum class TrainingFailure { None, ClockRecovery, Equalisation };

struct RateTraining {
  std::array<DriveLevel, 4> needs{};  // swing for clock recovery, pre-emphasis for equalisation
  TrainingFailure failure = TrainingFailure::None;
  bool restless = false;  // the failing phase's requests change at every status read...
  uint32_t restlessEvery = 1;  // ...or every this many status reads
};

struct TrainingProfile {
  RateTraining anyRate;
  std::map<uint8_t, RateTraining> byRate;  // by LINK_BW_SET code
  uint64_t lockNs = 100000;
  const RateTraining& For(uint8_t rateCode) const;
};

struct TrainingSession {
  enum class Outcome { InProgress, Trained, ClockRecoveryFailed, EqualisationFailed };
  std::string port;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
  uint8_t rateCode = 0;   // LINK_BW_SET
  uint32_t lanes = 0;     // LANE_COUNT_SET
  bool enhancedFraming = false;
  uint8_t equalisationPattern = 0;  // 2 or 3, 0 when equalisation never ran
  uint32_t clockRecoveryIterations = 0;
  uint32_t equalisationIterations = 0;
  std::array<DriveLevel, 4> laneSet{};  // TRAINING_LANEx_SET at the end
  std::optional<DriveLevel> transmitted;  // what the port drove at the end
  Outcome outcome = Outcome::InProgress;
  // A failed session: the first lane that did not recover its clock (or
  // did not equalise), and what the port sent at the end.
  std::optional<uint32_t> failedLane;
  LinkPattern received = LinkPattern::None;
  std::string sourceProblem;  // why the port drove no level, when it did not
};
const char* OutcomeName(TrainingSession::Outcome outcome);
// The link rate of a LINK_BW_SET code in kHz: 162000, 270000, 540000; 0
// for a code that is no DisplayPort rate.
uint32_t LinkRateKhz(uint8_t code);

class DpLinkTraining {
 public:
  explicit DpLinkTraining(DpSink& sink) : sink_(sink) {}
  DpLinkTraining(const DpLinkTraining&) = delete;
  DpLinkTraining& operator=(const DpLinkTraining&) = delete;

  void SetProfile(const TrainingProfile& profile) { profile_ = profile; }
  const TrainingProfile& Profile() const { return profile_; }

  // The port the sink is plugged into: its name, what it transmits, and
  // where the sink logs. A sink not connected sees no signal.
  struct Connection {
    std::string port;  // "A" to "D"
    std::function<SourceSignal()> source;
    AccessLog* log = nullptr;
    const VirtualClock* clock = nullptr;
  };
  void Connect(Connection connection) { connection_ = std::move(connection); }
  // The source's signal changed (its DDI port model calls this).
  void SourceChanged();

  // The sink's DPCD hooks.
  void AfterWrite(uint32_t address, uint8_t value);
  void BeforeRead(uint32_t address, uint32_t length);

  const std::vector<TrainingSession>& Sessions() const { return sessions_; }
  bool ClockRecovered(uint32_t lane) const { return crDone_.at(lane); }
  bool Equalised(uint32_t lane) const { return eqDone_.at(lane); }

 private:
  enum class Phase { None, ClockRecovery, Equalisation };
  uint64_t Now() const;
  std::string Track() const { return "training/port " + connection_.port; }
  SourceSignal Source() const;
  void Evaluate();
  void PatternWritten(uint8_t pattern);
  void EndSession();
  void FillStatus();
  DriveLevel LaneSet(uint32_t lane) const;
  DriveLevel Request(uint32_t lane, const RateTraining& rate) const;
  void NoteIteration(const SourceSignal& signal);

  DpSink& sink_;
  TrainingProfile profile_;
  Connection connection_;
  std::array<bool, 4> crDone_{};
  std::array<bool, 4> eqDone_{};
  std::array<std::optional<uint64_t>, 4> crSince_{};
  std::array<std::optional<uint64_t>, 4> eqSince_{};
  Phase phase_ = Phase::None;
  uint32_t reads_ = 0;  // status reads of the phase, for restless requests
  std::vector<TrainingSession> sessions_;
  std::string lastMismatch_;
};

}  // namespace sim
