// Device identification, the stolen-memory size tables, the translation
// table fill and the aperture restore, driven through the machine.
#include <gtest/gtest.h>

#include "module/platform/graphics_memory.h"
#include "module/platform/pci.h"
#include "tests/support/module_fixture.h"

namespace {

using testing_support::LoadedModule;
using tools::SaveStateBuilder;

// ProbeGeneration takes no argument and reads the ID from the machine constructed just before it,
// so that machine has to stay alive during the call. 0x163E is accepted and its neighbour 0x163F
// is not, which pins the end of the generation 2 IDs.
TEST(ProbeGeneration, TellsTheTwoListsApart) {
  struct Case {
    uint16_t id;
    UINT32 generation;
  };
  const Case cases[] = {{0x0416, 1}, {0x0402, 1}, {0x0D26, 1}, {0x1616, 2}, {0x0090, 2},
                        {0x163E, 2}, {0x0166, 0}, {0x0000, 0}, {0x163F, 0}};
  for (const Case& c : cases) {
    sim::MachineConfig config;
    config.gfxDeviceId = c.id;
    sim::Machine machine(config);
    EXPECT_EQ(ProbeGeneration(), c.generation) << std::hex << c.id;
    EXPECT_EQ(UINT32(machine.Gfx().Generation()), c.generation) << std::hex << c.id;
  }
}

// The module's ID lists and size tables against the machine's own, over
// every device ID and every graphics control value.
TEST(ProbeGeneration, ModuleAndMachineAgreeOnEveryIdAndSize) {
  // Counts the accepted IDs, indexed by generation, with 0 for IDs in neither list. The totals
  // catch an ID dropped from both the module and the machine, which the comparison of the two
  // would miss.
  uint32_t perGeneration[3] = {};
  // The counter is wider than the 16-bit ID so that the loop can end: a uint16_t would wrap from
  // 0xFFFF to 0 and stay within the bound.
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    const UINT32 generation = GenerationOfDeviceId(UINT16(id));
    ASSERT_EQ(int(generation), sim::GfxGenerationOf(uint16_t(id))) << std::hex << id;
    ++perGeneration[generation];
  }
  EXPECT_EQ(perGeneration[1], 19u);
  EXPECT_EQ(perGeneration[2], 30u);
  for (UINT32 generation = 0; generation <= 2; ++generation) {
    for (uint32_t control = 0; control <= 0xFFFF; ++control) {
      ASSERT_EQ(StolenMemorySizeMb(generation, UINT16(control)),
                sim::StolenSizeMbOf(int(generation), uint16_t(control)))
          << "gen " << generation << " control " << std::hex << control;
    }
  }
}

// Generation 1 takes its index from bits 7..3, so 0x0088 is index 17 and gives 1024 MB. Generation
// 2 takes it from bits 15..8 in steps of 32 MB, so 0x3F00 is 63 * 32 = 2016 MB. Index 0 means 1 MB
// in the first generation and nothing in the second, and indexes in the gaps, such as 0x11 in
// generation 2, give 0.
TEST(StolenMemorySize, TablesAtTheirEdges) {
  struct Case {
    UINT32 generation;
    UINT16 control;
    UINT32 mb;
  };
  const Case cases[] = {
      {1, 0x0000, 1},    {1, 0x0008, 32},   {1, 0x0010, 64},  {1, 0x0080, 512},
      {1, 0x0088, 1024}, {1, 0x0090, 0},    {1, 0x0098, 0},   {1, 0x00A0, 0},
      {1, 0x00F8, 0},    {1, 0xFF07, 1},    // only bits 7..3 count
      {2, 0x0000, 0},    {2, 0x0100, 32},   {2, 0x1000, 512}, {2, 0x1100, 0},
      {2, 0x1F00, 0},    {2, 0x2000, 1024}, {2, 0x2100, 0},   {2, 0x3000, 1536},
      {2, 0x3F00, 2016}, {2, 0x4000, 0},    {2, 0xFF00, 0},   {2, 0x00FF, 0},
      {0, 0x2000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StolenMemorySizeMb(c.generation, c.control), c.mb)
        << "gen " << c.generation << " control " << std::hex << c.control;
    EXPECT_EQ(sim::StolenSizeMbOf(int(c.generation), c.control), c.mb)
        << "machine: gen " << c.generation << " control " << std::hex << c.control;
  }
}

