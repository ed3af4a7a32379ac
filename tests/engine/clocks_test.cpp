// Display clocks through the machine: the clock-source choice, the PLL
// references, dividers, enables and the bounded lock wait, and the port
// and transcoder clock selects.
#include "module/engine/clocks.h"

#include "module/engine/port_registers.h"

#include "tests/engine/engine_fixture.h"

namespace {

using engine_fixture::Engine;
using engine_fixture::Output;

// The first three lie between 0x46000 and 0x46FFF, together with the port and transcoder clock
// selects; the LCPLL does not, so a check of that range says nothing about it.
constexpr uint32_t kSpll = 0x46020, kWrpll1 = 0x46040, kWrpll2 = 0x46060, kLcpll = 0x130040;

// The result is 0 for none, 1 for the LCPLL, 2 for the SPLL, 3 for WRPLL 1 and 4 for WRPLL 2. The
// choice depends on the enable bits found in the registers, so each case needs a fresh machine.
TEST(Clocks, ClockSourceByOutputAndWhichPllsAreTaken) {
  struct Case {
    const char* what;
    UINT32 deviceClass, type;
    UINT8 downspread;
    uint32_t spll, wrpll1, wrpll2;  // control words already in the PLLs
    UINT32 expected;
  };
  // Bit 31 is the enable. The SPLL words also carry a rate in bits 26 and 27: 0x90000000 is
  // 162000, 0x94000000 is 270000, 0x98000000 is 540000, and 0x9C000000 matches no rate.
  constexpr uint32_t kOff = 0, kBusy = 0x80000000u, kSpll270 = 0x94000000u, kSpll162 = 0x90000000u;
  // An analog output shares a running SPLL only at 270000 and otherwise tries WRPLL 2 before WRPLL
  // 1. DP with downspread needs a free SPLL, even at 270000, and then tries WRPLL 1 first. A panel
  // with downspread passes over the SPLL even when it is free. Without downspread, DP and panels
  // get the LCPLL however busy the others are.
  const Case cases[] = {
      {"analog, all free", 1, 1, 0, kOff, kOff, kOff, 2},
      {"analog, SPLL shared at 270000", 1, 1, 0, kSpll270, kBusy, kBusy, 2},
      {"analog, SPLL at 162000", 1, 1, 0, kSpll162, kOff, kOff, 4},
      {"analog, SPLL and WRPLL 2 taken", 1, 1, 0, kSpll162, kOff, kBusy, 3},
      {"analog, no free PLL", 1, 1, 0, 0x98000000u, kBusy, kBusy, 0},
      {"analog, SPLL running with no rate", 1, 1, 0, 0x9C000000u, kOff, kOff, 4},
      {"HDMI", 3, 4, 0, kOff, kOff, kOff, 3},
      {"DVI, WRPLL 1 taken", 3, 6, 0, kOff, kBusy, kOff, 4},
      {"HDMI, no free WRPLL", 3, 4, 0, kOff, kBusy, kBusy, 0},
      {"DP without downspread", 3, 5, 0, kBusy, kBusy, kBusy, 1},
      {"DP with downspread", 3, 5, 1, kOff, kOff, kOff, 2},
      {"DP with downspread, SPLL taken", 3, 5, 1, kSpll270, kOff, kOff, 3},
      {"DP with downspread, SPLL and WRPLL 1 taken", 3, 5, 1, kBusy, kBusy, kOff, 4},
      {"DP with downspread, no free PLL", 3, 5, 1, kBusy, kBusy, kBusy, 0},
      {"external of another type", 3, 3, 0, kOff, kOff, kOff, 0},
      {"panel without downspread", 4, 3, 0, kBusy, kBusy, kBusy, 1},
      {"panel with downspread", 4, 3, 1, kOff, kOff, kOff, 3},
      {"panel with downspread, WRPLL 1 taken", 4, 3, 1, kOff, kBusy, kOff, 4},
      {"panel with downspread, no free WRPLL", 4, 3, 1, kOff, kBusy, kBusy, 0},
      {"another class", 2, 2, 0, kOff, kOff, kOff, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.Write(kSpll, c.spll);
    // Leftover dividers without the enable bit must not make a WRPLL count as taken.
    e.Write(kWrpll1, c.wrpll1 | 0x00160A10u);
    e.Write(kWrpll2, c.wrpll2 | 0x00160A10u);
    Output out(c.deviceClass, c.type, 1);
    out.Downspread(c.downspread);
    EXPECT_EQ(ChooseClockSource(&out.record), c.expected);
  }
  // Without the configuration that holds its downspread flag: none.
  for (auto [deviceClass, type] : {std::pair{4u, 3u}, std::pair{3u, 5u}}) {
    // These two kinds of output choose by downspread, so a missing configuration leaves them
    // without a source instead of with a default.
    Output bare(deviceClass, type, 0);
    bare.record.OutputConfig = nullptr;
    EXPECT_EQ(ChooseClockSource(&bare.record), 0u) << type;
  }
  EXPECT_EQ(ChooseClockSource(nullptr), 0u);
}

TEST(Clocks, ReferenceSelectionByOutputAndRate) {
  struct Case {
    const char* what;
    UINT32 deviceClass, type;
    UINT8 downspread;
    UINT32 source, rate;
    uint32_t reg, mask, value;
    bool pchClock;  // the PCH reference clock is switched on
  };
  // On the SPLL the field joins the reference, 0x10000000, and the rate code: 270000 adds
  // 0x04000000 and 540000 adds 0x08000000. An unlisted rate adds nothing and so looks like 162000.
  // In the WRPLL rows the PCH clock is switched on exactly where the reference value is
  // 0x10000000.
  const Case cases[] = {
      {"analog on the SPLL", 1, 1, 0, 2, 270000, kSpll, 0x3C000000, 0x14000000, true},
      {"DP on the SPLL at 162000", 3, 5, 1, 2, 162000, kSpll, 0x3C000000, 0x10000000, true},
      {"DP on the SPLL at 270000", 3, 5, 1, 2, 270000, kSpll, 0x3C000000, 0x14000000, true},
      {"DP on the SPLL at 540000", 3, 5, 1, 2, 540000, kSpll, 0x3C000000, 0x18000000, true},
      {"panel on the SPLL at another rate", 4, 3, 1, 2, 200000, kSpll, 0x3C000000, 0x10000000, false},
      {"another class on the SPLL", 2, 2, 0, 2, 270000, kSpll, 0x3C000000, 0x10000000, false},
      {"analog on WRPLL 2", 1, 1, 0, 4, 270000, kWrpll2, 0x30000000, 0x10000000, true},
      {"HDMI on WRPLL 1", 3, 4, 0, 3, 0, kWrpll1, 0x30000000, 0x30000000, false},
      {"DP with downspread on WRPLL 1", 3, 5, 1, 3, 270000, kWrpll1, 0x30000000, 0x10000000, true},
      {"panel on WRPLL 2", 4, 3, 0, 4, 270000, kWrpll2, 0x30000000, 0, false},
      {"panel with downspread on WRPLL 1", 4, 3, 1, 3, 270000, kWrpll1, 0x30000000, 0x10000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    sim::Sideband& sideband = e.machine.Display().PchSideband();
    // Starts with the reference output off, so 0xF01 afterwards can only come from the call.
    sideband.SetClock(0x2A00, 0);
    // Bits that should end up clear start set, so a call that only ORs its value in would fail.
    e.Write(c.reg, c.mask);  // every bit of the field set, the PLL off
    Output out(c.deviceClass, c.type, 1);
    out.Downspread(c.downspread).Source(c.source);
    EXPECT_EQ(SelectPllReference(e.context, &out.record, c.rate), EFI_SUCCESS);
    EXPECT_EQ(e.Mmio().Peek(c.reg), c.value);
    // The old field is cleared and the new one set in a single write, with no intermediate
    // reference in the register.
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x46000, 0x46FFF), {sim::MmioWrite(c.reg, c.value)}), "");
    // The reference output of the PCH clock block is on only when asked for.
    EXPECT_EQ(sideband.Transactions() > 0, c.pchClock);
    EXPECT_EQ(sideband.Clock(0x2A00), c.pchClock ? 0xF01u : 0u);
  }
  // The LCPLL: the output fields cleared, the strapped CD clock selection kept.
  Engine e;
  // Selection 2 appears as 0x08000000 in the register. The word written next has that field clear,
  // yet the result still shows it, while all the other bits of 0x33800000 are gone.
  e.machine.Display().EngineInit().SetCdClockSelection(2);
  e.Write(kLcpll, 0x33800000u);
  Output dp(3, 5, 1);
  dp.Source(1);
  EXPECT_EQ(SelectPllReference(e.context, &dp.record, 270000), EFI_SUCCESS);
  EXPECT_EQ(e.Mmio().Peek(kLcpll), 0x08000000u);
}

