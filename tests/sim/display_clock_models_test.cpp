// The machine's PLLs, clock selects and transcoders on the virtual clock:
// lock times, a PLL that never locks, dividers written while running, the
// frequencies, and the transcoder state bit that needs a locked clock and
// clears a frame after a disable.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/machine.h"

namespace {

struct Models {
  sim::Machine machine;
  sim::RegisterFile& mmio = machine.Gfx().Mmio();
  sim::DisplayEngine& engine = machine.Display();

  void Advance(uint64_t ns) { machine.Clock().Advance(ns); }
  bool LockBit(uint32_t reg) { return (mmio.Read32(reg) & 0x40000000u) != 0; }
  std::vector<sim::Signal> Track(const std::string& track) {
    std::vector<sim::Signal> out;
    for (const sim::Signal& s : machine.Log().Signals()) {
      if (s.track == track) out.push_back(s);
    }
    return out;
  }
};

TEST(PllModel, LocksALockTimeAfterItsEnableAndSignalsIt) {
  Models m;
  m.mmio.Write32(0x46040, 0x30160A10u);  // P 10, N2 22, R2 16, off
  m.Advance(5000);
  const uint64_t enabledAt = m.machine.Clock().Now();
  m.mmio.Write32(0x46040, 0xB0160A10u);
  EXPECT_FALSE(m.LockBit(0x46040));
  m.Advance(sim::PllModels::kDefaultLockTimeNs - 100);
  EXPECT_FALSE(m.LockBit(0x46040));
  m.Advance(100);
  EXPECT_TRUE(m.LockBit(0x46040));
  EXPECT_EQ(m.engine.Plls().OutputKhz(sim::Pll::Wrpll1), 371250u);
  m.mmio.Write32(0x46040, 0xF0160A10u);  // the lock bit does not stick when written
  EXPECT_EQ(m.mmio.Peek(0x46040), 0xB0160A10u);
  m.mmio.Write32(0x46040, 0x30160A10u);
  EXPECT_FALSE(m.LockBit(0x46040));
  EXPECT_EQ(m.engine.Plls().OutputKhz(sim::Pll::Wrpll1), 0u);
  const auto track = m.Track("pll/WRPLL 1");
  ASSERT_EQ(track.size(), 3u);
  EXPECT_EQ(track[0].value, 1);
  EXPECT_EQ(track[0].timeNs, enabledAt);
  EXPECT_EQ(track[1].value, 2);
  EXPECT_EQ(track[1].timeNs, track[0].timeNs + sim::PllModels::kDefaultLockTimeNs);
  EXPECT_EQ(track[2].value, 0);
  EXPECT_TRUE(m.engine.Plls().Violations().empty());
}

TEST(PllModel, ViolationsAndAPllThatNeverLocks) {
  Models m;
  m.mmio.Write32(0x46060, 0xB0160A10u);
  m.Advance(1000000);
  ASSERT_TRUE(m.LockBit(0x46060));
  // New dividers on the running PLL: logged, and it relocks.
  m.mmio.Write32(0x46060, 0xB0180A10u);
  EXPECT_FALSE(m.LockBit(0x46060));
  m.Advance(sim::PllModels::kDefaultLockTimeNs);
  EXPECT_TRUE(m.LockBit(0x46060));
  // The same value again is no change.
  m.mmio.Write32(0x46060, 0xB0180A10u);
  ASSERT_EQ(m.engine.Plls().Violations().size(), 1u);
  EXPECT_NE(m.engine.Plls().Violations()[0].find("WRPLL 2: dividers written while running"),
            std::string::npos);
  const auto track = m.Track("pll/WRPLL 2");
  EXPECT_TRUE(std::any_of(track.begin(), track.end(),
                          [](const sim::Signal& s) { return s.kind == sim::SignalKind::Instant; }));

  // An SPLL rate of 3 and a WRPLL with P 0 give no frequency: never locked.
  m.mmio.Write32(0x46020, 0x9C000000u);
  m.mmio.Write32(0x46040, 0xB0160010u);
  m.Advance(1000000);
  EXPECT_FALSE(m.LockBit(0x46020));
  EXPECT_FALSE(m.LockBit(0x46040));
  EXPECT_EQ(m.engine.Plls().Violations().size(), 3u);

  m.engine.Plls().SetNeverLock(sim::Pll::Spll, true);
  m.mmio.Write32(0x46020, 0x14000000u);
  m.mmio.Write32(0x46020, 0x94000000u);
  m.Advance(1000000000);
  EXPECT_FALSE(m.LockBit(0x46020));
  EXPECT_EQ(m.engine.Plls().OutputKhz(sim::Pll::Spll), 1350000u);
}

TEST(PllModel, LcpllRunsFromPowerOnAndKeepsItsStrap) {
  Models m;
  m.engine.EngineInit().SetCdClockSelection(3);
  EXPECT_TRUE(m.LockBit(0x130040));
  m.mmio.Write32(0x130040, 0x33800000u);
  EXPECT_EQ(m.mmio.Peek(0x130040), 0x3F800000u);
  m.mmio.Write32(0x130040, 0);
  EXPECT_EQ(m.mmio.Read32(0x130040), 0x4C000000u);
  EXPECT_EQ(m.engine.Plls().OutputKhz(sim::Pll::Lcpll), 2700000u);
  m.engine.Plls().SetNeverLock(sim::Pll::Lcpll, true);
  EXPECT_FALSE(m.LockBit(0x130040));
}

TEST(TranscoderModel, RunsOnlyOnALockedClockAndStopsAFrameAfterItsDisable) {
  Models m;
  // HDMI timing 1650 x 750 at 74250 kHz: a frame of 16.67 ms.
  m.mmio.Write32(0x60000, (1649u << 16) | 1279);
  m.mmio.Write32(0x6000C, (749u << 16) | 719);
  m.mmio.Write32(0x60400, 0x90000000u);  // DDI function on, port B, HDMI
  m.mmio.Write32(0x70008, 0x80000000u);
  sim::Transcoders& t = m.engine.Transcoders();
  EXPECT_FALSE(t.Running(0));
  EXPECT_EQ(m.engine.Clocks().TranscoderPath(0).reason, "transcoder A has no clock select");
  m.mmio.Write32(0x46140, 0x40000000u);  // port B
  EXPECT_EQ(m.engine.Clocks().TranscoderPath(0).reason, "port B has no clock (its clock select is none)");
  m.mmio.Write32(0x46104, 0x80000000u);  // WRPLL 1
  EXPECT_EQ(m.engine.Clocks().TranscoderPath(0).reason, "WRPLL 1 is off");
  m.mmio.Write32(0x46040, 0xB0160A10u);
  EXPECT_EQ(m.engine.Clocks().TranscoderPath(0).reason, "WRPLL 1 not locked");
  EXPECT_EQ(m.mmio.Read32(0x70008), 0x80000000u);
  m.Advance(sim::PllModels::kDefaultLockTimeNs);
  EXPECT_EQ(m.mmio.Read32(0x70008), 0xC0000000u);
  EXPECT_EQ(t.PixelClockOf(0).khz, 74250.0);
  EXPECT_EQ(t.FrameTimeNs(0), 16666666u);

  m.mmio.Write32(0x70008, 0);
  const uint64_t disabledAt = m.machine.Clock().Now();
  m.Advance(16666000);
  EXPECT_TRUE(t.Running(0));
  m.Advance(1000);
  EXPECT_FALSE(t.Running(0));
  const auto track = m.Track("transcoder/A");
  ASSERT_EQ(track.size(), 2u);
  EXPECT_EQ(track[0].value, 1);
  EXPECT_NE(track[0].label.find("no clock: transcoder A has no clock select"), std::string::npos);
  EXPECT_EQ(track[1].value, 0);
  EXPECT_EQ(track[1].timeNs, disabledAt + 16666666u);
  const auto pipe = m.Track("pipe/A");
  ASSERT_EQ(pipe.size(), 2u);
  EXPECT_EQ(pipe[1].timeNs, track[1].timeNs);
}

TEST(TranscoderModel, EdpTranscoderTakesPortAAndThePipeOfItsInputSelect) {
  Models m;
  sim::Transcoders& t = m.engine.Transcoders();
  for (auto [input, pipe] : {std::pair{0u, 0u}, std::pair{4u, 0u}, std::pair{5u, 1u}, std::pair{6u, 2u}}) {
    m.mmio.Write32(0x6F400, input << 12);
    EXPECT_EQ(t.InputPipe(3), std::optional<uint32_t>(pipe)) << input;
  }
  m.mmio.Write32(0x6F400, 7u << 12);
  EXPECT_EQ(t.InputPipe(3), std::nullopt);
  m.mmio.Write32(0x46100, 0x00000000u);  // port A on the LCPLL at 540000
  m.mmio.Write32(0x6F040, 0x40000);      // link M/N one half: 270000 kHz pixels
  m.mmio.Write32(0x6F044, 0x80000);
  m.mmio.Write32(0x6F400, 0x82000000u);
  m.mmio.Write32(0x7F008, 0x80000000u);
  EXPECT_TRUE(t.Running(3));
  EXPECT_EQ(t.PixelClockOf(3).khz, 270000.0);
  m.mmio.Write32(0x6F400, 0x87000000u);  // a mode the DDI does not have
  EXPECT_NE(t.PixelClockOf(3).reason.find("DDI mode 7"), std::string::npos);
  EXPECT_TRUE(t.Violations().empty());
}

TEST(TranscoderModel, EnableBeforeTheDdiFunctionAndDdiOffWhileRunningAreViolations) {
  Models m;
  sim::Transcoders& t = m.engine.Transcoders();
  m.mmio.Write32(0x46100, 0x20000000u);  // port A on the LCPLL at 270000
  m.mmio.Write32(0x6F040, 0x46666);
  m.mmio.Write32(0x6F044, 0x80000);
  m.mmio.Write32(0x7F008, 0x80000000u);  // the DDI function is still off
  ASSERT_EQ(t.Violations().size(), 1u);
  EXPECT_EQ(t.Violations()[0], "transcoder eDP: enabled before its DDI function");
  m.mmio.Write32(0x6F400, 0x82000000u);
  ASSERT_TRUE(t.Running(3));
  m.mmio.Write32(0x7F008, 0);
  m.mmio.Write32(0x6F400, 0x02000000u);  // off within the frame the transcoder still runs
  ASSERT_EQ(t.Violations().size(), 2u);
  EXPECT_EQ(t.Violations()[1], "transcoder eDP: DDI function switched off while the transcoder still runs");
  const auto track = m.Track("transcoder/eDP");
  EXPECT_EQ(std::count_if(track.begin(), track.end(),
                          [](const sim::Signal& s) { return s.kind == sim::SignalKind::Instant; }),
            2);
  // Once it has stopped, the DDI function may go on and off again.
  m.Advance(t.FrameTimeNs(3));
  m.mmio.Write32(0x6F400, 0x82000000u);
  m.mmio.Write32(0x6F400, 0x02000000u);
  EXPECT_EQ(t.Violations().size(), 2u);
}

}  // namespace
