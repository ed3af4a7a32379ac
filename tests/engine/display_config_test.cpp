// The display configuration: which displays a mode set switches off and
// lights, on which pipe and transcoder, and the steps of a display that
// stays lit, seen in the registers and the output configurations.
#include <gtest/gtest.h>

#include "module/engine/display_config.h"
#include "tests/support/screen_fixture.h"

namespace {

using sim::IoWrite;
using sim::MatchInOrder;
using sim::MmioRead;
using sim::MmioWrite;
using sim::StallOf;

constexpr uint32_t kActiveBits = 0x4F060;
constexpr uint32_t kEdpDdiFunction = 0x6F400;

// The screen's internal panel (eDP, port A) and two external displays: an
// HDMI monitor with an EDID on port B and a DP monitor without one on
// port C. Pipe p of the display state is 1 unless said otherwise.
struct Displays : screen::Screen {
  explicit Displays(uint16_t pipe = 1) : Screen({}, Pipe(pipe)) {
    External(hdmi, hdmiConfig, OUTPUT_TYPE_HDMI, PORT_B, 0);
    hdmi.Edid = edid;
    hdmi.EdidSize = sizeof(edid);
    External(dp, dpConfig, OUTPUT_TYPE_DP, PORT_C, 1);
    panel.Timing.HActive = 1920;
    panel.Timing.VActive = 1080;
    std::memset(edid, 0, sizeof(edid));
  }
  // Saved pixel format code 1: plane format field 2.
  static screen::Saved Pipe(uint16_t pipe) {
    screen::Saved s;
    s.pipe = pipe;
    s.pixelFormat = 1;
    return s;
  }
  static void External(DisplayDevice& d, ExternalConfig& c, UINT32 type, UINT32 port, UINT32 index) {
    screen::Describe(d, c, DEVICE_CLASS_EXTERNAL, type, port);
    d.ExternalConnectorIndex = index;
  }
  // Sets the pair (first, second) with a mode of the given size, or with no
  // mode, recording every access of the mode set.
  EFI_STATUS Set(DisplayDevice* first, DisplayDevice* second, uint32_t width = 1920,
                 uint32_t height = 1080, bool withMode = true) {
    pair.First = first;
    pair.Second = second;
    pair.Dual = second != nullptr;
    const ModeDescriptor mode = {width, height, 60, 4};
    machine.Log().Clear();
    machine.Log().RecordAll();
    return SetDisplayConfiguration(context, &pair, withMode ? &mode : nullptr);
  }
  // No mode: the combination's displays are not asked for.
  EFI_STATUS Off() { return Set(&panel, &hdmi, 0, 0, false); }
  std::vector<sim::Access> Records() { return machine.Log().Records(); }
  bool Disabled(const DisplayDevice& d) {
    const OutputConfigHeader& h = *static_cast<const OutputConfigHeader*>(d.OutputConfig);
    return h.Transcoder == 4 && h.ClockSource == 5 && h.Pipe == 3;
  }
  uint32_t Stalls(uint32_t microseconds) {
    uint32_t n = 0;
    for (const sim::Access& a : Records()) n += a.kind == sim::AccessKind::Stall && a.value == microseconds;
    return n;
  }
  std::vector<uint32_t> WritesOf(uint32_t offset) {
    std::vector<uint32_t> out;
    for (const sim::Access& a : Records()) {
      if (a.kind == sim::AccessKind::MemWrite && a.offset == offset) out.push_back(a.value);
    }
    return out;
  }
  uint32_t ActiveBits() { return machine.Gfx().Mmio().Peek(kActiveBits); }

