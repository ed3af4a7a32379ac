// GetFramebufferPageRanges: page counts, merging of descending pages, the
// single-block answer, the limit of the list and the records it needs.
#include <gtest/gtest.h>

#include "module/platform/pci.h"
#include "tests/support/module_fixture.h"

namespace {

using testing_support::Display;
using testing_support::ListBase;
using testing_support::ListCount;
using testing_support::ListLength;
using testing_support::LoadedModule;
using tools::SaveStateBuilder;

constexpr uint32_t kSurface = 0x00400000u;  // graphics address: entry 0x400

struct Boot {
  explicit Boot(uint16_t deviceId = 0x1616) : mod(Config(deviceId)) {}
  static sim::MachineConfig Config(uint16_t id) {
    sim::MachineConfig c;
    c.gfxDeviceId = id;
    return c;
  }
  // Maps the framebuffer's pages from entry 0x400 on: page(k).
  template <typename F>
  void Map(uint32_t pages, F page) {
    for (uint32_t k = 0; k <= pages; ++k) mod.machine.Gfx().SetGttEntry(0x400 + k, page(k) | 1);
  }
  EFI_STATUS Run(const std::vector<uint8_t>& blob) {
    mod.Place(blob);
    return mod.FramebufferRanges(&list);
  }
  LoadedModule mod;
  VOID* list = nullptr;
};

std::vector<uint8_t> Chain(const tools::DisplayStateDescription& d, bool singleBlock = false,
                           uint64_t marker = 0) {
  return SaveStateBuilder().Header(1, singleBlock, marker).PciResources({}).DisplayState(d).End().Build();
}

TEST(FramebufferRanges, DescendingPagesMergeIntoOneRangeAtTheLowestPage) {
  struct Case {
    uint32_t width, height, bpp, pages;
  };
  const Case cases[] = {
      {1024, 768, 32, 768}, {1024, 768, 24, 576}, {1366, 768, 32, 1032}, {33, 1, 8, 0},
      {1024, 768, 15, 192}, {1024, 768, 31, 576},  // bytes per pixel rounded down
  };
  for (const Case& c : cases) {
    Boot boot;
    boot.Map(c.pages + 1, [](uint32_t k) { return 0x40000000u - 4096 * k; });
    ASSERT_EQ(boot.Run(Chain(Display(c.width, c.height, c.bpp, kSurface))), EFI_SUCCESS);
    if (c.pages == 0) {
      EXPECT_EQ(ListCount(boot.list), 0);
      continue;
    }
    ASSERT_EQ(ListCount(boot.list), 1) << c.width << "x" << c.height << "x" << c.bpp;
    EXPECT_EQ(ListBase(boot.list, 0), 0x40000000u - 4096ull * (c.pages - 1));
    EXPECT_EQ(ListLength(boot.list, 0), 4096ull * c.pages);
  }
}

TEST(FramebufferRanges, AscendingPagesGiveOneRangePerPageUpTo250) {
  struct Case {
    uint32_t pages;
    EFI_STATUS status;
    uint16_t count;
  };
  // 4096-byte rows: one page per line.
  const Case cases[] = {{249, EFI_SUCCESS, 249}, {250, EFI_SUCCESS, 250},
                        {251, EFI_UNSUPPORTED, 250}, {768, EFI_UNSUPPORTED, 250}};
  for (const Case& c : cases) {
    for (uint16_t id : {uint16_t(0x0416), uint16_t(0x1616)}) {
      Boot boot(id);
      boot.Map(c.pages, [](uint32_t k) { return 0x20000000u + 4096 * k; });
      EXPECT_EQ(boot.Run(Chain(Display(1024, c.pages, 32, kSurface))), c.status) << c.pages;
      ASSERT_EQ(ListCount(boot.list), c.count) << c.pages;
      EXPECT_EQ(ListBase(boot.list, 0), 0x20000000u);
      EXPECT_EQ(ListLength(boot.list, 0), 4096u);
      EXPECT_EQ(ListBase(boot.list, c.count - 1), 0x20000000u + 4096ull * (c.count - 1));
    }
  }
}

TEST(FramebufferRanges, MixedLayoutListsRunsInGraphicsOrder) {
  Boot boot;
  // Pages 0-2 descend from 0x30002000, page 3 jumps, pages 4-5 descend.
  const uint32_t pages[] = {0x30002000, 0x30001000, 0x30000000, 0x50000000,
                            0x60001000, 0x60000000, 0x70000000};
  boot.Map(6, [&](uint32_t k) { return pages[k]; });
  ASSERT_EQ(boot.Run(Chain(Display(1024, 6, 32, kSurface))), EFI_SUCCESS);
  ASSERT_EQ(ListCount(boot.list), 3);
  EXPECT_EQ(ListBase(boot.list, 0), 0x30000000u);
  EXPECT_EQ(ListLength(boot.list, 0), 0x3000u);
  EXPECT_EQ(ListBase(boot.list, 1), 0x50000000u);
  EXPECT_EQ(ListLength(boot.list, 1), 0x1000u);
  EXPECT_EQ(ListBase(boot.list, 2), 0x60000000u);
  EXPECT_EQ(ListLength(boot.list, 2), 0x2000u);
}

TEST(FramebufferRanges, SingleBlockAnswer) {
  struct Case {
    uint32_t p0, p1, pages;
    uint64_t base;
  };
  const Case cases[] = {{0x20000000, 0x20001000, 2, 0x20000000},
                        {0x20001000, 0x20000000, 2, 0x20000000},
                        {0x20000000, 0x20001000, 768, 0x20000000},
                        {0x202FF000, 0x202FE000, 768, 0x20000000}};
  for (const Case& c : cases) {
    Boot boot;
    boot.Map(1, [&](uint32_t k) { return k == 0 ? c.p0 : c.p1; });
    // The rest of the entries would give hundreds of runs: not read.
    ASSERT_EQ(boot.Run(Chain(Display(1024, c.pages, 32, kSurface), true, 1)), EFI_SUCCESS);
    ASSERT_EQ(ListCount(boot.list), 1);
    EXPECT_EQ(ListBase(boot.list, 0), c.base) << std::hex << c.p0;
    EXPECT_EQ(ListLength(boot.list, 0), 4096ull * c.pages);
  }
  // A framebuffer of less than one page still gets the single-block answer:
  // one range of length 0, and the records after it are not walked.
  {
    Boot boot;
    boot.Map(2, [](uint32_t k) { return 0x20000000u + 4096 * k; });
    ASSERT_EQ(boot.Run(SaveStateBuilder()
                           .Header(1, true, 1)
                           .PciResources({})
                           .DisplayState(Display(33, 1, 8, kSurface))
                           .DisplayState(Display(1024, 2, 32, kSurface))
                           .End()
                           .Build()),
              EFI_SUCCESS);
    ASSERT_EQ(ListCount(boot.list), 1);
    EXPECT_EQ(ListBase(boot.list, 0), 0x20000000u);
    EXPECT_EQ(ListLength(boot.list, 0), 0u);
  }
  // Flag without a marker, or a marker without the flag: the page walk.
  for (auto [flag, marker] : {std::pair{true, uint64_t(0)}, std::pair{false, uint64_t(1)}}) {
    Boot boot;
    boot.Map(2, [](uint32_t k) { return 0x20000000u + 4096 * k; });
    ASSERT_EQ(boot.Run(Chain(Display(1024, 2, 32, kSurface), flag, marker)), EFI_SUCCESS);
    EXPECT_EQ(ListCount(boot.list), 2);
  }
}

TEST(FramebufferRanges, RecordsItNeedsAndTheLastDisplayRecord) {
  {  // no display state record: count 0
    Boot boot;
    ASSERT_EQ(boot.Run(SaveStateBuilder().Header(1).PciResources({}).End().Build()), EFI_SUCCESS);
    EXPECT_EQ(ListCount(boot.list), 0);
  }
  {  // a display state record before any PCI resource record is skipped
    Boot boot;
    boot.Map(4, [](uint32_t k) { return 0x20000000u + 4096 * k; });
    ASSERT_EQ(boot.Run(SaveStateBuilder()
                           .Header(1)
                           .DisplayState(Display(1024, 4, 32, kSurface))
                           .PciResources({})
                           .End()
                           .Build()),
              EFI_SUCCESS);
    EXPECT_EQ(ListCount(boot.list), 0);
  }
  {  // the second display state record starts the list again
    Boot boot;
    boot.Map(4, [](uint32_t k) { return 0x20000000u + 4096 * k; });
    ASSERT_EQ(boot.Run(SaveStateBuilder()
                           .Header(1)
                           .PciResources({})
                           .DisplayState(Display(1024, 4, 32, kSurface))
                           .DisplayState(Display(1024, 2, 32, kSurface))
                           .End()
                           .Build()),
              EFI_SUCCESS);
    EXPECT_EQ(ListCount(boot.list), 2);
  }
  {  // a device of neither generation has no table position
    Boot boot(0x0166);
    EXPECT_EQ(boot.Run(Chain(Display(1024, 4, 32, kSurface))), EFI_UNSUPPORTED);
    EXPECT_EQ(ListCount(boot.list), 0);
  }
  {  // a framebuffer past the 4 GB graphics address space is refused, not walked
    Boot boot;
    EXPECT_EQ(boot.Run(Chain(Display(0xFFFFFFFFu, 0xFFFFFFFFu, 32, kSurface))), EFI_UNSUPPORTED);
    EXPECT_EQ(boot.Run(Chain(Display(4096, 4096, 32, 0xFFFFF000u))), EFI_UNSUPPORTED);
  }
}

// A table that maps nothing (never filled: a bring-up that failed before
// it) has no memory to report: success with ranges at physical 0 would
// send the caller to memory that is not the framebuffer.
TEST(FramebufferRanges, AnEntryThatMapsNoPageIsNotFound) {
  struct Case {
    const char* name;
    uint32_t invalidEntry;  // framebuffer page whose entry lacks bit 0
    bool singleBlock;
    EFI_STATUS status;
  };
  const Case cases[] = {{"first page", 0, false, EFI_NOT_FOUND},
                        {"last page", 3, false, EFI_NOT_FOUND},
                        {"the entry past the framebuffer", 4, false, EFI_SUCCESS},
                        {"single block, first page", 0, true, EFI_NOT_FOUND},
                        {"single block, second page", 1, true, EFI_NOT_FOUND},
                        {"single block, a later page", 2, true, EFI_SUCCESS}};
  for (const Case& c : cases) {
    Boot boot;
    boot.Map(4, [](uint32_t k) { return 0x20000000u + 4096 * k; });
    boot.mod.machine.Gfx().SetGttEntry(0x400 + c.invalidEntry, 0x20000000u + 4096 * c.invalidEntry);
    EXPECT_EQ(boot.Run(Chain(Display(1024, 4, 32, kSurface), c.singleBlock, 1)), c.status) << c.name;
  }
  Boot empty;  // nothing written to the table at all
  EXPECT_EQ(empty.Run(Chain(Display(1920, 1080, 32, kSurface), true, 1)), EFI_NOT_FOUND);
}

TEST(FramebufferRanges, RestoresPciResourcesOnlyWhenTheDeviceIsNotEnabled) {
  for (uint32_t command : {0u, 3u, 7u}) {
    Boot boot;
    // The window already where the record puts it; only the command differs.
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xE0000004u);
    PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, command);
    boot.Map(1, [](uint32_t) { return 0x20000000u; });
    boot.mod.machine.Log().RecordWindow({sim::RegionId::None, 0xCF8, 0xCFF});
    ASSERT_EQ(boot.Run(Chain(Display(1024, 1, 32, kSurface))), EFI_SUCCESS);
    const std::string restored =
        sim::MatchInOrder(boot.mod.machine.Log().Records(),
                          {sim::IoWrite(0xCF8, 0x80001010u), sim::IoWrite(0xCFC, 0xE0000004u)});
    EXPECT_EQ(restored.empty(), command != 7) << command;
    EXPECT_EQ(ListCount(boot.list), 1);
    EXPECT_EQ(ListBase(boot.list, 0), 0x20000000u);
  }
}

