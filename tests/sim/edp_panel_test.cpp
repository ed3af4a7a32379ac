// The eDP panel on port A: AUX only while its supply is on, hot-plug a
// panel-specific time after the supply comes up, and the whole way from
// a forced supply through power-on, training and backlight to power-off.
#include <gtest/gtest.h>

#include "module/encoders/aux_channel.h"
#include "module/encoders/ddi_buffers.h"
#include "module/encoders/link_training.h"
#include "module/encoders/panel_power.h"
#include "module/platform/hw_access.h"
#include "tests/support/panel_record.h"
#include "tests/support/side_channel_fixture.h"

namespace {

using testing_side::SideChannelMachine;

struct PanelOnPortA : SideChannelMachine, testing_support::PanelRecord {
  sim::DpSink& sink;
  PanelOnPortA() : sink(machine.Display().Panel().Plug(PORT_A)) {
    machine.Display().Panel().SetHotPlugDelayNs(50'000'000);
    context.PchRawClockMhz = 24;
    AuxSetupCpuChannel(&context);
    GfxMmioModify32(0x44030, 0x10, 0x10);  // port A hot-plug detection
  }
  bool AuxAnswers() {
    UINT8 revision = 0;
    return !EfiError(AuxRead(0x64010, 0x000, AUX_NATIVE_WRITE, 1, &revision)) && revision == 0x12;
  }
  bool HotPlugLive() { return (GfxMmioRead32(0x44440) & 0x8) != 0; }
};

TEST(EdpPanel, AnswersOnlyOnItsSupplyAndRaisesHotPlugAfterItsDelay) {
  PanelOnPortA m;
  EXPECT_FALSE(m.AuxAnswers());
  EXPECT_FALSE(m.HotPlugLive());
  GfxMmioModify32(0xC7204, 8, 8);  // VDD force
  const uint64_t on = m.machine.Clock().Now();
  EXPECT_TRUE(m.AuxAnswers());
  EXPECT_FALSE(m.HotPlugLive());
  m.machine.Clock().AdvanceTo(on + 49'900'000);
  EXPECT_FALSE(m.HotPlugLive());
  m.machine.Stall(100);
  EXPECT_TRUE(m.HotPlugLive());
  EXPECT_TRUE((GfxMmioRead32(0x44000) & (1u << 27)) != 0);  // generation 1's register too
  GfxMmioModify32(0x44030, 0, 0x10);
  EXPECT_FALSE(m.HotPlugLive());  // live only with detection enabled
  GfxMmioModify32(0x44030, 0x10, 0x10);

  GfxMmioModify32(0xC7204, 0, 8);
  EXPECT_FALSE(m.HotPlugLive());
  EXPECT_FALSE(m.AuxAnswers());
  // Forcing the supply again within the 600 ms power-cycle delay breaks a
  // rule of the panel.
  ProgramPanelPowerDelays(&m.record, &m.context);
  GfxMmioModify32(0xC7204, 8, 8);
  EXPECT_EQ(m.machine.Display().PanelPower().Violations(), 1u);
  // The hot-plug line's timeline: high 50 ms after the supply, low with it.
  std::vector<int64_t> levels;
  for (const sim::Signal& s : m.machine.Log().Signals()) {
    if (s.track == "hotplug/port A") levels.push_back(s.value);
    if (s.track == "hotplug/port A" && s.value == 1) {
      EXPECT_EQ(s.timeNs, on + 50'000'000);
    }
  }
  EXPECT_EQ(levels, (std::vector<int64_t>{1, 0}));
}

TEST(EdpPanel, ForcedSupplyPowerOnTrainingBacklightAndPowerOff) {
  PanelOnPortA m;
  // What the probe leaves: supply forced, delays and PWM programmed, the
  // eDP table in port A.
  GfxMmioModify32(0xC7204, 8, 8);
  ProgramPanelPowerDelays(&m.record, &m.context);
  SetupBacklightPwm(&m.record, &m.context);
  LoadTranslationTable(PORT_A, DDI_TABLE_EDP);
  // The enable: transport with pattern 1, buffer with two lanes, power on.
  GfxMmioWrite32(0x64040, 0x80040000u);
  GfxMmioWrite32(0x64000, 0x80000002u);
  ASSERT_EQ(PanelPowerOn(&m.context, &m.record), EFI_SUCCESS);
  m.machine.Stall(518);
  ASSERT_EQ(TrainDpLink(&m.context, &m.record, 0x0A), EFI_SUCCESS);
  BacklightOn(&m.context, 3);
  GfxMmioModify32(0xC7204, 4, 4);
  m.machine.Stall(50'000);
  const sim::TrainingSession& s = m.sink.Training().Sessions().at(0);
  EXPECT_EQ(s.port, "A");
  EXPECT_EQ(s.lanes, 2u);
  EXPECT_EQ(s.outcome, sim::TrainingSession::Outcome::Trained);
  EXPECT_TRUE(m.machine.Display().BacklightPwm().Lit());
  EXPECT_EQ(m.machine.Display().PanelPower().Violations(), 0u);

  ASSERT_EQ(BacklightOffAndPanelPowerOff(&m.context, &m.record), EFI_SUCCESS);
  EXPECT_FALSE(m.machine.Display().BacklightPwm().Lit());
  EXPECT_FALSE(m.machine.Display().PanelPower().SupplyOn());
  EXPECT_FALSE(m.HotPlugLive());
  EXPECT_FALSE(m.AuxAnswers());
}

}  // namespace
