// Output identity: device paths byte for byte, display names, the
// controller-name table and the device-path operations.
#include "module/core/device_path.h"
#include "module/core/output_identity.h"
#include "tests/display/display_fixture.h"

namespace {

using fixture::DisplayFixture;

// Value-initialising leaves the EDID fields at zero, so a test that wants them sets them
// afterwards. An OutputCombination holds only pointers to devices, so keep the result in a local
// that lives as long as the combination.
DisplayDevice Device(UINT32 deviceClass, UINT32 type, UINT32 port, UINT32 connector) {
  DisplayDevice d{};
  d.DeviceClass = deviceClass;
  d.OutputType = type;
  d.PortIndex = port;
  d.ExternalConnectorIndex = connector;
  return d;
}

// The length comes from the path's own node headers. A null or malformed path has size 0 and gives
// an empty vector, so a comparison fails instead of reading stray memory.
std::vector<uint8_t> PathBytes(const VOID* path) {
  const UINT8* p = static_cast<const UINT8*>(path);
  return std::vector<uint8_t>(p, p + DevicePathSize(path));
}

// Only entry 0 is read. An output without a table gives an empty string.
std::u16string NameOf(const OutputCombination& o) {
  return o.NameTable != nullptr ? std::u16string(o.NameTable[0].Name) : u"";
}

TEST(OutputIdentity, SinglePanelPathNameAndEdid) {
  DisplayFixture f;
  DisplayDevice panel = Device(4, 3, 0, 0);
  UINT8 edid[128] = {};
  panel.Edid = edid;
  panel.EdidSize = 128;
  panel.EdidValid = 1;
  OutputCombination o{};
  o.First = &panel;
  EXPECT_EQ(DescribeOutput(f.context, &o), EFI_SUCCESS);
  // A 12-byte ACPI node, an 8-byte _ADR node and the 4-byte end node. Multi-byte fields are
  // little-endian, so 00 34 01 80 is 0x80013400: type 3, class 4, port 0, connector 0.
  const std::vector<uint8_t> expected = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x08, 0x00,
                                         0x00, 0x34, 0x01, 0x80, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(PathBytes(o.DevicePath), expected);
  EXPECT_EQ(NameOf(o), u"EDP1");
  EXPECT_EQ(std::string(o.NameTable[0].Language), "en-US");
  EXPECT_EQ(o.NameTable[1].Language, nullptr);
  // The output points at the device's own buffer and not at a copy, so that buffer must outlive
  // the output.
  EXPECT_EQ(o.Edid, edid);
  EXPECT_EQ(o.EdidSize, 128u);

  // Described again: a new path, and no second name.
  const VOID* first = o.DevicePath;
  ControllerNameEntry* table = o.NameTable;
  DescribeOutput(f.context, &o);
  EXPECT_NE(o.DevicePath, first);
  EXPECT_EQ(PathBytes(o.DevicePath), expected);
  EXPECT_EQ(o.NameTable, table);
  // The table already has an en-US entry, which is why describing the output twice is harmless to
  // the name.
  EXPECT_EQ(BuildDisplayName(&o, f.context), EFI_ALREADY_STARTED);
}

TEST(OutputIdentity, PairPathHoldsBothValuesAndSkipsTheEdid) {
  DisplayFixture f;
  DisplayDevice crt = Device(1, 1, 4, 0);
  DisplayDevice hdmi = Device(3, 4, 2, 1);
  crt.EdidValid = hdmi.EdidValid = 1;
  crt.EdidSize = 128;
  OutputCombination o{};
  o.Dual = 1;
  o.First = &crt;
  o.Second = &hdmi;
  DescribeOutput(f.context, &o);
  // One _ADR node carries both values, so its length is 4 + 2 * 4 = 0x0C. First comes before
  // Second: 0x80011140, then 0x80014321.
  const std::vector<uint8_t> expected = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x02, 0x03, 0x0C, 0x00, 0x40, 0x11, 0x01, 0x80,
                                         0x21, 0x43, 0x01, 0x80, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(PathBytes(o.DevicePath), expected);
  EXPECT_EQ(NameOf(o), u"CRT1 + HDMI2");
  EXPECT_EQ(o.EdidSize, 0u);
}

TEST(OutputIdentity, NameWordsAndAdrFieldMasks) {
  struct Case {
    DisplayDevice device;
    std::u16string name;
    UINT32 adr;
  };
  // Each field fills four bits above the fixed 0x80010000: type at bit 12, class at 8, port at 4,
  // connector at 0. The last row shows the masking: 0x13, 0x14, 0x21 and 0x12 become 3, 4, 1 and
  // 2. Its name is still unknown, because the name lookup uses the unmasked values; masked, they
  // would read as a panel. Known names end in the connector index plus one, unknown ones in 0.
  const Case cases[] = {
      {Device(3, 5, 1, 2), u"DP3", 0x80015312},
      {Device(3, 6, 3, 0), u"DVI1", 0x80016330},
      {Device(4, 2, 5, 0), u"LVDS1", 0x80012450},
      {Device(3, 7, 1, 5), u"UNKNOWN MONITOR0", 0x80017315},
      {Device(0x14, 0x13, 0x21, 0x12), u"UNKNOWN MONITOR0", 0x80013412},
  };
  for (const Case& c : cases) {
    DisplayFixture f;
    DisplayDevice d = c.device;
    OutputCombination o{};
    o.First = &d;
    EXPECT_EQ(BuildDisplayName(&o, f.context), EFI_SUCCESS);
    EXPECT_EQ(NameOf(o), c.name);
    EXPECT_EQ(DisplayAdrValue(&d), c.adr);
  }
  // The longest name fits its buffer.
  DisplayFixture f;
  // Type 9 has no name word, so both halves take the long fallback: 16 + 3 + 16 = 35 characters
  // plus the terminator.
  DisplayDevice a = Device(3, 9, 0, 9), b = Device(3, 9, 0, 9);
  OutputCombination o{};
  o.Dual = 1;
  o.First = &a;
  o.Second = &b;
  BuildDisplayName(&o, f.context);
  EXPECT_EQ(NameOf(o), u"UNKNOWN MONITOR0 + UNKNOWN MONITOR0");
}

TEST(NameTable, AddNameStatuses) {
  DisplayFixture f;
  ControllerNameEntry* table = nullptr;
  EXPECT_EQ(AddNameToTable(f.context, "en-US", nullptr, u"X"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddNameToTable(f.context, "en-US", &table, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddNameToTable(f.context, "en-US", &table, u""), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddNameToTable(f.context, "fr;en", &table, u"Premier"), EFI_SUCCESS);
  // Languages are matched by meaning, not by string equality: the "fr;en" entry already covers
  // en-US, while "de" below is new.
  EXPECT_EQ(AddNameToTable(f.context, "en-US", &table, u"Second"), EFI_ALREADY_STARTED);
  EXPECT_EQ(AddNameToTable(f.context, "de", &table, u"Zweiter"), EFI_SUCCESS);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::string(table[0].Language), "fr;en");
  EXPECT_EQ(std::u16string(table[1].Name), u"Zweiter");
  EXPECT_EQ(table[2].Language, nullptr);
  EXPECT_EQ(table[2].Name, nullptr);
  for (uint32_t nth = 1; nth <= 3; ++nth) {  // table, language copy, name copy
    // The count starts afresh with each call, so every pass fails a different allocation. The
    // caller's pointer changes only once all three have succeeded. A failed pass leaves no "es"
    // entry, or the next one would return EFI_ALREADY_STARTED.
    f.machine.Pei().FailAllocation(nth);
    ControllerNameEntry* before = table;
    EXPECT_EQ(AddNameToTable(f.context, "es", &table, u"Tercero"), EFI_OUT_OF_RESOURCES) << nth;
    EXPECT_EQ(table, before);
  }
}

TEST(DevicePath, SizeDuplicateAndAppend) {
  DisplayFixture f;
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
  EXPECT_EQ(DevicePathSize(DEVICE_PATH_END), 4u);
  const UINT8 two[] = {0x02, 0x03, 0x08, 0x00, 1, 2, 3, 4, 0x7F, 0x01, 0x04, 0x00,
                       0x02, 0x03, 0x08, 0x00, 5, 6, 7, 8, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(DevicePathSize(two), sizeof(two));  // the end-of-instance node does not end it
  // A node length of 0 would never advance the walk, so the size is reported as 0.
  const UINT8 zeroLength[] = {0x02, 0x03, 0x00, 0x00};
  EXPECT_EQ(DevicePathSize(zeroLength), 0u);

  const UINT8 node[] = {0x02, 0x03, 0x08, 0x00, 9, 9, 9, 9};
  EXPECT_EQ(PathBytes(AppendDevicePathNode(f.context, nullptr, nullptr)),
            std::vector<uint8_t>(DEVICE_PATH_END, DEVICE_PATH_END + 4));
  EXPECT_EQ(PathBytes(AppendDevicePath(f.context, nullptr, nullptr)),
            std::vector<uint8_t>(DEVICE_PATH_END, DEVICE_PATH_END + 4));
  EXPECT_EQ(PathBytes(AppendDevicePath(f.context, two, nullptr)), PathBytes(two));
  EXPECT_EQ(PathBytes(AppendDevicePath(f.context, nullptr, two)), PathBytes(two));
  // The first 20 bytes are the path without its final end node. The appended node lands in the
  // second instance, and one new end node closes the 32 bytes.
  std::vector<uint8_t> joined(two, two + 20);
  joined.insert(joined.end(), node, node + 8);
  joined.insert(joined.end(), DEVICE_PATH_END, DEVICE_PATH_END + 4);
  EXPECT_EQ(PathBytes(AppendDevicePathNode(f.context, two, node)), joined);
  f.machine.Pei().FailAllocation(2);  // the node copy succeeds, the joined path does not
  EXPECT_EQ(AppendDevicePathNode(f.context, two, node), nullptr);
}

}  // namespace