// A context in pool memory for the operations called on their own.
struct Context {
  // Builds by hand the fields that the operations under test need, without running
  // InitializeGraphics. The block belongs to the machine's pool and is not freed here, so a
  // Context must not be used after its machine is gone. Zeroing it makes counters such as
  // ApertureBlocksSkipped start at 0.
  explicit Context(sim::Machine& m, uint8_t* header) {
    context = static_cast<DriverContext*>(m.Pei().Allocate(DRIVER_CONTEXT_ALLOCATION));
    std::memset(context, 0, DRIVER_CONTEXT_ALLOCATION);
    context->PeiServices = m.Pei().Services();
    context->SaveStateHeader = header;
  }
  DriverContext* context;
};

TEST(RestorePciResources, SixWritesInOrderCommandAlways7) {
  sim::Machine machine;
  tools::PciResourcesDescription pci;
  // Both memory bases lie above 4 GB so that their high halves are non-zero: a lost or swapped
  // half would show up in the writes to 0x14 and 0x1C. The low halves arrive with their flag bits
  // set, for example 0xC0000000 as 0xC000000C.
  pci.mmioBase = 0x1'E0000003ull;
  pci.apertureBase = 0x2'C0000000ull;
  pci.ioBase = 0x3000;
  const std::vector<uint8_t> payload = tools::PciResourcesPayload(pci);
  machine.Log().RecordWindow({sim::RegionId::None, 0xCF8, 0xCFF});
  EXPECT_EQ(RestorePciResources(payload.data()), EFI_SUCCESS);
  using sim::IoWrite;
  EXPECT_EQ(sim::MatchInOrder(machine.Log().Records(),
                              {IoWrite(0xCF8, 0x80001010u), IoWrite(0xCFC, 0xE0000007u),
                               IoWrite(0xCF8, 0x80001014u), IoWrite(0xCFC, 0x1u),
                               IoWrite(0xCF8, 0x80001018u), IoWrite(0xCFC, 0xC000000Cu),
                               IoWrite(0xCF8, 0x8000101Cu), IoWrite(0xCFC, 0x2u),
                               IoWrite(0xCF8, 0x80001020u), IoWrite(0xCFC, 0x3001u),
                               IoWrite(0xCF8, 0x80001004u), IoWrite(0xCFC, 7u)}),
            "");
  // Each of the six register writes costs three port writes, 18 in all, although the sequence
  // above lists two for each. MatchInOrder checks the order of the listed ones and tolerates
  // others in between, so this count is what catches an extra register write.
  EXPECT_EQ(machine.Log().Count(sim::AccessKind::IoWrite), 6u * 3u);
  EXPECT_TRUE(machine.Gfx().MemoryDecoding());
}

// The first three fields are the inputs: two PCI values and the mode in the save state header. The
// last two are what the context must hold afterwards.
struct FillCase {
  uint16_t deviceId;
  uint16_t control;
  uint32_t stateMode;
  UINT32 generation;
  UINT32 sizeMb;
};

