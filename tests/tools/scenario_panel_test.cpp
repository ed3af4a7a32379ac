// The scenario's panel and link sections: the eDP panel with its EDID
// file, DPCD and hot-plug delay, a sink's training needs per lane and per
// rate, port straps and hot-plug lines, the sequencer and the sideband,
// set on the machine; and errors that name the field.
#include <gtest/gtest.h>

#include <cstring>

#include "module/encoders/aux_channel.h"
#include "module/encoders/sideband.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/scenario.h"

namespace {

using testing_side::SideChannelMachine;

// The EDID directory goes in with every parse, so the sections can give bare file names.
tools::Scenario Parse(const std::string& text) {
  return tools::ParseScenario(text, "test.toml", std::filesystem::path(FIRSTLIGHT_SHARED_DIR) / "edid");
}

TEST(ScenarioPanel, SectionsSetTheMachine) {
  const tools::Scenario s = Parse(R"(
[edp_panel]
edid = "panel-03-BOE08A6.bin"
hot_plug_delay_us = 30000
[edp_panel.dpcd]
"0x001" = 0x14
[edp_panel.training]
swing = [1, 1]
[[edp_panel.fault]]
kind = "no_reply"
count = 0
on = "native"

[[dp_sink]]
port = "B"
[dp_sink.training]
pre_emphasis = [0, 2, 0, 1]
lock_us = 20
[[dp_sink.training.rate]]
link_rate = 540000
fail = "clock_recovery"
restless = true
[[dp_sink.training.rate]]
link_rate = 162000
swing = [2]

[ports]
present = ["A", "B", "D"]
hot_plug = ["B"]

[panel_power]
raw_clock_mhz = 125
stuck = true

[sideband]
busy_us = 3
stuck = true
clock = { "0x020C" = 1, "8192" = 0xDEADBEEF }
mphy = { "0x8008" = 0x12345678 }
)");
  SideChannelMachine m;
  // The steps set up the models before any module code runs; the checks that follow read some
  // settings from the models and some through the module's own calls.
  for (const auto& step : s.machineSetup) step(m.machine);
  sim::DisplayEngine& d = m.machine.Display();

  // The panel on port A, answering once its supply is up, with its EDID.
  ASSERT_TRUE(d.Panel().Plugged());
  EXPECT_EQ(d.Panel().Port(), 0u);
  // The scenario gives microseconds and the model keeps nanoseconds: 30000 becomes 30000000.
  EXPECT_EQ(d.Panel().HotPlugDelayNs(), 30'000'000u);
  sim::DpSink* panel = d.Aux().Sink(0);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Dpcd(0x001), 0x14);
  EXPECT_EQ(panel->Dpcd(0x002), 0x82);  // the panel's default beside it
  EXPECT_FALSE(panel->Responsive());
  EXPECT_EQ(panel->Training().Profile().anyRate.needs[1].swing, 1);
  // This brings up the panel's supply. It must come before the EDID read, since the panel was just
  // shown not to answer without it.
  GfxMmioModify32(0xC7204, 8, 8);
  AuxSetupCpuChannel(&m.context);
  UINT8 block[128];
  EXPECT_EQ(AuxReadEdid(0x64010, block, 128), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, testing_side::SharedEdid("panel-03-BOE08A6").data(), 128), 0);
  // The fault is limited to native transactions, so the EDID read over the same channel succeeded
  // and this one fails.
  EXPECT_EQ(AuxRead(0x64010, 0x000, AUX_NATIVE_WRITE, 1, block), EFI_DEVICE_ERROR);  // its fault

  const sim::TrainingProfile& p = d.Aux().Sink(1)->Training().Profile();
  EXPECT_EQ(p.anyRate.needs[1].preEmphasis, 2);
  EXPECT_EQ(p.anyRate.needs[3].preEmphasis, 1);
  EXPECT_EQ(p.lockNs, 20'000u);
  // Rates are keyed by their DPCD code, the link rate in kHz divided by 27000: 540000 gives 0x14,
  // 162000 gives 0x06 and 270000 would give 0x0A.
  EXPECT_EQ(p.byRate.at(0x14).failure, sim::TrainingFailure::ClockRecovery);
  EXPECT_TRUE(p.byRate.at(0x14).restless);
  EXPECT_EQ(p.byRate.at(0x14).needs[1].preEmphasis, 2);  // the sink's own beside the rate's
  // A swing list of one value sets lane 0 only; the lanes after it stay at 0.
  EXPECT_EQ(p.byRate.at(0x06).needs[0].swing, 2);
  EXPECT_EQ(p.byRate.at(0x06).needs[1].swing, 0);
  // No section describes this rate, so it must have no entry of its own.
  EXPECT_EQ(p.byRate.count(0x0A), 0u);

  // Bits 0, 1 and 2 stand for ports B, C and D, so B and D without C give 0x5. Port A is reported
  // apart, in bit 0 of 0x64000, checked next.
  EXPECT_EQ(m.Mmio().Peek(0xC2014), 0x5u);  // B and D
  EXPECT_EQ(m.Mmio().Peek(0x64000) & 1, 1u);
  EXPECT_TRUE(d.Ports().HotPlug(1));
  EXPECT_FALSE(d.Ports().HotPlug(2));

  EXPECT_EQ(d.PanelPower().RawClockMhz(), 125u);
  // Asks for panel power. With stuck = true the sequencer must still be on its way up after the
  // stall.
  GfxMmioModify32(0xC7204, 1, 1);
  m.machine.Stall(1000);
  EXPECT_EQ(d.PanelPower().CurrentState(), sim::PanelPowerSequencer::State::PoweringUp);  // stuck
  UINT32 value = 0;
  EXPECT_EQ(SidebandClockRead(0x020C, &value), EFI_DEVICE_ERROR);  // stuck too
  // The module's read has just failed, so the stored values are read from the model directly.
  // Register keys may be hexadecimal or decimal: "8192" is 0x2000.
  EXPECT_EQ(d.PchSideband().Clock(0x020C), 1u);
  EXPECT_EQ(d.PchSideband().Clock(0x2000), 0xDEADBEEFu);
  EXPECT_EQ(d.PchSideband().Mphy(0x8008), 0x12345678u);
}