// The control word holds N2 in bits 16 to 23, P in bits 8 to 13 and R2 in the low byte, below the
// enable and reference bits.
struct PllCase {
  UINT32 khz;
  uint32_t control;  // the WRPLL word after the enable
  uint64_t portKhz;  // the clock the machine sees on the port
};

TEST(Clocks, HdmiOnAWrpllTakesTheSearchedDividersAndLocks) {
  // With this reference the port clock is 540000 * N2 / (P * R2). For 74250 that is 540000 * 22 /
  // (10 * 16), which is exact. For 25175 it gives 25174.8, which the machine reports rounded down,
  // so portKhz differs from khz there.
  const PllCase cases[] = {
      {74250, 0xB0160A10u, 74250},   // P 10, N2 22, R2 16
      {540000, 0xB0020102u, 540000},  // P 1, N2 2, R2 2
      {25175, 0xB0281A21u, 25174},   // P 26, N2 40, R2 33: 25174.8 kHz
  };
  for (const PllCase& c : cases) {
    SCOPED_TRACE(c.khz);
    Engine e;
    Output hdmi(3, 4, 1);
    hdmi.Source(3);
    // HDMI passes no link rate; the dividers are searched from the pixel clock, the last argument.
    EXPECT_EQ(EnablePortPll(e.context, &hdmi.record, 0, c.khz), EFI_SUCCESS);
    SelectPortClock(e.context, &hdmi.record, 0);
    // Takes the expected word apart, because each divider field is added by a write of its own
    // before the enable.
    const uint32_t n2 = c.control & 0xFF0000, p = c.control & 0x3F00, r2 = c.control & 0xFF;
    // The enable comes after the last divider and the lock is read only after 1000 us. The port's
    // select, at 0x46100 plus 4 per port, is pointed at the PLL last.
    EXPECT_EQ(sim::MatchInOrder(e.Records(),
                                {sim::MmioWrite(kWrpll1, 0x30000000), sim::MmioWrite(kWrpll1, 0x30000000 | n2),
                                 sim::MmioWrite(kWrpll1, 0x30000000 | n2 | p),
                                 sim::MmioWrite(kWrpll1, 0x30000000 | n2 | p | r2),
                                 sim::MmioWrite(kWrpll1, c.control), sim::StallOf(1000),
                                 sim::MmioRead(kWrpll1, c.control | 0x40000000),
                                 sim::MmioWrite(0x46104, 0x80000000)}),
              "");
    const sim::ClockPath path = e.machine.Display().Clocks().PortPath(1);
    EXPECT_TRUE(path.running) << path.reason;
    EXPECT_EQ(path.portClockKhz, c.portKhz);
  }
}

