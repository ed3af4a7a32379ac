// The scenario file's [vbt] section: every key lands in its field, and a
// bad value is named by its path.
#include <gtest/gtest.h>

#include "tools/scenario_vbt.h"

namespace {

// The text must contain a [vbt] table, because as_table gives a null pointer otherwise. The parsed
// TOML lives only until the end of this statement, and the description is returned by value.
tools::VbtDescription Parse(const std::string& text) {
  return tools::ParseVbt(*toml::parse(text)["vbt"].as_table());
}

// Turns the outcome into a string that can be compared. An accepted text gives "no error", which
// then appears in the failed comparison. Exceptions other than ScenarioError pass through, a TOML
// syntax error among them.
std::string ErrorOf(const std::string& text) {
  try {
    Parse(text);
  } catch (const tools::ScenarioError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ScenarioVbt, KeysLandInTheirFields) {
  // Neighbouring numeric keys get different values, such as 1 to 5 for the five power delays, so
  // two swapped fields would fail.
  const tools::VbtDescription v = Parse(R"(
[vbt]
bdb_version = 160
analog = true
crt_hot_plug = true
fdi_rx_polarity_inverted = true
dp_spread = true
dp_spread_dongle = true
crt_ddc_pin = 2
internal_panel = 3
panel_index = 4
panel_edid = true
combinations = [[0x01, 0x08], [0x20, 0]]
combination_count = 40
omit_blocks = ["backlight", "combinations"]

[[vbt.child]]
slot = 6
handle = 0x40
device_type = 0x68D6
port = 8
ddc_pin = 4
on_board_redriver = 0x45
on_dock_redriver = 0x0A
dock_routing = true

[[vbt.panel]]
index = 4
power_up = 1
power_on_to_backlight = 2
backlight_off_to_power_down = 3
power_down = 4
power_cycle = 5
colour_depth = 30
wait_hot_plug = true
clock_spread = true
backlight_type = 1
backlight_inverted = true
pwm_hz = 1000
initial_level = 7
timing = { pixel_clock_khz = 70000, h_active = 1366, v_sync_offset = 63, h_sync_positive = true }
identification = { manufacturer = "LGD", product = 0x0300, serial = 9, week = 3, year = 2013 }
)");
  EXPECT_EQ(v.bdbVersion, 160);
  EXPECT_TRUE(v.analogPresent && v.crtHotPlug && v.fdiRxPolarityInverted && v.dpSpread &&
              v.dpSpreadDongle);
  EXPECT_EQ(v.crtDdcPin, 2);
  EXPECT_EQ(v.internalPanelKind, 3);
  EXPECT_EQ(v.panelIndex, 4);
  EXPECT_TRUE(v.panelEdid);
  EXPECT_EQ(v.combinations, (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, 0x08}, {0x20, 0}}));
  // The count is kept as given, 40, although only two pairs are listed. It is not derived from the
  // list.
  EXPECT_EQ(v.combinationCount, 40);
  // Block names are turned into block numbers, here 43 and 253. They are held in a set, so their
  // order in the file does not matter.
  EXPECT_EQ(v.omitBlocks, (std::set<uint8_t>{43, 253}));
  // The slot key picks the position. This is the only child in the file, yet it lands at index 6.
  const tools::VbtChildDevice& c = v.children[6];
  EXPECT_EQ(c.handle, 0x40);
  EXPECT_EQ(c.deviceType, 0x68D6);
  EXPECT_EQ(c.port, 8);
  EXPECT_EQ(c.ddcPin, 4);
  EXPECT_EQ(c.onBoardRedriver, 0x45);
  EXPECT_EQ(c.onDockRedriver, 0x0A);
  EXPECT_TRUE(c.dockRouting);
  // A slot that the file does not describe keeps device type 0.
  EXPECT_EQ(v.children[0].deviceType, 0);
  const tools::VbtPanel& p = v.panels[4];
  EXPECT_EQ(p.powerUp, 1);
  EXPECT_EQ(p.powerOnToBacklight, 2);
  EXPECT_EQ(p.backlightOffToPowerDown, 3);
  EXPECT_EQ(p.powerDown, 4);
  EXPECT_EQ(p.powerCycle, 5);
  // The file gives bits per pixel and the field holds a code: 30 becomes 2.
  EXPECT_EQ(p.colourDepthCode, 2);
  EXPECT_TRUE(p.waitHotPlug && p.clockSpread && p.backlightInverted);
  EXPECT_EQ(p.backlightType, 1);
  EXPECT_EQ(p.pwmFrequencyHz, 1000);
  EXPECT_EQ(p.initialBacklightLevel, 7);
  EXPECT_EQ(p.timing.pixelClockKhz, 70000u);
  EXPECT_EQ(p.timing.hActive, 1366);
  // 63 is the largest offset accepted, as the next test has 64 refused.
  EXPECT_EQ(p.timing.vSyncOffset, 63);
  EXPECT_TRUE(p.timing.hSyncPositive);
  // The timing sets only the horizontal polarity. The omitted vertical one stays false.
  EXPECT_FALSE(p.timing.vSyncPositive);
  EXPECT_EQ(p.identification.manufacturer, "LGD");
  EXPECT_EQ(p.identification.product, 0x0300);
  EXPECT_EQ(p.identification.serial, 9u);
  EXPECT_EQ(p.identification.week, 3);
  EXPECT_EQ(p.identification.year, 2013);
}