// Runs InitGraphicsMemory on one configuration and checks the context fields, the number of table
// writes, the first and last entries written, and the entry just past the end. Checking the ends
// together with the exact count avoids listing every entry of a large table.
void CheckFill(const FillCase& c) {
  sim::MachineConfig config;
  config.gfxDeviceId = c.deviceId;
  config.gfxControl = c.control;
  // The low 20 bits are deliberately non-zero. The module must drop them and store 0x7F000000, the
  // value from which every expected entry below is computed.
  config.stolenBase = 0x7F0ABCDEu;
  LoadedModule mod(config);
  tools::PciResourcesDescription pci;
  uint8_t* header = mod.Place(SaveStateBuilder().Header(c.stateMode).End().Build());
  Context ctx(mod.machine, header);
  // The translation table is written through the graphics MMIO range, so its base register and
  // memory decoding have to be in place before InitGraphicsMemory runs.
  RestorePciResources(tools::PciResourcesPayload(pci).data());
  const auto layout = sim::GttLayoutOf(int(c.generation));
  // Generation 0 has no table. With an entry size of 0 the end of the window would be computed as
  // offset - 1, so no window is recorded and the log is expected to stay empty.
  if (layout.entrySize != 0) {
    mod.machine.Log().RecordWindow({sim::RegionId::GfxMmio, layout.offset,
                                    layout.offset + layout.maxEntries * layout.entrySize - 1});
  }
  // Taken after the set-up so that the difference below counts the writes of InitGraphicsMemory
  // alone.
  const uint64_t before = mod.machine.Log().Count(sim::AccessKind::MemWrite);
  EXPECT_EQ(InitGraphicsMemory(ctx.context), EFI_SUCCESS);
  DriverContext& d = *ctx.context;
  EXPECT_EQ(d.GfxDeviceId, c.deviceId);
  EXPECT_EQ(d.GfxRevisionId, config.gfxRevisionId);
  EXPECT_EQ(d.Generation, c.generation);
  EXPECT_EQ(d.StolenMemoryBase, 0x7F000000u);
  EXPECT_EQ(d.StolenMemorySizeMb, c.sizeMb);

  const uint64_t writes = mod.machine.Log().Count(sim::AccessKind::MemWrite) - before;
  // One megabyte holds 256 pages of 4096 bytes, one entry each, so 64 MB gives 16384 entries.
  // Modes other than 1 store the size but fill nothing.
  const uint64_t entries = c.stateMode == 1 ? uint64_t(c.sizeMb) * 256 : 0;
  const auto& records = mod.machine.Log().Records();
  EXPECT_EQ(writes, entries * (c.generation == 2 ? 2 : 1));
  // The window spans the table at its largest, not just the expected entries. Equal counts
  // therefore show that every memory write fell inside the table, and they make the indexing of
  // records below valid.
  ASSERT_EQ(records.size(), writes);
  // With no entries, last would wrap to 0xFFFFFFFF and records.front() would read an empty log.
  if (entries == 0) return;
  // For 64 MB this is 16383: in generation 1 its entry sits at 0x200000 + 0xFFFC = 0x20FFFC and
  // holds 0x82FFF001.
  const uint32_t last = uint32_t(entries - 1);
  if (c.generation == 1) {
    EXPECT_EQ(sim::MatchExactly({records.front(), records.back()},
                                {sim::MmioWrite(0x200000, 0x7F000001u),
                                 sim::MmioWrite(0x200000 + 4 * last, (0x7F000000u + 4096 * last) | 1)}),
              "");
  } else {
    // Low half first, then the high half.
    EXPECT_EQ(sim::MatchExactly({records[0], records[1], records[records.size() - 2], records.back()},
                                {sim::MmioWrite(0x800000, 0x7F000001u), sim::MmioWrite(0x800004, 0),
                                 sim::MmioWrite(0x800000 + 8 * last, (0x7F000000u + 4096 * last) | 1),
                                 sim::MmioWrite(0x800004 + 8 * last, 0)}),
              "");
  }
  EXPECT_EQ(mod.machine.Gfx().GttEntry(last), (0x7F000000u + 4096 * last) | 1);
  EXPECT_EQ(mod.machine.Gfx().GttEntry(last + 1), 0u);
  // The table is plain memory to the machine: nothing counted as unmodelled.
  EXPECT_TRUE(mod.machine.Gfx().Mmio().UnmodelledWrites().empty());
}

TEST(InitGraphicsMemory, TranslationTableFill) {
  const FillCase cases[] = {
      {0x0416, 0x0010, 1, 1, 64},    // 16384 entries, 0x200000..0x20FFFC
      {0x0416, 0x0000, 1, 1, 1},     // index 0: 1 MB, 256 entries
      {0x0416, 0x0010, 2, 1, 64},    // state mode 2: sizes stored, nothing written
      {0x1616, 0x0200, 1, 2, 64},
      {0x1616, 0x1100, 1, 2, 0},     // a field value of size 0: no entries
      {0x1616, 0x0200, 3, 2, 64},    // state mode 3: no fill
      {0x0166, 0x0200, 1, 0, 0},     // neither generation
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.deviceId << " " << c.control << " mode "
                                    << c.stateMode);
    CheckFill(c);
  }
}

// The 8-byte entries are written in two halves, so this makes 524288 writes. The last page is
// 0x7F000000 + 0x3FFFF000 = 0xBEFFF000, still below 4 GB, which is why the high half is expected
// to be 0 up to the end.
TEST(InitGraphicsMemory, Generation2With1024MbWrites262144Entries) {
  CheckFill({0x1616, 0x2000, 1, 2, 1024});
}

