// DP link training end to end against the DP sink's receiver model: what
// the sink needs per lane and per rate decides the outcome, the source's
// writes follow the clock-recovery and equalisation rules, and every
// failure ends within its bound with the transport back to normal.
#include <gtest/gtest.h>

#include "module/encoders/aux_channel.h"
#include "module/encoders/ddi_buffers.h"
#include "module/encoders/link_training.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;
using Outcome = sim::TrainingSession::Outcome;
using sim::TrainingFailure;

constexpr uint32_t kBuffer = 0x64100, kTransport = 0x64140, kAux = 0xE4110;

// A DP sink on port B and the port running with training pattern 1, as the
// DP enable leaves them before it trains.
struct LinkMachine : SideChannelMachine {
  ExternalConfig config{};
  DisplayDevice record{};
  sim::DpSink& sink;

  explicit LinkMachine(uint32_t portLanes = 4, std::vector<uint8_t> caps = {0x12, 0x14, 0x84})
      : sink(machine.Display().Aux().Plug(1)) {
    record.DeviceClass = DEVICE_CLASS_EXTERNAL;
    record.OutputType = OUTPUT_TYPE_DP;
    record.PortIndex = PORT_B;
    record.OutputConfig = &config;
    record.OutputConfigSize = sizeof config;
    sink.SetDpcd(0x000, caps);
    AuxSetupPchChannel(&context, kAux);
    LoadTranslationTable(PORT_B, DDI_TABLE_DP);
    GfxMmioWrite32(kTransport, 0x80000000u);
    GfxMmioWrite32(kBuffer, 0x80000000u | ((portLanes - 1) << 1));
    machine.Stall(518);
    machine.Log().Clear();
    machine.Log().RecordAll();
  }
  void Needs(std::array<sim::DriveLevel, 4> needs, TrainingFailure failure = TrainingFailure::None,
             bool restless = false, uint32_t restlessEvery = 1) {
    sim::TrainingProfile p;
    p.anyRate = {needs, failure, restless, restlessEvery};
    sink.Training().SetProfile(p);
  }
  const sim::TrainingSession& Session(size_t k = 0) { return sink.Training().Sessions().at(k); }
  // The transport's link pattern field at every write.
  std::vector<uint32_t> Patterns() {
    std::vector<uint32_t> out;
    for (uint32_t v : WritesOf(kTransport)) out.push_back(v & 0x700);
    return out;
  }
  // The AUX request headers (command, address, length - 1 in AUX data
  // register 1) and the transport writes, in the order they were made.
  std::vector<std::pair<char, uint32_t>> RequestsAndPatterns() {
    std::vector<std::pair<char, uint32_t>> out;
    for (const sim::Access& a : MmioRecords()) {
      if (a.kind != sim::AccessKind::MemWrite) continue;
      if (a.offset == kAux + 4) out.emplace_back('A', a.value);
      if (a.offset == kTransport) out.emplace_back('T', a.value);
    }
    return out;
  }
};

