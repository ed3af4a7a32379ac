// The program's view of the records a bring-up left in pool memory.
#include <gtest/gtest.h>

#include "module/platform/pool.h"
#include "module/core/output_identity.h"
#include "tools/device_report.h"
#include "tests/display/display_fixture.h"

namespace {

using fixture::DisplayFixture;

// The record has to come from the pool, because the report follows pointers just as far as they
// lie in pool blocks. Clearing it gives null pointers and zero counts to whatever a helper or test
// does not set. The machine or fixture must exist before the first call.
template <typename Record>
Record* PoolRecord() {
  auto* r = static_cast<Record*>(PoolAllocate(sizeof(Record)));
  std::memset(r, 0, sizeof(Record));
  return r;
}

// Appending at the tail makes the order of calls the order of report.detected, and so the index by
// which a combination names its devices.
DisplayDevice* Device(DriverContext* c, UINT32 deviceClass, UINT32 type, UINT32 port,
                      UINT32 connector) {
  auto* d = PoolRecord<DisplayDevice>();
  d->Signature = DISPLAY_DEVICE_SIGNATURE;
  d->DeviceClass = deviceClass;
  d->OutputType = type;
  d->PortIndex = port;
  d->ExternalConnectorIndex = connector;
  InsertTailList(&c->DetectedDeviceList, &d->Link);
  return d;
}

// The report of the fixture's context, read as the host build lays it out.
tools::DeviceReport Report(DisplayFixture& f) {
  const auto memory = tools::records::ModuleMemory::HostBuild(f.machine);
  const auto context =
      tools::DriverContextView::At(memory, reinterpret_cast<uintptr_t>(f.context));
  // A function that returns a value cannot use a fatal assertion. Without a context it returns an
  // empty report, so the caller's own size checks fail instead of an empty optional being
  // dereferenced.
  EXPECT_TRUE(context.has_value());
  return context ? tools::ReadDeviceReport(*context) : tools::DeviceReport{};
}

// A null second device makes a single output; Dual is derived from it here, so the two cannot
// disagree. The devices have to be in the detected list already for the report to give their
// indices.
OutputCombination* Combination(DriverContext* c, DisplayDevice* first, DisplayDevice* second) {
  auto* o = PoolRecord<OutputCombination>();
  o->Signature = OUTPUT_COMBINATION_SIGNATURE;
  o->First = first;
  o->Second = second;
  o->Dual = second != nullptr ? 1 : 0;
  InsertTailList(&c->OutputCombinationList, &o->Link);
  return o;
}

// DescribeOutput is the module's own code, so names and paths are produced by it and then read
// back by the report. The number in a name is the connector index plus one: connector 0 gives EDP1
// and CRT1, connector 1 gives HDMI2.
TEST(DeviceReport, ShowsNamesAndDevicePathsOfDescribedOutputs) {
  DisplayFixture f;
  DisplayDevice* panel = Device(f.context, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, 0, 0);
  DisplayDevice* crt = Device(f.context, DEVICE_CLASS_ANALOG, OUTPUT_TYPE_CRT, 4, 0);
  DisplayDevice* hdmi = Device(f.context, DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI, 2, 1);
  DescribeOutput(f.context, Combination(f.context, panel, nullptr));
  DescribeOutput(f.context, Combination(f.context, crt, hdmi));

  const tools::DeviceReport report = Report(f);
  ASSERT_EQ(report.detected.size(), 3u);
  EXPECT_EQ(report.detected[2].portIndex, 2u);
  ASSERT_EQ(report.combinations.size(), 2u);
  EXPECT_EQ(report.combinations[0].name, "EDP1");
  EXPECT_EQ(report.combinations[0].devicePathText, "Acpi(PNP0000,0x0)/AcpiAdr(0x80013400)");
  // Three nodes make up the 24 bytes: 12 for the ACPI device, 8 for the display address and 4 for
  // the end. Numbers are little-endian, so 00 34 01 80 is 0x80013400.
  const std::vector<uint8_t> path = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x08, 0x00,
                                     0x00, 0x34, 0x01, 0x80, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(report.combinations[0].devicePath, path);
  EXPECT_EQ(report.combinations[1].name, "CRT1 + HDMI2");
  // These are positions in report.detected, where the panel is 0, the CRT 1 and the HDMI output 2.
  EXPECT_EQ(report.combinations[1].devices, (std::vector<int>{1, 2}));
  // A dual output has one address node with both addresses in it. Their low bytes hold port and
  // connector: 0x40 for port 4, connector 0, and 0x21 for port 2, connector 1.
  EXPECT_EQ(report.combinations[1].devicePathText,
            "Acpi(PNP0000,0x0)/AcpiAdr(0x80011140,0x80014321)");
  EXPECT_TRUE(report.problems.empty());

  const std::string text = tools::FormatDeviceReport(report);
  EXPECT_NE(text.find("\"CRT1 + HDMI2\""), std::string::npos);
  EXPECT_NE(text.find("02 01 0C 00 D0 41"), std::string::npos);
}

TEST(DeviceReport, LinkOutsidePoolMemoryEndsTheWalk) {
  DisplayFixture f;
  Device(f.context, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, 0, 0);
  // This record lives on the stack, so its address is in no pool block. The list itself is linked
  // correctly, and the walk has to stop for the address alone, keeping the panel it has already
  // read and noting one problem.
  DisplayDevice stray{};
  InsertTailList(&f.context->DetectedDeviceList, &stray.Link);
  const tools::DeviceReport report = Report(f);
  EXPECT_EQ(report.detected.size(), 1u);
  ASSERT_EQ(report.problems.size(), 1u);
}

TEST(DeviceReport, FindsTheContextOfInitializeGraphics) {
  sim::Machine machine;
  // The count before the allocation is the index of the next block, which tells the search where
  // the context will be.
  const size_t before = machine.Pei().PoolBlocks().size();
  VOID* context = PoolAllocate(DRIVER_CONTEXT_ALLOCATION);
  // A second, smaller block gives the search something to reject: index before + 1 is this one,
  // and before + 2 is past the last block. Nothing is written to the context, so it is recognised
  // by place and size.
  PoolAllocate(16);
  const auto memory = tools::records::ModuleMemory::HostBuild(machine);
  const auto found = tools::FindDriverContext(memory, before);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Address(), reinterpret_cast<uintptr_t>(context));
  EXPECT_FALSE(tools::FindDriverContext(memory, before + 1).has_value());  // wrong size
  EXPECT_FALSE(tools::FindDriverContext(memory, before + 2).has_value());  // none made
}