// The table is read through the window base the PCI resource record holds,
// even when BAR0 of an enabled device points elsewhere.
TEST(FramebufferRanges, TableIsReadThroughTheRecordedWindowBase) {
  for (uint16_t id : {uint16_t(0x0416), uint16_t(0x1616)}) {
    Boot boot(id);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xD0000004u);
    PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
    boot.mod.machine.Log().RecordAll();
    tools::PciResourcesDescription pci;
    pci.mmioBase = 0xE000000Fu;  // the low 4 bits are not part of the base
    ASSERT_EQ(boot.Run(SaveStateBuilder()
                           .Header(1)
                           .PciResources(pci)
                           .DisplayState(Display(1024, 1, 32, kSurface))
                           .End()
                           .Build()),
              EFI_SUCCESS);
    const uint32_t table = id == 0x0416 ? 0xE0200000u + 0x400 * 4 : 0xE0800000u + 0x400 * 8;
    const uint32_t entry = id == 0x0416 ? 4 : 8;
    std::vector<uint32_t> reads;
    for (const sim::Access& a : boot.mod.machine.Log().Records()) {
      if (a.kind == sim::AccessKind::MemRead) reads.push_back(a.address);
    }
    // Entry 0, then entry 1 (the one past this one-page framebuffer).
    EXPECT_EQ(reads, (std::vector<uint32_t>{table, table + entry})) << std::hex << id;
    EXPECT_EQ(boot.mod.machine.Gfx().MmioBase(), 0xD0000000u);  // not restored
  }
}

