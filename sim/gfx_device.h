// The integrated graphics device (0:2.0): its configuration space, the MMIO
// window (display registers and the translation table, one register file)
// and the graphics aperture. Rewriting BAR0 or BAR2 moves the region the
// physical map decodes; clearing memory space in the command register stops
// both from decoding.
#pragma once

#include <cstdint>
#include <memory>

#include "device.h"
#include "pci_bus.h"
#include "phys_map.h"
#include "register_file.h"

namespace sim {

class GfxDevice {
 public:
  static constexpr uint32_t kMmioSize = 16u << 20;       // BAR0: 16 MB
  static constexpr uint64_t kApertureSize = 256u << 20;  // BAR2: 256 MB

  GfxDevice(PhysMap& phys, uint16_t deviceId, uint8_t revisionId, uint16_t gfxControl,
            uint32_t stolenBase);

  PciFunction& Pci() { return pci_; }
  RegisterFile& Mmio() { return mmio_; }
  uint8_t* ApertureBytes() { return aperture_.get(); }
  Region& MmioRegion() { return *mmioRegion_; }
  Region& ApertureRegion() { return *apertureRegion_; }

  uint16_t DeviceId() const { return pci_.Get16(0x02); }
  uint32_t MmioBase() const { return mmioRegion_->base; }
  uint64_t ApertureBase() const { return apertureRegion_->base; }
  bool MemoryDecoding() const { return (pci_.Get32(0x04) & 0x2) != 0; }

 private:
  class ApertureMemory : public DeviceMemory {
   public:
    explicit ApertureMemory(uint8_t* bytes) : bytes_(bytes) {}
    uint32_t Read32(uint32_t offset) override;
    void Write32(uint32_t offset, uint32_t value) override;

   private:
    uint8_t* bytes_;
  };
  struct Free {
    void operator()(uint8_t* p) const;
  };

  void OnConfigWrite(uint8_t reg);

  PhysMap& phys_;
  PciFunction pci_;
  RegisterFile mmio_;
  std::unique_ptr<uint8_t, Free> aperture_;
  ApertureMemory apertureMemory_;
  Region* mmioRegion_;
  Region* apertureRegion_;
};

}  // namespace sim
