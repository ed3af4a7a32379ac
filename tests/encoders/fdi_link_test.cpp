// The FDI link through the machine's transmitter and receiver: training
// attempts by translation entry, the receiver's polarity, and the PCH
// transcoder's timings.
#include "module/encoders/fdi_link.h"

#include <gtest/gtest.h>

#include "module/encoders/pch_transcoder.h"
#include "tests/encoders/analog_fixture.h"

namespace {

using analog_fixture::Crt;
using sim::MatchInOrder;
using sim::MmioRead;
using sim::MmioWrite;

constexpr uint32_t kBufferE = 0x64400;
constexpr uint32_t kTransportStatusE = 0x64444;

// Port E clocked by the SPLL at the link rate, two lanes wide, and the
// receiver's PLL and PCD clock on: the link as the enable leaves it just
// before the training.
void PrepareLink(Crt& e) {
  e.Prepare();
  ASSERT_EQ(e.out.Assigned().ClockSource, 2u);
  ASSERT_EQ(EnablePortPll(e.context, &e.Record(), 270000, 108000), EFI_SUCCESS);
  SelectPortClock(e.context, &e.Record(), 270000);
  e.Write(0xF000C, e.Read(0xF000C) | 0x2010);
  e.Write(kBufferE, 2);
  e.ClearLog();
}

TEST(TrainFdiLink, AttemptsEachEntryUntilTheLinkLocks) {
  struct Case {
    const char* what;
    std::vector<uint32_t> lockEntries;
    bool never, boardInverted, polarityFlag;
    EFI_STATUS status;
    uint32_t attempts;
  };
  const Case cases[] = {
      {"locks at the first entry", {0}, false, false, false, EFI_SUCCESS, 1},
      {"locks at entry 3", {3}, false, false, false, EFI_SUCCESS, 4},
      {"never locks", {0}, true, false, false, EFI_DEVICE_ERROR, 9},
      {"inverted lanes, the receiver told", {0}, false, true, true, EFI_SUCCESS, 1},
      {"inverted lanes, the receiver not told", {0}, false, true, false, EFI_DEVICE_ERROR, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crt e;
    e.Fdi().SetLockEntries(c.lockEntries);
    e.Fdi().SetNeverLocks(c.never);
    e.Fdi().SetLanesInverted(c.boardInverted);
    e.out.analog.FdiRxPolarityInverted = c.polarityFlag ? 1 : 0;
    PrepareLink(e);
    EXPECT_EQ(TrainFdiLink(e.context), c.status);

    std::vector<uint32_t> entries;
    uint32_t disables = 0;
    for (const sim::Access& a : e.Writes(kBufferE, kBufferE)) {
      if (a.value & 0x80000000u) {
        entries.push_back((a.value >> 24) & 0xF);
      } else {
        ++disables;
      }
    }
    std::vector<uint32_t> expected;
    for (uint32_t n = 0; n < c.attempts; ++n) expected.push_back(n);
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(disables, c.attempts - 1);  // no disable step before the first
    EXPECT_EQ(e.StallsOf(1000), 2 * c.attempts);
    // Each attempt: transport, buffer, 1 ms, receiver, 1 ms, misc out of
    // idle, the status; the receiver status is read once at the end.
    EXPECT_EQ(MatchInOrder(e.Records(), {MmioWrite(0x64440, 0x80048000u), MmioWrite(kBufferE),
                                         sim::StallOf(1000), MmioWrite(0xF000C), sim::StallOf(1000),
                                         MmioWrite(0xF0010), MmioRead(kTransportStatusE)}),
              "");
    const std::vector<sim::Access> mmio = e.machine.Log().Filter(sim::RegionId::GfxMmio);
    ASSERT_GE(mmio.size(), 3u);
    EXPECT_TRUE(sim::Matches(mmio[mmio.size() - 3], MmioRead(kTransportStatusE)));
    EXPECT_TRUE(sim::Matches(mmio[mmio.size() - 2], MmioRead(0xF0020)));
    EXPECT_TRUE(sim::Matches(mmio[mmio.size() - 1], MmioRead(0xF0024)));

    const sim::FdiLinkState link = e.Fdi().State();
    EXPECT_EQ(link.trained, c.status == EFI_SUCCESS) << link.reason;
    // A failed training leaves its last attempt in place.
    if (c.status != EFI_SUCCESS) {
      EXPECT_EQ(e.Mmio().Peek(kBufferE), 0x88000002u);
      EXPECT_NE(link.reason, "");
    }
  }
}

TEST(ProgramPchTranscoderTimings, FieldTimingsDoubleAllButTheSyncWidth) {
  struct Case {
    const char* what;
    DeviceTiming timing;
    uint32_t htotal, hsync, vtotal, vsync;
  };
  DeviceTiming progressive = engine_fixture::Timing1080p();
  DeviceTiming interlaced = progressive;
  interlaced.VActive = 540;
  interlaced.VBlank = 22;
  interlaced.VSyncOffset = 2;
  interlaced.VSyncWidth = 5;
  interlaced.Interlace = 0x80;
  const Case cases[] = {
      {"1920x1080 progressive", progressive, 0x0897077F, 0x080307D7, 0x04640437, 0x0440043B},
      // 1080 lines and twice the field blank; the sync is 5 lines wide, not 10.
      {"1920x1080 interlaced", interlaced, 0x0897077F, 0x080307D7, 0x04630437, 0x0440043B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crt e;
    ProgramPchTranscoderTimings(&c.timing);
    EXPECT_EQ(sim::MatchExactly(e.machine.Log().Filter(sim::RegionId::GfxMmio),
                                {MmioWrite(0xE0000, c.htotal), MmioWrite(0xE0004, c.htotal),
                                 MmioWrite(0xE0008, c.hsync), MmioWrite(0xE000C, c.vtotal),
                                 MmioWrite(0xE0010, c.vtotal), MmioWrite(0xE0014, c.vsync)}),
              "");
    const sim::TranscoderTiming t = e.Pch().Timing();
    EXPECT_EQ(t.vActive, 1080u);
  }
}

}  // namespace
