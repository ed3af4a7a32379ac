// The Graphics PPI services through the machine: the common steps, the
// header checks, the display-lit flag, GetGttMemoryRange and
// GetSaveStateLocator.
#include <gtest/gtest.h>

#include "tests/support/module_fixture.h"

namespace {

using testing_support::LoadedModule;
using testing_support::ListBase;
using testing_support::ListCount;
using testing_support::ListLength;
using tools::SaveStateBuilder;

std::vector<uint8_t> PciOnly(uint32_t stateMode) {
  tools::PciResourcesDescription pci;
  pci.gttRange = {1, 0x12345000u, 0x6000};
  return SaveStateBuilder().Header(stateMode).PciResources(pci).End().Build();
}

TEST(ModuleEntry, OnlyInstallsThePpi) {
  sim::Machine machine;
  const EFI_PEI_SERVICES** s = machine.Pei().Services();
  EXPECT_EQ(_ModuleEntryPoint(nullptr, s), EFI_SUCCESS);
  VOID* ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR* descriptor = nullptr;
  ASSERT_EQ(machine.Pei().Locate(GRAPHICS_PPI_GUID, 0, &descriptor, &ppi), EFI_SUCCESS);
  EXPECT_EQ(descriptor->Flags, 0x80000010u);
  auto* graphics = static_cast<GraphicsPpi*>(ppi);
  EXPECT_EQ(graphics->InitializeGraphics, &InitializeGraphics);
  EXPECT_EQ(graphics->GetSaveStateLocator, &GetSaveStateLocator);
  EXPECT_EQ(graphics->GetGttMemoryRange, &GetGttMemoryRange);
  EXPECT_EQ(graphics->GetFramebufferPageRanges, &GetFramebufferPageRanges);
  EXPECT_EQ(machine.Log().TotalCount(), 0u);
}

// The names the outside world uses, written out here rather than taken from
// the module's own constants: the PPI's GUID, and the variable's name and
// vendor GUID that every service reads.
TEST(ModuleEntry, PublishedGuidsAndVariableName) {
  const EFI_GUID graphicsPpi = {
      0xC4D6994A, 0xAA3D, 0x47C0, {0xAE, 0x0A, 0xB0, 0xBF, 0xAD, 0xBA, 0xA6, 0x13}};
  const EFI_GUID vendor = {
      0xBE3E3F80, 0x7ACA, 0x4101, {0x85, 0x2D, 0x76, 0x16, 0x92, 0x90, 0x94, 0xD9}};
  const EFI_GUID stall = {
      0x1F4C6F90, 0xB06B, 0x48D8, {0xA2, 0x01, 0xBA, 0xE5, 0xF1, 0xCD, 0x7D, 0x56}};
  const EFI_GUID variables = {
      0x2AB86EF5, 0xECB5, 0x4134, {0xB5, 0x56, 0x38, 0x54, 0xCA, 0x1F, 0xE1, 0xB4}};
  EXPECT_TRUE(GuidEqual(EFI_PEI_STALL_PPI_GUID, stall));
  EXPECT_TRUE(GuidEqual(EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID, variables));

  LoadedModule mod;
  VOID* ppi = nullptr;
  EXPECT_EQ(mod.machine.Pei().Locate(graphicsPpi, 0, nullptr, &ppi), EFI_SUCCESS);
  EXPECT_EQ(ppi, mod.ppi);

  mod.Place(PciOnly(1));
  std::vector<uint8_t> locator(20, 0);
  locator[4] = 0x00, locator[5] = 0x00, locator[6] = 0x00, locator[7] = 0x10;  // 0x10000000
  mod.machine.Pei().RemoveVariable(DISPLAY_SAVE_STATE_VARIABLE_NAME, DISPLAY_SAVE_STATE_VARIABLE_GUID);
  mod.machine.Pei().SetVariable(u"DisplaySaveStateVar", vendor, locator);
  VOID* out = nullptr;
  EXPECT_EQ(mod.Locator(&out), EFI_SUCCESS);
  EXPECT_EQ(mod.GttRange(&out), EFI_SUCCESS);
  EXPECT_EQ(out, mod.header + 0x50 + 0x80);
}

// Each service fails with the status of the first common step that fails.
TEST(CommonSteps, FailingStepStatusIsReturnedByEveryService) {
  struct Case {
    const char* what;
    void (*arrange)(sim::Machine&);
    EFI_STATUS expected;
  };
  const Case cases[] = {
      {"no Stall PPI", [](sim::Machine& m) { m.Pei().RemovePpi(EFI_PEI_STALL_PPI_GUID); },
       EFI_NOT_FOUND},
      {"no variable PPI",
       [](sim::Machine& m) { m.Pei().RemovePpi(EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID); },
       EFI_NOT_FOUND},
      {"variable absent",
       [](sim::Machine& m) {
         m.Pei().RemoveVariable(DISPLAY_SAVE_STATE_VARIABLE_NAME, DISPLAY_SAVE_STATE_VARIABLE_GUID);
       },
       EFI_NOT_FOUND},
      {"variable longer than 20 bytes",
       [](sim::Machine& m) {
         m.Pei().SetVariable(DISPLAY_SAVE_STATE_VARIABLE_NAME, DISPLAY_SAVE_STATE_VARIABLE_GUID,
                             std::vector<uint8_t>(24, 0));
       },
       EFI_BUFFER_TOO_SMALL},
      {"variable service fault",
       [](sim::Machine& m) { m.Pei().FailGetVariable(EFI_DEVICE_ERROR); }, EFI_DEVICE_ERROR},
  };
  for (const Case& c : cases) {
    for (int service = 0; service < 4; ++service) {
      LoadedModule mod;
      mod.Place(PciOnly(2));
      c.arrange(mod.machine);
      VOID* out = reinterpret_cast<VOID*>(0x1234);
      EFI_STATUS status = 0;
      switch (service) {
        case 0: status = mod.Initialize(); break;
        case 1: status = mod.Locator(&out); break;
        case 2: status = mod.GttRange(&out); break;
        case 3: status = mod.FramebufferRanges(&out); break;
      }
      EXPECT_EQ(status, c.expected) << c.what << ", service " << service;
      EXPECT_EQ(out, reinterpret_cast<VOID*>(0x1234)) << c.what << ", service " << service;
      EXPECT_EQ(mod.machine.Pei().PoolAllocations(), 0u) << c.what;
    }
  }
}

TEST(HeaderChecks, SignatureAndValidFlagGuardTheWalkingServices) {
  const std::vector<uint8_t> bad[] = {
      SaveStateBuilder().Header(1).Signature(0x44535345).End().Build(),
      SaveStateBuilder().Header(1, false, 0, /*valid=*/false).End().Build(),
  };
  for (const auto& blob : bad) {
    LoadedModule mod;
    mod.Place(blob);
    VOID* out = nullptr;
    EXPECT_EQ(mod.Initialize(), EFI_NOT_FOUND);
    EXPECT_EQ(mod.GttRange(&out), EFI_NOT_FOUND);
    EXPECT_EQ(mod.FramebufferRanges(&out), EFI_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    // Nothing was touched: no chipset write, no context.
    EXPECT_EQ(mod.machine.Chipset().Peek(sim::kChipsetDisplayEnable), 0u);
    EXPECT_EQ(mod.machine.Pei().PoolAllocations(), 0u);
    // The locator is still handed out, byte for byte.
    ASSERT_EQ(mod.Locator(&out), EFI_SUCCESS);
    const auto* locator = static_cast<const uint8_t*>(out);
    EXPECT_EQ(locator[4] | locator[5] << 8 | locator[6] << 16 | uint32_t(locator[7]) << 24,
              testing_support::kSaveStateAddress);
  }
}

TEST(HeaderChecks, LocatorAddressZeroIsAMissingSaveState) {
  LoadedModule mod;
  mod.machine.SetSaveStateLocator(0);
  EXPECT_EQ(mod.Initialize(), EFI_NOT_FOUND);
}

TEST(GetSaveStateLocator, EachCallHandsOutItsOwnCopy) {
  LoadedModule mod;
  mod.Place(PciOnly(1));
  VOID* first = nullptr;
  VOID* second = nullptr;
  ASSERT_EQ(mod.Locator(&first), EFI_SUCCESS);
  ASSERT_EQ(mod.Locator(&second), EFI_SUCCESS);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::memcmp(first, second, 20), 0);
  // The copy comes from the pool: a refused allocation is the answer.
  mod.machine.Pei().FailAllocation(1);
  EXPECT_EQ(mod.Locator(&first), EFI_OUT_OF_RESOURCES);
}

TEST(InitializeGraphics, SetsChipsetBitThenAllocatesTheContext) {
  LoadedModule mod;
  mod.Place(SaveStateBuilder().Header(1).StatusWord(0x3).PciResources({}).End().Build());
  mod.machine.Chipset().Poke(sim::kChipsetDisplayEnable, 0x80);
  mod.machine.Pei().FailAllocation(1);
  EXPECT_EQ(mod.Initialize(), EFI_OUT_OF_RESOURCES);
  // The bit is set before the allocation, and the other bits are kept.
  EXPECT_EQ(mod.machine.Chipset().Peek(sim::kChipsetDisplayEnable), 0x81u);
  // The save state is not written before the context exists: the
  // display-lit flag is still as the writer left it.
  EXPECT_EQ(mod.StatusWord(), 0x3u);
  // Nothing was restored: the walk never ran.
  EXPECT_FALSE(mod.machine.Gfx().MemoryDecoding());
}

TEST(InitializeGraphics, DisplayLitFlagClearedAndSetWithOtherBitsKept) {
  struct Case {
    bool withDisplay;
    bool deadPowerWell;
    uint32_t before;
    uint32_t after;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {false, false, 0xF0000003u, 0xF0000001u, EFI_SUCCESS},  // no display state: cleared
      {true, false, 0xF0000001u, 0xF0000003u, EFI_SUCCESS},   // bring-up succeeds: set
      {true, false, 0x00000103u, 0x00000103u, EFI_SUCCESS},
      // The display power well never comes up: the bring-up fails and the
      // flag stays clear, whatever it held before.
      {true, true, 0x00000003u, 0x00000001u, EFI_DEVICE_ERROR},
  };
  for (const Case& c : cases) {
    SaveStateBuilder b;
    b.Header(1).StatusWord(c.before).PciResources({});
    if (c.withDisplay) b.DisplayState(testing_support::Display(1024, 768, 32));
    LoadedModule mod;
    mod.machine.Display().EngineInit().SetPowerWellDead(c.deadPowerWell);
    mod.Place(b.End().Build());
    EXPECT_EQ(mod.Initialize(), c.status);
    EXPECT_EQ(mod.StatusWord(), c.after) << std::hex << c.before;
  }
}

// A failed bring-up does not end the walk: the records after it are still
// acted on, and the call returns the bring-up's status.
TEST(InitializeGraphics, WalkGoesOnAfterAFailedBringUp) {
  LoadedModule mod;
  mod.machine.Display().EngineInit().SetPowerWellDead(true);
  mod.Place(SaveStateBuilder()
                .Header(1)
                .PciResources({})
                .DisplayState(testing_support::Display(1024, 768, 32))
                .Aperture({{0x100, {0xAB, 0xCD}}})
                .End()
                .Build());
  EXPECT_EQ(mod.Initialize(), EFI_DEVICE_ERROR);
  EXPECT_EQ(mod.machine.Gfx().ApertureBytes()[0x100], 0xAB);
  EXPECT_EQ(mod.machine.Gfx().ApertureBytes()[0x101], 0xCD);
  EXPECT_EQ(mod.StatusWord() & 2, 0u);
}

TEST(InitializeGraphics, TwoCallsBuildTwoContexts) {
  LoadedModule mod;
  mod.Place(PciOnly(1));
  ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
  ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
  EXPECT_EQ(mod.machine.Pei().PoolAllocations(), 2u);
  EXPECT_EQ(mod.machine.Pei().PoolBytes(), 2u * DRIVER_CONTEXT_ALLOCATION);
  EXPECT_EQ(mod.machine.Pei().Calls().at("SetMem"), 2u);
}

// With a display state record each call starts from its own fresh context
// and runs the bring-up again.
TEST(InitializeGraphics, EachCallRunsTheBringUpInItsOwnContext) {
  LoadedModule mod;
  SaveStateBuilder b;
  b.Header(1).PciResources({}).DisplayState(testing_support::Display(1024, 768, 32));
  const uint32_t displayRecord = b.LastRecordOffset();
  uint8_t* header = mod.Place(b.End().Build());
  auto bringUps = [&] {
    size_t n = 0;
    for (const sim::Event& e : mod.machine.Log().Events()) n += e.source == "cdclk";
    return n;
  };
  std::vector<const DriverContext*> contexts;
  for (int call = 1; call <= 2; ++call) {
    const size_t before = mod.machine.Pei().PoolBlocks().size();
    ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
    const auto& block = mod.machine.Pei().PoolBlocks().at(before);
    ASSERT_EQ(block.size, DRIVER_CONTEXT_ALLOCATION);
    contexts.push_back(static_cast<const DriverContext*>(block.address));
    EXPECT_EQ(bringUps(), size_t(call));
  }
  EXPECT_NE(contexts[0], contexts[1]);
  for (const DriverContext* c : contexts) {
    EXPECT_EQ(c->PeiServices, mod.services);
    EXPECT_EQ(c->SaveStateHeader, header);
    EXPECT_EQ(c->DisplayState, header + displayRecord + 8);
    EXPECT_EQ(c->Generation, 2u);
  }
}

// The first walk notes the last VBT and the last display state record; the
// second acts on the records in the order in which they stand.
TEST(InitializeGraphics, RecordsAreNotedAndActedOnInOrder) {
  {
    LoadedModule mod;
    SaveStateBuilder b;
    b.Header(1).Vbt(std::vector<uint8_t>(16, 0xA5)).PciResources({});
    b.DisplayState(testing_support::Display(1024, 768, 32));
    b.Vbt(std::vector<uint8_t>(32, 0x5A));
    const uint32_t lastVbt = b.LastRecordOffset();
    b.DisplayState(testing_support::Display(800, 600, 32));
    const uint32_t lastDisplay = b.LastRecordOffset();
    uint8_t* header = mod.Place(b.End().Build());
    mod.machine.Log().RecordAll();
    EXPECT_EQ(mod.Initialize(), EFI_SUCCESS);
    const auto* c = static_cast<const DriverContext*>(mod.machine.Pei().PoolBlocks().at(0).address);
    EXPECT_EQ(c->VbtAddress, uint64_t(uintptr_t(header + lastVbt + 8)));
    EXPECT_EQ(c->VbtRecordSize, 32u);
    EXPECT_EQ(c->DisplayState, header + lastDisplay + 8);
    size_t bringUps = 0;
    for (const sim::Event& e : mod.machine.Log().Events()) bringUps += e.source == "cdclk";
    EXPECT_EQ(bringUps, 2u);
  }
  {  // no VBT record: the address stays 0
    LoadedModule mod;
    mod.Place(PciOnly(1));
    EXPECT_EQ(mod.Initialize(), EFI_SUCCESS);
    const auto* c = static_cast<const DriverContext*>(mod.machine.Pei().PoolBlocks().at(0).address);
    EXPECT_EQ(c->VbtAddress, 0u);
    EXPECT_EQ(c->DisplayState, nullptr);
  }
  {  // a display state record before the PCI resource record is brought up
     // first, through the window as it stood before the restore
    LoadedModule mod;
    mod.Place(SaveStateBuilder()
                  .Header(1)
                  .DisplayState(testing_support::Display(1024, 768, 32))
                  .PciResources({})
                  .End()
                  .Build());
    mod.machine.Log().RecordAll();
    mod.Initialize();
    const auto& records = mod.machine.Log().Records();
    size_t restore = records.size(), firstWindowAccess = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
      const sim::Access& a = records[i];
      if (restore == records.size() && a.kind == sim::AccessKind::IoWrite && a.address == 0xCFC &&
          a.value == 0xE0000004u) {
        restore = i;
      }
      if (firstWindowAccess == records.size() &&
          (a.kind == sim::AccessKind::MemRead || a.kind == sim::AccessKind::MemWrite) &&
          a.address < sim::GfxDevice::kMmioSize) {
        firstWindowAccess = i;
      }
    }
    ASSERT_LT(restore, records.size());
    EXPECT_LT(firstWindowAccess, restore);
  }
}

