// The eDP output against the machine's panel: the probe's statuses, its
// supply and hot-plug waits (bounded also where the panel gives no count),
// the capability bytes it leaves for the enable; the enable's order, lanes,
// colour-depth fit and its fallback from the highest link rate down to
// 162000 kHz against a receiver that fails at the higher rates.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "module/encoders/edp.h"
#include "tests/support/panel_record.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using sim::MatchInOrder;
using sim::MmioRead;
using sim::MmioWrite;
using sim::StallOf;
using testing_side::SideChannelMachine;
using Outcome = sim::TrainingSession::Outcome;

constexpr uint32_t kControl = 0xC7204;
constexpr uint32_t kHotPlugA = 0x44030, kSouthHotPlug = 0xC4030, kChicken = 0xC2004;
constexpr uint32_t kBufferA = 0x64000, kTransportA = 0x64040, kBufferD = 0x64300;

// The panel record on port A (or D) with a panel plugged there and its port
// strapped present; the raw clock as the PCH has it (24 MHz).
struct EdpMachine : SideChannelMachine, testing_support::PanelRecord {
  sim::DpSink& sink;

  explicit EdpMachine(UINT32 port = PORT_A, bool present = true)
      : PanelRecord(port), sink(machine.Display().Panel().Plug(port)) {
    context.PchRawClockMhz = 24;
    context.CurrentPipe = 0;
    context.CurrentTranscoder = port == PORT_A ? 3 : 0;
    machine.Display().Ports().SetStrapPresent(port, present);
    panel.MaxLaneCount = 4;
    panel.ColourDepth = 24;
    record.Timing = {148500, 1920, 280, 88, 44, 1080, 45, 4, 5, 0, 2, 2};
    // As the display configuration assigns it: the LCPLL (no down-spread).
    panel.Assigned = {port == PORT_A ? 3u : 0u, 1, 0};
    machine.Log().Clear();
    machine.Log().RecordAll();
  }
  EFI_STATUS Probe() { return ProbeEdpPanel(&context, &record); }
  EFI_STATUS Enable(UINT32 width = 1920, UINT32 height = 1080) {
    const ModeDescriptor mode = {width, height, 60, 4};
    return EnableEdpOutput(&context, &record, &mode, &record.Timing);
  }
  void FailAt(uint8_t code, sim::TrainingFailure failure = sim::TrainingFailure::ClockRecovery) {
    sim::TrainingProfile p = sink.Training().Profile();
    p.byRate[code].failure = failure;
    sink.Training().SetProfile(p);
  }
  const std::vector<sim::TrainingSession>& Sessions() { return sink.Training().Sessions(); }
  std::vector<uint8_t> SessionRates() {
    std::vector<uint8_t> out;
    for (const sim::TrainingSession& s : Sessions()) out.push_back(s.rateCode);
    return out;
  }
  uint32_t StallsOf(uint32_t us) {
    uint32_t n = 0;
    for (const sim::Access& a : Log().Records()) n += a.kind == sim::AccessKind::Stall && a.value == us;
    return n;
  }
  // The AUX events naming a native read of one DPCD address.
  uint32_t DpcdReads(uint32_t address) {
    const std::string what = fmt::format("native read {:#07x} ", address);
    uint32_t n = 0;
    for (const sim::Event& e : Log().Events()) {
      if (e.source == "aux" && e.text.find(what) != std::string::npos) n += 1 + uint32_t(e.repeats);
    }
    return n;
  }
  bool VddForced() { return (Mmio().Peek(kControl) & 8) != 0; }
  bool Supply() { return machine.Display().PanelPower().SupplyOn(); }
  double Ms() { return double(machine.Clock().Now()) / 1e6; }
  // Power-off requests: writes of the control register that clear bit 0 after it was set.
  uint32_t PanelPowerOffs() {
    uint32_t n = 0, last = 0;
    for (uint32_t v : WritesOf(kControl)) {
      n += (last & 1) != 0 && (v & 1) == 0;
      last = v;
    }
    return n;
  }
};

