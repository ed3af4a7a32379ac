// The program's view of the records a bring-up left in pool memory.
#include <gtest/gtest.h>

#include "module/platform/pool.h"
#include "module/core/output_identity.h"
#include "tools/device_report.h"
#include "tests/display/display_fixture.h"

namespace {

using fixture::DisplayFixture;

template <typename Record>
Record* PoolRecord() {
  auto* r = static_cast<Record*>(PoolAllocate(sizeof(Record)));
  std::memset(r, 0, sizeof(Record));
  return r;
}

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

OutputCombination* Combination(DriverContext* c, DisplayDevice* first, DisplayDevice* second) {
  auto* o = PoolRecord<OutputCombination>();
  o->Signature = OUTPUT_COMBINATION_SIGNATURE;
  o->First = first;
  o->Second = second;
  o->Dual = second != nullptr ? 1 : 0;
  InsertTailList(&c->OutputCombinationList, &o->Link);
  return o;
}

TEST(DeviceReport, ShowsNamesAndDevicePathsOfDescribedOutputs) {
  DisplayFixture f;
  DisplayDevice* panel = Device(f.context, DEVICE_CLASS_INTERNAL_PANEL, OUTPUT_TYPE_EDP, 0, 0);
  DisplayDevice* crt = Device(f.context, DEVICE_CLASS_ANALOG, OUTPUT_TYPE_CRT, 4, 0);
  DisplayDevice* hdmi = Device(f.context, DEVICE_CLASS_EXTERNAL, OUTPUT_TYPE_HDMI, 2, 1);
  DescribeOutput(f.context, Combination(f.context, panel, nullptr));
  DescribeOutput(f.context, Combination(f.context, crt, hdmi));

  const tools::DeviceReport report = tools::ReadDeviceReport(f.machine, *f.context);
  ASSERT_EQ(report.detected.size(), 3u);
  EXPECT_EQ(report.detected[2].portIndex, 2u);
  ASSERT_EQ(report.combinations.size(), 2u);
  EXPECT_EQ(report.combinations[0].name, "EDP1");
  EXPECT_EQ(report.combinations[0].devicePathText, "Acpi(PNP0000,0x0)/AcpiAdr(0x80013400)");
  const std::vector<uint8_t> path = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x08, 0x00,
                                     0x00, 0x34, 0x01, 0x80, 0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(report.combinations[0].devicePath, path);
  EXPECT_EQ(report.combinations[1].name, "CRT1 + HDMI2");
  EXPECT_EQ(report.combinations[1].devices, (std::vector<int>{1, 2}));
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
  DisplayDevice stray{};
  InsertTailList(&f.context->DetectedDeviceList, &stray.Link);
  const tools::DeviceReport report = tools::ReadDeviceReport(f.machine, *f.context);
  EXPECT_EQ(report.detected.size(), 1u);
  ASSERT_EQ(report.problems.size(), 1u);
}

TEST(DeviceReport, FindsTheContextOfInitializeGraphics) {
  sim::Machine machine;
  const size_t before = machine.Pei().PoolBlocks().size();
  VOID* context = PoolAllocate(DRIVER_CONTEXT_ALLOCATION);
  EXPECT_EQ(tools::FindDriverContext(machine, before), context);
  EXPECT_EQ(tools::FindDriverContext(machine, before + 1), nullptr);
  PoolAllocate(16);
  EXPECT_EQ(tools::FindDriverContext(machine, before + 1), nullptr);  // wrong size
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
  mode->Mode = 1;
  mode->Info = info;
  mode->FrameBufferBase = 0xC0100000u;
  mode->FrameBufferSize = 1024 * 768 * 4;
  info->HorizontalResolution = 1024;
  info->VerticalResolution = 768;
  info->PixelFormat = PIXEL_BLUE_GREEN_RED_RESERVED_8BIT;
  info->PixelsPerScanLine = 1024;
  c->GraphicsOutput.Mode = mode;

  const tools::DeviceReport report = tools::ReadDeviceReport(f.machine, *f.context);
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
  c->GraphicsOutput.Mode = &stray;
  EXPECT_FALSE(tools::ReadDeviceReport(f.machine, *f.context).combinations[0].applied.has_value());
}

}  // namespace