TEST(Clocks, DpLinkRatesOnAWrpllTakeTheirFixedDividers) {
  // On the PCH reference the port clock is 27000 * N2 / (P * R2): 162000 is 27000 * 48 / (4 * 2).
  const PllCase cases[] = {
      {162000, 0x90300402u, 162000},  // P 4, N2 48, R2 2 on the PCH reference
      {270000, 0x90280202u, 270000},  // P 2, N2 40, R2 2
      {540000, 0x90280102u, 540000},  // P 1, N2 40, R2 2
  };
  for (const PllCase& c : cases) {
    SCOPED_TRACE(c.khz);
    Engine e;
    Output dp(3, 5, 2);
    dp.Downspread(1).Source(4);
    // The pixel clock of 148500 is the same for all three rates and must not influence the
    // dividers, which follow the link rate alone.
    EXPECT_EQ(EnablePortPll(e.context, &dp.record, c.khz, 148500), EFI_SUCCESS);
    SelectPortClock(e.context, &dp.record, c.khz);
    EXPECT_EQ(e.Mmio().Peek(kWrpll2), c.control);
    EXPECT_EQ(e.Mmio().Peek(0x46108), 0xA0000000u);
    EXPECT_EQ(e.machine.Display().Clocks().PortPath(2).portClockKhz, c.portKhz);
  }
}

