// The scenario's monitor sections: DP monitors and branches, HDMI and DVI
// monitors with their adaptors, read from TOML and plugged into the
// machine as the module then finds them; errors that name the field; and
// the example desktop booted with its monitors detected and reported.
#include <gtest/gtest.h>

#include <cstring>

#include "module/encoders/aux_channel.h"
#include "module/engine/gmbus.h"
#include "tests/support/program.h"
#include "tests/support/side_channel_fixture.h"
#include "tools/scenario.h"

#include <nlohmann/json.hpp>

namespace {

using testing_side::SideChannelMachine;

const std::filesystem::path kEdidDir = std::filesystem::path(FIRSTLIGHT_SHARED_DIR) / "edid";

tools::Scenario Parse(const std::string& text) { return tools::ParseScenario(text, "test.toml", kEdidDir); }

// Runs the setup steps in order. A step can still throw ScenarioError, because a clash with
// something already on the machine shows only now.
void PlugIn(const tools::Scenario& s, sim::Machine& machine) {
  for (const auto& step : s.machineSetup) step(machine);
}

// The error a scenario gives when it is read, or (plugIn) when its
// machine is set up; "" when there is none.
std::string ErrorOf(const std::string& toml, bool plugIn = false) {
  // Both stages share one try block, so the caller cannot tell from the text alone which of them
  // failed. The machine is new on each call and nothing stays plugged in.
  try {
    const tools::Scenario s = Parse(toml);
    if (plugIn) {
      sim::Machine machine;
      PlugIn(s, machine);
    }
  } catch (const tools::ScenarioError& e) {
    return e.what();
  }
  return {};
}

TEST(ScenarioMonitors, MonitorsArePluggedAsDescribed) {
  // The three sections cover a converter with its own DPCD values, a monitor whose hot-plug line
  // stays down, and an HDMI monitor behind an adaptor. The display models number the ports from A
  // = 0, so B, C and D are 1, 2 and 3 below.
  const tools::Scenario s = Parse(R"(
[[dp_monitor]]
port = "B"
kind = "dp_to_vga"
revision = 0x11
max_link_rate = 162000
lanes = 2
enhanced_framing = false
downspread = false
[dp_monitor.dpcd]
"0x200" = 0x00

[[dp_monitor]]
port = "C"
edid = "digital-00-DELA097.bin"
hot_plug = false
[dp_monitor.training]
fail = "equalisation"

[[hdmi_monitor]]
port = "D"
pin_pair = 6
edid = "hdmi-00-SAM0D2C.bin"
dual_mode_adaptor = "type2"
)");
  SideChannelMachine m;
  PlugIn(s, m.machine);
  sim::DisplayEngine& display = m.machine.Display();

  sim::DpSink* branch = display.Aux().Sink(1);
  ASSERT_NE(branch, nullptr);
  // The bytes follow from the section: revision 0x11; 162000 kHz / 27000 = 0x06; two lanes with
  // the enhanced framing bit clear give 0x02; no downspread gives 0x00. The last byte, 0x03, marks
  // a downstream port of the analog VGA type.
  const uint8_t expected[] = {0x11, 0x06, 0x02, 0x00, 0x01, 0x03};  // DPCD 0x000 to 0x005
  for (uint32_t a = 0; a < 6; ++a) EXPECT_EQ(branch->Dpcd(a), expected[a]) << a;
  // Set by the [dp_monitor.dpcd] table, which names single registers by address.
  EXPECT_EQ(branch->Dpcd(0x200), 0x00);
  EXPECT_TRUE(display.Ports().HotPlug(1));
  EXPECT_FALSE(display.Ports().HotPlug(2));
  EXPECT_EQ(display.Aux().Sink(2)->Training().Profile().anyRate.failure, sim::TrainingFailure::Equalisation);
  // The channel has to be set up before AuxReadEdid uses it. Port C's monitor answers although its
  // hot-plug line is down: the line and the sink are separate settings.
  AuxSetupPchChannel(&m.context, 0xE4210);
  UINT8 header[8];
  EXPECT_EQ(AuxReadEdid(0xE4210, header, 8), EFI_SUCCESS);
  EXPECT_EQ(CheckEdidHeader(header), EFI_SUCCESS);

  // The HDMI monitor: its EDID on pins 6, the type 2 adaptor beside it,
  // the port's hot-plug line up, HDMI by its EDID.
  EXPECT_TRUE(display.Ports().HotPlug(3));
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(display.Monitors().Hdmi(3), nullptr);
  EXPECT_EQ(display.Monitors().Hdmi(3)->Config().kind, sim::TmdsMonitorKind::Hdmi);
  UINT8 id[17];
  // The 17 bytes are the 16-byte identifier, which ends in 0x04, and the type byte 0xA0 of a type
  // 2 adaptor. The adaptor answers at 0x80 and the EDID at 0xA0, on the same pins.
  EXPECT_EQ(GmbusRead(6, 0x80, 17, 0, id), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(id, "DP-HDMI ADAPTOR\x04\xA0", 17), 0);
  UINT8 block[128];
  EXPECT_EQ(GmbusRead(6, 0xA0, 128, 0, block), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(block, testing_side::SharedEdid("hdmi-00-SAM0D2C").data(), 128), 0);
  // Plugging in lights nothing: the monitor is present, but stays dark until the port's buffer is
  // turned on.
  EXPECT_EQ(display.Monitors().View(3).reason, "port D DDI buffer off");
}

// These errors all come from reading the text; no machine is built. The index in brackets counts
// sections of the same name, so the second of two clashing monitors is blamed as [1].
TEST(ScenarioMonitors, ErrorsNameTheFieldAndTheReason) {
  struct Case {
    const char* toml;
    const char* message;
  };
  // Some values fail at different stages: revision 0x20 is outside the number's range and is
  // printed as 32, while 0x09 passes that check and fails the narrower 0x10 to 0x14. A pin_pair of
  // 0 is treated like one that was left out.
  const Case cases[] = {
      {"[[dp_monitor]]\nkind = \"monitor\"", "dp_monitor[0].port: missing"},
      {"[[dp_monitor]]\nport = \"A\"", "dp_monitor[0].port: expected an external connector, \"B\" to \"D\""},
      {"[[dp_monitor]]\nport = 2", "dp_monitor[0].port: expected an external connector"},
      {"[[dp_monitor]]\nport = \"B\"\n[[dp_monitor]]\nport = \"B\"", "dp_monitor[1].port: port B already has a monitor"},
      {"[[dp_monitor]]\nport = \"B\"\nkind = \"vga\"", "dp_monitor[0].kind: \"vga\": expected monitor, dp_to_vga"},
      {"[[dp_monitor]]\nport = \"B\"\nmax_link_rate = 100000", "dp_monitor[0].max_link_rate: 100000 kHz: expected"},
      {"[[dp_monitor]]\nport = \"B\"\nlanes = 3", "dp_monitor[0].lanes: expected 1, 2 or 4"},
      {"[[dp_monitor]]\nport = \"B\"\nrevision = 0x20", "dp_monitor[0].revision: 32 is out of range"},
      {"[[dp_monitor]]\nport = \"B\"\nrevision = 0x09", "dp_monitor[0].revision: expected 0x10 to 0x14"},
      {"[[dp_monitor]]\nport = \"B\"\nedid = \"missing.bin\"", "dp_monitor[0].edid: "},
      {"[[dp_monitor]]\nport = \"B\"\nsize = 24", "dp_monitor[0]"},
      {"[[dp_monitor]]\nport = \"B\"\n[[dp_monitor.fault]]\nkind = \"sulk\"", "dp_monitor[0].fault[0].kind"},
      {"[[hdmi_monitor]]\nport = \"B\"\nedid = \"hdmi-00-SAM0D2C.bin\"", "hdmi_monitor[0].pin_pair: missing"},
      {"[[hdmi_monitor]]\nport = \"B\"\npin_pair = 0\nedid = \"hdmi-00-SAM0D2C.bin\"", "hdmi_monitor[0].pin_pair: missing"},
      {"[[hdmi_monitor]]\nport = \"B\"\npin_pair = 5", "hdmi_monitor[0].edid: missing"},
      {"[[hdmi_monitor]]\nport = \"B\"\npin_pair = 5\nedid = \"hdmi-00-SAM0D2C.bin\"\nkind = \"tv\"",
       "hdmi_monitor[0].kind: \"tv\": expected hdmi or dvi"},
      {"[[hdmi_monitor]]\nport = \"B\"\npin_pair = 5\nedid = \"hdmi-00-SAM0D2C.bin\"\ndual_mode_adaptor = true",
       "hdmi_monitor[0].dual_mode_adaptor: expected a string"},
      {"[[hdmi_monitor]]\nport = \"B\"\npin_pair = 5\nedid = \"hdmi-00-SAM0D2C.bin\"\ndual_mode_adaptor = \"type3\"",
       "hdmi_monitor[0].dual_mode_adaptor: \"type3\": expected none, type1, type2 or type2_dvi"},
      {"[[hdmi_monitor]]\nport = \"B\"\npin_pair = 5\nedid = \"hdmi-00-SAM0D2C.bin\"\n"
       "[[hdmi_monitor]]\nport = \"C\"\npin_pair = 5\nedid = \"hdmi-00-SAM0D2C.bin\"",
       "hdmi_monitor[1].pin_pair: pin pair 5 is port B's already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    const std::string error = ErrorOf(c.toml);
    // A scenario that is accepted gives "", in which the message cannot be found, so a missing
    // error fails here too.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Here the two holders come from different kinds of section. Reading does not compare those with
// each other; the clash appears when the second one is set up on the machine.
TEST(ScenarioMonitors, APortOrPinPairHeldTwiceIsRefusedAtPlugIn) {
  struct Case {
    const char* toml;
    const char* message;
  };
  const Case cases[] = {
      {"[[dp_monitor]]\nport = \"B\"\n[[dp_sink]]\nport = \"B\"", "dp_sink.port: port B already has a sink"},
      {"[[dp_monitor]]\nport = \"C\"\n[[hdmi_monitor]]\nport = \"C\"\npin_pair = 4\nedid = \"hdmi-00-SAM0D2C.bin\"",
       "hdmi_monitor.port: port C has a monitor already"},
      {"[[ddc]]\npin_pair = 4\ndual_mode_adaptor = true\n"
       "[[hdmi_monitor]]\nport = \"C\"\npin_pair = 4\nedid = \"hdmi-00-SAM0D2C.bin\"",
       "hdmi_monitor.pin_pair: pin pair 4 already has devices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    // This has to hold first: it proves that the error found below comes from plugging in and not
    // from reading.
    EXPECT_EQ(ErrorOf(c.toml), "");  // each section alone is well formed
    const std::string error = ErrorOf(c.toml, true);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ScenarioMonitors, TheExampleDesktopDetectsItsMonitorsAndReportsThem) {
  // Runs the real program on the shipped example. With --json its output must parse as one JSON
  // document, or the parse below throws and the test fails.
  const auto r = testing_support::RunProgram("run " + std::string(FIRSTLIGHT_SOURCE_DIR) +
                                             "/examples/desktop-monitors.toml --json");
  // The bring-up lights only a lone internal panel: with two monitors it
  // describes them and refuses, and the run's status says so.
  EXPECT_EQ(r.exit, 1) << r.out;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // EFI_UNSUPPORTED in its 32-bit form: error code 3 with the top bit set.
  EXPECT_EQ(j["services"][0]["status"], 0x80000003u);
  ASSERT_EQ(j["devices"]["detected_devices"].size(), 2u) << r.out;
  const nlohmann::json& monitors = j["external_monitors"];
  // The entries are indexed below, so the count is asserted first.
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0]["port"], "B");
  EXPECT_EQ(monitors[0]["sink"], "DP monitor");
  EXPECT_EQ(monitors[0]["dark"], "port B DDI buffer off");
  EXPECT_EQ(monitors[1]["sink"], "HDMI monitor");
}

}  // namespace