TEST(LinkTraining, SinkThatTrainsAtOnce) {
  LinkMachine m;
  // A drive level left from before, and TRAINING_PATTERN_SET bits beside
  // the pattern that training keeps (all but bit 5).
  m.Mmio().Poke(kBuffer, m.Mmio().Peek(kBuffer) | 0x05000000u);
  m.sink.SetDpcd(0x102, 0xE0);
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_SUCCESS);
  const sim::TrainingSession& s = m.Session();
  EXPECT_EQ(s.outcome, Outcome::Trained);
  EXPECT_EQ(s.rateCode, 0x0A);
  EXPECT_EQ(s.lanes, 4u);
  EXPECT_TRUE(s.enhancedFraming);
  EXPECT_EQ(s.clockRecoveryIterations, 1u);
  EXPECT_EQ(s.equalisationIterations, 1u);
  EXPECT_EQ(s.equalisationPattern, 2);
  EXPECT_EQ(m.sink.Dpcd(0x100), 0x0A);
  EXPECT_EQ(m.sink.Dpcd(0x101), 0x84);
  EXPECT_EQ(m.sink.Dpcd(0x102), 0xC0);
  EXPECT_EQ(m.sink.Dpcd(0x202), 0x77);
  EXPECT_EQ(m.sink.Dpcd(0x203), 0x77);
  EXPECT_EQ(m.sink.Dpcd(0x204), 0x01);
  // Pattern 1, pattern 2, idle, 17 ms, normal.
  EXPECT_EQ(m.Patterns(), (std::vector<uint32_t>{0x000, 0x100, 0x200, 0x300}));
  EXPECT_EQ(sim::MatchInOrder(m.Log().Records(),
                              {sim::MmioWrite(kTransport, 0x80000200u), sim::StallOf(17000),
                               sim::MmioWrite(kTransport, 0x80000300u)}),
            "");
  EXPECT_EQ(m.machine.Display().Ports().Pattern(PORT_B), sim::LinkPattern::Normal);
  EXPECT_EQ(m.Mmio().Peek(kBuffer), 0x80000006u);  // entry 0 from the start of training

  // Every DPCD request and transport pattern in its place: rate, revision,
  // capabilities, lane count; clock recovery (pattern 1 on both sides,
  // lane drive, one status read); equalisation (pattern 2, the requested
  // lane drive, one status read); training pattern off, idle, normal.
  const std::vector<std::pair<char, uint32_t>> expected = {
      {'A', 0x80010000}, {'A', 0x90000000}, {'A', 0x90000200}, {'A', 0x80010100},
      {'T', 0x80000000}, {'A', 0x90010200}, {'A', 0x80010200}, {'A', 0x90010100},
      {'A', 0x80010303}, {'A', 0x90020201},
      {'T', 0x80000100}, {'A', 0x90010200}, {'A', 0x80010200}, {'A', 0x90020601},
      {'A', 0x90010100}, {'A', 0x80010303}, {'A', 0x90020201},
      {'A', 0x90010200}, {'A', 0x80010200}, {'T', 0x80000200}, {'T', 0x80000300}};
  EXPECT_EQ(m.RequestsAndPatterns(), expected);
  // 400 us before each status read, 17 ms of idle.
  std::vector<uint32_t> stalls;
  for (const sim::Access& a : m.Log().Records()) {
    if (a.kind == sim::AccessKind::Stall) stalls.push_back(a.value);
  }
  EXPECT_EQ(stalls, (std::vector<uint32_t>{400, 400, 17000}));
}

TEST(LinkTraining, SinkNeedingMoreSwingAndPreEmphasis) {
  LinkMachine m;
  // Lanes 0 and 1 need swing 1 to recover the clock, lane 0 pre-emphasis 1
  // to equalise.
  m.Needs({sim::DriveLevel{1, 1}, {1, 0}, {0, 0}, {0, 0}});
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_SUCCESS);
  const sim::TrainingSession& s = m.Session();
  EXPECT_EQ(s.outcome, Outcome::Trained);
  EXPECT_EQ(s.clockRecoveryIterations, 2u);
  EXPECT_EQ(s.equalisationIterations, 2u);
  // The source follows lane 0: swing 1 (entry 4), then pre-emphasis 1 (entry 5).
  EXPECT_EQ(s.transmitted, (sim::DriveLevel{1, 1}));
  EXPECT_EQ(m.Mmio().Peek(kBuffer) >> 24 & 0xF, 5u);
  EXPECT_EQ(s.laneSet[0], (sim::DriveLevel{1, 1}));
  EXPECT_EQ(s.laneSet[1], (sim::DriveLevel{1, 0}));
  EXPECT_EQ(m.sink.Dpcd(0x103), 0x09);
  EXPECT_EQ(m.sink.Dpcd(0x104), 0x01);
}