TEST(ScenarioVbt, BadValuesNameTheirField) {
  struct Case {
    const char* text;
    const char* field;
  };
  // Several values sit just past an accepted one: slot 8, internal_panel 4 where 3 was read above,
  // v_sync_offset 64, and 256 for a byte.
  const Case cases[] = {
      {"[vbt]\ninternal_panel = 4\n", "vbt.internal_panel"},
      {"[vbt]\nbdb = 1\n", "vbt.bdb: unknown field"},
      {"[vbt]\n[[vbt.child]]\nslot = 8\n", "vbt.child[0].slot"},
      {"[vbt]\n[[vbt.panel]]\ncolour_depth = 16\n", "vbt.panel[0].colour_depth"},
      {"[vbt]\n[[vbt.panel]]\ntiming = { v_sync_offset = 64 }\n", "vbt.panel[0].timing.v_sync_offset"},
      {"[vbt]\n[[vbt.panel]]\nidentification = { manufacturer = \"ab1\" }\n",
       "vbt.panel[0].identification.manufacturer"},
      {"[vbt]\n[[vbt.panel]]\nidentification = { year = 1989 }\n",
       "vbt.panel[0].identification.year"},
      {"[vbt]\ncombinations = [[1, 2, 3]]\n", "vbt.combinations[0]"},
      {"[vbt]\ncombinations = [[1, 256]]\n", "vbt.combinations[0]"},
      {"[vbt]\nomit_blocks = [\"lvds\"]\n", "vbt.omit_blocks[0]"},
      {"[vbt]\nchild = 3\n", "vbt.child"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.text);
    // The field path must open the message. ParseVbt is given no source name, so nothing comes
    // before it.
    EXPECT_EQ(error.rfind(c.field, 0), 0u) << c.text << "\n" << error;
  }
  // A slot or panel index described twice is refused, not replaced.
  EXPECT_EQ(ErrorOf("[vbt]\n[[vbt.child]]\nslot = 1\nhandle = 4\n[[vbt.child]]\nslot = 1\n"),
            "vbt.child[1].slot: slot 1 is already described by vbt.child[0]");
  // The first child names no slot and so takes slot 0. The explicit slot = 0 after it is therefore
  // a duplicate.
  EXPECT_EQ(ErrorOf("[vbt]\n[[vbt.child]]\nhandle = 8\n[[vbt.child]]\nslot = 0\n"),
            "vbt.child[1].slot: slot 0 is already described by vbt.child[0]");
  // The middle panel has no index, falls to 0 and does not clash. The message gives positions in
  // the file, 2 and 0, alongside the shared index 3.
  EXPECT_EQ(ErrorOf("[vbt]\n[[vbt.panel]]\nindex = 3\n[[vbt.panel]]\n[[vbt.panel]]\nindex = 3\n"),
            "vbt.panel[2].index: panel 3 is already described by vbt.panel[0]");
  // Sixteen pairs are one too many: the error names index 15, so 15 are accepted. The comma after
  // the last pair is valid in a TOML array.
  std::string sixteen = "[vbt]\ncombinations = [";
  for (int i = 0; i < 16; ++i) sixteen += "[8, 0],";
  sixteen += "]\n";
  EXPECT_EQ(ErrorOf(sixteen).rfind("vbt.combinations[15]", 0), 0u) << ErrorOf(sixteen);
}

}  // namespace
