// The analog output's enable and disable through the machine: the FDI
// lanes and widths by pixel clock, the DAC's sync polarities, interlaced
// timing, a link that never trains, the disable's order and the PCH
// transcoder's stop, each judged by what the analog monitor receives.
#include <gtest/gtest.h>

#include <functional>

#include "tests/encoders/analog_fixture.h"

namespace {

using analog_fixture::Crt;
using analog_fixture::TimingOf;
using sim::MatchInOrder;
using sim::MmioRead;
using sim::MmioWrite;
using sim::StallOf;

// The DAC's control register: bit 31 enables it, bit 4 makes vsync active high and bit 3 makes
// hsync active high.
constexpr uint32_t kDac = 0xE1100;
// Bits 21:19 hold the lane count less one, so 0 is one lane and 0x80000 is two.
constexpr uint32_t kRxControl = 0xF000C;
// Writing 0 asks the PCH transcoder to stop; the disable then reads the register back until it has
// stopped or the polls run out.
constexpr uint32_t kPchConfiguration = 0xF0008;

// One lane at 270000 kHz carries 90000 kHz of 24-bit pixels, so the first two cases stand on
// either side of the switch to a second lane, and 180000 kHz fills both lanes exactly.
TEST(EnableAnalogOutput, FdiLanesAndWidthsFollowThePixelClock) {
  struct Case {
    UINT32 khz;
    uint32_t rxLanes;   // receiver control bits 21:19
    uint32_t ddiWidth;  // transcoder DDI function bits 3:1
    // Data M is 0x800000 scaled by the share of the lanes' capacity in use, rounded down: 90000
    // kHz fills one lane and gives 0x800000, while 90001 kHz on two lanes gives 0x40002E. The
    // transfer unit adds 0x7E000000.
    uint32_t dataM;     // +0x30: transfer unit 63 and data M
    // Pixel clock over link clock, scaled by 0x80000 and rounded down: 90000 / 270000 gives
    // 0x2AAAA. The lane count plays no part.
    uint32_t linkM;     // +0x40
    uint32_t lanes;
  };
  const Case cases[] = {
      {90000, 0, 0, 0x7E800000, 0x2AAAA, 1},
      {90001, 0x80000, 2, 0x7E40002E, 0x2AAAC, 2},
      {180000, 0x80000, 2, 0x7E800000, 0x55555, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.khz);
    Crt e;
    e.PlugMonitor();
    e.Light(TimingOf(c.khz, 1280, 160, 1024, 40));
    EXPECT_EQ(e.Mmio().Peek(kRxControl) & 0x380000, c.rxLanes);
    EXPECT_EQ(e.Mmio().Peek(0x60400) & 0xE, c.ddiWidth);
    EXPECT_EQ(e.Mmio().Peek(0x64400) & 0xE, 2u);  // port E drives two lanes whatever the clock
    EXPECT_EQ(e.Mmio().Peek(0x60030), c.dataM);
    // N stays fixed, 0x800000 for data and 0x80000 for the link, so M alone carries the ratio.
    EXPECT_EQ(e.Mmio().Peek(0x60034), 0x800000u);
    EXPECT_EQ(e.Mmio().Peek(0x60040), c.linkM);
    EXPECT_EQ(e.Mmio().Peek(0x60044), 0x80000u);
    const sim::AnalogReception r = e.Monitor().Receive();
    EXPECT_TRUE(r.driven) << r.reason;
    EXPECT_EQ(r.fdiLanes, c.lanes);
    // The clock reached can differ slightly from the one asked for, so half a percent is allowed,
    // 450 kHz at 90000.
    EXPECT_NEAR(r.pixelClockKhz, c.khz, c.khz * 0.005);
  }
}

// Polarity 2 is active high, 1 active low and 0 not given. When either is 0 neither bit is
// touched: {0, 2} leaves 0x08 and does not set vsync.
TEST(EnableAnalogOutput, DacSyncPolaritiesOnlyWhenTheTimingGivesBoth) {
  struct Case {
    UINT32 h, v;
    uint32_t bits;  // DAC bits 4:3 after the enable (hsync high before it)
  };
  const Case cases[] = {{2, 2, 0x18}, {1, 2, 0x10}, {2, 1, 0x08}, {1, 1, 0x00},
                        {0, 2, 0x08}, {2, 0, 0x08}, {0, 0, 0x08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "polarities " << c.h << ", " << c.v);
    Crt e;
    // Without this bit set beforehand, kept and cleared polarities would look alike in the cases
    // that hold a 0.
    e.Write(kDac, 0x08);
    e.Light(TimingOf(65000, 1024, 320, 768, 38, c.h, c.v));
    EXPECT_EQ(e.Mmio().Peek(kDac) & 0x18, c.bits);
    EXPECT_TRUE(e.Dac().Enabled());
    // The DAC is enabled last.
    const std::vector<sim::Access> writes = e.Writes(kDac, kDac);
    // Light clears the log just before the enable, so the 0x08 written above is not among these
    // writes.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().value & 0x80000000u, 0x80000000u);
  }
}

TEST(AnalogMonitor, TakesWhatItsEdidAllows) {
  const DeviceTiming edidTiming = [] {  // the EDID's own 1920x1080, +hsync +vsync
    DeviceTiming t = engine_fixture::Timing1080p();
    t.HPolarity = t.VPolarity = 2;
    return t;
  }();
  DeviceTiming reversed = edidTiming;
  reversed.HPolarity = reversed.VPolarity = 1;
  // With no polarities given the enable leaves the DAC's sync bits as they were, both low here, so
  // this case is refused in the same words as the reversed one.
  DeviceTiming notGiven = edidTiming;
  notGiven.HPolarity = notGiven.VPolarity = 0;
  struct Case {
    const char* what;
    const char* edid;
    DeviceTiming timing;
    const char* reason;  // "" when driven
  };
  // The out-of-range case has 1688 x 1066 pixels in total, and 135000 kHz over that is 75.02 Hz.
  // Without an EDID there is nothing to hold the reversed syncs against, so they are accepted.
  const Case cases[] = {
      {"its detailed timing", "analog-04-SAM059A", edidTiming, ""},
      {"the syncs reversed", "analog-04-SAM059A", reversed,
       "the monitor's EDID asks for 1920x1080 with hsync active high and vsync active high; "
       "the DAC drives hsync active low and vsync active low"},
      {"no polarities given", "analog-04-SAM059A", notGiven,
       "the monitor's EDID asks for 1920x1080 with hsync active high and vsync active high; "
       "the DAC drives hsync active low and vsync active low"},
      // 1280x1024 at 75 Hz: beyond the 56 to 61 Hz of the range limits.
      {"out of range", "analog-04-SAM059A", TimingOf(135000, 1280, 408, 1024, 42, 2, 2),
       "out of the monitor's range: vertical 75.02 Hz, the EDID allows 56 to 61 Hz"},
      {"no EDID", nullptr, reversed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crt e;
    e.PlugMonitor(c.edid);
    e.Light(c.timing);
    const sim::AnalogReception r = e.Monitor().Receive();
    EXPECT_EQ(r.driven, std::string(c.reason).empty());
    EXPECT_EQ(r.reason, c.reason);
  }
}

// The timing counts the lines of one field, the monitor those of a frame: 540 + 22 is 562 a field
// and 1124 a frame, and 74250 kHz over 2200 x 1124 is about 30 frames a second.
TEST(EnableAnalogOutput, InterlacedTimingReachesTheMonitorAsFrames) {
  DeviceTiming t = engine_fixture::Timing1080p();
  t.PixelClockKhz = 74250;
  t.VActive = 540;
  t.VBlank = 22;
  t.VSyncOffset = 2;
  t.VSyncWidth = 5;
  t.Interlace = 0x80;
  Crt e;
  e.PlugMonitor();
  // The mode needs the frame's height; the overload that takes only a timing would pass the
  // field's 540.
  e.Light(t, 1920, 1080);
  EXPECT_EQ(e.Mmio().Peek(0x70008) & 0x600000, 0x200000u);  // transcoder A interlaced
  // Total and active lines of the whole frame, each less one: 0x463 is 1123 and 0x437 is 1079.
  EXPECT_EQ(e.Mmio().Peek(0xE000C), 0x04630437u);
  const sim::AnalogReception r = e.Monitor().Receive();
  ASSERT_TRUE(r.driven) << r.reason;
  EXPECT_TRUE(r.interlaced);
  EXPECT_EQ(r.timing.hActive, 1920u);
  EXPECT_EQ(r.timing.vActive, 1080u);
  EXPECT_EQ(r.timing.vTotal, 1124u);
  EXPECT_NEAR(r.refreshHz, 30.0, 0.1);
}

TEST(EnableAnalogOutput, ALinkThatNeverTrainsDoesNotStopTheEnable) {
  Crt e;
  e.PlugMonitor();
  // Must be set before Light, because the training happens inside the enable.
  e.Fdi().SetNeverLocks(true);
  e.Light(TimingOf(108000, 1280, 408, 1024, 42));
  // Nine attempts of two 1 ms settles, with the receiver's two clocks and
  // the PLL's settle before them.
  EXPECT_EQ(e.StallsOf(1000), 18u + 3u);
  EXPECT_TRUE(e.Pch().Running());
  EXPECT_TRUE(e.Dac().Enabled());
  EXPECT_TRUE(e.machine.Display().Transcoders().Enabled(0));
  EXPECT_EQ(e.Monitor().Receive().reason,
            "FDI link not trained: the FDI receiver never locks (as the scenario asks)");
}

TEST(DisableAnalogOutput, SwitchesOffInOrderAndWaitsForThePchTranscoder) {
  for (bool neverStops : {false, true}) {
    SCOPED_TRACE(neverStops ? "PCH transcoder never stops" : "PCH transcoder stops");
    Crt e;
    e.PlugMonitor();
    e.Pch().SetNeverStops(neverStops);
    e.Light(engine_fixture::Timing1080p());
    ASSERT_TRUE(e.Monitor().Receive().driven) << e.Monitor().Receive().reason;
    // Drops the enable's accesses, so that the order and the poll count below are those of the
    // disable alone.
    e.ClearLog();
    DisableAnalogOutput(e.context, &e.Record());
    // The CPU transcoder is stopped before the DAC and the PCH transcoder, whose pixel clock is
    // gated at 0xC6020 only after the wait. The SPLL goes last, since the transcoder feeding port
    // E runs from it. The same order is expected when the wait runs out.
    EXPECT_EQ(MatchInOrder(e.Records(), {MmioWrite(0x70180),
                                         MmioWrite(0x70008),
                                         MmioWrite(0x60400),
                                         MmioWrite(0x68080, 0),
                                         MmioWrite(0x46140, 0),
                                         MmioWrite(kDac, 0),
                                         MmioWrite(kPchConfiguration, 0),
                                         MmioRead(kPchConfiguration),
                                         MmioWrite(0xF0064, 0),
                                         MmioWrite(0xC6020, 0),
                                         MmioWrite(0xC6008, 0x601),
                                         MmioWrite(0xC6008, 0x701),
                                         StallOf(100),
                                         MmioWrite(0x64400, 2),
                                         MmioWrite(0x64440, 0x48000),
                                         StallOf(100),
                                         MmioWrite(0x46110, 0xE0000000u),
                                         MmioWrite(kRxControl),
                                         MmioWrite(0xF0010),
                                         MmioWrite(kRxControl),
                                         MmioWrite(kRxControl, 0x80400),
                                         MmioWrite(0x46020),
                                         StallOf(100)}),
              "");
    uint32_t polls = 0;
    for (const sim::Access& a :
         e.machine.Log().Filter(sim::RegionId::GfxMmio, kPchConfiguration, kPchConfiguration)) {
      // The filter also returns the write of 0 to this register, so only reads count as polls.
      polls += a.kind == sim::AccessKind::MemRead;
    }
    // Some 34 polls to a 16.7 ms frame puts them about 0.5 ms apart, so the limit of 42 allows
    // roughly 21 ms, longer than one frame. After that the disable goes on with the transcoder
    // still running.
    if (neverStops) {
      EXPECT_EQ(polls, 42u);
      EXPECT_TRUE(e.Pch().Running());
    } else {
      EXPECT_LT(polls, 42u);  // a frame of 1080p60, some 34 polls
      // Far fewer polls would mean that the disable had not waited for the frame to end.
      EXPECT_GT(polls, 30u);
      EXPECT_FALSE(e.Pch().Running());
    }
    EXPECT_FALSE(e.Dac().Enabled());
    EXPECT_FALSE(e.machine.Display().PchSideband().AnalogPixelClockRunning());
    EXPECT_FALSE(e.machine.Display().Plls().Enabled(sim::Pll::Spll));
    EXPECT_FALSE(e.Fdi().State().trained);
    // The same idle value the probe puts in the receiver's misc bits 27:24, so the receiver ends
    // as it was before the enable.
    EXPECT_EQ(e.Fdi().State().idleField, 0xAu);
    EXPECT_EQ(e.Monitor().Receive().reason, "DAC is off");
  }
}

}  // namespace

namespace {

// The monitor's judgment: a lit output broken one way at a time, each
// named by the first condition that fails.
TEST(AnalogMonitor, NamesTheFirstConditionThatFails) {
  struct Case {
    const char* what;
    std::function<void(Crt&)> breakIt;
    const char* reason;
  };
  // A break can fail several conditions, and the reason shows which is judged first: with one
  // receiver lane the two ends also disagree on lanes, yet the capacity is named. Data M for
  // 148500 kHz on two lanes is 0x699999, which doubled gives the 0xD33332 reported. The last case
  // changes only the width field, which holds the width less one, so the height stays 1080.
  const Case cases[] = {
      {"no load", [](Crt& e) { e.Monitor().SetLoad(false); },
       "the monitor presents no load on the DAC outputs"},
      {"fused off", [](Crt& e) { e.Dac().SetFusedOff(true); }, "the analog output is fused off"},
      {"DAC off", [](Crt& e) { e.Write(kDac, e.Read(kDac) & ~0x80000000u); }, "DAC is off"},
      {"PCH pixel clock gated", [](Crt& e) { e.Write(0xC6020, 0); },
       "PCH transcoder is not running: the PCH pixel clock is gated"},
      {"PCH transcoder off", [](Crt& e) { e.Write(kPchConfiguration, 0); },
       "PCH transcoder is off"},
      {"CPU transcoder in DP mode",
       [](Crt& e) { e.Write(0x60400, (e.Read(0x60400) & ~0x7000000u) | 0x2000000u); },
       "transcoder A drives port E in DDI mode 2, not FDI (4)"},
      {"SPLL off", [](Crt& e) { e.Write(0x46020, e.Read(0x46020) & ~0x80000000u); },
       "transcoder A (feeding port E) is not running: SPLL is off"},
      {"receiver idle", [](Crt& e) { e.Write(0xF0010, e.Read(0xF0010) | 0x0A000000u); },
       "FDI receiver is idle (misc bits 27:24 = 0xa)"},
      {"one receiver lane", [](Crt& e) { e.Write(kRxControl, e.Read(kRxControl) & ~0x380000u); },
       "FDI link on 1 lane carries at most 90000 kHz of pixels; transcoder A sends 148500 kHz, "
       "which needs 2"},
      {"one transcoder lane", [](Crt& e) { e.Write(0x60400, e.Read(0x60400) & ~0xEu); },
       "transcoder A sends on 1 FDI lanes, the FDI receiver takes 2"},
      {"data M/N for one lane",
       [](Crt& e) { e.Write(0x60030, 0x7E000000u | (2 * (e.Read(0x60030) & 0xFFFFFF))); },
       "transcoder A data M/N 0xd33332/0x800000 does not describe 148500 kHz of 24-bit pixels on 2 "
       "FDI lanes"},
      {"PCH pixel clock at 65000 kHz",
       [](Crt& e) { e.machine.Display().PchSideband().SetClock(0x600, 0x224F); },
       "PCH pixel clock 65011 kHz does not match the 148500 kHz the pixels arrive at over FDI"},
      {"PCH active area 1280x1024",
       [](Crt& e) { e.Write(0xE0000, (e.Read(0xE0000) & 0xFFFF0000u) | 1279); },
       "PCH transcoder active area 1280x1080 is not the 1920x1080 transcoder A sends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, so that one break cannot hide or cause the next.
    Crt e;
    e.PlugMonitor();
    e.Light(engine_fixture::Timing1080p());
    // Shows that nothing was wrong before the break, so the reason read afterwards comes from the
    // break alone.
    ASSERT_TRUE(e.Monitor().Receive().driven) << e.Monitor().Receive().reason;
    c.breakIt(e);
    EXPECT_EQ(e.Monitor().Receive().reason, c.reason);
  }
}

}  // namespace
