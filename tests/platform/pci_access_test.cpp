// Configuration access through 0xCF8/0xCFC: address composition, data port
// lanes, and the save/restore of 0xCF8 and of the interrupt flag.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "module/platform/pci.h"

namespace {

using sim::FlagsRestore;
using sim::FlagsSave;
using sim::IoRead;
using sim::IoWrite;

// Both states are run because an access that simply enabled interrupts at its end would fail only
// when they started out disabled.
struct EntryState {
  bool interrupts;
};

class PciAccessTest : public ::testing::TestWithParam<EntryState> {};

TEST_P(PciAccessTest, RestoresAddressPortAndInterruptFlag) {
  sim::Machine machine;
  machine.SetInterruptsEnabled(GetParam().interrupts);
  // Another user of the mechanism left its own address in 0xCF8.
  machine.Pci().PortWrite(0xCF8, 4, 0x8000F804u);
  machine.Log().RecordAll();

  const UINT32 id = PciConfigRead32(PCI_GFX | PCI_REG_VENDOR_ID);

  EXPECT_EQ(id, (UINT32(machine.Config().gfxDeviceId) << 16) | 0x8086u);
  EXPECT_EQ(machine.Pci().AddressLatch(), 0x8000F804u);
  EXPECT_EQ(machine.InterruptsEnabled(), GetParam().interrupts);
  // Interrupts go off before 0xCF8 is read and come back only after it is put back, so no handler
  // can change the address between its write and the data read. The data value is left open
  // because id is checked above.
  EXPECT_EQ(sim::MatchExactly(machine.Log().Records(),
                              {FlagsSave(), IoRead(0xCF8, 0x8000F804u), IoWrite(0xCF8, 0x80001000u),
                               IoRead(0xCFC, std::nullopt, 4), IoWrite(0xCF8, 0x8000F804u),
                               FlagsRestore()}),
            "");
}

TEST_P(PciAccessTest, WriteRestoresStateToo) {
  sim::Machine machine;
  machine.SetInterruptsEnabled(GetParam().interrupts);
  // Bit 31, the enable bit, is clear in this value, so the access must put back the saved dword as
  // it was, not a composed address.
  machine.Pci().PortWrite(0xCF8, 4, 0x12345678u);
  EXPECT_EQ(PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, 0xE0000004u), 0xE0000004u);
  EXPECT_EQ(machine.Gfx().Pci().Get32(0x10), 0xE0000004u);
  EXPECT_EQ(machine.Pci().AddressLatch(), 0x12345678u);
  EXPECT_EQ(machine.InterruptsEnabled(), GetParam().interrupts);
}

INSTANTIATE_TEST_SUITE_P(EntryStates, PciAccessTest,
                         ::testing::Values(EntryState{true}, EntryState{false}),
                         [](const auto& info) {
                           return info.param.interrupts ? "InterruptsEnabled"
                                                        : "InterruptsDisabled";
                         });

TEST(PciAddress, ComposesConfigurationAddress) {
  struct Case {
    UINT32 address;
    UINT32 expected;
  };
  // Everything above the 12 register bits moves right by 4, the register is rounded down to its
  // dword and bit 31 is set. In the last row bus 3 gives 0x30000, device 4 gives 0x2000, function
  // 5 gives 0x500 and register 0x47 becomes 0x44.
  const Case cases[] = {
      {0x10002, 0x80001000u},       // gfx register 0x02: dword 0, lane at 0xCFE
      {0x1005C, 0x8000105Cu},       // gfx stolen-memory base
      {0xF8002, 0x8000F800u},       // LPC bridge 0:31.0
      {0x10F5C, 0x8000105Cu},       // register bits 11..8 dropped
      {PciAddress(3, 4, 5, 0x47), 0x80032544u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PciConfigAddress(c.address), c.expected) << std::hex << c.address;
  }
}

TEST(PciAccess, NarrowReadsUseTheRightDataPort) {
  sim::Machine machine;
  machine.Log().RecordAll();
  EXPECT_EQ(PciConfigRead16(PCI_GFX | PCI_REG_DEVICE_ID), machine.Config().gfxDeviceId);
  EXPECT_EQ(PciConfigRead8(PCI_GFX | PCI_REG_REVISION_ID), machine.Config().gfxRevisionId);
  EXPECT_EQ(PciConfigRead8(PCI_GFX | 0x0B), 0x03);  // class code: display controller
  // The low two register bits pick the port: 0x02 reads at 0xCFE, 0x08 at 0xCFC and 0x0B at 0xCFF.
  // Matching in order lets the saves and restores of 0xCF8 stand between these.
  EXPECT_EQ(sim::MatchInOrder(machine.Log().Records(),
                              {IoWrite(0xCF8, 0x80001000u), IoRead(0xCFE, std::nullopt, 2),
                               IoWrite(0xCF8, 0x80001008u), IoRead(0xCFC, std::nullopt, 1),
                               IoWrite(0xCF8, 0x80001008u), IoRead(0xCFF, std::nullopt, 1)}),
            "");
}

TEST(PciAccess, HighRegisterBitsDoNotReachTheHardware) {
  sim::Machine machine;
  machine.Gfx().Pci().Set32(0x5C, 0x7B000001u);
  // In 0xCF8, register bits 11..8 would fall on the function number and the lowest device bit, so
  // 0xF5C must reach 0x5C.
  EXPECT_EQ(PciConfigRead32(PCI_GFX | 0xF5C), 0x7B000001u);
}

TEST(PciAccess, AbsentFunctionReadsAllOnes) {
  sim::Machine machine;
  EXPECT_EQ(PciConfigRead32(PciAddress(0, 5, 0, 0)), 0xFFFFFFFFu);
  EXPECT_EQ(PciConfigRead16(PciAddress(1, 2, 0, 2)), 0xFFFF);
}

}  // namespace