TEST(ScenarioPanel, ErrorsNameTheFieldAndTheReason) {
  struct Case {
    const char* toml;
    const char* message;
  };
  // The limits are tried one step outside where that is possible: DPCD value 256 for a byte,
  // offset 0x10000 for 16 bits, five swing values for four lanes. The key "020C" is refused
  // because it has neither the 0x prefix nor only decimal digits.
  const Case cases[] = {
      {"[edp_panel]\nport = \"B\"", "edp_panel.port: an eDP panel sits on port A or D"},
      {"[edp_panel]\nport = \"Q\"", "edp_panel.port: expected a port, \"A\" to \"D\""},
      {"[edp_panel]\nedid = \"missing.bin\"", "edp_panel.edid: "},
      {"[edp_panel]\nhot_plug_delay_us = -1", "edp_panel.hot_plug_delay_us"},
      {"[edp_panel]\n[edp_panel.dpcd]\n\"0x1\" = 256", "edp_panel.dpcd.0x1: expected a byte"},
      {"[edp_panel]\n[edp_panel.training]\nswing = [4]", "edp_panel.training.swing[0]: expected a level"},
      {"[edp_panel]\n[edp_panel.training]\nswing = [0, 0, 0, 0, 0]", "edp_panel.training.swing: 5 values"},
      {"[[dp_sink]]\nport = \"B\"\n[dp_sink.training]\nfail = \"sometimes\"",
       "dp_sink[0].training.fail: \"sometimes\""},
      {"[[dp_sink]]\nport = \"B\"\n[[dp_sink.training.rate]]\nlink_rate = 300000",
       "dp_sink[0].training.rate[0].link_rate: 300000 kHz"},
      {"[[dp_sink]]\nport = \"B\"\n[[dp_sink.training.rate]]\nfail = \"none\"",
       "dp_sink[0].training.rate[0].link_rate: missing"},
      {"[[dp_sink]]\nport = \"B\"\n[[dp_sink.training.rate]]\nlink_rate = 162000\n"
       "[[dp_sink.training.rate]]\nlink_rate = 162000",
       "dp_sink[0].training.rate[1].link_rate: this rate is already described"},
      {"[[dp_sink]]\nport = \"B\"\n[dp_sink.training]\nlock = 3", "dp_sink[0].training"},
      {"[ports]\npresent = [\"E\"]", "ports.present[0]: expected a port"},
      {"[ports]\nhot_plug = \"B\"", "ports.hot_plug: expected an array"},
      {"[panel_power]\nraw_clock_mhz = 0", "panel_power.raw_clock_mhz: 0 MHz"},
      {"[sideband]\nclock = { \"0x10000\" = 1 }", "sideband.clock.0x10000: expected a register offset"},
      {"[sideband]\nclock = { \"020C\" = 1 }", "sideband.clock.020C: expected a register offset"},
      {"[sideband]\nmphy = { \"0x10\" = -2 }", "sideband.mphy.0x10: expected a 32-bit value"},
      {"sideband = 2", "sideband: expected a table"},
  };
  // The panel and a sink on one port: found when the machine is set up.
  const tools::Scenario both = Parse("[edp_panel]\n[[dp_sink]]\nport = \"A\"");
  // Parsing accepts this pair, so the exception has to come from the steps. The panel gives no
  // port and lands on A, where the sink already is.
  sim::Machine machine;
  try {
    for (const auto& step : both.machineSetup) step(machine);
    ADD_FAILURE() << "no error";
  } catch (const tools::ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("edp_panel.port: port A already has a [[dp_sink]]"),
              std::string::npos)
        << e.what();
  }
  // The trace prints the scenario text with any failure, which tells the cases apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    try {
      Parse(c.toml);
      // Reached only if the text was accepted; the loop then goes on to the next case.
      ADD_FAILURE() << "no error";
    } catch (const tools::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
