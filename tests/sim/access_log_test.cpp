// The access log: counts always, records by address window and time window,
// events and signals folded and bounded, the stream, and the ordered-sequence
// matchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace {

// What a stream was given, one line per call.
struct Collected : sim::LogStream {
  std::vector<std::string> lines;
  void OnAccess(const sim::Access& a) override { lines.push_back("access " + sim::DescribeAccess(a)); }
  void OnEvent(const sim::Event& e) override { lines.push_back("event " + e.text); }
  void OnSignal(const sim::Signal& s) override {
    lines.push_back(std::string("signal ") + sim::SignalKindName(s.kind) + " " + s.track + " " +
                    std::to_string(s.value));
  }
  void OnEventRepeats(const sim::Event& e) override {
    lines.push_back("event " + e.text + " x" + std::to_string(e.repeats) + " until " +
                    std::to_string(e.lastNs));
  }
  void OnSignalRepeats(const sim::Signal& s) override {
    lines.push_back("signal " + s.track + " x" + std::to_string(s.repeats));
  }
};

TEST(AccessLog, CountsWithoutRecording) {
  sim::Machine machine;
  machine.IoWrite(0x80, 1, 0x55);
  machine.IoRead(0x80, 1);
  EXPECT_EQ(machine.Log().Count(sim::AccessKind::IoWrite), 1u);
  EXPECT_EQ(machine.Log().Count(sim::AccessKind::IoRead), 1u);
  EXPECT_TRUE(machine.Log().Records().empty());
  EXPECT_EQ(machine.Clock().Now(), 2 * machine.Config().costs.portNs);
}

TEST(AccessLog, RecordsOnlyTheRequestedWindows) {
  sim::Machine machine;
  machine.Log().RecordWindow({sim::RegionId::None, 0x3C0, 0x3CF});
  machine.IoWrite(0xCF8, 4, 0x80001000u);
  machine.IoWrite(0x3C4, 1, 1);
  ASSERT_EQ(machine.Log().Records().size(), 1u);
  EXPECT_EQ(machine.Log().Records()[0].address, 0x3C4u);

  sim::Machine second;
  second.IoWrite(0x80, 1, 1);
  second.Log().RecordTimeWindow(second.Clock().Now() + 1, second.Clock().Now() + 1500);
  second.IoWrite(0x80, 1, 2);  // lands at +1000 ns: inside
  second.IoWrite(0x80, 1, 3);  // +2000 ns: outside
  ASSERT_EQ(second.Log().Records().size(), 1u);
  EXPECT_EQ(second.Log().Records()[0].value, 2u);
}

// Port space starting at 0: only port accesses, not the flag, stall and
// descriptor-table records (which carry no address).
TEST(AccessLog, PortWindowsHoldOnlyPortAccesses) {
  sim::Machine machine;
  machine.Log().RecordWindow({sim::RegionId::None, 0, 0xFFFF});
  machine.RestoreInterruptFlag(machine.SaveFlagsAndDisableInterrupts());
  machine.Stall(5);
  machine.IdtBase();
  machine.IoWrite(0x80, 1, 7);
  EXPECT_EQ(sim::MatchExactly(machine.Log().Records(), {sim::IoWrite(0x80, 7)}), "");

  sim::Machine all;
  all.Log().RecordAll();
  all.RestoreInterruptFlag(all.SaveFlagsAndDisableInterrupts());
  all.IoWrite(0x80, 1, 7);
  EXPECT_EQ(all.Log().Records().size(), 3u);
  EXPECT_EQ(sim::MatchExactly(all.Log().Filter(sim::RegionId::None, 0, 0xFFFF), {sim::IoWrite(0x80, 7)}), "");
}

TEST(AccessLog, EventsFoldRepeatsAndStopAtTheirBound) {
  sim::AccessLog log;
  log.SetLimits(3, 10);
  Collected stream;
  log.StreamTo(&stream);
  for (uint64_t t = 1; t <= 5; ++t) log.AddEvent(t, "memory", "a");
  log.AddEvent(6, "pool", "a");  // another source: another event
  log.AddEvent(7, "memory", "b");
  log.AddEvent(8, "memory", "c");  // the log is full from here on
  log.AddEvent(9, "memory", "c");
  log.AddEvent(10, "memory", "a");
  log.StreamTo(nullptr);

  const auto& events = log.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].text, "a");
  EXPECT_EQ(events[0].timeNs, 1u);
  EXPECT_EQ(events[0].repeats, 4u);
  EXPECT_EQ(events[0].lastNs, 5u);
  EXPECT_EQ(events[1].source, "pool");
  EXPECT_EQ(events[2].text, "b");
  EXPECT_EQ(events[2].repeats, 0u);
  EXPECT_EQ(log.EventsLeftOut(), 3u);
  // The stream misses nothing, and gets each run's count when it ends.
  EXPECT_EQ(stream.lines, (std::vector<std::string>{"event a", "event a x4 until 5", "event a",
                                                    "event b", "event c", "event c x1 until 9",
                                                    "event a"}));
  // A record between two equal events ends the stream's run, not the log's.
  sim::AccessLog recorded;
  recorded.RecordAll();
  Collected records;
  recorded.StreamTo(&records);
  recorded.AddEvent(0, "memory", "a");
  recorded.Note({1000, sim::AccessKind::IoWrite, 1, sim::RegionId::None, 0x80, 0, 1});
  recorded.AddEvent(2000, "memory", "a");
  recorded.StreamTo(nullptr);
  ASSERT_EQ(records.lines.size(), 3u);
  EXPECT_EQ(records.lines[2], "event a");
  EXPECT_EQ(recorded.Events().back().repeats, 1u);
}

