// The access log: counts always, records by address window and time window,
// and the ordered-sequence matchers.
#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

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