// With two PCI resource records before the display state record, the table
// is read through the later one's window base.
TEST(FramebufferRanges, TheLatestPciRecordGivesTheWindowBase) {
  Boot boot;
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xD0000004u);
  PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
  boot.Map(1, [](uint32_t) { return 0x20000000u; });
  boot.mod.machine.Log().RecordAll();
  tools::PciResourcesDescription first, second;
  first.mmioBase = 0xE0000000u;
  second.mmioBase = 0xD0000000u;
  ASSERT_EQ(boot.Run(SaveStateBuilder()
                         .Header(1)
                         .PciResources(first)
                         .PciResources(second)
                         .DisplayState(Display(1024, 1, 32, kSurface))
                         .End()
                         .Build()),
            EFI_SUCCESS);
  std::vector<uint32_t> reads;
  for (const sim::Access& a : boot.mod.machine.Log().Records()) {
    if (a.kind == sim::AccessKind::MemRead) reads.push_back(a.address);
  }
  EXPECT_EQ(reads, (std::vector<uint32_t>{0xD0800000u + 0x400 * 8, 0xD0800000u + 0x401 * 8}));
  ASSERT_EQ(ListCount(boot.list), 1);
  EXPECT_EQ(ListBase(boot.list, 0), 0x20000000u);
}