// Aperture copies, through InitializeGraphics, landing in stolen memory
// through the translation table that the same boot filled.
TEST(RestoreApertureBlocks, BlocksLandInStolenMemory) {
  sim::MachineConfig config;
  config.gfxDeviceId = 0x0416;
  config.gfxControl = 0x0008;  // 32 MB
  config.stolenMemoryRam = true;
  LoadedModule mod(config);
  tools::PciResourcesDescription pci;
  // Distinct fill bytes show which block landed where. The second block runs from 0x3000 to
  // 0x4387, so it crosses a page boundary and depends on two table entries.
  const std::vector<uint8_t> a(100, 0xA1), b(5000, 0xB2), c(16, 0xC3);
  mod.Place(SaveStateBuilder()
                .Header(1)
                .PciResources(pci)
                .Aperture({{0x10, a}, {0x3000, b}})
                .Aperture({{0x8000, c}}, /*terminate=*/false)  // ends where the record ends
                .End()
                .Build());
  ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
  EXPECT_EQ(mod.machine.Pei().Calls().at("CopyMem"), 3u);
  EXPECT_EQ(mod.machine.ReadGraphicsMemory(0x10, 100), a);
  EXPECT_EQ(mod.machine.ReadGraphicsMemory(0x3000, 5000), b);
  EXPECT_EQ(mod.machine.ReadGraphicsMemory(0x8000, 16), c);
  // Page 0x3000 sits in stolen memory at the page the table maps.
  const uint8_t* stolen = mod.machine.Memory().Named("stolen")->bytes;
  // Entry k maps the k-th page of stolen memory, so graphics offset 0x3000 is also offset 0x3000
  // in the stolen bytes. The last check shows that the copy stopped after exactly 5000 bytes.
  EXPECT_EQ(stolen[0x3000], 0xB2);
  EXPECT_EQ(stolen[0x3000 + 4999], 0xB2);
  EXPECT_EQ(stolen[0x3000 + 5000], 0);
}

TEST(RestoreApertureBlocks, StopsAtEndMarkerAndAtBlocksPastTheRecord) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    uint32_t copies;
  };
  // Builds one block: destination and length as little-endian 32-bit values, then dataBytes of
  // filler. The stated length and the real amount of data are separate so that a block can claim
  // more than it carries.
  auto block = [](uint32_t dest, uint32_t length, size_t dataBytes) {
    std::vector<uint8_t> p(8 + dataBytes, 0x5A);
    for (int i = 0; i < 4; ++i) {
      p[i] = uint8_t(dest >> (8 * i));
      p[4 + i] = uint8_t(length >> (8 * i));
    }
    return p;
  };
  auto cat = [](std::vector<uint8_t> x, const std::vector<uint8_t>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  // The length 0xFFFFFFF8 plus the 8-byte block header wraps to 0 in 32 bits, so a bounds check on
  // that sum would accept it. The cut header leaves 5 bytes where 8 are needed. A good block
  // precedes most of the bad ones to show that it is still copied before the walk stops.
  const Case cases[] = {
      {"length 8: no blocks", {}, 0},
      {"end marker with data after it", cat(block(0, 4, 4), cat(block(0xFFFFFFFFu, 0, 0), block(8, 4, 4))), 1},
      {"data past the record", cat(block(0, 4, 4), block(0x100, 64, 10)), 1},
      {"length field near 4 GB", block(0x100, 0xFFFFFFF8u, 0), 0},
      {"header cut by the record end", cat(block(0, 4, 4), std::vector<uint8_t>(5, 1)), 1},
  };
  for (const Case& c : cases) {
    LoadedModule mod;
    uint8_t* header = mod.Place(SaveStateBuilder().Header(1).Raw(3, c.payload).End().Build());
    // Puts the aperture in place first. Without it every block would be skipped and the cases
    // expecting one copy would fail.
    RestorePciResources(tools::PciResourcesPayload({}).data());
    Context ctx(mod.machine, header);
    EXPECT_EQ(RestoreApertureBlocks(ctx.context, header + 0x50), EFI_SUCCESS);
    const auto& calls = mod.machine.Pei().Calls();
    // The call map has no entry for a service that was not called, and at() would throw on it.
    const uint64_t copies = calls.count("CopyMem") ? calls.at("CopyMem") : 0;
    EXPECT_EQ(copies, c.copies) << c.what;
  }
}

}  // namespace

