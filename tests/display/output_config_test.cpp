// The per-output configuration records: analog, external and panel.
#include "module/display/display_devices.h"
#include "tests/display/display_fixture.h"
#include "module/display/output_config.h"
#include "module/display/vbt.h"

namespace {

using fixture::DisplayFixture;
using fixture::ListOf;

// The order matters: the index has to be filled from the loaded table before the records can be
// built from its blocks. The returned pointers refer to records on the fixture's list, so the
// fixture must outlive them.
std::vector<DisplayDevice*> Build(DisplayFixture& f, const tools::VbtDescription& v) {
  f.LoadVbt(v);
  IndexVbtBlocks(f.context);
  BuildDisplayDevices(f.context);
  return ListOf<DisplayDevice>(&f.context->DisplayDeviceList);
}

tools::VbtDescription Notebook(uint8_t panelIndex, uint8_t port = 10) {
  tools::VbtDescription v;
  v.internalPanelKind = 1;
  v.panelIndex = panelIndex;
  v.panelEdid = true;
  v.children[0] = {0x08, 0, port};
  // An index past the 16 entries fills entry 0 while panelIndex keeps the bad value. The write
  // stays inside the array, and a build that wrongly fell back to entry 0 would show nonzero
  // fields.
  tools::VbtPanel& p = v.panels[panelIndex < 16 ? panelIndex : 0];
  p.powerUp = 2000;
  p.powerOnToBacklight = 500;
  p.backlightOffToPowerDown = 300;
  p.powerDown = 400;
  p.powerCycle = 5000;
  p.colourDepthCode = 1;
  p.waitHotPlug = true;
  p.clockSpread = true;
  p.backlightType = 2;
  p.backlightInverted = true;
  p.pwmFrequencyHz = 200;
  p.initialBacklightLevel = 180;
  p.timing = {138700, 1920, 160, 48, 32, 1080, 31, 3, 5, 344, 194, false, false};
  p.identification = {"AUO", 0x1234, 7, 10, 2014};
  return v;
}

TEST(PanelConfig, FieldsOfTheSelectedPanel) {
  DisplayFixture f;
  const auto records = Build(f, Notebook(3));
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0]->OutputConfigSize, sizeof(PanelConfig));
  const PanelConfig& c = *static_cast<PanelConfig*>(records[0]->OutputConfig);
  EXPECT_EQ(c.BacklightControlType, 2);
  // An inverted backlight is stored as 4 and a normal one as 0, so this is not a plain 0 or 1
  // flag.
  EXPECT_EQ(c.BacklightPolarity, 4);
  EXPECT_EQ(c.PwmFrequencyHz, 200u);
  EXPECT_EQ(c.InitialBacklightLevel, 180);
  EXPECT_EQ(c.MaxLaneCount, 4u);
  EXPECT_EQ(c.ClockSpreadAllowed, 1);
  EXPECT_EQ(c.ColourDepth, 24u);
  EXPECT_EQ(c.PanelEdidAvailable, 1);
  EXPECT_EQ(c.WaitHotPlugAtPowerUp, 1);
  EXPECT_EQ(c.PowerUpDelay, 2000u);
  EXPECT_EQ(c.PowerOnToBacklightDelay, 500u);
  EXPECT_EQ(c.PowerDownDelay, 400u);
  EXPECT_EQ(c.BacklightOffToPowerDownDelay, 300u);
  // The cycle time is divided by 1000 and raised by one: 5000 / 1000 + 1 = 6. The other delays are
  // taken over unchanged.
  EXPECT_EQ(c.PowerCycleDelay, 6u);
  // The timing is kept as the 18 raw descriptor bytes, so the comparison is with an encoded
  // descriptor and not with decoded numbers.
  const auto dtd = tools::EncodeDetailedTiming(Notebook(3).panels[3].timing);
  EXPECT_EQ(0, memcmp(c.PanelTiming, dtd.data(), 18));
  // The maker's letters take five bits each, high byte first: A = 1, U = 21, O = 15 gives 0x06AF.
  // The product code 0x1234 and the four-byte serial number 7 are stored low byte first, then come
  // week 10 and the year as 2014 - 1990 = 24.
  const UINT8 id[10] = {0x06, 0xAF, 0x34, 0x12, 7, 0, 0, 0, 10, 24};
  EXPECT_EQ(0, memcmp(c.PanelIdentification, id, 10));
  EXPECT_EQ(c.Assigned.Transcoder, 0u);
  EXPECT_EQ(c.DownspreadInUse, 0);
}