TEST(Clocks, DpOnAWrpllAtARateWithoutDividersProgramsNothing) {
  for (UINT32 rate : {0u, 216000u}) {
    Engine e;
    Output edp(4, 3, 0);
    edp.Downspread(1).Source(3);
    EXPECT_EQ(EnablePortPll(e.context, &edp.record, rate, 148500), EFI_UNSUPPORTED);
    SelectPortClock(e.context, &edp.record, rate);
    // Not even the PLL's reference is written. The one write is the port select, and it gets the
    // value for no clock, 0xE0000000, although source 3 would normally give 0x80000000.
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x46000, 0x46FFF), {sim::MmioWrite(0x46100, 0xE0000000u)}), "")
        << rate;
    // The call fails before the lock wait, so it costs no time.
    for (const sim::Access& a : e.Records()) EXPECT_NE(a.kind, sim::AccessKind::Stall);
    EXPECT_FALSE(e.machine.Display().Clocks().PortPath(0).running);
  }
}

TEST(Clocks, SpllAndLcpllEnables) {
  Engine e;
  Output crt(1, 1, 4);
  crt.Source(2);
  EXPECT_EQ(EnablePortPll(e.context, &crt.record, 270000, 108000), EFI_SUCCESS);
  EXPECT_EQ(sim::MatchInOrder(e.Records(), {sim::MmioWrite(kSpll, 0x14000000), sim::MmioWrite(kSpll, 0x94000000u),
                                            sim::StallOf(1000), sim::MmioRead(kSpll, 0xD4000000u)}),
            "");
  // The PLL itself runs at five times the 270000 link rate.
  EXPECT_EQ(e.machine.Display().Plls().OutputKhz(sim::Pll::Spll), 1350000u);

  // A second machine keeps the SPLL's writes out of the check that the LCPLL path leaves the
  // 0x46000 range alone.
  Engine f;
  Output edp(4, 3, 0);
  edp.Source(1);
  EXPECT_EQ(EnablePortPll(f.context, &edp.record, 270000, 148500), EFI_SUCCESS);
  EXPECT_EQ(sim::MatchInOrder(f.Records(), {sim::MmioWrite(kLcpll), sim::StallOf(1000),
                                            sim::MmioRead(kLcpll)}),
            "");
  EXPECT_TRUE(f.Writes(0x46000, 0x46FFF).empty());
}

