// PCI configuration access through the legacy mechanism (ports 0xCF8/0xCFC).
#ifndef FIRSTLIGHT_PCI_H
#define FIRSTLIGHT_PCI_H

#include "../include/uefi_types.h"

inline constexpr UINT16 PCI_CONFIG_ADDRESS_PORT = 0xCF8;
inline constexpr UINT16 PCI_CONFIG_DATA_PORT = 0xCFC;
inline constexpr UINT32 PCI_CONFIG_ENABLE = 0x80000000u;

// A PCI address: bus in bits 27..20, device 19..15, function 14..12,
// register 11..0 (only bits 7..0 reach the hardware).
constexpr UINT32 PciAddress(UINT32 bus, UINT32 device, UINT32 function, UINT32 reg) {
  return (bus << 20) | (device << 15) | (function << 12) | reg;
}

// The value written to 0xCF8 for a PCI address.
constexpr UINT32 PciConfigAddress(UINT32 address) {
  return ((address >> 4) & 0x00FFFF00u) | (address & 0xFCu) | PCI_CONFIG_ENABLE;
}

inline constexpr UINT32 PCI_GFX = PciAddress(0, 2, 0, 0);
inline constexpr UINT32 PCI_LPC = PciAddress(0, 31, 0, 0);

// Configuration registers
inline constexpr UINT32 PCI_REG_VENDOR_ID = 0x00;
inline constexpr UINT32 PCI_REG_DEVICE_ID = 0x02;
inline constexpr UINT32 PCI_REG_COMMAND = 0x04;
inline constexpr UINT32 PCI_REG_REVISION_ID = 0x08;
inline constexpr UINT32 PCI_REG_BAR0 = 0x10;
inline constexpr UINT32 PCI_REG_BAR0_HIGH = 0x14;
inline constexpr UINT32 PCI_REG_BAR2 = 0x18;
inline constexpr UINT32 PCI_REG_BAR2_HIGH = 0x1C;
inline constexpr UINT32 PCI_REG_BAR4 = 0x20;
inline constexpr UINT32 PCI_REG_GFX_CONTROL = 0x50;
inline constexpr UINT32 PCI_REG_STOLEN_BASE = 0x5C;

inline constexpr UINT32 PCI_COMMAND_IO = 1u << 0;
inline constexpr UINT32 PCI_COMMAND_MEMORY = 1u << 1;
inline constexpr UINT32 PCI_COMMAND_BUS_MASTER = 1u << 2;

UINT8 PciConfigRead8(UINT32 address);
UINT16 PciConfigRead16(UINT32 address);
UINT32 PciConfigRead32(UINT32 address);
UINT32 PciConfigWrite32(UINT32 address, UINT32 value);

#endif