// Records as the image leaves them: 32-bit pointers to physical addresses,
// written at their literal offsets into two pool blocks, the 224-byte
// context and one holding everything else.
TEST(DeviceReport, ReadsTheImagesThirtyTwoBitRecords) {
  // The two blocks do not touch: the context ends at 0x010000E0, 32 bytes before the records
  // begin.
  constexpr uint32_t kContext = 0x01000000, kRecords = 0x01000100;
  std::vector<uint8_t> context(224, 0), records(512, 0);
  // The address picks the block, and the words are copied in the host's byte order, which has to
  // be little-endian like the image's. There is no bounds check, so each write must fit its block.
  auto put = [&](uint32_t address, const std::vector<uint32_t>& words) {
    auto& block = address >= kRecords ? records : context;
    const uint32_t base = address >= kRecords ? kRecords : kContext;
    std::memcpy(block.data() + (address - base), words.data(), 4 * words.size());
  };
  // The spacing is tight in places: the name table's four words fill 0x140 to 0x14F, right up to
  // the language string at 0x150, which with its terminator ends before the name at 0x158.
  const uint32_t device = kRecords, combination = kRecords + 0x80, path = kRecords + 0x100,
                 names = kRecords + 0x140, english = kRecords + 0x150, name = kRecords + 0x158;
  // Context: the display device list at 152 empty, the detected list at 160
  // and the combination list at 168 holding one record each; skipped
  // aperture blocks at 192.
  put(kContext + 152, {kContext + 152, kContext + 152});
  // A link points at the link field inside the record, not at its start, so the reader has to
  // subtract 4 for a device and 56 for a combination.
  put(kContext + 160, {device + 4, device + 4});
  put(kContext + 168, {combination + 56, combination + 56});
  put(kContext + 192, {3});
  // Display device: link at 4, class, type, port, connector at 12 to 24,
  // EDID size and valid flag at 32 and 36, connected byte at 88.
  put(device, {0x56454444, kContext + 160, kContext + 160, 4, 3, 0, 0});
  put(device + 32, {128, 1});
  put(device + 88, {1});
  // Combination: EDID size at 20, device path at 28, dual flag, first and
  // second device at 32 to 40, mode count at 48, name table at 52, link at 56.
  put(combination, {0x44584647});
  // Eleven words from offset 20 reach offset 63. Counting by fours, path lands at 28, the zero
  // dual flag at 32, the device at 36, the mode count 7 at 48 and the name table at 52.
  put(combination + 20, {128, 0, path, 0, device, 0, 0, 7, names, kContext + 168, kContext + 168});
  // As little-endian words these are the same 24 bytes the host build's eDP path has in the first
  // test.
  put(path, {0x000C0102, 0x000041D0, 0, 0x00080302, 0x80013400, 0x0004FF7F});
  // Each entry is a language pointer and a name pointer, and a pair of zeros ends the table.
  put(names, {english, name, 0, 0});
  // Six bytes include the terminator.
  std::memcpy(records.data() + (english - kRecords), "en-US", 6);
  const char16_t edp1[] = u"EDP1";
  std::memcpy(records.data() + (name - kRecords), edp1, sizeof edp1);

  // The first two arguments describe the image's layout, 4-byte pointers and a 224-byte context;
  // the host build's sizes would misread these records.
  const tools::records::ModuleMemory memory(
      4, 224, {{kContext, context.data(), 224}, {kRecords, records.data(), 512}});
  const auto found = tools::FindDriverContext(memory, 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)[tools::records::DriverContextRecord::ApertureBlocksSkipped], 3u);
  const tools::DeviceReport report = tools::ReadDeviceReport(*found);
  EXPECT_TRUE(report.devices.empty());
  ASSERT_EQ(report.detected.size(), 1u);
  const tools::DeviceInfo& d = report.detected[0];
  EXPECT_EQ(d.deviceClass, 4u);
  EXPECT_EQ(d.outputType, 3u);
  EXPECT_TRUE(d.connected);
  EXPECT_TRUE(d.edidValid);
  EXPECT_EQ(d.edidSize, 128u);
  // No configuration pointer was written to the record, and the report has to put that in words
  // rather than follow a null.
  EXPECT_EQ(d.configuration, "no configuration");
  ASSERT_EQ(report.combinations.size(), 1u);
  const tools::CombinationInfo& c = report.combinations[0];
  EXPECT_FALSE(c.dual);
  EXPECT_EQ(c.devices, std::vector<int>{0});
  EXPECT_EQ(c.name, "EDP1");
  EXPECT_EQ(c.devicePathText, "Acpi(PNP0000,0x0)/AcpiAdr(0x80013400)");
  EXPECT_EQ(c.devicePath.size(), 24u);
  EXPECT_EQ(c.modeCount, 7u);
  EXPECT_EQ(c.edidSize, 128u);
  EXPECT_TRUE(report.problems.empty());
}

}  // namespace