TEST(LinkTraining, FailuresEndWithinTheirBounds) {
  struct Case {
    const char* name;
    std::array<sim::DriveLevel, 4> needs;
    TrainingFailure failure;
    bool restless;
    Outcome outcome;
    uint32_t clockRecovery, equalisation;
    uint32_t restlessEvery = 1;
  };
  const Case cases[] = {
      // The request stays 0, the initial previous: the sixth read ends it.
      {"never recovers the clock", {}, TrainingFailure::ClockRecovery, false,
       Outcome::ClockRecoveryFailed, 6, 0},
      // Swing 3 has no entry, so the select stays and the same request
      // comes back: the seventh read ends it.
      {"needs a swing the map cannot give", {sim::DriveLevel{3, 0}, {3, 0}, {3, 0}, {3, 0}},
       TrainingFailure::None, false, Outcome::ClockRecoveryFailed, 7, 0},
      {"never equalises", {}, TrainingFailure::Equalisation, false, Outcome::EqualisationFailed, 1, 6},
      // Requests that never settle: only the bound on adjustments ends them.
      {"restless in clock recovery", {}, TrainingFailure::ClockRecovery, true,
       Outcome::ClockRecoveryFailed, 11, 0},
      {"restless in equalisation", {}, TrainingFailure::Equalisation, true,
       Outcome::EqualisationFailed, 1, 6},
      // Requests that hold for three reads, then change: the repeat count
      // starts over at every change, so again only the bound ends it.
      {"restless every third read", {}, TrainingFailure::ClockRecovery, true,
       Outcome::ClockRecoveryFailed, 11, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkMachine m;
    m.Needs(c.needs, c.failure, c.restless, c.restlessEvery);
    EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_DEVICE_ERROR);
    EXPECT_EQ(m.Session().outcome, c.outcome);
    EXPECT_EQ(m.Session().clockRecoveryIterations, c.clockRecovery);
    EXPECT_EQ(m.Session().equalisationIterations, c.equalisation);
    // Training off at the sink, the transport through idle to normal.
    EXPECT_EQ(m.sink.Dpcd(0x102) & 3, 0);
    const std::vector<uint32_t> patterns = m.Patterns();
    ASSERT_GE(patterns.size(), 2u);
    EXPECT_EQ(patterns[patterns.size() - 2], 0x200u);
    EXPECT_EQ(patterns.back(), 0x300u);
  }
}

TEST(LinkTraining, LaneCountsOfPortAndSink) {
  struct Case {
    const char* name;
    uint32_t portLanes;
    uint8_t sinkLanes;  // DPCD 0x002
    std::array<sim::DriveLevel, 4> needs;
    uint8_t laneCountSet;
    EFI_STATUS status;
    Outcome outcome;
  };
  const Case cases[] = {
      // Lanes 2 and 3 could never recover, but only lanes 0 and 1 are used.
      {"4-lane sink on a 2-lane port", 2, 0x84, {sim::DriveLevel{}, {}, {3, 0}, {3, 0}}, 0x82,
       EFI_SUCCESS, Outcome::Trained},
      {"1 lane", 1, 0x84, {}, 0x81, EFI_SUCCESS, Outcome::Trained},
      // Every one of four lanes is looked at, the last too.
      {"4 lanes, lane 3 needing a swing the map cannot give", 4, 0x84,
       {sim::DriveLevel{}, {}, {}, {3, 0}}, 0x84, EFI_DEVICE_ERROR, Outcome::ClockRecoveryFailed},
      {"a sink without enhanced framing", 4, 0x04, {}, 0x04, EFI_SUCCESS, Outcome::Trained},
      // Lane 1 reports no clock recovery while lane 0 does (status 0x01):
      // not done; the drive follows lane 0's request alone, so lane 1
      // never gets its swing.
      {"2 lanes, lane 1 needing more swing", 2, 0x84, {sim::DriveLevel{}, {1, 0}, {}, {}}, 0x82,
       EFI_DEVICE_ERROR, Outcome::ClockRecoveryFailed},
      // A port wider than the sink: no enhanced framing, and the sink has
      // no lanes 2 and 3 to lock.
      {"4-lane port on a 2-lane sink", 4, 0x82, {}, 0x04, EFI_DEVICE_ERROR,
       Outcome::ClockRecoveryFailed},
      // Three lanes: both phases count as done at their first read,
      // whatever the sink says.
      {"3 lanes", 3, 0x84, {sim::DriveLevel{3, 0}, {}, {}, {}}, 0x83, EFI_SUCCESS,
       Outcome::ClockRecoveryFailed},
      // A port width field of 4 (bit 3 of it set): five lanes, which no
      // AUX write of lane settings can carry; both phases are done at once.
      {"5 lanes", 5, 0x84, {}, 0x05, EFI_SUCCESS, Outcome::Trained},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkMachine m(c.portLanes, {0x12, 0x14, c.sinkLanes});
    m.Needs(c.needs);
    EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), c.status);
    EXPECT_EQ(m.sink.Dpcd(0x101), c.laneCountSet);
    EXPECT_EQ(m.Session().outcome, c.outcome);
    // One lane byte per lane set, at 0x103 on.
    size_t laneWrites = 0;
    for (const sim::Access& a : m.MmioRecords()) {
      if (a.kind == sim::AccessKind::MemWrite && a.offset == kAux + 4 && (a.value >> 8) == 0x800103) {
        EXPECT_EQ((a.value & 0xFF) + 1, c.laneCountSet & 0x1Fu);
        ++laneWrites;
      }
    }
    if (c.portLanes <= 4) {
      EXPECT_GE(laneWrites, 2u);
    } else {
      EXPECT_EQ(laneWrites, 0u);
    }
    if (c.needs[1].swing == 1) {
      EXPECT_EQ(m.Session().clockRecoveryIterations, 7u);
      EXPECT_EQ(m.sink.Dpcd(0x202), 0x01);
    }
    if (c.portLanes == 3 || c.portLanes == 5) {
      EXPECT_EQ(m.Session().clockRecoveryIterations, 1u);
      EXPECT_EQ(m.Session().equalisationIterations, 1u);
    }
  }
}