// GetGttMemoryRange in both state modes on both generations and on neither.
TEST(GetGttMemoryRange, ReportsTheTableBelowStolenMemoryInStateMode2) {
  struct Case {
    uint16_t deviceId;
    uint32_t stateMode;
    uint16_t count;
    uint64_t base;
    uint64_t length;
  };
  const Case cases[] = {
      {0x0416, 2, 1, 0x7EE00000u, 0x200000},
      {0x1616, 2, 1, 0x7E800000u, 0x800000},
      {0x0166, 2, 1, 0x7F000000u, 0x6000},      // neither: base unreduced, length as stored
      {0x0416, 1, 1, 0x12345000u, 0x6000},      // state mode 1: as stored
      {0x1616, 1, 1, 0x12345000u, 0x6000},
      {0x0166, 1, 1, 0x12345000u, 0x6000},
  };
  for (const Case& c : cases) {
    sim::MachineConfig config;
    config.gfxDeviceId = c.deviceId;
    config.stolenBase = 0x7F000000u | 0x1234;  // low bits are not part of the base
    LoadedModule mod(config);
    uint8_t* header = mod.Place(PciOnly(c.stateMode));
    VOID* out = nullptr;
    ASSERT_EQ(mod.GttRange(&out), EFI_SUCCESS);
    // The list inside the PCI resource record: record at 0x50, list at +0x80.
    EXPECT_EQ(out, header + 0x50 + 0x80);
    EXPECT_EQ(ListCount(out), c.count);
    EXPECT_EQ(ListBase(out, 0), c.base) << std::hex << c.deviceId << " mode " << c.stateMode;
    EXPECT_EQ(ListLength(out, 0), c.length) << std::hex << c.deviceId;
  }
}