namespace {

using testing_support::LoadedModule;
using tools::SaveStateBuilder;

// The context InitializeGraphics allocated: the first pool block.
const DriverContext& BootContext(LoadedModule& mod) {
  // This relies on InitializeGraphics making the first pool allocation, so it suits tests that
  // boot through Initialize() and not those that allocate a Context themselves. at() throws if
  // nothing was allocated.
  return *static_cast<const DriverContext*>(mod.machine.Pei().PoolBlocks().at(0).address);
}

std::vector<uint8_t> ApertureBytes(LoadedModule& mod, uint32_t offset, uint32_t size) {
  const uint8_t* aperture = mod.machine.Gfx().ApertureBytes();
  return std::vector<uint8_t>(aperture + offset, aperture + offset + size);
}

// A block lands only where the aperture is: after the PCI resources are
// restored, and wholly inside the aperture's 256 MB. Anything else is
// skipped and counted; nothing is written outside the aperture.
TEST(RestoreApertureBlocks, CopiesOnlyBlocksInsideTheAperture) {
  const std::vector<uint8_t> data(16, 0xEE);
  {  // a destination that wraps past 4 GB onto the save state at 0x10000000
    LoadedModule mod;
    tools::PciResourcesDescription pci;
    pci.apertureBase = 0xC0000000u;
    mod.Place(SaveStateBuilder()
                  .Header(1)
                  .PciResources(pci)
                  .Aperture({{0x50000000u, data}, {0x100, data}})
                  .End()
                  .Build());
    // Copied before the boot, because the bytes have to be compared with what they were. A wrapped
    // 16-byte copy would land on the very start of the save state, so its first 12 bytes are
    // enough to reveal it.
    const std::vector<uint8_t> before = mod.machine.SaveStateBytes();
    ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
    std::vector<uint8_t> after = mod.machine.SaveStateBytes();
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 0x0C),
              std::vector<uint8_t>(before.begin(), before.begin() + 0x0C));
    EXPECT_EQ(mod.machine.Pei().Calls().at("CopyMem"), 1u);
    EXPECT_EQ(ApertureBytes(mod, 0x100, 16), data);
    EXPECT_EQ(BootContext(mod).ApertureBlocksSkipped, 1u);
  }
  {  // an aperture record before the PCI resource record: no aperture yet
    LoadedModule mod;
    // Records take effect in the order they are stored: the first aperture block is skipped for
    // good and not retried once the PCI resources arrive, while the second one is copied.
    mod.Place(SaveStateBuilder()
                  .Header(1)
                  .Aperture({{0x1000, data}})
                  .PciResources({})
                  .Aperture({{0x2000, data}})
                  .End()
                  .Build());
    ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
    EXPECT_EQ(mod.machine.Pei().Calls().at("CopyMem"), 1u);
    EXPECT_EQ(ApertureBytes(mod, 0x2000, 16), data);
    EXPECT_EQ(BootContext(mod).ApertureBlocksSkipped, 1u);
  }
}

// The aperture's extent comes from its base address register: 256 MB on
// this device, whatever base the save state gives it, up to 4 GB.
TEST(RestoreApertureBlocks, ApertureEndsWhereItsBarSaysAndAt4Gb) {
  struct Case {
    uint64_t apertureBase;
    uint32_t destination, length;
    bool copied;
  };
  // 0x0FFFFFF8 + 8 is 0x10000000, exactly 256 MB, and still fits. The block of length 0 begins
  // right at that end and is counted as skipped although it would write nothing, so the start is
  // bounded as well as the end. 0xF0000000 + 0xFFFFFFF0 wraps to 0xEFFFFFF0, just below the
  // aperture.
  const Case cases[] = {
      {0xD0000000u, 0x0FFFFFF8u, 8, true},   // the aperture's last 8 bytes
      {0xD0000000u, 0x0FFFFFFCu, 8, false},  // 4 bytes past its end
      {0xD0000000u, 0x10000000u, 0, false},  // starts past its end
      {0xF0000000u, 0x0FFFFFF8u, 8, true},   // ends exactly at 4 GB
      {0xF0000000u, 0xFFFFFFF0u, 16, false},
      {0x1'C0000000ull, 0x100, 8, false},    // an aperture above 4 GB is out of reach
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.apertureBase << " + " << c.destination
                                    << " length " << c.length);
    LoadedModule mod;
    tools::PciResourcesDescription pci;
    pci.apertureBase = c.apertureBase;
    mod.Place(SaveStateBuilder()
                  .Header(1)
                  .PciResources(pci)
                  .Aperture({{c.destination, std::vector<uint8_t>(c.length, 0x77)}})
                  .End()
                  .Build());
    ASSERT_EQ(mod.Initialize(), EFI_SUCCESS);
    const auto& calls = mod.machine.Pei().Calls();
    EXPECT_EQ(calls.count("CopyMem") ? calls.at("CopyMem") : 0, c.copied ? 1u : 0u);
    EXPECT_EQ(BootContext(mod).ApertureBlocksSkipped, c.copied ? 0u : 1u);
    if (c.copied) {
      EXPECT_EQ(ApertureBytes(mod, c.destination, c.length), std::vector<uint8_t>(c.length, 0x77));
    }
    // The sizing leaves the registers and the command as the restore left them.
    EXPECT_EQ(mod.machine.Gfx().ApertureBase(), c.apertureBase);
    EXPECT_TRUE(mod.machine.Gfx().MemoryDecoding());
  }
}