  DisplayDevice hdmi{}, dp{};
  ExternalConfig hdmiConfig{}, dpConfig{};
  UINT8 edid[128];
  OutputCombination pair{};
};

TEST(SetDisplayConfiguration, FirstLightAssignsThePipeAndMarksTheDisplay) {
  Displays d;
  EXPECT_EQ(d.Set(&d.panel, nullptr), EFI_SUCCESS);
  EXPECT_EQ(d.context->CurrentSlot[0], &d.panel);
  EXPECT_EQ(d.context->RequestedSlot[0], nullptr);
  // Port A takes the eDP transcoder; the pipe is the saved one.
  EXPECT_EQ(d.panelConfig.Assigned.Transcoder, 3u);
  EXPECT_EQ(d.panelConfig.Assigned.Pipe, 1u);
  EXPECT_EQ(d.context->CurrentTranscoder, 3u);
  EXPECT_EQ(d.context->CurrentPipe, 1u);
  EXPECT_EQ(d.ActiveBits(), 0x08u << 8);
  EXPECT_EQ(d.panelConfig.Assigned.ClockSource, 1u);  // LCPLL: no downspread
  // The handle is marked before pipe B's plane is set up: a 1920-pixel row
  // of 4 bytes is already a multiple of 64 bytes.
  EXPECT_EQ(MatchInOrder(d.Records(), {MmioWrite(kActiveBits, 0x0800), MmioWrite(0x71188, 7680),
                                       MmioWrite(0x71184, 0), MmioWrite(0x71180, 0x08000000u)}),
            "");
  EXPECT_EQ(d.Stalls(15000), 0u);  // a full enable, not a reprogramming

  // A 1366-pixel row is padded to 5504 bytes; an HDMI monitor takes WRPLL 1.
  Displays e;
  ASSERT_EQ(e.Set(&e.hdmi, nullptr, 1366, 768), EFI_SUCCESS);
  EXPECT_EQ(MatchInOrder(e.Records(), {MmioWrite(0x71188, 5504)}), "");
  EXPECT_EQ(e.hdmiConfig.Assigned.ClockSource, 3u);
}

TEST(SetDisplayConfiguration, PchDisplayClockIsShutOnlyWhenNothingStaysLit) {
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    Displays d;
    d.context->RestrictedPackage = restricted ? 1 : 0;
    sim::Sideband& sideband = d.machine.Display().PchSideband();
    const uint32_t output = restricted ? 0x1F00 : 0x2A00;
    sideband.SetClock(output, 0xF01);
    sideband.SetClock(0x20C, 0);
    ASSERT_EQ(d.Set(&d.hdmi, nullptr), EFI_SUCCESS);  // nothing lit before it
    EXPECT_EQ(sideband.Clock(output), 0xF00u);
    EXPECT_EQ(sideband.Clock(0x20C), 1u);

    // The same monitor stays lit: no sideband transaction.
    sideband.SetClock(output, 0xF01);
    const uint64_t before = sideband.Transactions();
    ASSERT_EQ(d.Set(&d.hdmi, nullptr), EFI_SUCCESS);
    EXPECT_EQ(sideband.Transactions(), before);

    ASSERT_EQ(d.Off(), EFI_SUCCESS);
    EXPECT_EQ(sideband.Clock(output), 0xF00u);
    EXPECT_EQ(MatchInOrder(d.Records(), {MmioWrite(kActiveBits, 0), StallOf(100), StallOf(100)}),
              "");
  }
}

TEST(ReprogramPipeOnly, PanelAtItsNativeSizeTurnsTheFitterOff) {
  Displays d;
  ASSERT_EQ(d.Set(&d.panel, nullptr), EFI_SUCCESS);
  d.machine.Gfx().Mmio().Poke(kEdpDdiFunction, 0x8A000000u);
  ASSERT_EQ(d.Set(&d.panel, nullptr), EFI_SUCCESS);
  EXPECT_EQ(MatchInOrder(d.Records(),
                         {MmioWrite(kEdpDdiFunction, 0x8A005000u),  // input: pipe B
                          MmioWrite(0x71180, 0x08000000u),  // plane off
                          MmioRead(0x7119C), MmioWrite(0x7119C), IoWrite(0x3C4, 1), StallOf(100),
                          MmioWrite(0x41000), MmioWrite(0x68870, 0),  // fitter position
                          MmioWrite(0x6101C, 0x077F0437u),            // source 1920 x 1080
                          MmioWrite(0x68870, 0), MmioWrite(0x68880, 0), MmioWrite(0x68874, 0),
                          MmioWrite(kEdpDdiFunction, 0x8A000000u),  // input select cleared
                          MmioWrite(0x71180, 0x88000000u)}),        // plane on
            "");
  EXPECT_EQ(d.Stalls(15000), 0u);
}

