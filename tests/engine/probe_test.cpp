// Output probing: the pixel clock limit of every output type on every
// package, and the probe's paths by device class with nothing plugged in
// (the connected external outputs: probe_external_test.cpp).
#include "module/engine/engine_init.h"
#include "module/engine/probe.h"
#include "tests/display/display_fixture.h"
#include "tests/support/screen_fixture.h"

namespace {

using fixture::DisplayFixture;

TEST(MaxPixelClock, ByOutputTypeAndPackage) {
  // The flags come from the engine's own identification: the strap's
  // restricted-package bit and the reduced-clock device IDs.
  struct Package {
    bool restricted;
    UINT16 deviceId;
    UINT32 edp;
  };
  const Package packages[] = {
      {false, 0x0A16, 53350}, {false, 0x0A0E, 53350}, {true, 0x0A16, 40500}, {true, 0x0A0E, 30300}};
  for (const Package& p : packages) {
    SCOPED_TRACE(testing::Message() << p.restricted << " " << std::hex << p.deviceId);
    DisplayFixture f;
    f.OpenMmioWindow();
    f.machine.Display().EngineInit().SetRestrictedPackage(p.restricted);
    f.context->Generation = 1;
    f.context->GfxDeviceId = p.deviceId;
    ASSERT_FALSE(EfiError(IdentifyVariantAndCdClock(f.context)));
    const UINT32 expected[] = {0, 18000, 0, p.edp, 22500, 36000, 16500, 0};
    for (UINT32 type = 0; type < 8; ++type) {
      DisplayDevice d{};
      d.OutputType = type;
      EXPECT_EQ(MaxPixelClock(&d, f.context), expected[type]) << "type " << type;
    }
  }
}

struct Probed {
  EFI_STATUS status;
  DisplayDevice record;
};

// Probes a record of the given class, type and port with a zero-filled
// configuration of its kind.
Probed Probe(DisplayFixture& f, UINT32 deviceClass, UINT32 type, UINT32 port) {
  static PanelConfig config{};  // the largest kind
  config = {};
  DisplayDevice d{};
  screen::Describe(d, config, deviceClass, type, port);
  const EFI_STATUS status = ProbeDisplayDevice(f.context, &d);
  return {status, d};
}

TEST(ProbeDisplayDevice, AbsentOutputsByClass) {
  struct Case {
    const char* what;
    UINT32 deviceClass, type, port;
    EFI_STATUS status;
    UINT32 swingOverride;  // the selector after the probe (1 before)
  };
  const Case cases[] = {
      // An analog port whose DAC finds no load.
      {"analog", 1, 1, 4, EFI_NOT_FOUND, 1},
      {"HDMI", 3, 4, 1, EFI_NOT_FOUND, 0},
      {"DP", 3, 5, 2, EFI_NOT_FOUND, 0},
      {"DVI", 3, 6, 3, EFI_NOT_FOUND, 0},
      {"external of no type", 3, 0, 1, EFI_NOT_FOUND, 0},
      {"panel on port A", 4, 3, 0, EFI_NOT_FOUND, 1},
      {"panel on port D", 4, 3, 3, EFI_NOT_FOUND, 1},
      {"panel on port B", 4, 0, 1, EFI_NOT_FOUND, 1},
      {"class 2", 2, 4, 1, EFI_NOT_FOUND, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    f.OpenMmioWindow();
    f.context->DpSwingOverride = 1;
    const Probed p = Probe(f, c.deviceClass, c.type, c.port);
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.record.Connected, 0);
    EXPECT_EQ(p.record.Edid, nullptr);
    EXPECT_EQ(f.context->DpSwingOverride, c.swingOverride);
    EXPECT_EQ(f.context->CrtPresent, 0);
  }
}

TEST(ProbeDisplayDevice, InternalPanelNotesThePanelPresentDefault) {
  for (UINT8 presentDefault : {0, 1}) {
    DisplayFixture f;
    f.OpenMmioWindow();
    f.context->InternalPanelPresentDefault = presentDefault;
    Probe(f, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, PORT_A);
    EXPECT_EQ(f.context->PanelPresent, presentDefault);
  }
}

TEST(ProbeDisplayDevice, RecordWithoutConfigurationIsNotProbed) {
  DisplayFixture f;
  f.OpenMmioWindow();
  f.context->DpSwingOverride = 1;
  DisplayDevice d{};
  d.DeviceClass = DEVICE_CLASS_EXTERNAL;
  d.OutputType = OUTPUT_TYPE_HDMI;
  EXPECT_EQ(ProbeDisplayDevice(f.context, &d), EFI_NOT_FOUND);
  EXPECT_EQ(f.context->DpSwingOverride, 1u);
}

}  // namespace