TEST(LinkTraining, PatternThreeOnlyAt540WithSupportAndFullClock) {
  struct Case {
    UINT32 rate;
    uint8_t maxLaneCount;
    UINT8 reducedClock;
    uint8_t pattern;
  };
  const Case cases[] = {{0x14, 0xC4, 0, 3}, {0x0A, 0xC4, 0, 2}, {0x14, 0x84, 0, 2}, {0x14, 0xC4, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " caps " << int(c.maxLaneCount)
                                    << " reduced " << int(c.reducedClock));
    LinkMachine m(4, {0x12, 0x14, c.maxLaneCount});
    m.context.ReducedClockDevice = c.reducedClock;
    EXPECT_EQ(TrainDpLink(&m.context, &m.record, c.rate), EFI_SUCCESS);
    EXPECT_EQ(m.Session().equalisationPattern, c.pattern);
    EXPECT_EQ(m.Patterns()[1], c.pattern == 3 ? 0x400u : 0x100u);
    EXPECT_EQ(m.Session().outcome, Outcome::Trained);
  }
}

TEST(LinkTraining, FailingAtOneRateOnlyLeavesTheLowerRateToTheCaller) {
  LinkMachine m;
  sim::TrainingProfile p;
  p.byRate[0x14].failure = TrainingFailure::ClockRecovery;
  m.sink.Training().SetProfile(p);
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x14), EFI_DEVICE_ERROR);
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_SUCCESS);
  ASSERT_EQ(m.sink.Training().Sessions().size(), 2u);
  EXPECT_EQ(m.Session(0).rateCode, 0x14);
  EXPECT_EQ(m.Session(0).outcome, Outcome::ClockRecoveryFailed);
  EXPECT_EQ(m.Session(1).rateCode, 0x0A);
  EXPECT_EQ(m.Session(1).outcome, Outcome::Trained);
}

