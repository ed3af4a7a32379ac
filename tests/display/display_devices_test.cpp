// Display device records from the VBT, the detected list and the output
// combination records.
#include "module/display/display_devices.h"
#include "tests/display/display_fixture.h"
#include "module/display/vbt.h"

namespace {

using fixture::DisplayFixture;
using fixture::ListOf;

// Describes a VBT, lets the module build its lists from it and compares them with the expected
// records. The blocks must be indexed before BuildDisplayDevices fills DisplayDeviceList;
// DetectedDeviceList is then filled either by the module's probe or, in most combination and
// lookup tests, by DetectWhere with chosen copies. BuildOutputCombinations works from the detected
// list, so it comes last. All lists hang off the fixture's context, and failing pool allocations
// are armed on its simulated machine to test partly built lists.
struct Expected {
  UINT32 deviceClass, outputType, port, connector;
};

// Flattens the device list in link order, so that comparing two vectors also checks the order and
// number of the records. The signature is checked on the way, since it is not part of the result.
std::vector<Expected> Records(DisplayFixture& f) {
  std::vector<Expected> out;
  for (DisplayDevice* d : ListOf<DisplayDevice>(&f.context->DisplayDeviceList)) {
    EXPECT_EQ(d->Signature, DISPLAY_DEVICE_SIGNATURE);
    out.push_back({d->DeviceClass, d->OutputType, d->PortIndex, d->ExternalConnectorIndex});
  }
  return out;
}

// Vector comparison needs this for its elements; the stream operator below lets a failed
// expectation print them readably.
bool operator==(const Expected& a, const Expected& b) {
  return a.deviceClass == b.deviceClass && a.outputType == b.outputType && a.port == b.port &&
         a.connector == b.connector;
}
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{class " << e.deviceClass << ", type " << e.outputType << ", port " << e.port
            << ", connector " << e.connector << "}";
}

// Stops before detection: only the device list is built, and a test decides itself what counts as
// detected.
void Build(DisplayFixture& f, const tools::VbtDescription& v) {
  f.LoadVbt(v);
  IndexVbtBlocks(f.context);
  BuildDisplayDevices(f.context);
}

// Puts copies of the display device records the filter accepts on the
// detected device list, as a probe that found them would.
template <typename Filter>
void DetectWhere(DisplayFixture& f, Filter accept) {
  // Starts over with an empty list, so only records accepted by this call are on it.
  InitializeListHead(&f.context->DetectedDeviceList);
  for (DisplayDevice* d : ListOf<DisplayDevice>(&f.context->DisplayDeviceList)) {
    if (!accept(*d)) continue;
    // A record has a single link and can be on one list at a time, so a copy goes on the detected
    // list and the original stays where it is.
    DisplayDevice* copy = CopyDisplayDevice(f.context, d);
    ASSERT_NE(copy, nullptr);
    InsertTailList(&f.context->DetectedDeviceList, &copy->Link);
  }
}

TEST(DisplayDevices, EachDeviceTypeYieldsItsRecordsInOrder) {
  struct Case {
    uint16_t type, handle;
    uint8_t port;
    std::vector<Expected> records;
  };
  // One device type can give several records, in the order DP, HDMI, DVI. Handles 0x04, 0x40 and
  // 0x20 give connectors 0, 1 and 2, any other handle here gives 0. Port codes 7, 8 and 9 lead to
  // the same ports as 1, 2 and 3, so type 0x60D6 with handle 0x40 and code 8 gives three records
  // on port 2, connector 1.
  const Case cases[] = {
      {0x60D2, 0x04, 1, {{3, OUTPUT_TYPE_HDMI, 1, 0}, {3, OUTPUT_TYPE_DVI, 1, 0}}},
      {0x60D6, 0x40, 8, {{3, OUTPUT_TYPE_DP, 2, 1}, {3, OUTPUT_TYPE_HDMI, 2, 1}, {3, OUTPUT_TYPE_DVI, 2, 1}}},
      {0x68C6, 0x20, 9, {{3, OUTPUT_TYPE_DP, 3, 2}}},
      {0x68D2, 0x04, 3, {{3, OUTPUT_TYPE_DVI, 3, 0}}},
      {0x68D6, 0x40, 7, {{3, OUTPUT_TYPE_DP, 1, 1}, {3, OUTPUT_TYPE_DVI, 1, 1}}},
      {0x68D6, 0x10, 2, {{3, OUTPUT_TYPE_DP, 2, 0}, {3, OUTPUT_TYPE_DVI, 2, 0}}},  // unknown handle
      {0x68C6, 0x0140, 2, {{3, OUTPUT_TYPE_DP, 2, 0}}},  // 16 bits: not handle 0x40
      {0x1234, 0x04, 1, {}},
      {0, 0x04, 1, {}},
  };
  for (const Case& c : cases) {
    DisplayFixture f;
    tools::VbtDescription v;
    // The child entry takes the handle before the type, the reverse of the order in Case.
    v.children[3] = {c.handle, c.type, c.port};
    Build(f, v);
    EXPECT_EQ(Records(f), c.records) << std::hex << c.type;
  }
}

TEST(DisplayDevices, AnalogThenPanelThenConnectorsInSlotOrder) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.analogPresent = true;
  v.internalPanelKind = 2;
  v.children[0] = {0x08, 0x68C6, 9};  // the panel's entry: only its port code counts
  v.children[1] = {0x20, 0x68C6, 3};
  v.children[5] = {0x04, 0x60D2, 1};
  Build(f, v);
  // Connectors follow their slots, not their connector numbers: slot 1 with connector 2 comes
  // before slot 5 with connector 0. The panel and slot 1 both name port D, and each still gets its
  // own record.
  const std::vector<Expected> expected = {{1, OUTPUT_TYPE_CRT, PORT_E, 0},
                                          {4, OUTPUT_TYPE_EDP, PORT_D, 0},
                                          {3, OUTPUT_TYPE_DP, PORT_D, 2},
                                          {3, OUTPUT_TYPE_HDMI, PORT_B, 0},
                                          {3, OUTPUT_TYPE_DVI, PORT_B, 0}};
  EXPECT_EQ(Records(f), expected);
  for (DisplayDevice* d : ListOf<DisplayDevice>(&f.context->DisplayDeviceList)) {
    // A build that runs to its end gives every record a configuration, unlike one cut short by a
    // failed allocation.
    EXPECT_NE(d->OutputConfig, nullptr);
  }
}