TEST(Clocks, ThePllLockIsAwaitedWithABound) {
  struct Case {
    uint64_t lockUs;
    bool never;
    EFI_STATUS status;
    uint32_t extraPolls;  // reads of the lock bit that found it clear
  };
  // A lock after 1250 us is missed by the reads at about 1000, 1100 and 1200 us and seen at 1300,
  // hence three extra polls. A PLL that never locks is given up after ten of them.
  const Case cases[] = {{20, false, EFI_SUCCESS, 0},
                        {1250, false, EFI_SUCCESS, 3},
                        {0, true, EFI_DEVICE_ERROR, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lockUs);
    Engine e;
    e.machine.Display().Plls().SetLockTimeNs(c.lockUs * 1000);
    e.machine.Display().Plls().SetNeverLock(sim::Pll::Wrpll2, c.never);
    Output hdmi(3, 6, 3);
    hdmi.Source(4);
    const uint64_t start = e.machine.Clock().Now();
    EXPECT_EQ(EnablePortPll(e.context, &hdmi.record, 0, 148500), c.status);
    // stalled is both the sum of microseconds and the sign that the lock wait has begun. Reads of
    // the register before the first stall belong to its programming and would be miscounted as
    // failed polls.
    uint32_t clear = 0, stalled = 0;
    for (const sim::Access& a : e.Records()) {
      // The lock reads come after the first stall.
      if (stalled > 0 && sim::Matches(a, sim::MmioRead(kWrpll2)) && (a.value & 0x40000000) == 0) ++clear;
      if (a.kind == sim::AccessKind::Stall) stalled += a.value;
    }
    EXPECT_EQ(clear, c.extraPolls);
    // The first wait is 1000 us and each failed poll adds 100, so the worst case is 2000 us.
    EXPECT_EQ(stalled, 1000 + 100 * c.extraPolls);
    EXPECT_LT(e.machine.Clock().Now() - start, 2200000u);  // 2 ms of stalls and the accesses
  }
  // The LCPLL is checked too: a dead one is reported, not waited for forever.
  Engine f;
  f.machine.Display().Plls().SetNeverLock(sim::Pll::Lcpll, true);
  Output edp(4, 3, 0);
  edp.Source(1);
  EXPECT_EQ(EnablePortPll(f.context, &edp.record, 270000, 148500), EFI_DEVICE_ERROR);
}

