// Output probing of the external connectors by class against the
// machine's monitors: which HDMI, DVI and DP records are connected, with
// which status and EDID, and the DVI record that shares the analog
// monitor's DDC wires.
#include <gtest/gtest.h>

#include "module/engine/probe.h"
#include "tests/encoders/external_fixture.h"

namespace {

using external::ExternalScreen;

TEST(ProbeDisplayDevice, HdmiAndDviRecordsAreToldApartByTheEdid) {
  struct Case {
    const char* what;
    UINT32 type;
    const char* edid;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"HDMI record, HDMI monitor", OUTPUT_TYPE_HDMI, "hdmi-00-SAM0D2C", EFI_SUCCESS},
      // An EDID without HDMI identification: connected, but not found.
      {"HDMI record, DVI monitor", OUTPUT_TYPE_HDMI, "digital-02-GSM566F", EFI_NOT_FOUND},
      // An HDMI sink is not reported as DVI.
      {"DVI record, HDMI monitor", OUTPUT_TYPE_DVI, "hdmi-09-SAM0DD7", EFI_NOT_FOUND},
      {"DVI record, DVI monitor", OUTPUT_TYPE_DVI, "digital-02-GSM566F", EFI_SUCCESS},
      // A TV with the HDMI vendor block but no audio block is taken as DVI.
      {"DVI record, HDMI TV without audio", OUTPUT_TYPE_DVI, "hdmi-13-HPN3545", EFI_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_C);
    s.record.OutputType = c.type;
    s.PlugHdmi(c.edid, 3);
    EXPECT_EQ(ProbeDisplayDevice(s.context, &s.record), c.status);
    EXPECT_EQ(s.record.Connected, 1);
    ASSERT_NE(s.record.Edid, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s.record.Edid, s.record.Edid + 128),
              std::vector<uint8_t>(s.machine.Display().Monitors().Hdmi(PORT_C)->Config().edid.begin(),
                                   s.machine.Display().Monitors().Hdmi(PORT_C)->Config().edid.begin() + 128));
  }
}

TEST(ProbeDisplayDevice, DviOnTheAnalogMonitorsDdcPinsIsNotConnected) {
  for (UINT32 crtPins : {3u, 2u}) {
    SCOPED_TRACE(crtPins);
    ExternalScreen s(OUTPUT_TYPE_DVI, PORT_B);
    s.PlugHdmi("digital-02-GSM566F", 3);
    s.context->CrtPresent = 1;
    s.context->CrtDdcPinPair = crtPins;
    s.machine.Log().RecordAll();
    const EFI_STATUS status = ProbeDisplayDevice(s.context, &s.record);
    const bool shared = crtPins == 3;
    EXPECT_EQ(status, shared ? EFI_NOT_FOUND : EFI_SUCCESS);
    EXPECT_EQ(s.record.Connected, shared ? 0 : 1);
    EXPECT_EQ(s.record.Edid == nullptr, shared);
    // The analog monitor's answer is not even asked for.
    EXPECT_EQ(s.Wrote(0xC5104), !shared);
  }
}

TEST(ProbeDisplayDevice, HdmiOnAPortStrappedAbsentButLive) {
  ExternalScreen s(OUTPUT_TYPE_HDMI, PORT_D);
  s.machine.Display().Ports().SetStrapPresent(PORT_D, false);
  s.PlugHdmi("hdmi-08-PHLC156", 6);
  EXPECT_EQ(ProbeDisplayDevice(s.context, &s.record), EFI_SUCCESS);
  EXPECT_EQ(s.record.Connected, 1);
  EXPECT_FALSE(s.machine.Display().Ports().Translation(PORT_D, 9).Loaded());
}

TEST(ProbeDisplayDevice, DpRecordsByWhatSitsBehindTheConnector) {
  struct Case {
    const char* what;
    bool plugged;
    sim::DpMonitorKind kind;
    bool edid;
    EFI_STATUS status;
    UINT8 connected;
  };
  const Case cases[] = {
      {"DP monitor", true, sim::DpMonitorKind::Monitor, true, EFI_SUCCESS, 1},
      {"DP-to-VGA branch without EDID", true, sim::DpMonitorKind::DpToVga, false, EFI_SUCCESS, 1},
      {"DP-to-DVI branch without EDID", true, sim::DpMonitorKind::DpToDvi, false, EFI_NOT_FOUND, 0},
      {"DP-to-HDMI branch with the TV's EDID", true, sim::DpMonitorKind::DpToHdmi, true, EFI_SUCCESS, 1},
      {"nothing", false, sim::DpMonitorKind::Monitor, false, EFI_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    s.context->DpSwingOverride = 1;
    if (c.plugged) {
      sim::DpMonitorConfig monitor;
      monitor.kind = c.kind;
      if (c.edid) monitor.edid = testing_side::SharedEdid("hdmi-10-ACI24FA");
      s.PlugDp(monitor);
    }
    EXPECT_EQ(ProbeDisplayDevice(s.context, &s.record), c.status);
    EXPECT_EQ(s.record.Connected, c.connected);
    EXPECT_EQ(s.record.Edid != nullptr, c.edid);
    EXPECT_EQ(s.context->DpSwingOverride, 0u);
  }
}

}  // namespace
