// The DP output of ports B to D against the machine's DP monitors and
// branch devices: the probe's statuses and what it leaves behind, the
// sink check by kind, and enables driven by the display configuration,
// judged by the sink's own view of the hardware: the link it trained,
// the rate the port's PLL delivers, the stream's colour depth and M/N.
#include <gtest/gtest.h>

#include "tests/encoders/external_fixture.h"

namespace {

using external::ExternalScreen;
using sim::DpMonitorConfig;
using sim::DpMonitorKind;
using sim::MatchInOrder;
using sim::MmioWrite;
using sim::StallOf;

// Port B's registers, transcoder A's.
constexpr uint32_t kBufferB = 0x64100, kTransportB = 0x64140, kPortClockB = 0x46104;
constexpr uint32_t kAuxB = 0xE4110, kAuxDataB = 0xE4114;
constexpr uint32_t kDdiFunctionA = 0x60400, kMsaA = 0x60410, kConfigurationA = 0x70008;
constexpr uint32_t kLinkMA = 0x60040, kTranscoderClockA = 0x46140;
// AUX request headers: native read of one byte at an address, native write.
constexpr uint32_t NativeRead(uint32_t address) { return 0x90000000u | (address << 8); }
constexpr uint32_t NativeWrite(uint32_t address) { return 0x80000000u | (address << 8); }

DpMonitorConfig Monitor(uint8_t maxLinkRate = 0x0A, uint8_t lanes = 4, uint8_t revision = 0x12) {
  DpMonitorConfig c;
  c.edid = testing_side::SharedEdid("digital-00-DELA097");  // 1920 x 1080 at 148500 kHz
  c.maxLinkRate = maxLinkRate;
  c.maxLanes = lanes;
  c.revision = revision;
  return c;
}

sim::TrainingProfile FailingAt(std::initializer_list<uint8_t> codes) {
  sim::TrainingProfile p;
  for (uint8_t code : codes) p.byRate[code].failure = sim::TrainingFailure::ClockRecovery;
  return p;
}

TEST(ProbeDpPort, PortPresenceAndLiveSinkDecideBeforeAnyAuxTraffic) {
  struct Case {
    const char* what;
    UINT32 port;
    bool restricted, strap, hotPlug;
    EFI_STATUS status;
    bool touchesRegisters;
  };
  const Case cases[] = {
      {"restricted package, port D", PORT_D, true, true, true, EFI_UNSUPPORTED, false},
      {"restricted package, port C", PORT_C, true, true, true, EFI_SUCCESS, true},
      {"strapped, no hot-plug", PORT_B, false, true, false, EFI_DEVICE_ERROR, true},
      {"not strapped, live sink", PORT_C, false, false, true, EFI_DEVICE_ERROR, true},
      {"strapped and live", PORT_D, false, true, true, EFI_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DP, c.port);
    s.context->RestrictedPackage = c.restricted;
    s.machine.Display().Ports().SetStrapPresent(c.port, c.strap);
    DpMonitorConfig monitor = Monitor();
    monitor.hotPlug = c.hotPlug;
    sim::DpSink& sink = s.PlugDp(monitor).Sink();
    s.machine.Log().RecordAll();
    EXPECT_EQ(s.Probe(), c.status);
    EXPECT_EQ(!s.machine.Log().Records().empty(), c.touchesRegisters);
    const uint32_t aux = 0xE4010 + 0x100 * c.port;
    if (EfiError(c.status)) {
      // Nothing reaches the sink and its AUX channel is not set up.
      EXPECT_EQ(sink.Requests(), 0u);
      EXPECT_FALSE(s.Wrote(aux));
      EXPECT_EQ(sink.Dpcd(0x600), 0);
    } else {
      EXPECT_EQ(sink.Dpcd(0x600), 1);  // SET_POWER: normal operation
      EXPECT_EQ(s.Reg(aux) & 0x000F07FFu, 0x0004003Eu);  // precharge 4, 125 MHz / 2
    }
  }
}

TEST(ProbeDpPort, LoadsThePchBlockAndTheDpTableOnceTheSinkIsLive) {
  ExternalScreen s(OUTPUT_TYPE_DP, PORT_C);
  s.PlugDp(Monitor());
  s.machine.Log().RecordAll();
  ASSERT_EQ(s.Probe(), EFI_SUCCESS);
  EXPECT_EQ(MatchInOrder(s.machine.Log().Records(),
                         {MmioWrite(0xE4218, 0x01000000u),           // SET_POWER's data byte
                          MmioWrite(0xE4F00, 0x0100030Cu), MmioWrite(0xE4F24, 0x0FF803CFu),
                          MmioWrite(0x64EC0, 0x00FFFFFFu), MmioWrite(0x64EC4, 0x0006000Eu),
                          MmioWrite(0x64F00, 0x80D75FFFu), MmioWrite(0x64F04, 0x000B0000u)}),
            "");
  EXPECT_TRUE(s.machine.Display().Ports().PchDpBlockLoaded());

  // A sink that never answers: the probe's AUX write fails, the port is
  // absent, and the table is loaded all the same.
  ExternalScreen dead(OUTPUT_TYPE_DP, PORT_B);
  dead.PlugDp(Monitor()).Sink().SetResponsive(false);
  EXPECT_EQ(dead.Probe(), EFI_DEVICE_ERROR);
  EXPECT_TRUE(dead.machine.Display().Ports().Translation(PORT_B, 8).Loaded());
}

TEST(ProbeDpPort, DownspreadOnlyWhereTheVbtAndTheSinkAllowIt) {
  struct Case {
    const char* what;
    UINT8 spread, throughBranch;
    DpMonitorKind kind;
    uint8_t maxDownspread;
    bool readsMaxDownspread;
    UINT8 downspread;
  };
  const Case cases[] = {
      {"spread not allowed", 0, 1, DpMonitorKind::Monitor, 0x01, false, 0},
      {"monitor that takes it", 1, 0, DpMonitorKind::Monitor, 0x01, true, 1},
      {"monitor that does not", 1, 0, DpMonitorKind::Monitor, 0x00, true, 0},
      // Bit 6 of MAX_DOWNSPREAD is another capability, not down-spread.
      {"monitor with bit 6 only", 1, 0, DpMonitorKind::Monitor, 0x40, true, 0},
      {"branch, not through branches", 1, 0, DpMonitorKind::DpToDvi, 0x01, false, 0},
      {"branch, through branches", 1, 1, DpMonitorKind::DpToVga, 0x01, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    s.config.DpSpreadAllowed = c.spread;
    s.config.DpSpreadAllowedDongle = c.throughBranch;
    s.config.DownspreadInUse = 1;  // the probe decides afresh
    DpMonitorConfig monitor = Monitor();
    monitor.kind = c.kind;
    s.PlugDp(monitor).Sink().SetDpcd(0x003, c.maxDownspread);
    s.machine.Log().RecordAll();
    EXPECT_EQ(s.Probe(), EFI_SUCCESS);
    const std::vector<uint32_t> headers = s.WritesOf(kAuxDataB);
    const auto asked = [&](uint32_t header) {
      return std::find(headers.begin(), headers.end(), header) != headers.end();
    };
    EXPECT_EQ(asked(NativeRead(0x005)), c.spread == 1);
    EXPECT_EQ(asked(NativeRead(0x003)), c.readsMaxDownspread);
    EXPECT_EQ(s.config.DownspreadInUse, c.downspread);
  }
}

TEST(DpSinkPresent, AnEdidHeaderOrAnAnalogBranch) {
  struct Case {
    const char* what;
    DpMonitorKind kind;
    bool edid;
    bool listening;
    UINT8 present;
  };
  const Case cases[] = {
      {"monitor", DpMonitorKind::Monitor, true, true, 1},
      {"monitor without EDID", DpMonitorKind::Monitor, false, true, 0},
      {"DP-to-VGA branch without EDID (0x005 = 0x03)", DpMonitorKind::DpToVga, false, true, 1},
      {"DP-to-DVI branch without EDID (0x005 = 0x05)", DpMonitorKind::DpToDvi, false, true, 0},
      {"DP-to-DVI branch forwarding the monitor's EDID", DpMonitorKind::DpToDvi, true, true, 1},
      {"DP-to-HDMI branch forwarding the monitor's EDID", DpMonitorKind::DpToHdmi, true, true, 1},
      {"sink that never answers", DpMonitorKind::DpToVga, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    DpMonitorConfig monitor = Monitor();
    monitor.kind = c.kind;
    if (!c.edid) monitor.edid.reset();
    sim::DpSink& sink = s.PlugDp(monitor).Sink();
    ASSERT_EQ(s.Probe(), EFI_SUCCESS);
    sink.SetResponsive(c.listening);
    EXPECT_EQ(DpSinkPresent(&s.record), c.present);
  }
}

TEST(EnableDpOutput, TheDisplayConfigurationLightsTheMonitor) {
  ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
  sim::DpSink& sink = s.PlugDp(Monitor()).Sink();
  s.Light();
  const sim::ExternalSinkView view = s.View();
  ASSERT_TRUE(view.driven) << view.reason;
  EXPECT_EQ(view.sink, "DP monitor");
  EXPECT_EQ(view.linkRateKhz, 270000u);
  EXPECT_EQ(view.lanes, 4u);
  EXPECT_EQ(view.bitsPerPixel, 24u);
  EXPECT_EQ(view.width, 1920u);
  EXPECT_EQ(view.height, 1080u);
  EXPECT_NEAR(view.refreshHz, 60.0, 0.01);
  EXPECT_EQ(view.transcoder, 0u);
  EXPECT_EQ(view.pipe, 0u);
  const sim::Scanout scanout = s.PipeScanout();
  EXPECT_TRUE(scanout.lit) << scanout.reason;

  // The transport goes to training pattern 1 with enhanced framing, the
  // buffer to four lanes, 518 us pass, then the sink is trained.
  EXPECT_EQ(MatchInOrder(s.machine.Log().Records(),
                         {MmioWrite(kPortClockB, 0x20000000u),  // LCPLL 270000
                          MmioWrite(kTranscoderClockA, 0x40000000u), MmioWrite(kConfigurationA),
                          MmioWrite(kTransportB, 0x00040000u), MmioWrite(kTransportB, 0x80040000u),
                          MmioWrite(kBufferB), StallOf(518),
                          MmioWrite(kAuxDataB, NativeWrite(0x100))}),
            "");
  EXPECT_EQ(s.Reg(kBufferB) & 0x8000000Eu, 0x80000006u);
  ASSERT_EQ(sink.Training().Sessions().size(), 1u);
  EXPECT_EQ(sink.Training().Sessions()[0].rateCode, 0x0A);
}

TEST(EnableDpOutput, MstmCtrlIsClearedAtEveryEnableOfARevision12Sink) {
  for (uint8_t revision : {0x11, 0x12}) {
    SCOPED_TRACE(int(revision));
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    sim::DpSink& sink = s.PlugDp(Monitor(0x0A, 4, revision)).Sink();
    sink.SetDpcd(0x111, 0x01);
    s.Light();
    EXPECT_EQ(sink.Dpcd(0x111), revision == 0x12 ? 0 : 1);
    const size_t first = s.WritesOf(kAuxDataB).size();
    ASSERT_GT(first, 0u);
    size_t writes = 0;
    s.Off();
    s.Set();
    for (uint32_t header : s.WritesOf(kAuxDataB)) writes += header == NativeWrite(0x111);
    EXPECT_EQ(writes, revision == 0x12 ? 1u : 0u);
    EXPECT_TRUE(s.View().driven) << s.View().reason;
  }
}

TEST(EnableDpOutput, TheSinksMaximumRateAndLanesGiveTheLink) {
  struct Case {
    const char* what;
    uint8_t maxLinkRate, maxLanes;
    bool lit;
    uint32_t rateKhz, lanes;
  };
  const Case cases[] = {
      {"1.62 Gbps", 0x06, 4, true, 162000, 4},
      {"2.7 Gbps", 0x0A, 4, true, 270000, 4},
      // A 5.4 Gbps sink starts at 270000 kHz.
      {"5.4 Gbps", 0x14, 4, true, 270000, 4},
      {"2.7 Gbps on two lanes", 0x0A, 2, true, 270000, 2},
      // Three lanes are not a DP link: the two below them carry it.
      {"three lanes", 0x0A, 3, true, 270000, 2},
      {"unknown rate code", 0x1E, 4, false, 0, 0},
      {"no lanes", 0x0A, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    s.PlugDp(Monitor(c.maxLinkRate, c.maxLanes));
    s.Light();
    const sim::ExternalSinkView view = s.View();
    EXPECT_EQ(view.driven, c.lit) << view.reason;
    if (c.lit) {
      EXPECT_EQ(view.linkRateKhz, c.rateKhz);
      EXPECT_EQ(view.lanes, c.lanes);
    } else {
      // Nothing is programmed: no buffer, transport or transcoder write.
      EXPECT_FALSE(s.Wrote(kBufferB));
      EXPECT_FALSE(s.Wrote(kTransportB));
      EXPECT_FALSE(s.Wrote(kConfigurationA));
    }
  }
}

TEST(EnableDpOutput, FailedTrainingAt270000FallsBackTo162000) {
  enum class Pll { Lcpll, Spll, Wrpll1 };
  for (Pll pll : {Pll::Lcpll, Pll::Spll, Pll::Wrpll1}) {
    SCOPED_TRACE(int(pll));
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    const bool downspread = pll != Pll::Lcpll;
    s.config.DpSpreadAllowed = downspread;
    // A running SPLL (another output's) leaves WRPLL 1 to the down-spread link.
    if (pll == Pll::Wrpll1) s.machine.Gfx().Mmio().Write32(0x46020, 0x94000000u);
    sim::DpSink& sink = s.PlugDp(Monitor()).Sink();
    sink.Training().SetProfile(FailingAt({0x0A}));
    s.Light();
    const std::vector<sim::TrainingSession>& sessions = sink.Training().Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].rateCode, 0x0A);
    EXPECT_EQ(sessions[1].rateCode, 0x06);
    // The second attempt's clock, link M and port clock are for 162000 kHz.
    const uint32_t linkM = uint32_t(uint64_t(148500) * 0x80000 / 162000);
    EXPECT_EQ(s.WritesOf(kLinkMA).back(), linkM);
    if (pll == Pll::Spll) {
      EXPECT_EQ(s.Reg(0x46020) & 0xBC000000u, 0x90000000u);  // SPLL on at 162000
      EXPECT_EQ(s.WritesOf(kPortClockB).back(), 0x60000000u);
    } else if (pll == Pll::Wrpll1) {
      // P 4, N2 48, R2 2 from the PCH reference, enabled.
      EXPECT_EQ(s.Reg(0x46040) & 0xBFFFFFFFu, 0x90300402u);
      EXPECT_EQ(s.WritesOf(kPortClockB).back(), 0x80000000u);
    } else {
      EXPECT_EQ(s.WritesOf(kPortClockB).back(), 0x40000000u);  // LCPLL 162000
    }
    // The output's own PLL was switched off before its rate changed: no
    // rule broken.
    const std::vector<std::string>& violations = s.machine.Display().Plls().Violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
    // After the first training's idle and normal pattern the transport is
    // idled again and switched off before the second attempt.
    EXPECT_EQ(MatchInOrder(s.machine.Log().Records(),
                           {MmioWrite(kTransportB, 0x80040300u), MmioWrite(kTransportB, 0x80040200u),
                            StallOf(17000), MmioWrite(kTransportB, 0x00040200u),
                            MmioWrite(kTransportB, 0x00040000u)}),
              "");
    const sim::ExternalSinkView view = s.View();
    ASSERT_TRUE(view.driven) << view.reason;
    EXPECT_EQ(view.linkRateKhz, 162000u);
  }
}

TEST(EnableDpOutput, NoRateTrainsAndTheOutputIsSwitchedOff) {
  ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
  sim::DpSink& sink = s.PlugDp(Monitor()).Sink();
  sink.Training().SetProfile(FailingAt({0x06, 0x0A}));
  s.Light();
  EXPECT_EQ(sink.Training().Sessions().size(), 2u);
  EXPECT_EQ(s.Reg(kBufferB) & 0x80000000u, 0u);
  EXPECT_EQ(s.Reg(kTransportB) & 0x80000000u, 0u);
  EXPECT_EQ(s.Reg(kDdiFunctionA) & 0x80000000u, 0u);
  EXPECT_EQ(s.Reg(kPortClockB), 0xE0000000u);
  EXPECT_FALSE(s.machine.Display().Transcoders().Enabled(0));
  EXPECT_EQ(s.View().reason, "port B DDI buffer off");

  // A mode that needs 270000 kHz fails there and has no lower rate to go
  // to: switched off as well, after one training.
  ExternalScreen fast(OUTPUT_TYPE_DP, PORT_B);
  sim::DpSink& fastSink = fast.PlugDp(Monitor()).Sink();
  fastSink.Training().SetProfile(FailingAt({0x0A}));
  fast.record.Timing.PixelClockKhz = 297000;  // more than 18 bpp x 4 lanes at 162000 carry
  fast.Light();
  EXPECT_EQ(fastSink.Training().Sessions().size(), 1u);
  EXPECT_EQ(fast.Reg(kBufferB) & 0x80000000u, 0u);
}

TEST(EnableDpOutput, APortPllThatNeverLocksLightsNothing) {
  ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
  s.config.DpSpreadAllowed = 1;  // down-spread: the SPLL
  s.machine.Display().Plls().SetNeverLock(sim::Pll::Spll, true);
  sim::DpSink& sink = s.PlugDp(Monitor()).Sink();
  s.Light();
  // Both attempts end at the PLL: no transcoder, transport, buffer or
  // training is enabled, and the output is switched off after them.
  EXPECT_FALSE(s.EverSet(kConfigurationA, 0x80000000u));
  EXPECT_FALSE(s.EverSet(kTransportB, 0x80000000u));
  EXPECT_FALSE(s.EverSet(kBufferB, 0x80000000u));
  EXPECT_TRUE(sink.Training().Sessions().empty());
  EXPECT_EQ(s.Reg(0x46020) & 0x80000000u, 0u);  // and the SPLL is left off
  EXPECT_EQ(s.View().reason, "port B DDI buffer off");
}

TEST(EnableDpOutput, ColourDepthFitsTheLink) {
  struct Case {
    const char* what;
    uint32_t pixelClockKhz;
    bool lit;
    uint32_t bitsPerPixel;
    uint32_t ddiBpc, msaDepth;  // DDI function bits 22:20, MSA misc bits 7:5
  };
  // Two lanes at 162000 kHz carry 108000 kHz at 24 bits per pixel and
  // 144000 kHz at 18.
  const Case cases[] = {
      {"fits at 24", 108000, true, 24, 0x000000, 0x20},
      {"needs 18", 119000, true, 18, 0x200000, 0x00},
      {"fits at no depth", 148500, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
    DpMonitorConfig monitor = Monitor(0x06, 2);
    monitor.edid.reset();  // a monitor that takes any timing at 60 Hz
    s.PlugDp(monitor);
    // 1280 x 720 with 750 lines at 60 Hz: the line as long as the clock asks.
    const uint32_t hTotal = c.pixelClockKhz * 1000 / 60 / 750;
    s.record.Timing = {c.pixelClockKhz, 1280, hTotal - 1280, 88, 44, 720, 30, 4, 5, 0, 2, 2};
    s.Light(1280, 720);
    const sim::ExternalSinkView view = s.View();
    ASSERT_EQ(view.driven, c.lit) << view.reason;
    if (!c.lit) {
      EXPECT_FALSE(s.Wrote(kBufferB));
      continue;
    }
    EXPECT_EQ(view.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(s.Reg(kDdiFunctionA) & 0x700000u, c.ddiBpc);
    // The MSA announces the depth actually sent.
    EXPECT_EQ(s.Reg(kMsaA) & 0xE0u, c.msaDepth);
  }
}

TEST(DisableDpOutput, SwitchesTheLinkOffInOrder) {
  ExternalScreen s(OUTPUT_TYPE_DP, PORT_B);
  s.PlugDp(Monitor());
  s.Light();
  ASSERT_TRUE(s.View().driven) << s.View().reason;
  s.Off();
  EXPECT_EQ(MatchInOrder(s.machine.Log().Records(),
                         {MmioWrite(0x70180, 0x18000000u),  // plane A off
                          MmioWrite(kConfigurationA), MmioWrite(kDdiFunctionA),
                          MmioWrite(0x68080, 0),             // fitter A off
                          MmioWrite(kTranscoderClockA, 0), StallOf(100), MmioWrite(kBufferB),
                          MmioWrite(kPortClockB, 0xE0000000u), MmioWrite(kBufferB),
                          MmioWrite(kTransportB), StallOf(100)}),
            "");
  EXPECT_EQ(s.Reg(kBufferB) & 0x80000000u, 0u);
  EXPECT_EQ(s.Reg(kTransportB) & 0x80000000u, 0u);
  EXPECT_FALSE(s.View().driven);
  EXPECT_EQ(s.View().reason, "port B DDI buffer off");
}

}  // namespace
