// The graphics MMIO window: the base looked up afresh at every access, and
// the read-modify-write rule; the delay primitive.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "module/platform/hw_access.h"
#include "tests/display/display_fixture.h"

namespace {

void EnableWindow(sim::Machine& m, UINT32 base) {
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, base | 4);
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0_HIGH, 0);
  PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
  ASSERT_TRUE(m.Gfx().MemoryDecoding());
}

TEST(GfxMmio, BaseIsReadAfreshAtEachAccess) {
  sim::Machine machine;
  EnableWindow(machine, 0xE0000000u);
  GfxMmioWrite32(0x45400, 0x11111111u);
  EXPECT_EQ(machine.Gfx().Mmio().Peek(0x45400), 0x11111111u);

  // Move the window: the next access must follow it without any refresh.
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xD0000004u);
  machine.Log().RecordAll();
  EXPECT_EQ(GfxMmioRead32(0x45400), 0x11111111u);
  ASSERT_FALSE(machine.Log().Records().empty());
  const sim::Access& last = machine.Log().Records().back();
  EXPECT_EQ(last.kind, sim::AccessKind::MemRead);
  EXPECT_EQ(last.address, 0xD0045400u);
  // Each MMIO operation reads BAR0's high half, then its low half.
  EXPECT_EQ(sim::MatchInOrder(machine.Log().Records(),
                              {sim::IoWrite(0xCF8, 0x80001014u), sim::IoWrite(0xCF8, 0x80001010u),
                               sim::MmioRead(0x45400, 0x11111111u)}),
            "");
}

TEST(GfxMmio, ModifyAppliesMask) {
  struct Case {
    UINT32 old, value, mask, expected;
  };
  const Case cases[] = {
      {0xA5A5A5A5u, 0x12345678u, 0x00000000u, 0xA5A5A5A5u},  // rewrites its own value
      {0xA5A5A5A5u, 0x12345678u, 0xFFFFFFFFu, 0x12345678u},  // writes the value whole
      {0xA5A5A5A5u, 0x0000FF00u, 0x0000FF00u, 0xA5A5FFA5u},
      {0xFFFFFFFFu, 0x00000000u, 0x80000001u, 0x7FFFFFFEu},
  };
  for (const Case& c : cases) {
    sim::Machine machine;
    EnableWindow(machine, 0xE0000000u);
    machine.Gfx().Mmio().Poke(0xC7204, c.old);
    machine.Log().RecordAll();
    EXPECT_EQ(GfxMmioModify32(0xC7204, c.value, c.mask), EFI_SUCCESS);
    EXPECT_EQ(machine.Gfx().Mmio().Peek(0xC7204), c.expected);
    // One load, then one store, even with mask 0.
    EXPECT_EQ(sim::MatchExactly(machine.Log().Filter(sim::RegionId::GfxMmio),
                                {sim::MmioRead(0xC7204, c.old), sim::MmioWrite(0xC7204, c.expected)}),
              "");
  }
}

TEST(GfxMmio, DisabledDeviceDecodesNothing) {
  sim::Machine machine;
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xE0000004u);
  machine.Log().RecordAll();
  EXPECT_EQ(GfxMmioRead32(0x1000), 0xFFFFFFFFu);
  EXPECT_EQ(machine.Log().Records().back().region, sim::RegionId::Unmapped);
}

TEST(VgaPorts, ByteAccessReachesTheSequencer) {
  sim::Machine machine;
  VgaPortWrite8(VGA_SEQUENCER_INDEX, 1);
  VgaPortWrite8(VGA_SEQUENCER_DATA, 0x20);
  EXPECT_EQ(machine.VgaPorts().Sequencer(1), 0x20);
  EXPECT_EQ(VgaPortRead8(VGA_SEQUENCER_DATA), 0x20);
  VgaPortWrite8(VGA_MISC_OUTPUT_WRITE, 0x01);
  EXPECT_EQ(machine.VgaPorts().MiscOutput(), 0x01);
}

// Stall hands its whole count to the Stall PPI: the virtual clock moves by
// exactly that many microseconds, in one call.
TEST(Stall, PassesItsWholeTimeToTheStallPpi) {
  fixture::DisplayFixture f;
  f.machine.Log().RecordAll();
  for (UINT32 microseconds : {1u, 1234u, 500000u}) {
    const uint64_t before = f.machine.Clock().Now();
    Stall(f.context, microseconds);
    EXPECT_EQ(f.machine.Clock().Now() - before, uint64_t(microseconds) * 1000) << microseconds;
  }
  EXPECT_EQ(sim::MatchExactly(f.machine.Log().Records(),
                              {sim::StallOf(1), sim::StallOf(1234), sim::StallOf(500000)}),
            "");
}

}  // namespace
