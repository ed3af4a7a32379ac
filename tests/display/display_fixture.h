// A machine with a driver context in pool memory whose VBT fields point at
// an image the VBT builder made, for driving the display operations directly.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tools/builders/vbt_builder.h"
#include "module/include/driver_context.h"
#include "sim/machine.h"
#include "module/platform/lists.h"
#include "module/platform/pci.h"

namespace fixture {

inline constexpr UINT32 kMmioBase = 0xE0000000u;

class DisplayFixture {
 public:
  explicit DisplayFixture(const sim::MachineConfig& config = {}) : machine(config) {
    const EFI_PEI_SERVICES** services = machine.Pei().Services();
    VOID* buffer = nullptr;
    EXPECT_EQ((*services)->AllocatePool(services, sizeof(DriverContext), &buffer), EFI_SUCCESS);
    (*services)->SetMem(buffer, sizeof(DriverContext), 0);
    context = static_cast<DriverContext*>(buffer);
    context->PeiServices = services;
    VOID* stall = nullptr;
    EFI_GUID stallGuid = EFI_PEI_STALL_PPI_GUID;
    EXPECT_EQ((*services)->LocatePpi(services, &stallGuid, 0, nullptr, &stall), EFI_SUCCESS);
    context->StallPpi = static_cast<const EFI_PEI_STALL_PPI*>(stall);
    InitializeListHead(&context->DisplayDeviceList);
    InitializeListHead(&context->DetectedDeviceList);
    InitializeListHead(&context->OutputCombinationList);
    InitializeListHead(&context->ModeList);
  }

  // The image stays alive in the fixture; the context points at it.
  void LoadVbt(std::vector<uint8_t> image) {
    vbt = std::move(image);
    context->VbtAddress = (UINT64)(UINTN)vbt.data();
    context->VbtRecordSize = (UINT32)vbt.size();
  }
  void LoadVbt(const tools::VbtDescription& description) { LoadVbt(tools::BuildVbt(description)); }

  // Opens the graphics MMIO window as the PCI resource restore leaves it.
  void OpenMmioWindow() {
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, kMmioBase | 4);
    PciConfigWrite32(PCI_GFX | PCI_REG_BAR0_HIGH, 0);
    PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, 7);
  }

  sim::Machine machine;
  DriverContext* context = nullptr;
  std::vector<uint8_t> vbt;
};

template <typename Record>
std::vector<Record*> ListOf(ListEntry* head) {
  std::vector<Record*> out;
  if (head->Forward == nullptr) return out;
  for (ListEntry* link = head->Forward; link != head; link = link->Forward) {
    out.push_back(reinterpret_cast<Record*>(reinterpret_cast<UINT8*>(link) -
                                            offsetof(Record, Link)));
  }
  return out;
}

}  // namespace fixture