TEST(FramebufferRanges, PoolFailureAndOutPointerBeforeTheWalk) {
  Boot boot;
  boot.mod.machine.Pei().FailAllocation(1);
  EXPECT_EQ(boot.Run(Chain(Display(1024, 1, 32, kSurface))), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(boot.list, nullptr);
}

// Each generation's table has its own size: 2^19 entries on generation 1
// (2 MB from 0x200000), 2^20 on generation 2 (8 MB from 0x800000). A
// framebuffer whose pages reach past the table is refused, and no read
// leaves the table, not even the look at the entry after the last page.
TEST(FramebufferRanges, PagesAreBoundedByTheGenerationsTable) {
  struct Case {
    uint16_t deviceId;
    uint32_t surface, lines;  // 4096-byte lines: one page each
    bool singleBlock;
    EFI_STATUS status;
    uint16_t count;
  };
  const Case cases[] = {
      {0x0416, 0x7FFFF000u, 1, false, EFI_SUCCESS, 1},      // the last entry
      {0x0416, 0x7FFFF000u, 1, true, EFI_SUCCESS, 1},
      {0x0416, 0x7FFFE000u, 2, false, EFI_SUCCESS, 2},
      {0x0416, 0x7FFFF000u, 2, false, EFI_UNSUPPORTED, 0},  // one page past the table
      {0x0416, 0x80000000u, 1, false, EFI_UNSUPPORTED, 0},  // starts past it
      {0x0416, 0x80000000u, 0, true, EFI_UNSUPPORTED, 0},
      {0x1616, 0xFFFFF000u, 1, false, EFI_SUCCESS, 1},
      {0x1616, 0xFFFFF000u, 1, true, EFI_SUCCESS, 1},
      {0x1616, 0xFFFFE000u, 3, false, EFI_UNSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.deviceId << " surface " << c.surface << " "
                                    << std::dec << c.lines << " pages, single block "
                                    << c.singleBlock);
    Boot boot(c.deviceId);
    const uint32_t first = c.surface >> 12;
    for (uint32_t k = 0; k < c.lines && first + k < (c.deviceId == 0x0416 ? 1u << 19 : 1u << 20); ++k) {
      boot.mod.machine.Gfx().SetGttEntry(first + k, (0x20000000u + 4096 * k) | 1);
    }
    boot.mod.machine.Log().RecordAll();
    EXPECT_EQ(boot.Run(Chain(Display(1024, c.lines, 32, c.surface), c.singleBlock, 1)), c.status);
    EXPECT_EQ(ListCount(boot.list), c.count);
    const uint32_t tableStart = c.deviceId == 0x0416 ? 0xE0200000u : 0xE0800000u;
    const uint32_t tableEnd = c.deviceId == 0x0416 ? 0xE0400000u : 0xE1000000u;
    for (const sim::Access& a : boot.mod.machine.Log().Records()) {
      if (a.kind != sim::AccessKind::MemRead) continue;
      EXPECT_GE(a.address, tableStart) << std::hex << a.address;
      EXPECT_LT(a.address, tableEnd) << std::hex << a.address;
    }
  }
}

}  // namespace
