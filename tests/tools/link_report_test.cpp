// The run report's DP links, read from the sinks' training sessions: a
// machine on which the test trains directly (a failure at one rate, then
// the lower rate), and a boot that trains nothing.
#include <gtest/gtest.h>

#include "module/encoders/aux_channel.h"
#include "module/encoders/ddi_buffers.h"
#include "module/encoders/link_training.h"
#include "module/platform/hw_access.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/boot.h"

namespace {

// Trains one sink twice by calling the driver directly, then checks the sessions the sink recorded
// in three forms: the report's structures, the text and the JSON.
TEST(LinkReport, EveryTrainingTheSinksSaw) {
  testing_side::SideChannelMachine m;
  sim::DpSink& sink = m.machine.Display().Aux().Plug(1);
  sim::TrainingProfile profile;
  // Lane 0 wants swing 1 at any rate without an entry of its own. The entry for 0x14 replaces this
  // one, so clock recovery passes there at once and only equalisation fails.
  profile.anyRate.needs[0].swing = 1;
  profile.byRate[0x14].failure = sim::TrainingFailure::Equalisation;  // and no swing need
  sink.Training().SetProfile(profile);
  ExternalConfig config{};
  DisplayDevice record{};
  record.DeviceClass = DEVICE_CLASS_EXTERNAL;
  record.OutputType = OUTPUT_TYPE_DP;
  record.PortIndex = PORT_B;
  // The record keeps a pointer to config, so config has to outlive both training calls.
  record.OutputConfig = &config;
  record.OutputConfigSize = sizeof config;
  AuxSetupPchChannel(&m.context, 0xE4110);
  LoadTranslationTable(PORT_B, DDI_TABLE_DP);
  GfxMmioWrite32(0x64140, 0x80000000u);
  // Bits 3:1 hold the lane count less one: 2 >> 1 is 1, so two lanes.
  GfxMmioWrite32(0x64100, 0x80000002u);  // two lanes
  ASSERT_EQ(TrainDpLink(&m.context, &record, 0x14), EFI_DEVICE_ERROR);
  ASSERT_EQ(TrainDpLink(&m.context, &record, 0x06), EFI_SUCCESS);

  tools::BootReport report;
  // No boot runs here, so links is the only part of the report filled in.
  report.links = tools::ReadLinkTrainings(m.machine);
  ASSERT_EQ(report.links.size(), 2u);
  const tools::LinkTrainingReport& failed = report.links[0];
  EXPECT_EQ(failed.port, "B");
  // The rate code counts units of 27000 kHz: 0x14 is 20, giving 540000, and 0x06 gives 162000.
  EXPECT_EQ(failed.rateKhz, 540000u);
  EXPECT_EQ(failed.lanes, 2u);
  EXPECT_TRUE(failed.enhancedFraming);
  EXPECT_EQ(failed.clockRecoveryIterations, 1u);
  EXPECT_EQ(failed.equalisationIterations, 6u);
  EXPECT_EQ(failed.equalisationPattern, 2);  // the default sink has no pattern 3
  EXPECT_EQ(failed.outcome, "equalisation failed");
  const tools::LinkTrainingReport& trained = report.links[1];
  EXPECT_EQ(trained.rateKhz, 162000u);
  EXPECT_EQ(trained.outcome, "trained");
  ASSERT_EQ(trained.laneLevels.size(), 2u);
  // The first pass runs at swing 0 and lane 0 asks for 1; the second pass, at swing 1, locks.
  EXPECT_EQ(trained.clockRecoveryIterations, 2u);
  EXPECT_EQ(trained.laneLevels[0], (sim::DriveLevel{1, 0}));
  EXPECT_EQ(trained.laneLevels[1], (sim::DriveLevel{0, 0}));  // lane 1 asked for no more
  // The port has one drive level for all its lanes, so lane 1 gets swing 1 too.
  EXPECT_EQ(trained.transmitted, (sim::DriveLevel{1, 0}));

  const std::string text = tools::FormatText(report);
  EXPECT_NE(text.find("port B: 540000 kHz x 2 lanes, enhanced framing: equalisation failed"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("clock recovery 1 iteration, equalisation 6 (training pattern 2)"),
            std::string::npos);
  EXPECT_NE(text.find("port B: 162000 kHz x 2 lanes, enhanced framing: trained"), std::string::npos);
  // Matching across the line breaks also fixes the lane order and the indentation.
  EXPECT_NE(text.find("lane 0: swing 1 pre-emphasis 0\n    lane 1: swing 0 pre-emphasis 0\n"
                      "    port drove swing 1 pre-emphasis 0 on every lane"),
            std::string::npos);
  const nlohmann::json j = tools::ToJson(report)["dp_links"];
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[1]["link_rate_khz"], 162000);
  EXPECT_EQ(j[1]["lane_drive"][0]["swing"], 1);
  EXPECT_EQ(j[0]["equalisation_iterations"], 6);
  EXPECT_EQ(j[0]["outcome"], "equalisation failed");
}

TEST(LinkReport, ABootThatTrainsNothingShowsNoLinks) {
  // The notebook without its panel strapped present: nothing is lit.
  tools::Scenario scenario = tools::DefaultScenario();
  // Index 0 is port A, the panel's port.
  scenario.machineSetup.push_back([](sim::Machine& m) { m.Display().Ports().SetStrapPresent(0, false); });
  const tools::BootReport report = tools::BootScenario(scenario);
  EXPECT_TRUE(report.links.empty());
  EXPECT_EQ(tools::FormatText(report).find("DP links"), std::string::npos);
  // The key stays, with an empty array; a missing key would read as null and fail here.
  EXPECT_EQ(tools::ToJson(report)["dp_links"], nlohmann::json::array());
}

}  // namespace
