// Panel power sequencing and the backlight through the machine's panel
// power sequencer and PWM models: the delay and divisor words, the PWM
// values, power on (also with the supply already forced) and off against
// the sequencer's timing, and every wait's bound.
#include <gtest/gtest.h>

#include "module/encoders/panel_power.h"
#include "module/platform/hw_access.h"
#include "tests/support/panel_record.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;
using State = sim::PanelPowerSequencer::State;

constexpr uint32_t kStatus = 0xC7200, kControl = 0xC7204, kOnDelays = 0xC7208,
                   kOffDelays = 0xC720C, kDivisor = 0xC7210;
constexpr uint32_t kCpuCtl = 0x48250, kCpuDuty = 0x48254, kPchCtl = 0xC8250, kPchDuty = 0xC8254;

struct PanelMachine : SideChannelMachine, testing_support::PanelRecord {
  sim::PanelPowerSequencer& Sequencer() { return machine.Display().PanelPower(); }
  double Ms() { return double(machine.Clock().Now()) / 1e6; }
  std::vector<int64_t> Levels(const std::string& track) {
    std::vector<int64_t> out;
    for (const sim::Signal& s : machine.Log().Signals()) {
      if (s.track == track && s.kind == sim::SignalKind::Level) out.push_back(s.value);
    }
    return out;
  }
};

TEST(PanelPowerDelays, DelayAndDivisorWords) {
  for (UINT32 raw : {125u, 24u}) {
    SCOPED_TRACE(raw);
    PanelMachine m;
    m.context.PchRawClockMhz = raw;
    m.Sequencer().SetRawClockMhz(raw);
    // Bits outside the two 13-bit fields are kept, those inside replaced.
    m.Mmio().Poke(kOnDelays, 0xF000F000u);
    m.Mmio().Poke(kOffDelays, 0x5000B000u);
    // Only the low byte of the power-cycle field reaches the divisor.
    m.panel.PowerCycleDelay = 0x126;
    m.Log().RecordAll();
    ProgramPanelPowerDelays(&m.record, &m.context);
    EXPECT_EQ(m.Mmio().Peek(kOnDelays), 0xE7D0E1F4u);
    EXPECT_EQ(m.Mmio().Peek(kOffDelays), 0x41F4A7D0u);
    EXPECT_EQ(m.WritesOf(kDivisor),
              (std::vector<uint32_t>{raw == 125 ? 0x186926u : 0x4AF26u}));
    EXPECT_EQ(m.Mmio().Peek(kControl), 0x2u);
    // The sequencer now counts in 100 us.
    EXPECT_EQ(m.Sequencer().DelayUnitNs(), 100000u);
  }
  // Nothing for a record without a panel configuration.
  PanelMachine m;
  m.record.OutputConfig = nullptr;
  m.Log().RecordAll();
  ProgramPanelPowerDelays(&m.record, &m.context);
  EXPECT_TRUE(m.MmioRecords().empty());
}

TEST(BacklightPwm, PeriodDutyAndPolarity) {
  struct Case {
    UINT32 raw;
    UINT32 hz;
    UINT8 level;
    UINT8 type;
    UINT8 polarity;
    std::optional<uint32_t> value;  // both duty registers; none: not written
    uint32_t pchControl;            // after, from 0x60000000
  };
  const Case cases[] = {
      {125, 200, 255, 2, 0, 0x13121312u, 0x40000000u},
      {24, 1000, 128, 2, 4, 0x00BB005Du, 0x60000000u},
      {24, 1000, 128, 2, 1, 0x00BB005Du, 0x40000000u},  // only 4 inverts
      {24, 1000, 128, 1, 4, std::nullopt, 0x60000000u},  // not PWM: nothing programmed
      {24, 0, 128, 2, 4, std::nullopt, 0x60000000u},     // no frequency: no period or duty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.raw << " MHz " << c.hz << " Hz level " << int(c.level));
    PanelMachine m;
    m.context.PchRawClockMhz = c.raw;
    m.panel.PwmFrequencyHz = c.hz;
    m.panel.InitialBacklightLevel = c.level;
    m.panel.BacklightControlType = c.type;
    m.panel.BacklightPolarity = c.polarity;
    m.Mmio().Poke(kPchCtl, 0x60000000u);
    m.Log().RecordAll();
    SetupBacklightPwm(&m.record, &m.context);
    EXPECT_EQ(m.panel.CurrentBacklightLevel, c.level);
    if (c.value) {
      // The CPU generator first, then the PCH one, then the polarity.
      EXPECT_EQ(sim::MatchExactly(m.MmioRecords(),
                                  {sim::MmioWrite(kCpuDuty, *c.value), sim::MmioWrite(kPchDuty, *c.value),
                                   sim::MmioRead(kPchCtl), sim::MmioWrite(kPchCtl, c.pchControl)}),
                "");
    } else {
      EXPECT_TRUE(m.WritesOf(kCpuDuty).empty());
      EXPECT_TRUE(m.WritesOf(kPchDuty).empty());
    }
    EXPECT_EQ(m.Mmio().Peek(kPchCtl), c.pchControl);
    if (c.type != 2) {
      EXPECT_TRUE(m.MmioRecords().empty());
    }
  }
}

