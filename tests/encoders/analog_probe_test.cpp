// The analog output's probe and presence test through the machine's DAC:
// the refusals, the receiver's preparation, the hot-plug set-up, the force
// detect with its bound, and the probe by class of the analog record.
#include <gtest/gtest.h>

#include "module/engine/probe.h"
#include "tests/encoders/analog_fixture.h"

namespace {

using analog_fixture::Crt;
using sim::MatchInOrder;
using sim::MmioRead;
using sim::MmioWrite;

constexpr uint32_t kDac = 0xE1100;
constexpr uint32_t kIdentity = 0xC4008;
constexpr uint32_t kMask = 0xC4004;
constexpr uint32_t kEnable = 0xC400C;
constexpr uint32_t kStrap = 0xC2014;
constexpr uint32_t kRxControl = 0xF000C;
constexpr uint32_t kRxMisc = 0xF0010;

TEST(ProbeAnalogPort, RestrictedPackageAndFusedOffStopTheProbe) {
  struct Case {
    const char* what;
    bool restricted, fused, hotPlug;
    EFI_STATUS status;
    std::vector<sim::Expect> accesses;  // every MMIO access, in order
  };
  const Case cases[] = {
      {"restricted package", true, false, true, EFI_UNSUPPORTED, {}},
      {"fused off", false, true, false, EFI_DEVICE_ERROR, {MmioRead(kStrap, 0x40)}},
      // The hot-plug set-up comes before the fuse is read.
      {"fused off, hot-plug",
       false,
       true,
       true,
       EFI_DEVICE_ERROR,
       {MmioRead(kMask), MmioWrite(kMask, 0xFFF7FFFFu), MmioRead(kEnable),
        MmioWrite(kEnable, 0x00080000), MmioRead(kDac), MmioWrite(kDac, 0x00C00000),
        MmioRead(kStrap, 0x40)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crt e;
    e.Write(kMask, 0xFFFFFFFFu);
    e.Dac().SetFusedOff(c.fused);
    e.context->RestrictedPackage = c.restricted ? 1 : 0;
    e.out.analog.HotPlugDetection = c.hotPlug ? 1 : 0;
    e.ClearLog();
    EXPECT_EQ(ProbeAnalogPort(&e.Record(), e.context), c.status);
    EXPECT_EQ(sim::MatchExactly(e.machine.Log().Filter(sim::RegionId::GfxMmio), c.accesses), "");
    EXPECT_FALSE(e.machine.Display().Ports().Translation(4, 0).Loaded());
  }
}

TEST(ProbeAnalogPort, PreparesTheReceiverAndLoadsTheFdiTable) {
  struct Case {
    bool hotPlug, polarity;
  };
  for (const Case& c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "hot-plug " << c.hotPlug << " polarity " << c.polarity);
    Crt e;
    e.Write(kRxMisc, 0xFFFFFFFFu);
    e.Write(kDac, 0x00400000);  // detection bits 01 as an earlier phase left them
    e.out.analog.HotPlugDetection = c.hotPlug ? 1 : 0;
    e.out.analog.FdiRxPolarityInverted = c.polarity ? 1 : 0;
    e.ClearLog();
    ASSERT_EQ(ProbeAnalogPort(&e.Record(), e.context), EFI_SUCCESS);
    // Misc bits 21:20 and 8:0 to 10 and 0x090, then the idle value 0xA in 27:24.
    EXPECT_EQ(
        MatchInOrder(e.Records(), {MmioRead(kStrap), MmioWrite(0x6C01C, 0x01A28000),
                                   MmioWrite(kRxMisc, 0xFFEFFE90u), MmioWrite(kRxMisc, 0xFAEFFE90u),
                                   MmioWrite(0x64F80, 0x00FFFFFF), MmioWrite(0x64F84, 0x0007000E)}),
        "");
    EXPECT_EQ(e.Mmio().Peek(kRxControl), c.polarity ? 0x00010000u : 0u);
    EXPECT_EQ(e.Mmio().Peek(kDac), c.hotPlug ? 0x00C00000u : 0x00400000u);
    EXPECT_EQ(e.Writes(kMask, kMask).size() + e.Writes(kEnable, kEnable).size(),
              c.hotPlug ? 2u : 0u);
    for (uint32_t entry = 0; entry < 9; ++entry) {
      EXPECT_TRUE(e.machine.Display().Ports().Translation(4, entry).Loaded()) << entry;
    }
    EXPECT_EQ(e.machine.Display().Ports().Translation(4, 8).second, 0x001E0000u);

    // With detection on, a monitor plugged in later is an analog hot-plug
    // event, which the probe unmasked and enabled.
    e.PlugMonitor();
    EXPECT_EQ((e.Read(kIdentity) & 0x80000) != 0, c.hotPlug);
  }
}

TEST(AnalogMonitorPresent, AnswersFromTheForceDetectWithinItsBound) {
  struct Case {
    const char* what;
    bool monitor;
    uint64_t detectUs;
    bool never;
    UINT8 present;
    uint64_t minUs, maxUs;  // how long the answer takes
  };
  const Case cases[] = {
      {"monitor", true, 1000, false, 1, 1000, 1300},
      {"no monitor", false, 1000, false, 0, 1000, 1300},
      {"slow detection", true, 40000, false, 1, 40000, 40300},
      {"detection that never finishes", true, 0, true, 0, 50000, 56000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crt e;
    if (c.monitor) e.PlugMonitor();
    // An earlier detection found the monitor: what its bits say must not
    // count for a detection that never finishes.
    ASSERT_EQ(AnalogMonitorPresent(e.context), c.monitor ? 1 : 0);
    e.Dac().SetDetectTimeNs(c.detectUs * 1000);
    e.Dac().SetDetectNever(c.never);
    e.Write(kDac, 0x80C00018u);            // enabled, hot-plug detection, both syncs high
    e.Mmio().Poke(kIdentity, 0x00200000);  // port B's event, pending
    e.ClearLog();
    const uint64_t start = e.machine.Clock().Now();
    EXPECT_EQ(AnalogMonitorPresent(e.context), c.present);
    const uint64_t tookUs = (e.machine.Clock().Now() - start) / 1000;
    EXPECT_GE(tookUs, c.minUs);
    EXPECT_LE(tookUs, c.maxUs);
    // DAC off, the trigger, and the original value back (with the detect
    // bits as read, which writes do not change); only the analog event is
    // acknowledged.
    const uint32_t seen = c.monitor ? 0x03000000u : 0;
    EXPECT_EQ(
        MatchInOrder(e.Records(),
                     {MmioWrite(kDac, seen | 0x00C00018u), MmioWrite(kDac, seen | 0x00C10018u),
                      MmioWrite(kDac, seen | 0x80C00018u), MmioWrite(kIdentity, 0x00080000)}),
        "");
    EXPECT_EQ(e.Read(kIdentity), 0x00200000u);
    EXPECT_TRUE(e.Dac().Enabled());
  }
}

TEST(ProbeDisplayDevice, AnalogRecordByMonitorAndPackage) {
  struct Case {
    const char* what;
    const char* edid;  // the monitor's, or none
    bool monitor, fused, restricted, never;
    EFI_STATUS status;
    UINT8 connected;
  };
  const Case cases[] = {
      {"monitor with an EDID", "analog-04-SAM059A", true, false, false, false, EFI_SUCCESS, 1},
      {"monitor without an EDID", nullptr, true, false, false, false, EFI_SUCCESS, 1},
      {"no monitor", nullptr, false, false, false, false, EFI_NOT_FOUND, 0},
      {"fused off", "analog-04-SAM059A", true, true, false, false, EFI_DEVICE_ERROR, 0},
      {"restricted package", "analog-04-SAM059A", true, false, true, false, EFI_UNSUPPORTED, 0},
      {"force detect never finishes", "analog-04-SAM059A", true, false, false, true, EFI_NOT_FOUND,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crt e;
    if (c.monitor) e.PlugMonitor(c.edid);
    e.Dac().SetFusedOff(c.fused);
    e.Dac().SetDetectNever(c.never);
    e.context->RestrictedPackage = c.restricted ? 1 : 0;
    EXPECT_EQ(ProbeDisplayDevice(e.context, &e.Record()), c.status);
    EXPECT_EQ(e.Record().Connected, c.connected);
    EXPECT_EQ(e.context->CrtPresent, c.connected);
    EXPECT_EQ(e.context->CrtDdcPinPair, c.connected ? 2u : 0u);
    const bool edid = c.connected && c.edid != nullptr;
    EXPECT_EQ(e.Record().EdidValid, edid ? 1u : 0u);
    ASSERT_EQ(e.Record().Edid != nullptr, edid);
    if (edid) {
      const std::vector<uint8_t> expected = testing_side::SharedEdid(c.edid);
      EXPECT_EQ(std::vector<uint8_t>(e.Record().Edid, e.Record().Edid + 128),
                std::vector<uint8_t>(expected.begin(), expected.begin() + 128));
    }
  }
}

}  // namespace