TEST(EdpProbe, PanelOnPortAIsReadAndLeftForced) {
  EdpMachine m;
  EXPECT_EQ(m.Probe(), EFI_SUCCESS);
  // Hot-plug detection, the strap, VDD force and its 10 ms, then the
  // fixed power-up delay of the panel (T1 + T3 = 2000 x 100 us), the
  // capability reads, the sequencer, the table, the chicken bit.
  EXPECT_EQ(MatchInOrder(m.Log().Records(),
                         {MmioWrite(kHotPlugA, 0x10), MmioRead(kBufferA), MmioWrite(kControl, 0x8),
                          StallOf(10000), StallOf(200000), MmioWrite(0xC7208, 0x07D001F4u),
                          MmioWrite(0x64E00), MmioWrite(0x64E44), MmioWrite(kChicken, 0x20)}),
            "");
  EXPECT_EQ(m.context.EdpMaxLinkRate, 0x0Au);
  EXPECT_EQ(m.context.EdpMaxLaneCount, 0x82u);
  EXPECT_EQ(m.DpcdReads(0x001), 1u);
  EXPECT_EQ(m.DpcdReads(0x002), 1u);
  EXPECT_EQ(m.DpcdReads(0x000), 0u);  // no hot-plug wait asked for
  EXPECT_TRUE(m.VddForced());
  EXPECT_TRUE(m.Supply());
  // Generation 2: the eDP table (entry 0's second word differs from the DP table's).
  EXPECT_EQ(m.Mmio().Peek(0x64E04), 0x00000012u);
}

TEST(EdpProbe, RefusalsReleaseTheSupplyAndStillLoadTheTable) {
  struct Case {
    const char* name;
    UINT32 port;
    bool present;
    bool restricted;
    EFI_STATUS status;
    uint32_t table;
  };
  for (const Case& c : {Case{"port A not strapped", PORT_A, false, false, EFI_DEVICE_ERROR, 0x64E00},
                        Case{"port D, restricted package", PORT_D, true, true, EFI_UNSUPPORTED, 0x64F20},
                        Case{"port D not strapped", PORT_D, false, false, EFI_DEVICE_ERROR, 0x64F20}}) {
    SCOPED_TRACE(c.name);
    EdpMachine m(c.port, c.present);
    m.context.RestrictedPackage = c.restricted ? 1 : 0;
    m.Mmio().Poke(kControl, 0x8);  // forced by someone before: released
    EXPECT_EQ(m.Probe(), c.status);
    EXPECT_FALSE(m.VddForced());
    EXPECT_EQ(m.WritesOf(kControl), (std::vector<uint32_t>{0}));
    EXPECT_EQ(m.DpcdReads(0x001), 0u);
    EXPECT_EQ(m.WritesOf(c.table).size(), 1u);
    EXPECT_EQ(m.Mmio().Peek(kChicken) & 0x20, 0x20u);
    EXPECT_EQ(m.StallsOf(10000), 0u);
  }
}