// The panel's supply forced on by the probe, the delays programmed.
void Probe(PanelMachine& m) {
  m.context.PchRawClockMhz = 24;
  GfxMmioModify32(kControl, 8, 8);
  ProgramPanelPowerDelays(&m.record, &m.context);
  SetupBacklightPwm(&m.record, &m.context);
}

TEST(PanelPowerOn, SequencerRunsThePowerUpDelay) {
  PanelMachine m;
  m.context.PchRawClockMhz = 24;
  ProgramPanelPowerDelays(&m.record, &m.context);
  const double start = m.Ms();
  EXPECT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  EXPECT_EQ(m.Sequencer().CurrentState(), State::On);
  EXPECT_TRUE(m.Sequencer().SupplyOn());
  // 200 ms of power-up delay, seen within a poll.
  EXPECT_GE(m.Ms() - start, 200.0);
  EXPECT_LT(m.Ms() - start, 200.2);
  EXPECT_EQ(m.Mmio().Peek(kOnDelays), 0x07D001F4u);
  EXPECT_EQ(m.Levels("panel/power"), (std::vector<int64_t>{1, 2}));  // powering up, on
}

TEST(PanelPowerOn, WithTheSupplyForcedTheDelaysAreRestored) {
  PanelMachine m;
  m.Mmio().Poke(kOnDelays, 0xE0000000u);  // bits outside the fields, kept throughout
  Probe(m);
  m.Log().RecordAll();
  const double start = m.Ms();
  EXPECT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  // One unit of power-up delay while the sequence runs, then the delays
  // read at the start, and VDD force released with the panel on.
  EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(),
                              {sim::MmioRead(kOnDelays, 0xE7D001F4u), sim::MmioRead(kControl, 0xAu),
                               sim::MmioWrite(kOnDelays, 0xE00101F4u), sim::MmioWrite(kControl, 0xBu),
                               sim::MmioRead(kStatus, 0x80000000u), sim::MmioWrite(kOnDelays, 0xE7D001F4u),
                               sim::MmioWrite(kControl, 0x3u)}),
            "");
  EXPECT_LT(m.Ms() - start, 1.0);
  EXPECT_EQ(m.Mmio().Peek(kOnDelays), 0xE7D001F4u);
  EXPECT_EQ(m.Sequencer().CurrentState(), State::On);
  // The supply never dropped on the way from forced to sequenced.
  EXPECT_EQ(m.Levels("panel/supply"), (std::vector<int64_t>{1}));
}

