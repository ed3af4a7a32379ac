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

// The report of the fixture's context, read as the host build lays it out.
tools::DeviceReport Report(DisplayFixture& f) {
  const auto memory = tools::records::ModuleMemory::HostBuild(f.machine);
  const auto context =
      tools::DriverContextView::At(memory, reinterpret_cast<uintptr_t>(f.context));
  EXPECT_TRUE(context.has_value());
  return context ? tools::ReadDeviceReport(*context) : tools::DeviceReport{};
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

  const tools::DeviceReport report = Report(f);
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
  const tools::DeviceReport report = Report(f);
  EXPECT_EQ(report.detected.size(), 1u);
  ASSERT_EQ(report.problems.size(), 1u);
}

TEST(DeviceReport, FindsTheContextOfInitializeGraphics) {
  sim::Machine machine;
  const size_t before = machine.Pei().PoolBlocks().size();
  VOID* context = PoolAllocate(DRIVER_CONTEXT_ALLOCATION);
  PoolAllocate(16);
  const auto memory = tools::records::ModuleMemory::HostBuild(machine);
  const auto found = tools::FindDriverContext(memory, before);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Address(), reinterpret_cast<uintptr_t>(context));
  EXPECT_FALSE(tools::FindDriverContext(memory, before + 1).has_value());  // wrong size
  EXPECT_FALSE(tools::FindDriverContext(memory, before + 2).has_value());  // none made
}

}  // namespace