TEST(EdpProbe, HotPlugWaitIsBoundedByThePowerUpDelay) {
  struct Case {
    const char* name;
    uint32_t generation;
    UINT32 powerUp;          // T1 + T3, 100 us units
    uint64_t hotPlugMs;      // when the panel raises hot-plug after its supply
    EFI_STATUS status;
    uint32_t polls;          // 10 ms stalls
  };
  const Case cases[] = {
      // Reads at 10, 20, ... 70 ms find nothing, the one at 80 ms the line.
      {"hot-plug after 80 ms", 2, 2000, 80, EFI_SUCCESS, 7},
      {"generation 1 reads 0x44000", 1, 2000, 80, EFI_SUCCESS, 7},
      {"hot-plug later than the delay", 2, 2000, 300, EFI_DEVICE_ERROR, 20},
      // A delay shorter than one poll counts none: the panel gets 210 ms.
      {"delay of 5 ms, hot-plug after 80 ms", 2, 50, 80, EFI_SUCCESS, 7},
      {"delay of 5 ms, no hot-plug", 2, 50, 10000, EFI_DEVICE_ERROR, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdpMachine m;
    m.context.Generation = c.generation;
    m.panel.WaitHotPlugAtPowerUp = 1;
    m.panel.PowerUpDelay = c.powerUp;
    m.machine.Display().Panel().SetHotPlugDelayNs(c.hotPlugMs * 1000000);
    EXPECT_EQ(m.Probe(), c.status);
    EXPECT_EQ(m.StallsOf(10000), 1 + c.polls);  // the supply's settling, then the polls
    EXPECT_EQ(m.ReadsOf(c.generation == 1 ? 0x44000 : 0x44440), c.polls + (c.status == EFI_SUCCESS));
    EXPECT_EQ(m.DpcdReads(0x000), c.status == EFI_SUCCESS ? 1u : 0u);
    EXPECT_EQ(m.VddForced(), c.status == EFI_SUCCESS);
    if (c.status == EFI_SUCCESS) {
      // The live line clears its status: the control written with its own value.
      EXPECT_EQ(m.WritesOf(kHotPlugA), (std::vector<uint32_t>{0x10, 0x10}));
    }
  }
}

TEST(EdpProbe, LivePanelThatDoesNotAnswerIsGivenUp) {
  // Every native request unanswered: three DPCD reads of 30 starts each.
  EdpMachine m;
  m.panel.WaitHotPlugAtPowerUp = 1;
  m.sink.AddFault({sim::AuxFaultKind::NoReply, 0, sim::AuxFaultScope::Native});
  EXPECT_EQ(m.Probe(), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.DpcdReads(0x000), 90u);
  EXPECT_EQ(m.DpcdReads(0x001), 0u);
  EXPECT_FALSE(m.VddForced());
  EXPECT_LT(m.Ms(), 400.0);

  // A panel that answers the second read is found.
  EdpMachine late;
  late.panel.WaitHotPlugAtPowerUp = 1;
  late.sink.AddFault({sim::AuxFaultKind::NoReply, 30, sim::AuxFaultScope::Native});
  EXPECT_EQ(late.Probe(), EFI_SUCCESS);
  EXPECT_EQ(late.DpcdReads(0x000), 31u);
  EXPECT_EQ(late.context.EdpMaxLinkRate, 0x0Au);
}

TEST(EdpProbe, SupplyAlreadyForcedSkipsTheWaits) {
  EdpMachine m;
  m.panel.WaitHotPlugAtPowerUp = 1;
  m.Mmio().Write32(kControl, 0x8);  // the supply is up: the panel answers at once
  m.Log().Clear();
  EXPECT_EQ(m.Probe(), EFI_SUCCESS);
  EXPECT_EQ(m.StallsOf(10000), 0u);
  EXPECT_EQ(m.DpcdReads(0x000), 0u);
  EXPECT_EQ(m.DpcdReads(0x001), 1u);
  EXPECT_EQ(m.context.EdpMaxLaneCount, 0x82u);
}

TEST(EdpProbe, DownSpreadFlag) {
  struct Case {
    UINT8 wanted;
    uint8_t dpcd3;
    uint8_t maxRate;
    UINT8 flag;
  };
  for (const Case& c : {Case{1, 0x01, 0x0A, 1}, Case{1, 0x01, 0x14, 0}, Case{0, 0x01, 0x0A, 0},
                        Case{1, 0x00, 0x0A, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.wanted) << " " << int(c.dpcd3) << " " << int(c.maxRate));
    EdpMachine m;
    m.panel.ClockSpreadAllowed = c.wanted;
    m.panel.DownspreadInUse = 1;  // cleared first
    m.sink.SetDpcd(0x001, c.maxRate);
    m.sink.SetDpcd(0x003, c.dpcd3);
    EXPECT_EQ(m.Probe(), EFI_SUCCESS);
    EXPECT_EQ(m.panel.DownspreadInUse, c.flag);
    EXPECT_EQ(m.DpcdReads(0x003), c.wanted);
  }
  // A failed read of 0x003 fails the probe and releases the supply.
  EdpMachine m;
  m.panel.ClockSpreadAllowed = 1;
  m.Mmio().Write32(kControl, 0x8);
  m.sink.AddFault({sim::AuxFaultKind::Nack, 1, sim::AuxFaultScope::Native});
  EXPECT_EQ(m.Probe(), EFI_DEVICE_ERROR);
  EXPECT_FALSE(m.VddForced());
}

TEST(EdpProbe, PortDThroughTheSouthBlock) {
  EdpMachine m(PORT_D);
  m.panel.WaitHotPlugAtPowerUp = 1;
  EXPECT_EQ(m.Probe(), EFI_SUCCESS);
  EXPECT_EQ(MatchInOrder(m.Log().Records(),
                         {MmioWrite(0xE4310), MmioWrite(kSouthHotPlug, 0x100000), MmioRead(0xC2014),
                          MmioWrite(kControl, 0x8), MmioRead(0xC4000),
                          MmioWrite(kSouthHotPlug, 0x100000), MmioWrite(0x64F20)}),
            "");
  EXPECT_EQ(m.DpcdReads(0x000), 1u);
  EXPECT_EQ(m.WritesOf(0x64E00).size(), 0u);
}

// Probed, then lit on the eDP transcoder and pipe A.
struct ProbedPanel : EdpMachine {
  explicit ProbedPanel(std::vector<uint8_t> caps = {0x12, 0x0A, 0x82}) {
    sink.SetDpcd(0x000, caps);
    EXPECT_EQ(Probe(), EFI_SUCCESS);
    Log().Clear();
  }
};

TEST(EdpEnable, LightsThePanelInOrder) {
  ProbedPanel m;
  EXPECT_EQ(m.Enable(), EFI_SUCCESS);
  // Port clock LCPLL 270 MHz, M/N, source, timings, plane, DDI function,
  // transcoder, transport with enhanced framing, buffer on two lanes, panel
  // power, 518 us, training, backlight.
  EXPECT_EQ(MatchInOrder(m.Log().Records(),
                         {MmioWrite(0x46100, 0x20000000u), MmioWrite(0x6F030), MmioWrite(0x6001C, 0x077F0437u),
                          MmioWrite(0x6F000, 0x0897077Fu), MmioWrite(0x70180, 0x80000000u),
                          MmioWrite(0x6F400), MmioWrite(0x7F008, 0x80000000u),
                          MmioWrite(kTransportA, 0x40000u), MmioWrite(kTransportA, 0x80040000u),
                          MmioWrite(kBufferA), MmioWrite(kControl), StallOf(518),
                          MmioWrite(0x48250, 0x80000000u | (3u << 29)), MmioWrite(kControl)}),
            "");
  ASSERT_EQ(m.Sessions().size(), 1u);
  EXPECT_EQ(m.Sessions()[0].outcome, Outcome::Trained);
  EXPECT_EQ(m.Sessions()[0].rateCode, 0x0A);
  EXPECT_EQ(m.Sessions()[0].lanes, 2u);
  EXPECT_EQ(m.machine.Display().PanelPower().CurrentState(), sim::PanelPowerSequencer::State::On);
  EXPECT_EQ(m.Mmio().Peek(kControl) & 0xD, 0x5u);  // on, backlight, VDD released
  EXPECT_EQ(m.Mmio().Peek(0x6F400) & 0x7000000u, 0x2000000u);
}

TEST(EdpEnable, FallsBackFrom540000To162000) {
  ProbedPanel m({0x12, 0x14, 0x84});
  m.FailAt(0x14);
  m.FailAt(0x0A, sim::TrainingFailure::Equalisation);
  EXPECT_EQ(m.Enable(), EFI_SUCCESS);
  EXPECT_EQ(m.SessionRates(), (std::vector<uint8_t>{0x14, 0x0A, 0x06}));
  EXPECT_EQ(m.Sessions()[0].outcome, Outcome::ClockRecoveryFailed);
  EXPECT_EQ(m.Sessions()[1].outcome, Outcome::EqualisationFailed);
  EXPECT_EQ(m.Sessions()[2].outcome, Outcome::Trained);
  EXPECT_EQ(m.Sessions()[2].lanes, 4u);
  // A disable after each failure: the panel powered off, then on again.
  EXPECT_EQ(m.PanelPowerOffs(), 2u);
  // Each attempt routes its own link clock to the port: 540, 270, 162 MHz.
  EXPECT_EQ(m.WritesOf(0x46100), (std::vector<uint32_t>{0x00000000u, 0xE0000000u, 0x20000000u,
                                                         0xE0000000u, 0x40000000u}));
  EXPECT_EQ(m.Mmio().Peek(kControl) & 0x5, 0x5u);
}

TEST(EdpEnable, ReducedClockDeviceStartsAt270000) {
  ProbedPanel m({0x12, 0x14, 0x84});
  m.context.ReducedClockDevice = 1;
  m.FailAt(0x0A);
  EXPECT_EQ(m.Enable(), EFI_SUCCESS);
  EXPECT_EQ(m.SessionRates(), (std::vector<uint8_t>{0x0A, 0x06}));
  EXPECT_EQ(m.sink.Dpcd(0x100), 0x06);
}

TEST(EdpEnable, FallbackFitsTheColourDepthAgain) {
  // 140 MHz on two lanes: 24 bits at 270000 kHz; at 162000 only 18 fit.
  ProbedPanel m;
  m.record.Timing.PixelClockKhz = 140000;
  m.FailAt(0x0A);
  EXPECT_EQ(m.Enable(), EFI_SUCCESS);
  EXPECT_EQ(m.SessionRates(), (std::vector<uint8_t>{0x0A, 0x06}));
  EXPECT_EQ(m.Mmio().Peek(0x6F400) & 0x700000u, 0x200000u);  // 18 bits per pixel

  // 148.5 MHz does not fit 162000 kHz at all: the fallback ends there,
  // the output left disabled.
  ProbedPanel n;
  n.FailAt(0x0A);
  EXPECT_EQ(n.Enable(), EFI_UNSUPPORTED);
  EXPECT_EQ(n.SessionRates(), (std::vector<uint8_t>{0x0A}));
  EXPECT_EQ(n.PanelPowerOffs(), 1u);
  EXPECT_EQ(n.Mmio().Peek(kBufferA) & 0x80000000u, 0u);
}

// A panel that stops answering AUX during the training is not tried at the
// lower rates: each attempt would only time out again.
TEST(EdpEnable, NoFallbackForAPanelThatStoppedAnswering) {
  ProbedPanel m({0x12, 0x14, 0x84});
  m.sink.onDpcdWrite = [&m](uint32_t address, uint8_t value) {
    if (address == 0x102 && (value & 3) == 1) m.sink.AddFault({sim::AuxFaultKind::NoReply, 0, sim::AuxFaultScope::Native});
  };
  EXPECT_EQ(m.Enable(), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.SessionRates(), (std::vector<uint8_t>{0x14}));
  EXPECT_EQ(m.PanelPowerOffs(), 1u);
  EXPECT_EQ(m.WritesOf(0x46100), (std::vector<uint32_t>{0x00000000u, 0xE0000000u}));
  // A sink that answers but does not train at 540000 kHz is tried at 270000.
  ProbedPanel n({0x12, 0x14, 0x84});
  n.FailAt(0x14);
  EXPECT_EQ(n.Enable(), EFI_SUCCESS);
  EXPECT_EQ(n.SessionRates(), (std::vector<uint8_t>{0x14, 0x0A}));
}

TEST(EdpEnable, FailureAt162000EndsWithOneDisable) {
  ProbedPanel m({0x12, 0x06, 0x84});
  m.FailAt(0x06);
  EXPECT_EQ(m.Enable(), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.SessionRates(), (std::vector<uint8_t>{0x06}));
  EXPECT_EQ(m.PanelPowerOffs(), 1u);
  EXPECT_EQ(m.Mmio().Peek(kBufferA) & 0x80000000u, 0u);
  EXPECT_EQ(m.Mmio().Peek(kTransportA) & 0x80000000u, 0u);
  EXPECT_EQ(m.Mmio().Peek(0x7F008) & 0x80000000u, 0u);
  EXPECT_EQ(m.Mmio().Peek(0x46100), 0xE0000000u);  // no port clock
  EXPECT_EQ(m.Mmio().Peek(kControl) & 0x5, 0u);
}

TEST(EdpEnable, LanesFollowTheSinkAndThePanel) {
  struct Case {
    uint8_t sinkLanes;
    UINT32 panelLanes;
    uint32_t lanes;
    uint32_t buffer;  // enable, port width, bit 4 for four lanes; the strap
  };
  for (const Case& c : {Case{4, 2, 2, 0x80000003u}, Case{1, 4, 1, 0x80000001u}, Case{4, 4, 4, 0x80000017u}}) {
    SCOPED_TRACE(testing::Message() << int(c.sinkLanes) << " " << c.panelLanes);
    ProbedPanel m({0x12, 0x0A, uint8_t(0x80 | c.sinkLanes)});
    m.panel.MaxLaneCount = c.panelLanes;
    m.record.Timing.PixelClockKhz = 50000;
    m.Mmio().Poke(kBufferA, 0xF);  // a stale width goes; the strap stays
    EXPECT_EQ(m.Enable(), EFI_SUCCESS);
    EXPECT_EQ(m.Mmio().Peek(kBufferA) & 0x8000001Fu, c.buffer);
    ASSERT_EQ(m.Sessions().size(), 1u);
    EXPECT_EQ(m.Sessions()[0].lanes, c.lanes);
  }
}

TEST(EdpEnable, ColourDepthFit) {
  // 30 bits do not fit 148.5 MHz on two lanes at 270000 kHz; 24 do.
  ProbedPanel m;
  m.panel.ColourDepth = 30;
  EXPECT_EQ(m.Enable(), EFI_SUCCESS);
  EXPECT_EQ(m.Mmio().Peek(0x6F400) & 0x700000u, 0u);  // 24 bits per pixel

  // Nothing fits (a failed capability read gave rate 0, or the clock is
  // too fast at 18 bits): refused before any register is touched.
  for (uint8_t code : {uint8_t(0x00), uint8_t(0x06)}) {
    SCOPED_TRACE(int(code));
    ProbedPanel n({0x12, code, 0x81});
    n.record.Timing.PixelClockKhz = 148500;
    EXPECT_EQ(n.Enable(), EFI_UNSUPPORTED);
    EXPECT_TRUE(n.MmioRecords().empty());
  }
}

}  // namespace