namespace {

TEST(DeviceReport, ModeListAndTheAppliedModeAsFarAsTheyLieInPool) {
  DisplayFixture f;
  DisplayDevice* panel = Device(f.context, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, 0, 0);
  OutputCombination* c = Combination(f.context, panel, nullptr);
  // Three entries in pool memory, a count that claims five.
  auto* modes = static_cast<ModeArrayEntry*>(PoolAllocate(3 * sizeof(ModeArrayEntry)));
  modes[0] = {1920, 1080, 32};
  modes[1] = {1024, 768, 32};
  modes[2] = {800, 600, 32};
  c->ModeArray = modes;
  c->ModeCount = 5;
  auto* mode = PoolRecord<GraphicsOutputModeRecord>();
  auto* info = PoolRecord<GraphicsOutputModeInfo>();
  mode->MaxMode = 3;
  // Mode 1 is the 1024x768 entry above, and the info record and the framebuffer size of 1024 x 768
  // x 4 bytes agree with it.
  mode->Mode = 1;
  mode->Info = info;
  mode->FrameBufferBase = 0xC0100000u;
  mode->FrameBufferSize = 1024 * 768 * 4;
  info->HorizontalResolution = 1024;
  info->VerticalResolution = 768;
  info->PixelFormat = PIXEL_BLUE_GREEN_RED_RESERVED_8BIT;
  info->PixelsPerScanLine = 1024;
  c->GraphicsOutput.Mode = mode;

  const tools::DeviceReport report = Report(f);
  ASSERT_EQ(report.combinations.size(), 1u);
  const tools::CombinationInfo& r = report.combinations[0];
  EXPECT_EQ(r.modeCount, 5u);
  ASSERT_EQ(r.modes.size(), 3u);  // the walk stops where the pool does
  EXPECT_EQ(r.modes[0].width, 1920u);
  EXPECT_EQ(r.modes[2].height, 600u);
  ASSERT_TRUE(r.applied.has_value());
  EXPECT_EQ(r.applied->mode, 1u);
  EXPECT_EQ(r.applied->maxMode, 3u);
  EXPECT_EQ(r.applied->width, 1024u);
  EXPECT_EQ(r.applied->pixelsPerScanLine, 1024u);
  EXPECT_EQ(r.applied->frameBufferBase, 0xC0100000u);
  EXPECT_EQ(tools::DeviceReportJson(report)["output_combinations"][0]["applied_mode"]["height"], 768);

  // A Mode record outside pool memory is not read.
  GraphicsOutputModeRecord stray{};
  // The context is read afresh by the next Report call, so the changed pointer takes effect. The
  // combination itself is still listed, just without an applied mode.
  c->GraphicsOutput.Mode = &stray;
  EXPECT_FALSE(Report(f).combinations[0].applied.has_value());
}

}  // namespace
