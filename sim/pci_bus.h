// PCI configuration space behind ports 0xCF8/0xCFC, with the functions of
// bus 0 that the machine models.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/device.h"

namespace sim {

class PciFunction {
 public:
  PciFunction();
  virtual ~PciFunction() = default;

  uint32_t ConfigRead32(uint8_t reg) const;
  void ConfigWrite32(uint8_t reg, uint32_t value);

  // Set-up and inspection, not counted as accesses.
  void Set8(uint8_t reg, uint8_t value) { config_[reg] = value; }
  void Set16(uint8_t reg, uint16_t value);
  void Set32(uint8_t reg, uint32_t value);
  uint32_t Get32(uint8_t reg) const;
  uint16_t Get16(uint8_t reg) const;
  // Bits of the dword at reg that configuration writes may change.
  void SetWriteMask(uint8_t reg, uint32_t mask) { writeMask_[reg >> 2] = mask; }

  // Called after a write changed the dword at reg.
  std::function<void(uint8_t reg, uint32_t oldValue, uint32_t newValue)> onWrite;

 private:
  std::array<uint8_t, 256> config_{};
  std::array<uint32_t, 64> writeMask_{};
};

class PciBus : public PortDevice {
 public:
  // devfn = device << 3 | function, bus 0 only.
  void Attach(uint8_t device, uint8_t function, PciFunction* fn) {
    functions_[(device << 3) | function] = fn;
  }
  uint32_t AddressLatch() const { return address_; }

  uint32_t PortRead(uint16_t port, int width) override;
  void PortWrite(uint16_t port, int width, uint32_t value) override;

 private:
  PciFunction* Selected() const;

  uint32_t address_ = 0;
  std::array<PciFunction*, 256> functions_{};
};

}  // namespace sim