TEST(PanelPowerOn, OnlyAnEdpPanelOnPortAOrDShortensThePowerUpUnderVddForce) {
  struct Case {
    const char* name;
    UINT32 port;
    UINT32 type;
    bool shortened;
  };
  const Case cases[] = {{"eDP on port D", PORT_D, OUTPUT_TYPE_EDP, true},
                        {"eDP on port B", PORT_B, OUTPUT_TYPE_EDP, false},
                        {"LVDS on port A", PORT_A, OUTPUT_TYPE_LVDS, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelMachine m;
    m.record.PortIndex = c.port;
    m.record.OutputType = c.type;
    Probe(m);
    m.Log().RecordAll();
    const double start = m.Ms();
    EXPECT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
    if (c.shortened) {
      EXPECT_EQ(m.WritesOf(kOnDelays), (std::vector<uint32_t>{0x000101F4u, 0x07D001F4u}));
      EXPECT_LT(m.Ms() - start, 1.0);
      EXPECT_EQ(m.Mmio().Peek(kControl), 0x3u);
    } else {
      // The sequencer runs its whole power-up delay and VDD force stays.
      EXPECT_TRUE(m.WritesOf(kOnDelays).empty());
      EXPECT_GE(m.Ms() - start, 200.0);
      EXPECT_EQ(m.Mmio().Peek(kControl), 0xBu);
    }
  }
}

TEST(PanelPowerOff, ReturnsDuringThePowerCycleDelayWhichHoldsTheNextPowerOn) {
  PanelMachine m;
  Probe(m);
  ASSERT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  BacklightOn(&m.context, 3);
  GfxMmioModify32(kControl, 4, 4);
  double start = m.Ms();
  EXPECT_EQ(BacklightOffAndPanelPowerOff(&m.context, &m.record), EFI_SUCCESS);
  // Backlight-off and power-down delays: 200 + 50 ms.
  EXPECT_GE(m.Ms() - start, 250.0);
  EXPECT_LT(m.Ms() - start, 250.2);
  EXPECT_EQ(GfxMmioRead32(kStatus), 0x08000000u);  // only the power-cycle delay
  EXPECT_FALSE(m.Sequencer().SupplyOn());

  // Powering on again waits out the 600 ms power-cycle delay first.
  start = m.Ms();
  EXPECT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  EXPECT_GE(m.Ms() - start, 800.0);
  EXPECT_LT(m.Ms() - start, 800.3);
  EXPECT_EQ(m.Levels("panel/power"), (std::vector<int64_t>{1, 2, 3, 4, 0, 1, 2}));
  EXPECT_EQ(m.Sequencer().Violations(), 0u);
}

TEST(PanelPowerOff, BacklightOffBeforeTheGeneratorsAndThePowerRequestLast) {
  PanelMachine m;
  Probe(m);
  ASSERT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  BacklightOn(&m.context, 3);
  GfxMmioModify32(kControl, 4, 4);
  m.Log().RecordAll();
  ASSERT_EQ(BacklightOffAndPanelPowerOff(&m.context, &m.record), EFI_SUCCESS);
  std::vector<sim::Access> writes;
  for (const sim::Access& a : m.MmioRecords()) {
    if (a.kind == sim::AccessKind::MemWrite) writes.push_back(a);
  }
  // 24 MHz at 200 Hz, level 255: period and duty 937.
  EXPECT_EQ(sim::MatchExactly(writes, {sim::MmioWrite(kControl, 0x3u), sim::MmioWrite(kCpuCtl, 0x60000000u),
                                       sim::MmioWrite(kPchCtl, 0x40000000u),
                                       sim::MmioWrite(kCpuDuty, 0x03A903A9u), sim::MmioWrite(kControl, 0x2u)}),
            "");
  EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(), {sim::MmioRead(kCpuDuty, 0x03A903A9u),
                                                sim::MmioWrite(kCpuDuty, 0x03A903A9u),
                                                sim::MmioWrite(kControl, 0x2u), sim::MmioRead(kStatus)}),
            "");
}

