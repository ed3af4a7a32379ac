// A mode set on the analog output, driven by the display configuration as
// the bring-up or a graphics driver drives it: the probe by class, then
// SetDisplayConfiguration on a combination holding the analog record,
// judged by what the analog monitor and the pipe's scanout show; and off
// again with no mode.
#include <gtest/gtest.h>

#include "module/engine/display_config.h"
#include "module/engine/probe.h"
#include "sim/display/scanout.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/side_channel_fixture.h"

namespace {

struct AnalogDesk : screen::Screen {
  AnalogDesk() : Screen({}, Saved()) {
    screen::Describe(crt, crtConfig, DEVICE_CLASS_ANALOG, OUTPUT_TYPE_CRT, PORT_E);
    crtConfig.DdcPinPair = 2;
    machine.Display().AnalogMonitor().Plug(testing_side::SharedEdid("analog-04-SAM059A"), 2);
    pair.First = &crt;
  }
  static screen::Saved Saved() {
    screen::Saved s;
    s.pipe = 0;
    s.pixelFormat = 6;  // 32-bit pixels
    return s;
  }
  EFI_STATUS Set(bool withMode) {
    const ModeDescriptor mode = {1920, 1080, 60, 4};
    return SetDisplayConfiguration(context, &pair, withMode ? &mode : nullptr);
  }
  sim::AnalogReception Received() { return machine.Display().AnalogMonitor().Receive(); }

  DisplayDevice crt{};
  AnalogConfig crtConfig{};
  OutputCombination pair{};
};

TEST(SetDisplayConfiguration, LightsTheAnalogMonitorOnTheFdiLink) {
  struct Case {
    const char* what;
    uint32_t spllBefore;  // the SPLL as another output left it, 0 off
    UINT32 clockSource;
    sim::Pll pll;
  };
  const Case cases[] = {
      {"SPLL free", 0, 2, sim::Pll::Spll},
      {"SPLL shared at 270000", 0x94000000u, 2, sim::Pll::Spll},
      // A WRPLL clocks the link at 270000 kHz too.
      {"SPLL taken at 540000", 0x98000000u, 4, sim::Pll::Wrpll2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnalogDesk d;
    if (c.spllBefore != 0) d.machine.Gfx().Mmio().Write32(0x46020, c.spllBefore);
    ASSERT_EQ(ProbeDisplayDevice(d.context, &d.crt), EFI_SUCCESS);
    ASSERT_NE(d.crt.Edid, nullptr);
    d.crt.Timing = {148500, 1920, 280, 88, 44, 1080, 45, 4, 5, 0, 2, 2};  // the EDID's
    ASSERT_EQ(d.Set(true), EFI_SUCCESS);
    EXPECT_EQ(d.crtConfig.Assigned.ClockSource, c.clockSource);
    EXPECT_EQ(d.machine.Gfx().Mmio().Peek(0x4F060), 0x01u);  // the analog handle on pipe A

    const sim::ClockPath port = d.machine.Display().Clocks().PortPath(4);
    EXPECT_EQ(port.pll, c.pll);
    EXPECT_EQ(port.portClockKhz, 270000u);
    const sim::AnalogReception r = d.Received();
    ASSERT_TRUE(r.driven) << r.reason;
    EXPECT_EQ(r.transcoder, 0u);
    EXPECT_EQ(r.pipe, 0u);
    EXPECT_EQ(r.timing.hActive, 1920u);
    EXPECT_EQ(r.timing.vActive, 1080u);
    EXPECT_EQ(r.timing.hTotal, 2200u);
    EXPECT_EQ(r.timing.vTotal, 1125u);
    EXPECT_EQ(r.fdiLanes, 2u);
    EXPECT_TRUE(r.hsyncHigh && r.vsyncHigh);
    EXPECT_NEAR(r.refreshHz, 60.0, 0.1);
    const sim::Scanout scanout = sim::DeriveScanout(d.machine, *r.pipe);
    EXPECT_TRUE(scanout.lit) << scanout.reason;
    EXPECT_EQ(scanout.ddiMode, 4u);

    // No mode: switched off, the PCH display clock shut.
    ASSERT_EQ(d.Set(false), EFI_SUCCESS);
    EXPECT_EQ(d.Received().reason, "DAC is off");
    EXPECT_FALSE(d.machine.Display().PchTranscoder().Running());
    EXPECT_FALSE(d.machine.Display().Fdi().State().trained);
    EXPECT_FALSE(d.machine.Display().Plls().Enabled(c.pll));
    EXPECT_FALSE(d.machine.Display().PchSideband().ReferenceOutputOn());
  }
}

}  // namespace