bool HasEvent(sim::Machine& machine, const std::string& text) {
  for (const sim::Event& e : machine.Log().Events()) {
    if (e.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(LinkTraining, SinkLocksOnlyToWhatThePortTransmits) {
  // A transport that keeps sending idle while the sink is told pattern 1.
  LinkMachine m;
  m.Mmio().Hook(kTransport, sim::RegisterHook{nullptr, [](uint32_t, uint32_t v, uint32_t& stored) {
                                                stored = (v & ~0x700u) | 0x200u;
                                              }});
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.Session().outcome, Outcome::ClockRecoveryFailed);
  EXPECT_TRUE(HasEvent(m.machine, "TRAINING_PATTERN_SET asks for pattern 1 while the port sends "
                                  "the idle pattern"));

  // A port whose translation table was never loaded drives no level.
  SideChannelMachine bare;
  sim::DpSink& sink = bare.machine.Display().Aux().Plug(1);
  DisplayDevice record = m.record;
  ExternalConfig config{};
  record.OutputConfig = &config;
  AuxSetupPchChannel(&bare.context, kAux);
  GfxMmioWrite32(kTransport, 0x80000000u);
  GfxMmioWrite32(kBuffer, 0x80000006u);
  EXPECT_EQ(TrainDpLink(&bare.context, &record, 0x0A), EFI_DEVICE_ERROR);
  EXPECT_EQ(sink.Training().Sessions().at(0).outcome, Outcome::ClockRecoveryFailed);
  EXPECT_FALSE(sink.Training().Sessions().at(0).transmitted.has_value());
  bool told = false;
  for (const sim::Signal& s : bare.machine.Log().Signals()) {
    told |= s.label.find("translation entry 0 not loaded") != std::string::npos;
  }
  EXPECT_TRUE(told);
}

TEST(LinkTraining, DriveLevelsReachTheSinkAsTheirEntriesStandFor) {
  struct Case {
    sim::DriveLevel need;  // lane 0's
    uint32_t entry;        // the translation entry driven at the end
  };
  for (const Case& c : {Case{{2, 0}, 7}, Case{{1, 2}, 6}, Case{{0, 3}, 3}}) {
    SCOPED_TRACE(testing::Message() << "swing " << int(c.need.swing) << " pre-emphasis "
                                    << int(c.need.preEmphasis));
    LinkMachine m;
    m.Needs({c.need, {}, {}, {}});
    EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_SUCCESS);
    EXPECT_EQ(m.Session().outcome, Outcome::Trained);
    EXPECT_EQ(m.Mmio().Peek(kBuffer) >> 24 & 0xF, c.entry);
    EXPECT_EQ(m.Session().transmitted, c.need);
    // At the end TRAINING_LANE0_SET says what the port drives.
    EXPECT_EQ(m.Session().laneSet[0], c.need);
  }
}

TEST(LinkTraining, SinkLocksLanesThePortDrivesWhenBothSidesAgreeAfterTheLockTime) {
  // A 2-lane port, and the sink told of four lanes.
  LinkMachine m(2);
  sim::TrainingProfile profile;
  profile.lockNs = 1000000;
  m.sink.Training().SetProfile(profile);
  auto write = [](UINT32 address, UINT32 value) {
    EXPECT_EQ(AuxWrite(kAux, address, AUX_NATIVE_WRITE, 1, value), EFI_SUCCESS);
  };
  auto status = [] {
    UINT8 bytes[2] = {0xEE, 0xEE};
    EXPECT_EQ(AuxRead(kAux, 0x202, AUX_NATIVE_WRITE, 2, bytes), EFI_SUCCESS);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
  };
  write(0x100, 0x0A);
  write(0x101, 0x84);
  // Pattern 2 asked while the port sends pattern 1: nothing locks.
  write(0x102, 0x02);
  m.machine.Stall(2000);
  EXPECT_EQ(status(), 0x0000u);
  EXPECT_TRUE(HasEvent(m.machine, "TRAINING_PATTERN_SET asks for pattern 2 while the port sends "
                                  "training pattern 1"));
  // Pattern 1 on both sides: the lanes the port drives lock once the lock
  // time has passed, not before; lanes 2 and 3 carry nothing.
  write(0x102, 0x01);
  EXPECT_EQ(status(), 0x0000u);
  m.machine.Stall(1000);
  EXPECT_EQ(status(), 0x0011u);
  // A transport or a buffer switched off takes the lock away.
  GfxMmioWrite32(kTransport, 0x00000000u);
  EXPECT_EQ(status(), 0x0000u);
  GfxMmioWrite32(kTransport, 0x80000000u);
  m.machine.Stall(1000);
  EXPECT_EQ(status(), 0x0011u);
  GfxMmioWrite32(kBuffer, 0x00000002u);
  EXPECT_EQ(status(), 0x0000u);
}

TEST(LinkTraining, PortWithoutRegistersIsRefused) {
  LinkMachine m;
  m.record.PortIndex = PORT_E;  // no AUX channel
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_DEVICE_ERROR);
  m.record.PortIndex = 7;
  EXPECT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_DEVICE_ERROR);
  EXPECT_TRUE(m.MmioRecords().empty());
}

TEST(LinkTraining, TimelineShowsPhasesAndIterations) {
  LinkMachine m;
  m.Needs({sim::DriveLevel{1, 0}, {}, {}, {}});
  ASSERT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_SUCCESS);
  std::vector<std::string> spans;
  size_t iterations = 0;
  for (const sim::Signal& s : m.machine.Log().Signals()) {
    if (s.track != "training/port B") continue;
    if (s.kind == sim::SignalKind::Begin) spans.push_back(s.label);
    if (s.kind == sim::SignalKind::Instant) ++iterations;
  }
  EXPECT_EQ(spans, (std::vector<std::string>{"link training at 2.7 Gbps x4", "clock recovery",
                                             "equalisation (training pattern 2)"}));
  EXPECT_EQ(iterations, 3u);
}

}  // namespace