TEST(PanelConfig, ColourDepthCodesAndPorts) {
  struct Case {
    uint8_t code, port;
    UINT32 depth;
  };
  // Codes 0, 1 and 2 stand for 18, 24 and 30 bits, and code 3 gives 0. In the last row the panel
  // is on neither port A nor port D, and it gets 18 even though its code is 1.
  const Case cases[] = {{0, 10, 18}, {1, 10, 24}, {2, 9, 30}, {3, 10, 0}, {1, 1, 18}};
  for (const Case& c : cases) {
    DisplayFixture f;
    tools::VbtDescription v = Notebook(0, c.port);
    v.panels[0].colourDepthCode = c.code;
    v.panels[1].colourDepthCode = 3;  // a neighbour's bits do not leak in
    const auto records = Build(f, v);
    EXPECT_EQ(static_cast<PanelConfig*>(records[0]->OutputConfig)->ColourDepth, c.depth)
        << int(c.code) << " port code " << int(c.port);
  }
}

TEST(PanelConfig, DelayArithmeticBacklightAndLaneCount) {
  struct Case {
    uint16_t cycle;
    UINT32 expected;
  };
  // The division drops the remainder before one is added: 999 gives 0 + 1, 1000 gives 1 + 1 and
  // 65535 gives 65 + 1. A cycle time of 0 therefore still yields a delay of 1.
  for (const Case& c : {Case{5000, 6}, Case{999, 1}, Case{1000, 2}, Case{0, 1}, Case{65535, 66}}) {
    DisplayFixture f;
    tools::VbtDescription v = Notebook(0);
    v.panels[0].powerCycle = c.cycle;
    v.panels[0].backlightInverted = false;
    // The analog output has two effects here: its record comes first, which moves the panel to
    // index 1, and the panel's lane count drops from 4 to 2.
    v.analogPresent = true;
    const auto records = Build(f, v);
    const PanelConfig* p = static_cast<PanelConfig*>(records.at(1)->OutputConfig);
    EXPECT_EQ(p->PowerCycleDelay, c.expected) << c.cycle;
    EXPECT_EQ(p->BacklightControlType, 2);
    EXPECT_EQ(p->BacklightPolarity, 0);
    EXPECT_EQ(p->MaxLaneCount, 2u);
  }
}

// Only a panel on DDI port A or D (port codes 10 and 9 here) takes the
// wait-for-hot-plug bit and the power delays; on any other port they stay 0.
TEST(PanelConfig, HotPlugWaitAndDelaysOnlyOnPortsAAndD) {
  struct Case {
    uint8_t portCode;
    bool edpPort;
  };
  for (const Case& c : {Case{10, true}, Case{9, true}, Case{1, false}, Case{6, false}}) {
    DisplayFixture f;
    const auto records = Build(f, Notebook(0, c.portCode));
    const PanelConfig& p = *static_cast<PanelConfig*>(records[0]->OutputConfig);
    SCOPED_TRACE(testing::Message() << "port code " << int(c.portCode));
    EXPECT_EQ(p.WaitHotPlugAtPowerUp, c.edpPort ? 1 : 0);
    EXPECT_EQ(p.PowerUpDelay, c.edpPort ? 2000u : 0u);
    EXPECT_EQ(p.PowerOnToBacklightDelay, c.edpPort ? 500u : 0u);
    EXPECT_EQ(p.BacklightOffToPowerDownDelay, c.edpPort ? 300u : 0u);
    EXPECT_EQ(p.PowerDownDelay, c.edpPort ? 400u : 0u);
    EXPECT_EQ(p.PowerCycleDelay, c.edpPort ? 6u : 0u);
    EXPECT_EQ(p.PwmFrequencyHz, 200u);  // the port-independent fields are there
  }
}