// Every PCI resource record is handled: the list handed out is the last
// record's, and in state mode 2 each record's list is filled. Other modes
// leave both lists as stored.
TEST(GetGttMemoryRange, EveryPciRecordAndOnlyStateMode2Fills) {
  for (uint32_t stateMode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "state mode " << stateMode);
    tools::PciResourcesDescription first, second;
    first.gttRange = {1, 0x11111000u, 0x1000};
    second.gttRange = {1, 0x22222000u, 0x2000};
    SaveStateBuilder b;
    b.Header(stateMode).PciResources(first);
    const uint32_t firstAt = b.LastRecordOffset();
    b.PciResources(second);
    const uint32_t secondAt = b.LastRecordOffset();
    LoadedModule mod;  // generation 2, stolen memory at 0x7C000000
    uint8_t* header = mod.Place(b.End().Build());
    VOID* out = nullptr;
    ASSERT_EQ(mod.GttRange(&out), EFI_SUCCESS);
    EXPECT_EQ(out, header + secondAt + 8 + 0x78);
    const uint8_t* lists[] = {header + firstAt + 8 + 0x78, header + secondAt + 8 + 0x78};
    const uint64_t stored[][2] = {{0x11111000u, 0x1000}, {0x22222000u, 0x2000}};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(ListCount(lists[i]), 1) << i;
      EXPECT_EQ(ListBase(lists[i], 0), stateMode == 2 ? 0x7B800000u : stored[i][0]) << i;
      EXPECT_EQ(ListLength(lists[i], 0), stateMode == 2 ? 0x800000u : stored[i][1]) << i;
    }
  }
}