TEST(DisplayDevices, InternalPanelPortCodes) {
  struct Case {
    uint8_t code;
    UINT32 port, type;
  };
  // A code without a panel output still gives a record, with its port and no output type: code 1
  // becomes port 1 and code 6 port 4. A code far outside the range, 200, is treated as port 0 with
  // eDP.
  const Case cases[] = {{10, 0, OUTPUT_TYPE_EDP}, {5, 0, OUTPUT_TYPE_EDP}, {0, 0, OUTPUT_TYPE_EDP},
                        {9, 3, OUTPUT_TYPE_EDP},  {3, 3, OUTPUT_TYPE_EDP}, {4, 5, OUTPUT_TYPE_LVDS},
                        {1, 1, OUTPUT_TYPE_NONE}, {6, 4, OUTPUT_TYPE_NONE}, {200, 0, OUTPUT_TYPE_EDP}};
  for (const Case& c : cases) {
    DisplayFixture f;
    tools::VbtDescription v;
    v.internalPanelKind = 1;
    // The device type is 0 here, so the panel record depends on the declared panel kind and not on
    // this entry's type.
    v.children[0] = {0x08, 0, c.code};
    Build(f, v);
    EXPECT_EQ(Records(f), (std::vector<Expected>{{4, c.type, c.port, 0}})) << int(c.code);
  }
  EXPECT_EQ(PortFromVbtPort(7), PORT_B);
  EXPECT_EQ(PortFromVbtPort(8), PORT_C);
  EXPECT_EQ(PortFromVbtPort(11), PORT_A);
}

