// A machine with the module loaded and a save state placed: the starting
// point of the tests that drive the Graphics PPI services.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/builders/save_state_builder.h"
#include "module/core/graphics_ppi_services.h"
#include "module/include/driver_context.h"
#include "sim/machine.h"

namespace testing_support {

inline constexpr uint32_t kSaveStateAddress = 0x10000000u;

struct LoadedModule {
  explicit LoadedModule(const sim::MachineConfig& config = {}) : machine(config) {
    services = machine.Pei().Services();
    _ModuleEntryPoint(nullptr, services);
    VOID* found = nullptr;
    machine.Pei().Locate(GRAPHICS_PPI_GUID, 0, nullptr, &found);
    ppi = static_cast<GraphicsPpi*>(found);
  }

  uint8_t* Place(const std::vector<uint8_t>& blob, uint32_t address = kSaveStateAddress) {
    header = machine.PlaceSaveState(address, blob);
    return header;
  }

  EFI_STATUS Initialize() { return ppi->InitializeGraphics(services); }
  EFI_STATUS GttRange(VOID** out) { return ppi->GetGttMemoryRange(services, out); }
  EFI_STATUS FramebufferRanges(VOID** out) { return ppi->GetFramebufferPageRanges(services, out); }
  EFI_STATUS Locator(VOID** out) { return ppi->GetSaveStateLocator(services, out); }

  // The header's status word, at 0x0C.
  uint32_t StatusWord() const {
    uint32_t v;
    std::memcpy(&v, header + 0x0C, 4);
    return v;
  }

  sim::Machine machine;
  const EFI_PEI_SERVICES** services = nullptr;
  GraphicsPpi* ppi = nullptr;
  uint8_t* header = nullptr;
};

// Little-endian fields of a range list; a list that was not handed out is
// a failure, not a crash.
inline uint16_t ListCount(const void* list) {
  if (list == nullptr) {
    ADD_FAILURE() << "no range list was handed out";
    return 0xFFFF;
  }
  uint16_t v;
  std::memcpy(&v, list, 2);
  return v;
}
inline uint64_t ListBase(const void* list, int k) {
  if (list == nullptr) return ~0ull;
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(list) + 4 + 16 * k, 8);
  return v;
}
inline uint64_t ListLength(const void* list, int k) {
  if (list == nullptr) return ~0ull;
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(list) + 12 + 16 * k, 8);
  return v;
}

inline tools::DisplayStateDescription Display(uint32_t width, uint32_t height, uint32_t bpp,
                                              uint32_t surface = 0) {
  tools::DisplayStateDescription d;
  d.width = width;
  d.height = height;
  d.bitsPerPixel = bpp;
  d.surfaceAddress = surface;
  return d;
}

}  // namespace testing_support