TEST(GetGttMemoryRange, WithoutPciRecordLeavesOutPointer) {
  LoadedModule mod;
  mod.Place(SaveStateBuilder().Header(2).End().Build());
  VOID* out = reinterpret_cast<VOID*>(0x42);
  EXPECT_EQ(mod.GttRange(&out), EFI_SUCCESS);
  EXPECT_EQ(out, reinterpret_cast<VOID*>(0x42));
}

}  // namespace

namespace {

// A video BIOS table record with no payload holds no table: nothing of the
// records behind it is read as one. Here the next record's bytes would form
// an image with an internal panel if the empty record's payload were taken
// for a table of unknown size.
TEST(InitializeGraphics, EmptyVbtRecordHoldsNoTable) {
  std::vector<uint8_t> aperture(0x60, 0);
  for (int i = 0; i < 4; ++i) aperture[i] = 0xFF;  // no aperture blocks
  // As an image starting at this record: size word at 0x18, block 12 at 0x46.
  const uint32_t imageSize = 0x46 + 3 + 9;
  aperture[0x10] = uint8_t(imageSize);
  aperture[0x3E] = 12;
  aperture[0x3F] = 9;
  aperture[0x3E + 3 + 8] = 0x08;  // driver features word at 7: an internal panel
  SaveStateBuilder b;
  b.Header(1).Raw(1, {}).Raw(3, aperture).PciResources({});  // an empty VBT record
  b.DisplayState(testing_support::Display(1024, 768, 32));
  LoadedModule mod;
  mod.Place(b.End().Build());
  ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
  ASSERT_FALSE(mod.machine.Pei().PoolBlocks().empty());
  const auto* context =
      static_cast<const DriverContext*>(mod.machine.Pei().PoolBlocks()[0].address);
  EXPECT_EQ(context->VbtBlock[VBT_SLOT_IMAGE], nullptr);
  EXPECT_EQ(context->VbtBlock[VBT_SLOT_BLOCK_12], nullptr);
  ASSERT_NE(context->DisplayDeviceList.Forward, nullptr);
  EXPECT_EQ(context->DisplayDeviceList.Forward, &context->DisplayDeviceList);  // no records
}

}  // namespace