TEST(ReprogramPipeOnly, ScaledModeWaitsForTheFitterBeforeThePlane) {
  Displays d;
  ASSERT_EQ(d.Set(&d.hdmi, nullptr), EFI_SUCCESS);
  ASSERT_EQ(d.Set(&d.hdmi, nullptr, 1024, 768), EFI_SUCCESS);
  EXPECT_EQ(MatchInOrder(d.Records(), {MmioWrite(0x71180, 0x08000000u), MmioWrite(0x68870, 0),
                                       MmioWrite(0x6101C, 0x03FF02FFu), MmioWrite(0x68880),
                                       StallOf(15000), MmioWrite(0x71180, 0x88000000u)}),
            "");
  // Not an eDP panel: the eDP input select is left alone.
  for (const sim::Access& a : d.Records()) {
    EXPECT_FALSE(a.kind == sim::AccessKind::MemWrite && a.offset == kEdpDdiFunction);
  }
}

TEST(SetDisplayConfiguration, SamePanelWithANewModeOnlyReprogramsThePipe) {
  struct Case {
    uint32_t width, height;
    bool fitterOff;
  };
  for (const Case& c : {Case{1920, 1080, true}, Case{1024, 768, false}, Case{1920, 768, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Displays d;
    ASSERT_EQ(d.Set(&d.panel, nullptr), EFI_SUCCESS);
    d.machine.Gfx().Mmio().Poke(kEdpDdiFunction, 0x8A005000u);
    EXPECT_EQ(d.Set(&d.panel, nullptr, c.width, c.height), EFI_SUCCESS);
    EXPECT_FALSE(d.Disabled(d.panel));
    EXPECT_EQ(d.context->CurrentSlot[0], &d.panel);
    if (c.fitterOff) {
      // Native size: the eDP input select is cleared, no fitter wait.
      EXPECT_EQ(MatchInOrder(d.Records(), {MmioWrite(kEdpDdiFunction, 0x8A000000u)}), "");
      EXPECT_EQ(d.Stalls(15000), 0u);
    } else {
      EXPECT_EQ(d.Stalls(15000), 1u);
    }
  }
}

TEST(SetDisplayConfiguration, DisplayWithoutEdidIsSetAfreshEachTime) {
  Displays d;
  ASSERT_EQ(d.Set(&d.dp, nullptr), EFI_SUCCESS);
  EXPECT_EQ(d.dpConfig.Assigned.Transcoder, 1u);
  d.dpConfig.Assigned.Transcoder = 9;  // a reassignment shows
  EXPECT_EQ(d.Set(&d.dp, nullptr), EFI_SUCCESS);
  EXPECT_EQ(d.WritesOf(kActiveBits), (std::vector<uint32_t>{0, 0x40u << 8}));
  EXPECT_EQ(d.dpConfig.Assigned.Transcoder, 1u);
  EXPECT_EQ(d.Stalls(15000), 0u);
  EXPECT_EQ(d.context->CurrentSlot[0], &d.dp);

  // With an EDID the same display stays lit and is only reprogrammed.
  ASSERT_EQ(d.Set(&d.hdmi, nullptr), EFI_SUCCESS);
  EXPECT_EQ(d.Set(&d.hdmi, nullptr), EFI_SUCCESS);
  EXPECT_EQ(d.WritesOf(kActiveBits), std::vector<uint32_t>{0x04u << 8});
  EXPECT_EQ(d.Stalls(15000), 1u);
}

TEST(SetDisplayConfiguration, DisplayMovedToTheOtherSlotIsSwitchedOffAndLitAgain) {
  Displays d;
  ASSERT_EQ(d.Set(&d.hdmi, nullptr), EFI_SUCCESS);
  d.hdmiConfig.Assigned.Transcoder = 9;
  EXPECT_EQ(d.Set(nullptr, &d.hdmi), EFI_SUCCESS);
  EXPECT_EQ(d.WritesOf(kActiveBits), (std::vector<uint32_t>{0, 0x04u << 8}));
  EXPECT_EQ(d.hdmiConfig.Assigned.Transcoder, 1u);
  EXPECT_EQ(d.context->CurrentSlot[0], nullptr);
  EXPECT_EQ(d.context->CurrentSlot[1], &d.hdmi);
  EXPECT_EQ(d.Stalls(15000), 0u);
}

TEST(SetDisplayConfiguration, NoModeSwitchesEveryDisplayOff) {
  Displays d;
  ASSERT_EQ(d.Set(&d.panel, &d.hdmi), EFI_SUCCESS);
  // Each output's disable acts on the transcoder and pipe of its own
  // display: the context names them (the HDMI monitor's, disabled last).
  d.context->CurrentTranscoder = 9;
  d.context->CurrentPipe = 9;
  EXPECT_EQ(d.Off(), EFI_SUCCESS);
  EXPECT_EQ(d.context->CurrentTranscoder, 1u);
  EXPECT_EQ(d.context->CurrentPipe, 1u);
  EXPECT_TRUE(d.Disabled(d.panel));
  EXPECT_TRUE(d.Disabled(d.hdmi));
  EXPECT_EQ(d.context->CurrentSlot[0], nullptr);
  EXPECT_EQ(d.context->CurrentSlot[1], nullptr);
  EXPECT_EQ(d.ActiveBits(), 0u);
  // One clearing write per display, nothing marked lit again.
  EXPECT_EQ(d.WritesOf(kActiveBits), (std::vector<uint32_t>{0, 0}));
}

TEST(SetDisplayConfiguration, TwoDisplaysShareThePipe) {
  for (uint16_t pipe : {0, 1, 2}) {
    SCOPED_TRACE(pipe);
    // The panel on port A takes the eDP transcoder, the other one
    // transcoder p.
    Displays d(pipe);
    ASSERT_EQ(d.Set(&d.panel, &d.hdmi), EFI_SUCCESS);
    EXPECT_EQ(d.panelConfig.Assigned.Transcoder, 3u);
    EXPECT_EQ(d.hdmiConfig.Assigned.Transcoder, pipe);
    EXPECT_EQ(d.panelConfig.Assigned.Pipe, pipe);
    EXPECT_EQ(d.hdmiConfig.Assigned.Pipe, pipe);
    EXPECT_EQ(d.ActiveBits(), (0x08u | 0x04u) << (8 * pipe));

    // Neither on port A: both on transcoder p, the second one's
    // programming last.
    Displays e(pipe);
    ASSERT_EQ(e.Set(&e.hdmi, &e.dp), EFI_SUCCESS);
    EXPECT_EQ(e.hdmiConfig.Assigned.Transcoder, pipe);
    EXPECT_EQ(e.dpConfig.Assigned.Transcoder, pipe);
    EXPECT_EQ(e.context->CurrentTranscoder, pipe);
    EXPECT_EQ(e.ActiveBits(), (0x04u | 0x40u) << (8 * pipe));
  }
}

TEST(SetDisplayConfiguration, SavedPipeOutsideAToCLightsNothing) {
  Displays d(3);
  d.panelConfig.Assigned = {7, 7, 7};
  EXPECT_EQ(d.Set(&d.panel, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(d.context->CurrentSlot[0], nullptr);
  EXPECT_EQ(d.context->RequestedSlot[0], nullptr);
  EXPECT_EQ(d.panelConfig.Assigned.Transcoder, 7u);
  EXPECT_EQ(d.machine.Log().Count(sim::AccessKind::MemWrite), 0u);
  // Switching off needs no pipe.
  EXPECT_EQ(d.Off(), EFI_SUCCESS);
}

TEST(AssignPipeAndClock, PipeOutsideAToCLeavesTranscoderAndPipe) {
  Displays d;
  d.hdmiConfig.Assigned = {7, 7, 7};
  AssignPipeAndClock(&d.hdmi, 3);
  EXPECT_EQ(d.hdmiConfig.Assigned.Transcoder, 7u);
  EXPECT_EQ(d.hdmiConfig.Assigned.Pipe, 7u);
}

TEST(MarkActiveDisplay, HandleInTheByteOfThePipe) {
  struct Case {
    UINT32 deviceClass, index, pipe, bits;
  };
  const Case cases[] = {{1, 0, 0, 0x01},      {4, 0, 1, 0x0800},   {3, 0, 2, 0x040000},
                        {3, 1, 0, 0x40},      {3, 2, 1, 0x2000},   {3, 2, 3, 0x20},
                        {2, 0, 0, 0}};
  for (const Case& c : cases) {
    Displays d;
    d.hdmi.DeviceClass = c.deviceClass;
    d.hdmi.ExternalConnectorIndex = c.index;
    d.hdmiConfig.Assigned.Pipe = c.pipe;
    d.machine.Gfx().Mmio().Poke(kActiveBits, 0x80000000u);
    MarkActiveDisplay(&d.hdmi);
    EXPECT_EQ(d.ActiveBits(), 0x80000000u | c.bits) << c.deviceClass << " " << c.index << " " << c.pipe;
  }
}

}  // namespace