TEST(PanelPower, EveryWaitIsBounded) {
  struct Case {
    const char* name;
    uint32_t status;  // what the status register always reads
    bool powerOn;
    uint32_t reads;
  };
  const Case cases[] = {
      {"never on", 0x00000000u, true, 50000},
      {"on, sequence never ends", 0x90000000u, true, 1 + 50000},
      {"never off", 0x80000000u, false, 50000},
      {"power-down never ends", 0x20000000u, false, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelMachine m;
    Probe(m);
    m.Mmio().Hook(kStatus, sim::RegisterHook{[&c](uint32_t, uint32_t) { return c.status; }, nullptr});
    m.Log().RecordWindow({sim::RegionId::GfxMmio, kStatus, kStatus});
    const double start = m.Ms();
    const EFI_STATUS status = c.powerOn ? PanelPowerOn(&m.context, &m.record)
                                        : BacklightOffAndPanelPowerOff(&m.context, &m.record);
    EXPECT_EQ(status, EFI_DEVICE_ERROR);
    EXPECT_EQ(m.ReadsOf(kStatus), c.reads);
    EXPECT_GE(m.Ms() - start, 5000.0);  // 100 us between reads
    if (c.powerOn) {
      // The delays read at the start are back and the supply is the sequencer's.
      EXPECT_EQ(m.Mmio().Peek(kOnDelays), 0x07D001F4u);
      EXPECT_EQ(m.Mmio().Peek(kControl) & 8u, 0u);
    }
  }
  // And a sequencer that gets stuck in its power-up phase.
  PanelMachine m;
  Probe(m);
  m.Sequencer().SetStuck(true);
  EXPECT_EQ(PanelPowerOn(&m.context, &m.record), EFI_DEVICE_ERROR);
  EXPECT_EQ(m.Sequencer().CurrentState(), State::PoweringUp);
}

TEST(Backlight, OnForTheTranscoderAndLitAfterThePowerOnToBacklightDelay) {
  struct Case {
    UINT32 generation;
    UINT32 transcoder;
    uint32_t cpu;
    uint32_t pch;
  };
  for (const Case& c : {Case{2, 3, 0xE0000000u, 0xC0000000u}, Case{1, 0, 0x80000000u, 0x80000000u},
                        Case{2, 1, 0xA0000000u, 0xC0000000u}, Case{1, 2, 0xC0000000u, 0x80000000u}}) {
    SCOPED_TRACE(testing::Message() << "gen " << c.generation << " transcoder " << c.transcoder);
    PanelMachine m;
    m.context.Generation = c.generation;
    m.Mmio().Poke(kCpuCtl, 0x60000000u);  // a pipe select left from before
    m.Log().RecordAll();
    BacklightOn(&m.context, c.transcoder);
    EXPECT_EQ(m.Mmio().Peek(kCpuCtl), c.cpu);
    EXPECT_EQ(m.Mmio().Peek(kPchCtl), c.pch);
    // The pipe select first, then the enable.
    EXPECT_EQ(sim::MatchInOrder(m.MmioRecords(), {sim::MmioWrite(kCpuCtl, c.cpu & 0x7FFFFFFFu),
                                                  sim::MmioWrite(kCpuCtl, c.cpu),
                                                  sim::MmioWrite(kPchCtl, c.pch), sim::MmioRead(kCpuDuty),
                                                  sim::MmioWrite(kCpuDuty)}),
              "");
    EXPECT_EQ(m.machine.Display().BacklightPwm().CpuPipeSelect(), c.transcoder);
  }

  PanelMachine m;
  Probe(m);
  ASSERT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  BacklightOn(&m.context, 3);
  GfxMmioModify32(kControl, 4, 4);
  sim::Backlight& backlight = m.machine.Display().BacklightPwm();
  // The sequencer holds the enable for the 50 ms power-on-to-backlight delay.
  EXPECT_FALSE(backlight.Lit());
  m.machine.Stall(50000);
  EXPECT_TRUE(backlight.Lit());
  EXPECT_EQ(backlight.BrightnessPerMille(), 1000u);
  EXPECT_EQ(m.Sequencer().Violations(), 0u);

  ASSERT_EQ(BacklightOffAndPanelPowerOff(&m.context, &m.record), EFI_SUCCESS);
  EXPECT_FALSE(backlight.Lit());
  EXPECT_EQ(m.Levels("backlight/enable"), (std::vector<int64_t>{1, 0}));
  EXPECT_EQ(m.Levels("backlight/duty"), (std::vector<int64_t>{1000, 0}));
}

TEST(Backlight, BrightnessFollowsDutyAndPolarityAndEnablingUnpoweredIsAViolation) {
  PanelMachine m;
  m.panel.InitialBacklightLevel = 128;
  m.panel.BacklightPolarity = 4;
  Probe(m);
  // Backlight enable with the panel only VDD-forced: a rule violation.
  GfxMmioModify32(kControl, 4, 4);
  EXPECT_EQ(m.Sequencer().Violations(), 1u);
  GfxMmioModify32(kControl, 0, 4);
  ASSERT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  BacklightOn(&m.context, 3);
  GfxMmioModify32(kControl, 4, 4);
  m.machine.Stall(50000);
  // 24 MHz at 200 Hz: period 937, duty 470, inverted: high for 467.
  EXPECT_EQ(m.machine.Display().BacklightPwm().Pch().duty, 470u);
  EXPECT_EQ(m.machine.Display().BacklightPwm().BrightnessPerMille(), 498u);
  EXPECT_EQ(m.Sequencer().Violations(), 1u);
}

}  // namespace
