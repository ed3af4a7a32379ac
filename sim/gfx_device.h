// The integrated graphics device (0:2.0): its configuration space, the MMIO
// window (display registers and the translation table, one register file)
// and the graphics aperture. Rewriting BAR0 or BAR2 moves the region the
// physical map decodes; clearing memory space in the command register stops
// both from decoding.
//
// The aperture is host memory that the module addresses in place (its
// PhysToPointer pointer and CopyMem go straight to it). It stands for
// graphics memory seen through the translation table: the device keeps a
// bitmap of the aperture pages written (by 32-bit stores, and by copies the
// PEI core's CopyMem reports), and Machine::LandAperture moves each written
// page to the physical page its translation-table entry maps, on demand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/device.h"
#include "sim/gfx_generation.h"
#include "sim/host_pages.h"
#include "sim/pci_bus.h"
#include "sim/phys_map.h"
#include "sim/register_file.h"

namespace sim {

class GfxDevice {
 public:
  static constexpr uint32_t kMmioSize = 16u << 20;       // BAR0: 16 MB
  static constexpr uint64_t kApertureSize = 256u << 20;  // BAR2: 256 MB

  GfxDevice(PhysMap& phys, uint16_t deviceId, uint8_t revisionId, uint16_t gfxControl,
            uint32_t stolenBase);

  PciFunction& Pci() { return pci_; }
  RegisterFile& Mmio() { return mmio_; }
  uint8_t* ApertureBytes() { return aperture_.Bytes(); }
  Region& MmioRegion() { return *mmioRegion_; }
  Region& ApertureRegion() { return *apertureRegion_; }

  uint16_t DeviceId() const { return pci_.Get16(0x02); }
  uint32_t MmioBase() const { return mmioRegion_->base; }
  uint64_t ApertureBase() const { return apertureRegion_->base; }
  bool MemoryDecoding() const { return (pci_.Get32(0x04) & 0x2) != 0; }

  // Generation of the current device ID and its translation table.
  int Generation() const { return GfxGenerationOf(DeviceId()); }
  GttLayout Gtt() const { return GttLayoutOf(Generation()); }
  // Entry k of the table (low 32 bits on generation 2), read from the
  // register file without counting an access; 0 past the table.
  uint32_t GttEntry(uint32_t k) const;
  // Sets entry k (generation 2: high half 0), for tests and set-up.
  void SetGttEntry(uint32_t k, uint32_t value);

  // Aperture pages written since they were last landed.
  static constexpr uint32_t kAperturePages = uint32_t(kApertureSize / 4096);
  void NoteApertureWrite(uint64_t offset, uint64_t size);
  bool ApertureDirty(uint32_t page) const { return (dirty_[page >> 6] >> (page & 63)) & 1; }
  void ClearApertureDirty(uint32_t page) { dirty_[page >> 6] &= ~(uint64_t(1) << (page & 63)); }
  template <typename F>
  void ForEachDirtyAperturePage(F&& f) const {
    for (uint32_t w = 0; w < kAperturePages / 64; ++w) {
      for (uint64_t bits = dirty_[w]; bits != 0; bits &= bits - 1) {
        f(w * 64 + uint32_t(__builtin_ctzll(bits)));
      }
    }
  }

 private:
  class ApertureMemory : public DeviceMemory {
   public:
    ApertureMemory(GfxDevice& device, uint8_t* bytes) : device_(device), bytes_(bytes) {}
    uint32_t Read32(uint32_t offset) override;
    void Write32(uint32_t offset, uint32_t value) override;

   private:
    GfxDevice& device_;
    uint8_t* bytes_;
  };
  void OnConfigWrite(uint8_t reg);

  PhysMap& phys_;
  PciFunction pci_;
  RegisterFile mmio_;
  HostPages aperture_;
  ApertureMemory apertureMemory_;
  Region* mmioRegion_;
  Region* apertureRegion_;
  std::array<uint64_t, kAperturePages / 64> dirty_{};
};

}  // namespace sim