TEST(DisplayDevices, NothingDeclaredOrBlocksMissingGiveEmptyLists) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.children[0] = {0x04, 0x68C6, 1};  // slot 0's device type is never examined
  Build(f, v);
  // Enumeration with no devices must still leave all three lists as valid empty ones, because
  // IsListEmpty follows their links.
  EnumerateDisplayDevices(f.context);
  EXPECT_TRUE(IsListEmpty(&f.context->DisplayDeviceList));
  EXPECT_TRUE(IsListEmpty(&f.context->DetectedDeviceList));
  EXPECT_TRUE(IsListEmpty(&f.context->OutputCombinationList));

  // Without a VBT at all, and with a VBT lacking blocks 1, 2 and 12, nothing
  // is read through an empty slot.
  DisplayFixture none;
  // A missing VBT is not an error: the call succeeds with nothing found.
  EXPECT_EQ(EnumerateDisplayDevices(none.context), EFI_SUCCESS);
  EXPECT_TRUE(IsListEmpty(&none.context->DisplayDeviceList));
  DisplayFixture missing;
  tools::VbtDescription m;
  m.analogPresent = true;
  m.internalPanelKind = 1;
  m.children[1] = {0x04, 0x68C6, 1};
  // The description declares an analog output, a panel and a connector, but the blocks that would
  // carry them are left out, so no record may appear.
  m.omitBlocks = {1, 2, 12};
  Build(missing, m);
  EXPECT_TRUE(Records(missing).empty());
}

TEST(DisplayDevices, ProbeThatFindsNothingLeavesDetectedListEmpty) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.internalPanelKind = 1;
  v.children[1] = {0x04, 0x68C6, 1};
  f.LoadVbt(v);
  IndexVbtBlocks(f.context);
  EXPECT_EQ(EnumerateDisplayDevices(f.context), EFI_SUCCESS);
  // The panel and the DP connector stay on the device list although neither answers the probe.
  EXPECT_EQ(ListOf<DisplayDevice>(&f.context->DisplayDeviceList).size(), 2u);
  EXPECT_TRUE(IsListEmpty(&f.context->DetectedDeviceList));
  // The fallback makes one combination for each detected device, so with none detected it makes
  // none either.
  EXPECT_TRUE(IsListEmpty(&f.context->OutputCombinationList));
}

TEST(DisplayDevices, CopyDuplicatesEdidAndConfigurationAndDropsOnFailure) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.internalPanelKind = 1;
  Build(f, v);
  DisplayDevice* panel = ListOf<DisplayDevice>(&f.context->DisplayDeviceList).at(0);
  // The EDID lives on the test's stack and is only lent to the panel; the copy has to get a buffer
  // of its own, which the checks below tell apart by address and content.
  UINT8 edid[128] = {0, 0xFF};
  panel->Edid = edid;
  panel->EdidSize = 128;
  DisplayDevice* copy = CopyDisplayDevice(f.context, panel);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Edid, edid);
  EXPECT_EQ(copy->Edid[1], 0xFF);
  EXPECT_NE(copy->OutputConfig, panel->OutputConfig);
  EXPECT_EQ(copy->OutputConfigSize, sizeof(PanelConfig));
  EXPECT_EQ(0, memcmp(copy->OutputConfig, panel->OutputConfig, sizeof(PanelConfig)));
  // A null source gives null, not an empty record.
  EXPECT_EQ(CopyDisplayDevice(f.context, nullptr), nullptr);
  for (uint32_t nth = 1; nth <= 3; ++nth) {  // record, EDID, configuration
    f.machine.Pei().FailAllocation(nth);
    // Whichever of the three allocations fails, the caller gets null and never a half-filled copy.
    EXPECT_EQ(CopyDisplayDevice(f.context, panel), nullptr) << nth;
  }
}

TEST(DisplayDevices, AllocationFailureKeepsTheRecordsMadeSoFarUnprobed) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.analogPresent = true;
  v.internalPanelKind = 1;
  v.children[1] = {0x04, 0x60D2, 1};
  f.LoadVbt(v);
  IndexVbtBlocks(f.context);
  // The analog output and the panel take the first two allocations. Type 0x60D2 would give HDMI
  // and then DVI, but the failure ends the build, so DVI is not made either.
  f.machine.Pei().FailAllocation(3);  // the HDMI record
  BuildDisplayDevices(f.context);
  const auto records = ListOf<DisplayDevice>(&f.context->DisplayDeviceList);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->OutputConfig, nullptr);  // no configuration pass ran
  const uint32_t before = f.machine.Pei().PoolAllocations();
  DetectDisplayDevices(f.context);
  // Detection copies what it finds, so an unchanged allocation count shows that it stopped before
  // doing so.
  EXPECT_EQ(f.machine.Pei().PoolAllocations(), before);  // nothing copied or probed
}