TEST(Clocks, NothingIsEnabledWithoutAClockSource) {
  Engine e;
  Output hdmi(3, 4, 1);
  hdmi.Source(0);
  // The 1000 us stall still takes place without a source, but no register is written. The write
  // checks look at everything since the machine was made, so the last one covers all three failing
  // calls.
  EXPECT_EQ(EnablePortPll(e.context, &hdmi.record, 0, 74250), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
  EXPECT_EQ(sim::MatchInOrder(e.Records(), {sim::StallOf(1000)}), "");
  Output bare(3, 4, 1);
  bare.record.OutputConfig = nullptr;
  EXPECT_EQ(EnablePortPll(e.context, &bare.record, 0, 74250), EFI_INVALID_PARAMETER);
  // An HDMI clock the search does not cover programs nothing either.
  hdmi.Source(3);
  EXPECT_EQ(EnablePortPll(e.context, &hdmi.record, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
}

TEST(Clocks, DisablePortPllClearsTheEnableOfItsPll) {
  for (auto [source, reg] : {std::pair{2u, kSpll}, std::pair{3u, kWrpll1}, std::pair{4u, kWrpll2}}) {
    Engine e;
    // Only bit 31 may go: the reference and the dividers stay in the register, as 0x14281A21
    // shows.
    e.Write(reg, 0x94281A21u);
    Output out(3, 4, 1);
    out.Source(source);
    DisablePortPll(&out.record);
    EXPECT_EQ(sim::MatchExactly(e.Writes(0, 0xFFFFFF), {sim::MmioWrite(reg, 0x14281A21u)}), "");
  }
  // Source 1 is the LCPLL, which is left running. The range checked includes its register, so a
  // write to it would be caught.
  for (UINT32 source : {0u, 1u, 5u}) {
    Engine e;
    Output out(4, 3, 0);
    out.Source(source);
    DisablePortPll(&out.record);
    EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty()) << source;
  }
}

TEST(Clocks, PortClockSelectByClockSourceAndRate) {
  struct Case {
    UINT32 source, rate;
    UINT8 reduced;
    uint32_t value;
  };
  // The select is the top three bits, and 0xE0000000 means no clock. On the LCPLL it follows the
  // link rate, and a reduced clock device loses 540000 but keeps 270000. The other PLLs have one
  // value each whatever the rate.
  const Case cases[] = {
      {1, 540000, 0, 0x00000000}, {1, 540000, 1, 0xE0000000}, {1, 270000, 1, 0x20000000},
      {1, 162000, 0, 0x40000000}, {1, 100000, 0, 0xE0000000}, {2, 270000, 0, 0x60000000},
      {3, 0, 0, 0x80000000},      {4, 0, 0, 0xA0000000},      {0, 270000, 0, 0xE0000000},
      {5, 270000, 0, 0xE0000000},
  };
  for (const Case& c : cases) {
    Engine e;
    e.context->ReducedClockDevice = c.reduced;
    // The low 29 bits start set and must survive both calls. For 270000 on the LCPLL the register
    // reads 0x3FFFFFFF, and switching off sets the top three bits again.
    e.Write(0x4610C, 0x1FFFFFFF);
    Output out(3, 4, 3);
    out.Source(c.source);
    SelectPortClock(e.context, &out.record, c.rate);
    EXPECT_EQ(e.Mmio().Peek(0x4610C), c.value | 0x1FFFFFFF) << c.source << " " << c.rate;
    PortClockOff(&out.record);
    EXPECT_EQ(e.Mmio().Peek(0x4610C), 0xFFFFFFFFu);
  }
  Engine e;
  // An LVDS panel on port 5 gets no select write, neither for on nor for off.
  Output lvds(4, 2, 5);
  lvds.Source(1);
  SelectPortClock(e.context, &lvds.record, 270000);
  PortClockOff(&lvds.record);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
}

TEST(Clocks, TranscoderClockSelectByPort) {
  // Ports 1 to 4 give port + 1 in the top three bits, so port 2 is 3 << 29, or 0x60000000. Ports 0
  // and 5 give 0, the same value as off, but the register is still written.
  const uint32_t expected[] = {0, 0x40000000, 0x60000000, 0x80000000, 0xA0000000, 0};
  for (UINT32 port = 0; port <= 5; ++port) {
    Engine e;
    // The select sits at 0x46140 plus 4 per transcoder, so transcoder 2 uses 0x46148.
    e.context->CurrentTranscoder = 2;
    Output out(3, 4, port);
    SelectTranscoderClock(e.context, &out.record);
    EXPECT_EQ(sim::MatchExactly(e.Writes(0x46000, 0x46FFF), {sim::MmioWrite(0x46148, expected[port])}), "")
        << port;
    TranscoderClockOff(e.context);
    EXPECT_EQ(e.Mmio().Peek(0x46148), 0u);
  }
  Engine e;
  e.context->CurrentTranscoder = 3;  // the eDP transcoder has no clock select
  Output out(4, 3, 3);
  SelectTranscoderClock(e.context, &out.record);
  TranscoderClockOff(e.context);
  EXPECT_TRUE(e.Writes(0, 0xFFFFFF).empty());
}

TEST(Clocks, DdiPortRegisterTable) {
  // Ports 0 to 4 are 0x100 apart, with the transport register 0x40 above the buffer one. From port
  // 5 on the result is 0, which callers must not take for a register offset.
  const uint32_t buffer[] = {0x64000, 0x64100, 0x64200, 0x64300, 0x64400, 0};
  const uint32_t transport[] = {0x64040, 0x64140, 0x64240, 0x64340, 0x64440, 0};
  for (UINT32 port = 0; port <= 5; ++port) {
    EXPECT_EQ(DdiBufferControlRegister(port), buffer[port]) << port;
    EXPECT_EQ(DpTransportControlRegister(port), transport[port]) << port;
  }
  // The largest index shows that the range check does not wrap around.
  EXPECT_EQ(DdiBufferControlRegister(0xFFFFFFFFu), 0u);
}

}  // namespace
