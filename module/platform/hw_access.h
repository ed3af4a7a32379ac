// Graphics MMIO window, stall and legacy VGA port access.
#ifndef FIRSTLIGHT_HW_ACCESS_H
#define FIRSTLIGHT_HW_ACCESS_H

#include "../include/driver_context.h"
#include "pci.h"

// Register window base: BAR0 (low 4 bits cleared) and its high half; looked
// up afresh at every access, since the BARs can be rewritten at any time.
UINT32 GfxMmioBase();
UINT32 GfxMmioRead32(UINT32 offset);
EFI_STATUS GfxMmioWrite32(UINT32 offset, UINT32 value);
EFI_STATUS GfxMmioModify32(UINT32 offset, UINT32 value, UINT32 mask);

// Delay of at least the given microseconds through the context's Stall PPI.
void Stall(const DriverContext* context, UINT32 microseconds);

inline constexpr UINT16 VGA_MISC_OUTPUT_WRITE = 0x3C2;
inline constexpr UINT16 VGA_SEQUENCER_INDEX = 0x3C4;
inline constexpr UINT16 VGA_SEQUENCER_DATA = 0x3C5;

UINT8 VgaPortRead8(UINT16 port);
void VgaPortWrite8(UINT16 port, UINT8 value);

#endif