TEST(DisplayDevices, FindDetectedDeviceByHandle) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.analogPresent = true;
  v.internalPanelKind = 1;
  v.children[1] = {0x40, 0x68C6, 2};
  // Handle 0x10 is not one of the known connectors, so its record gets connector 0 and is found
  // below under 0x04.
  v.children[2] = {0x10, 0x68C6, 3};
  Build(f, v);
  DisplayDevice* found = nullptr;
  // On an empty list there is no record to hand back, and the pointer stays null.
  EXPECT_EQ(FindDetectedDevice(f.context, 0x01, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  // Accepts every record, so the detected list has the order of the device list: analog, panel,
  // slot 1, slot 2.
  DetectWhere(f, [](const DisplayDevice&) { return true; });
  const auto detected = ListOf<DisplayDevice>(&f.context->DetectedDeviceList);
  ASSERT_EQ(detected.size(), 4u);
  EXPECT_EQ(FindDetectedDevice(f.context, 0x01, &found), EFI_SUCCESS);
  EXPECT_EQ(found, detected[0]);
  EXPECT_EQ(FindDetectedDevice(f.context, 0x08, &found), EFI_SUCCESS);
  EXPECT_EQ(found, detected[1]);
  EXPECT_EQ(FindDetectedDevice(f.context, 0x40, &found), EFI_SUCCESS);
  EXPECT_EQ(found, detected[2]);
  EXPECT_EQ(FindDetectedDevice(f.context, 0x04, &found), EFI_SUCCESS);  // handle 0x10's record
  EXPECT_EQ(found, detected[3]);
  // After a miss the pointer is not null, so callers have to go by the status.
  EXPECT_EQ(FindDetectedDevice(f.context, 0x20, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, detected[3]);  // the last record
  // A handle is compared as a whole, not bit by bit: the devices for 0x01 and 0x08 are both
  // detected, yet 0x09 matches neither.
  EXPECT_EQ(FindDetectedDevice(f.context, 0x09, &found), EFI_NOT_FOUND);
}

// One combination record as the tests compare it; second is null when a single device is meant.
struct Pair {
  DisplayDevice* first;
  DisplayDevice* second;
  UINT32 dual;
};

// Reads the combinations in list order and checks each signature, as Records does for devices.
std::vector<Pair> Combinations(DisplayFixture& f) {
  std::vector<Pair> out;
  for (OutputCombination* c : ListOf<OutputCombination>(&f.context->OutputCombinationList)) {
    EXPECT_EQ(c->Signature, OUTPUT_COMBINATION_SIGNATURE);
    out.push_back({c->First, c->Second, c->Dual});
  }
  return out;
}

TEST(OutputCombinations, TableEntriesForDetectedDevices) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.analogPresent = true;
  v.internalPanelKind = 1;
  v.children[1] = {0x04, 0x68C6, 1};
  // Of the eight entries three survive: the panel alone, analog with panel, and analog alone. The
  // empty entry is skipped, 0x09 and 0x41 name no single device, and {0x08, 0x04} is dropped whole
  // because its second device is missing, rather than cut down to the panel.
  v.combinations = {{0x08, 0},    {0x00, 0},    {0x01, 0x08}, {0x04, 0},  // 0x04 not detected
                    {0x08, 0x04}, {0x09, 0},    {0x08, 0x41}, {0x01, 0}};
  Build(f, v);
  // Leaves the external connector out, which makes 0x04 a declared but undetected device.
  DetectWhere(f, [](const DisplayDevice& d) { return d.DeviceClass != DEVICE_CLASS_EXTERNAL; });
  BuildOutputCombinations(f.context);
  const auto detected = ListOf<DisplayDevice>(&f.context->DetectedDeviceList);
  DisplayDevice* crt = detected.at(0);
  DisplayDevice* panel = detected.at(1);
  const auto c = Combinations(f);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].first, panel);
  EXPECT_EQ(c[0].second, nullptr);
  EXPECT_EQ(c[0].dual, 0u);
  EXPECT_EQ(c[1].first, crt);
  EXPECT_EQ(c[1].second, panel);
  EXPECT_EQ(c[1].dual, 1u);
  EXPECT_EQ(c[2].first, crt);
}

