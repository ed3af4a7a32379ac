/*
 * Models configuration access in two steps: a dword write to 0xCF8 latches an address, then
 * accesses from 0xCFC reach the function it selects. Narrow data accesses become dword operations
 * on that function, whose write mask decides which bits change.
 */
#include "sim/pci_bus.h"

namespace sim {

// A zero mask makes every register read-only to ConfigWrite32 until SetWriteMask opens bits; the
// Set methods ignore the mask.
PciFunction::PciFunction() { writeMask_.fill(0); }

uint32_t PciFunction::Get32(uint8_t reg) const {
  reg &= 0xFC;
  return uint32_t(config_[reg]) | uint32_t(config_[reg + 1]) << 8 |
         uint32_t(config_[reg + 2]) << 16 | uint32_t(config_[reg + 3]) << 24;
}

uint16_t PciFunction::Get16(uint8_t reg) const {
  // Odd offsets are allowed here, and the cast wraps the second byte of 0xFF to offset 0.
  return uint16_t(config_[reg] | config_[uint8_t(reg + 1)] << 8);
}

void PciFunction::Set16(uint8_t reg, uint16_t value) {
  config_[reg] = uint8_t(value);
  config_[uint8_t(reg + 1)] = uint8_t(value >> 8);
}

void PciFunction::Set32(uint8_t reg, uint32_t value) {
  reg &= 0xFC;
  for (int i = 0; i < 4; ++i) config_[reg + i] = uint8_t(value >> (8 * i));
}

uint32_t PciFunction::ConfigRead32(uint8_t reg) const { return Get32(reg); }

void PciFunction::ConfigWrite32(uint8_t reg, uint32_t value) {
  reg &= 0xFC;
  const uint32_t old = Get32(reg);
  const uint32_t mask = writeMask_[reg >> 2];
  const uint32_t now = (old & ~mask) | (value & mask);
  Set32(reg, now);
  // Runs after the store, so the callback reads the new value, and also when now equals old.
  if (onWrite) onWrite(reg, old, now);
}

PciFunction* PciBus::Selected() const {
  if ((address_ & 0x80000000u) == 0) return nullptr;
  const uint32_t bus = (address_ >> 16) & 0xFF;
  if (bus != 0) return nullptr;
  // Bits 15:8 are the devfn index: 0x80001000 selects entry 0x10, device 2 function 0. An
  // unattached entry is null.
  return functions_[(address_ >> 8) & 0xFF];
}

uint32_t PciBus::PortRead(uint16_t port, int width) {
  if (port == 0xCF8 && width == 4) return address_;
  if (port < 0xCFC) return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFFu;
  const PciFunction* fn = Selected();
  const uint32_t dword = fn ? fn->ConfigRead32(uint8_t(address_ & 0xFC)) : 0xFFFFFFFFu;
  const uint32_t shift = (port - 0xCFC) * 8;
  const uint32_t value = dword >> shift;
  return width == 1 ? (value & 0xFF) : width == 2 ? (value & 0xFFFF) : value;
}

void PciBus::PortWrite(uint16_t port, int width, uint32_t value) {
  if (port == 0xCF8) {
    if (width == 4) address_ = value;
    return;
  }
  if (port < 0xCFC) return;
  PciFunction* fn = Selected();
  if (fn == nullptr) return;
  const uint8_t reg = uint8_t(address_ & 0xFC);
  const uint32_t shift = (port - 0xCFC) * 8;
  const uint32_t laneMask =
      (width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu) << shift;
  // Merging the old dword keeps the untouched lanes: byte 0x12 written to 0xCFD has shift 8 and
  // replaces only bits 15:8.
  const uint32_t old = fn->ConfigRead32(reg);
  fn->ConfigWrite32(reg, (old & ~laneMask) | ((value << shift) & laneMask));
}

}  // namespace sim