TEST(PanelConfig, WaitForHotPlugGatedByBdbVersion) {
  // Notebook sets the wait bit in all three tables, so only the version decides whether it is
  // honoured; 165 is the first that does.
  for (auto [version, expected] : {std::pair{164, 0}, std::pair{165, 1}, std::pair{230, 1}}) {
    DisplayFixture f;
    tools::VbtDescription v = Notebook(0);
    v.bdbVersion = uint16_t(version);
    const auto records = Build(f, v);
    EXPECT_EQ(static_cast<PanelConfig*>(records[0]->OutputConfig)->WaitHotPlugAtPowerUp, expected)
        << version;
  }
}

TEST(PanelConfig, PanelIndexPastTheTablesReadsNoEntry) {
  DisplayFixture f;
  // Valid indexes run from 0 to 15, so 16 is the first one past the end.
  const auto records = Build(f, Notebook(16));
  const PanelConfig& c = *static_cast<PanelConfig*>(records[0]->OutputConfig);
  EXPECT_EQ(c.PwmFrequencyHz, 0u);
  EXPECT_EQ(c.PowerUpDelay, 0u);
  // Depth code 0 would have given 18, so a 0 here means that no entry was read, not that a blank
  // one was.
  EXPECT_EQ(c.ColourDepth, 0u);
  EXPECT_EQ(c.PanelTiming[0], 0);
  EXPECT_EQ(c.MaxLaneCount, 4u);  // the fields of no panel entry are still set
  EXPECT_EQ(c.PanelEdidAvailable, 1);
}

TEST(PanelConfig, LvdsPanelGetsAZeroConfigurationAndThePassGoesOn) {
  DisplayFixture f;
  tools::VbtDescription v = Notebook(0, 4);
  v.children[1] = {0x04, 0x68C6, 1, 5};
  const auto records = Build(f, v);
  ASSERT_EQ(records.size(), 2u);
  const UINT8 zero[sizeof(PanelConfig)] = {};
  ASSERT_NE(records[0]->OutputConfig, nullptr);
  // The LVDS panel does get a configuration of full size, only with all bytes zero, so a non-null
  // pointer alone does not mean the fields were filled in.
  EXPECT_EQ(0, memcmp(records[0]->OutputConfig, zero, sizeof(PanelConfig)));
  ASSERT_NE(records[1]->OutputConfig, nullptr);
  EXPECT_EQ(static_cast<ExternalConfig*>(records[1]->OutputConfig)->DdcPinPair, 5);
}

TEST(AnalogConfig, FieldsFromGeneralFeaturesAndDefinitions) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.analogPresent = true;
  v.crtHotPlug = true;
  v.fdiRxPolarityInverted = true;
  v.crtDdcPin = 2;
  // Both context fields start out nonzero, so the zeros checked at the end must have been written
  // while the records were built. The DDC pin in the configuration is the table's 2, not the 9 set
  // here.
  f.context->CrtPresent = 1;
  f.context->CrtDdcPinPair = 9;
  const auto records = Build(f, v);
  ASSERT_EQ(records[0]->OutputConfigSize, sizeof(AnalogConfig));
  const AnalogConfig& c = *static_cast<AnalogConfig*>(records[0]->OutputConfig);
  EXPECT_EQ(c.DdcPinPair, 2);
  EXPECT_EQ(c.HotPlugDetection, 1);
  EXPECT_EQ(c.FdiRxPolarityInverted, 1);
  EXPECT_EQ(f.context->CrtPresent, 0);
  EXPECT_EQ(f.context->CrtDdcPinPair, 0u);
}