// Without an aperture in place (memory decoding off, no base, or a base
// above 4 GB) every block is skipped and counted.
TEST(RestoreApertureBlocks, NoApertureInPlaceSkipsEveryBlock) {
  struct Case {
    const char* what;
    uint32_t bar2, bar2High, command;
  };
  // Command 0x5 differs from 0x7 in bit 1, memory decoding. The base of the second case has its
  // type bits set and no address, so a test of the whole register against 0 would take it for a
  // valid base.
  const Case cases[] = {
      {"memory decoding off", 0xC000000Cu, 0, 0x5},
      {"no base", 0x0000000Cu, 0, 0x7},
      {"above 4 GB", 0xC000000Cu, 1, 0x7},
  };
  for (const Case& c : cases) {
    LoadedModule mod;
    uint8_t* header = mod.Place(SaveStateBuilder()
                                    .Header(1)
                                    .Aperture({{0x100, {1, 2, 3}}, {0x200, {4}}})
                                    .End()
                                    .Build());
    // The registers are written directly because RestorePciResources ends with command 7 and so
    // could not leave memory decoding off.
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR2, c.bar2);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR2_HIGH, c.bar2High);
    PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, c.command);
    Context ctx(mod.machine, header);
    EXPECT_EQ(RestoreApertureBlocks(ctx.context, header + 0x50), EFI_SUCCESS);
    EXPECT_EQ(mod.machine.Pei().Calls().count("CopyMem"), 0u) << c.what;
    EXPECT_EQ(ctx.context->ApertureBlocksSkipped, 2u) << c.what;
  }
}

// The aperture's size is read from its BAR with memory decoding off, and
// the BAR and the command are put back before anything is copied.
TEST(RestoreApertureBlocks, SizesTheApertureWithDecodingOff) {
  LoadedModule mod;
  uint8_t* header = mod.Place(SaveStateBuilder().Header(1).Aperture({{0x100, {1}}}).End().Build());
  tools::PciResourcesDescription pci;
  pci.apertureBase = 0xD0000000u;
  // Runs before the log window opens, so the sequence checked below starts with the sizing and not
  // with the restore's own port writes.
  RestorePciResources(tools::PciResourcesPayload(pci).data());
  Context ctx(mod.machine, header);
  mod.machine.Log().RecordWindow({sim::RegionId::None, 0xCF8, 0xCFF});
  EXPECT_EQ(RestoreApertureBlocks(ctx.context, header + 0x50), EFI_SUCCESS);
  using sim::IoRead;
  using sim::IoWrite;
  // Decoding goes off first (command 7 to 5) so that the aperture does not answer at a bogus
  // address while its BAR holds all ones. The value read back, 0xF000000C, gives the size: without
  // its low four bits it is 0xF0000000, whose negation is 0x10000000, or 256 MB. The base returns
  // before decoding is turned on again.
  EXPECT_EQ(sim::MatchInOrder(mod.machine.Log().Records(),
                              {IoWrite(0xCF8, 0x80001004u), IoWrite(0xCFC, 0x5u),
                               IoWrite(0xCF8, 0x80001018u), IoWrite(0xCFC, 0xFFFFFFFFu),
                               IoWrite(0xCF8, 0x80001018u), IoRead(0xCFC, 0xF000000Cu),
                               IoWrite(0xCF8, 0x80001018u), IoWrite(0xCFC, 0xD000000Cu),
                               IoWrite(0xCF8, 0x80001004u), IoWrite(0xCFC, 0x7u)}),
            "");
  // The byte reaches the aperture only if the base and the command were put back before the copy.
  EXPECT_EQ(mod.machine.Gfx().ApertureBytes()[0x100], 1);
  EXPECT_EQ(ctx.context->ApertureBlocksSkipped, 0u);
}

}  // namespace