TEST(AccessLog, SignalsFoldPerTrackAndStayNestedPastTheirBound) {
  sim::AccessLog log;
  log.SetLimits(10, 4);
  Collected stream;
  log.StreamTo(&stream);
  log.Level(1, "panel/supply", 1);
  log.Level(2, "backlight/duty", 500);
  log.Level(3, "panel/supply", 1);  // the same level again on its track: folded
  log.Level(4, "panel/supply", 1);
  log.Begin(5, "aux/port A", "read");
  log.Begin(6, "aux/port A", "defer wait");  // the fourth signal kept
  log.Begin(7, "aux/port A", "retry");      // past the bound: left out
  log.End(8, "aux/port A");                 // closes the span left out
  log.End(9, "aux/port A");                 // closes a kept span: kept
  log.End(10, "aux/port A");
  log.Level(11, "panel/supply", 0);         // left out
  log.StreamTo(nullptr);

  std::vector<std::string> kept;
  for (const sim::Signal& s : log.Signals()) {
    kept.push_back(std::string(sim::SignalKindName(s.kind)) + " " + s.track + " " +
                   std::to_string(s.timeNs) + " x" + std::to_string(s.repeats));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{
                      "level panel/supply 1 x2", "level backlight/duty 2 x0",
                      "begin aux/port A 5 x0", "begin aux/port A 6 x0", "end aux/port A 9 x0",
                      "end aux/port A 10 x0"}));
  EXPECT_EQ(log.Signals()[0].lastNs, 4u);
  EXPECT_EQ(log.SignalsLeftOut(), 3u);
  // The stream gets everything in order; it folds only what follows
  // itself straight.
  EXPECT_EQ(stream.lines, (std::vector<std::string>{
                              "signal level panel/supply 1", "signal level backlight/duty 500",
                              "signal level panel/supply 1", "signal panel/supply x1",
                              "signal begin aux/port A 0", "signal begin aux/port A 0",
                              "signal begin aux/port A 0", "signal end aux/port A 0",
                              "signal end aux/port A 0", "signal end aux/port A 0",
                              "signal level panel/supply 0"}));
}

// While a stream is attached the recorded accesses go to it and are not
// kept.
TEST(AccessLog, StreamTakesTheRecordsInPlaceOfTheLog) {
  sim::AccessLog log;
  log.RecordWindow({sim::RegionId::None, 0x80, 0x80});
  Collected stream;
  log.StreamTo(&stream);
  log.Note({1000, sim::AccessKind::IoWrite, 1, sim::RegionId::None, 0x80, 0, 1});
  log.Note({2000, sim::AccessKind::IoWrite, 1, sim::RegionId::None, 0x81, 0, 2});
  log.AddEvent(2000, "test", "after");
  log.StreamTo(nullptr);
  log.Note({3000, sim::AccessKind::IoWrite, 1, sim::RegionId::None, 0x80, 0, 3});
  ASSERT_EQ(stream.lines.size(), 2u);
  EXPECT_NE(stream.lines[0].find("io-write 0x0080 w1 = 0x00000001"), std::string::npos) << stream.lines[0];
  EXPECT_EQ(stream.lines[1], "event after");
  EXPECT_EQ(sim::MatchExactly(log.Records(), {sim::IoWrite(0x80, 3)}), "");
  EXPECT_EQ(log.Count(sim::AccessKind::IoWrite), 3u);
}

TEST(AccessLog, MatchersReportWhatIsMissing) {
  std::vector<sim::Access> records = {
      {0, sim::AccessKind::IoWrite, 4, sim::RegionId::None, 0xCF8, 0, 1},
      {0, sim::AccessKind::IoRead, 4, sim::RegionId::None, 0xCFC, 0, 2},
  };
  EXPECT_EQ(sim::MatchInOrder(records, {sim::IoRead(0xCFC)}), "");
  EXPECT_NE(sim::MatchInOrder(records, {sim::IoRead(0xCFC), sim::IoWrite(0xCF8)}), "");
  EXPECT_NE(sim::MatchExactly(records, {sim::IoWrite(0xCF8, 1)}), "");
  EXPECT_NE(sim::MatchExactly(records, {sim::IoWrite(0xCF8, 9), sim::IoRead(0xCFC)}), "");
}

}  // namespace