TEST(ExternalConfig, FieldsFromTheMatchingChildEntry) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.dpSpread = true;
  v.crtHotPlug = true;
  v.children[1] = {0x40, 0x60D6, 2, 4, 0x45, 0x0A, true};
  v.children[2] = {0x10, 0x68C6, 1, 6};   // connector index 0, but no 0x04 slot
  v.children[4] = {0x0104, 0, 0, 9};      // handles are 16 bits: not 0x04
  // This slot shares its handle with slot 1 and comes later, so its values fill the configurations
  // of the records from both: DDC pin 7 and not 4.
  v.children[3] = {0x40, 0x68D2, 3, 7, 0x41, 0x40, false};  // later slot of handle 0x40
  const auto records = Build(f, v);
  ASSERT_EQ(records.size(), 5u);  // DP, HDMI, DVI; DP; DVI
  // Index 3 is left out because it is the record from slot 2, which finds no matching entry and is
  // checked for zeros below.
  for (DisplayDevice* d : {records[0], records[1], records[2], records[4]}) {
    const ExternalConfig& c = *static_cast<ExternalConfig*>(d->OutputConfig);
    EXPECT_EQ(c.DdcPinPair, 7);
    EXPECT_EQ(c.OnBoardRedriverPresent, 1);
    // In a redriver byte 0x40 is the present flag and the low bits are the setting: 0x41 means
    // present with setting 1, 0x40 present with setting 0.
    EXPECT_EQ(c.OnBoardRedriverSetting, 1);
    EXPECT_EQ(c.OnDockRedriverPresent, 1);
    EXPECT_EQ(c.OnDockRedriverSetting, 0);
    EXPECT_EQ(c.DockRouting, 0);
    EXPECT_EQ(c.DpSpreadAllowed, 1);
    EXPECT_EQ(c.DpSpreadAllowedDongle, 0);
    EXPECT_EQ(c.HotPlugInterruptEnable, 1);
    // The last matching slot is a DVI entry, so no record is dual-mode.
    EXPECT_EQ(c.DualModeHdmi, 0);
  }
  const UINT8 zero[sizeof(ExternalConfig)] = {};
  EXPECT_EQ(0, memcmp(records[3]->OutputConfig, zero, sizeof(ExternalConfig)));

  DisplayFixture g;
  tools::VbtDescription w;
  // With a single slot for the handle nothing overrides its values, so the dock routing and the
  // redriver settings 5 and 0x0A come through. 0x0A lacks the 0x40 bit, hence a setting without a
  // present flag.
  w.children[1] = {0x04, 0x60D6, 1, 4, 0x45, 0x0A, true};
  const auto dual = Build(g, w);
  ASSERT_EQ(dual.size(), 3u);
  // All three records share one child entry, yet only the HDMI one is marked dual-mode, so the
  // flag depends on the record's output type as well as on the entry.
  const UINT8 flags[] = {0, 1, 0};  // DP, HDMI, DVI
  for (size_t i = 0; i < 3; ++i) {
    const ExternalConfig& c = *static_cast<ExternalConfig*>(dual[i]->OutputConfig);
    EXPECT_EQ(c.DualModeHdmi, flags[i]) << i;
    EXPECT_EQ(c.DockRouting, 1);
    EXPECT_EQ(c.OnBoardRedriverSetting, 5);
    EXPECT_EQ(c.OnDockRedriverSetting, 0x0A);
    EXPECT_EQ(c.OnDockRedriverPresent, 0);
  }
}

TEST(OutputConfig, AllocationFailureEndsThePass) {
  DisplayFixture f;
  tools::VbtDescription v = Notebook(0);
  v.analogPresent = true;
  f.LoadVbt(v);
  IndexVbtBlocks(f.context);
  f.machine.Pei().FailAllocation(4);  // records: CRT, panel; configurations: CRT, then panel
  BuildDisplayDevices(f.context);
  const auto records = ListOf<DisplayDevice>(&f.context->DisplayDeviceList);
  // Both records stay on the list, because they are allocated before the first configuration. Code
  // that walks the list after such a failure can meet a record whose OutputConfig is null.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0]->OutputConfig, nullptr);
  EXPECT_EQ(records[1]->OutputConfig, nullptr);
}

}  // namespace