TEST(OutputCombinations, FallbackGivesOneSinglePerDetectedDevice) {
  // Three ways to end up without a usable table entry: no combinations given, entries that name
  // only undetected devices, and no block 253 at all. Each must give the same two singles.
  for (int variant = 0; variant < 3; ++variant) {
    DisplayFixture f;
    tools::VbtDescription v;
    v.analogPresent = true;
    v.internalPanelKind = 1;
    if (variant == 1) v.combinations = {{0x20, 0}, {0x04, 0x40}};  // nothing detected named
    if (variant == 2) v.omitBlocks = {253};
    Build(f, v);
    DetectWhere(f, [](const DisplayDevice&) { return true; });
    BuildOutputCombinations(f.context);
    const auto detected = ListOf<DisplayDevice>(&f.context->DetectedDeviceList);
    const auto c = Combinations(f);
    ASSERT_EQ(c.size(), 2u) << variant;
    EXPECT_EQ(c[0].first, detected[0]);
    EXPECT_EQ(c[1].first, detected[1]);
    EXPECT_EQ(c[1].dual, 0u);
  }
}

TEST(OutputCombinations, CountIsCutToTheEntriesTheBlockHolds) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.internalPanelKind = 1;
  v.combinations.assign(15, {0x08, 0});
  // The count claims far more entries than fit, so the table's own size has to limit the loop.
  v.combinationCount = 0xFFFF;
  // A block longer than the count field, with an entry for the panel behind
  // it (entry 17, data offset 52): the 15 entries before the count are all
  // the table holds, so that entry is never read.
  std::vector<tools::VbtBlock> blocks = tools::VbtBlocks(v);
  for (tools::VbtBlock& b : blocks) {
    if (b.id != 253) continue;
    // The longer block makes entry 17 readable memory; it spans offsets 52 to 54 of the 64 bytes,
    // so only the entry limit keeps it out.
    b.data.resize(0x40, 0);
    b.data[1 + 3 * 15] = 0x08;  // a 16th entry would start here, just before the count
    b.data[1 + 3 * 17] = 0x08;
  }
  f.LoadVbt(tools::AssembleVbt(v.bdbVersion, blocks));
  IndexVbtBlocks(f.context);
  BuildDisplayDevices(f.context);
  DetectWhere(f, [](const DisplayDevice&) { return true; });
  BuildOutputCombinations(f.context);
  // All 15 entries name the same panel, and each still gets its own combination: duplicates are
  // not merged.
  EXPECT_EQ(Combinations(f).size(), 15u);

  // A block too short for the count field counts no entries: the fallback
  // single combination for the panel, not the entries the block holds.
  DisplayFixture g;
  std::vector<tools::VbtBlock> cut = tools::VbtBlocks(v);
  for (tools::VbtBlock& b : cut) {
    // That leaves 15 bytes: the leading byte, four entries of three bytes and two bytes more.
    if (b.id == 253) b.data.resize(1 + 3 * 4 + 2);  // four entries and part of a fifth
  }
  g.LoadVbt(tools::AssembleVbt(v.bdbVersion, cut));
  IndexVbtBlocks(g.context);
  BuildDisplayDevices(g.context);
  DetectWhere(g, [](const DisplayDevice&) { return true; });
  BuildOutputCombinations(g.context);
  // Taking the four entries as valid would give four combinations, so one shows that the fallback
  // made it.
  ASSERT_EQ(Combinations(g).size(), 1u);
  EXPECT_EQ(Combinations(g)[0].first, ListOf<DisplayDevice>(&g.context->DetectedDeviceList).at(0));
}

TEST(OutputCombinations, AllocationFailureInTheTablePassSkipsTheFallback) {
  DisplayFixture f;
  tools::VbtDescription v;
  v.internalPanelKind = 1;
  v.combinations = {{0x08, 0}, {0x08, 0}};
  Build(f, v);
  DetectWhere(f, [](const DisplayDevice&) { return true; });
  // Armed only after the device records and their copies are made, so it hits the first
  // combination record.
  f.machine.Pei().FailAllocation(1);
  BuildOutputCombinations(f.context);
  // The fallback would give one combination for the panel. An empty list shows that running out of
  // memory is kept apart from a table that matched nothing.
  EXPECT_TRUE(Combinations(f).empty());
}

}  // namespace
