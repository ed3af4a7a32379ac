// Graphics device identification, restoration of its PCI resources, stolen
// memory and the translation table, and the aperture restore.
#ifndef FIRSTLIGHT_GRAPHICS_MEMORY_H
#define FIRSTLIGHT_GRAPHICS_MEMORY_H

#include "../include/driver_context.h"

inline constexpr UINT32 GFX_GENERATION_NONE = 0;
inline constexpr UINT32 GFX_GENERATION_1 = 1;
inline constexpr UINT32 GFX_GENERATION_2 = 2;

// Translation table inside the MMIO window, per generation.
inline constexpr UINT32 GTT_GEN1_OFFSET = 0x200000;
inline constexpr UINT32 GTT_GEN1_ENTRY_SIZE = 4;
inline constexpr UINT32 GTT_GEN2_OFFSET = 0x800000;
inline constexpr UINT32 GTT_GEN2_ENTRY_SIZE = 8;
// The memory that holds each generation's table, right below stolen memory.
inline constexpr UINT32 GTT_GEN1_TABLE_SIZE = 0x200000;
inline constexpr UINT32 GTT_GEN2_TABLE_SIZE = 0x800000;
inline constexpr UINT32 GTT_ENTRY_VALID = 1u << 0;
inline constexpr UINT32 GTT_PAGE_MASK = 0xFFFFF000u;
inline constexpr UINT32 GTT_PAGE_SIZE = 4096;

// Graphics control register (PCI 0x50) fields and the stolen-memory base.
inline constexpr UINT32 GFX_CONTROL_GEN1_SIZE_SHIFT = 3;
inline constexpr UINT32 GFX_CONTROL_GEN1_SIZE_MASK = 0x1F;
inline constexpr UINT32 GFX_CONTROL_GEN2_SIZE_SHIFT = 8;
inline constexpr UINT32 GFX_CONTROL_GEN2_SIZE_MASK = 0xFF;
inline constexpr UINT32 STOLEN_BASE_MASK = 0xFFF00000u;

// BAR type bits written with the restored bases, and the command value.
inline constexpr UINT32 BAR0_MEMORY_64 = 0x4;
inline constexpr UINT32 BAR2_MEMORY_64_PREFETCH = 0xC;
inline constexpr UINT32 BAR4_IO = 0x1;
inline constexpr UINT32 BAR_MEMORY_MASK = 0xFFFFFFF0u;
inline constexpr UINT32 BAR_MEMORY_TYPE_MASK = 0x6;  // bits 2..1
inline constexpr UINT32 BAR_MEMORY_TYPE_64 = 0x4;
inline constexpr UINT32 BAR_SIZING_PATTERN = 0xFFFFFFFFu;
inline constexpr UINT32 PCI_COMMAND_WORD_MASK = 0xFFFF;  // the status word above it
inline constexpr UINT32 GFX_COMMAND_ENABLE = 0x7;  // I/O, memory, bus master

// Stolen-memory size in MB for a graphics control register value; 0 for a
// field value the generation's table does not cover, or for neither
// generation.
UINT32 StolenMemorySizeMb(UINT32 generation, UINT16 graphicsControl);
// The generation that a device ID belongs to, or 0.
UINT32 GenerationOfDeviceId(UINT16 deviceId);

// The generation of the device at 0:2.0 now: 1, 2, or 0 for neither.
UINT32 ProbeGeneration();
// Writes the BARs and the command register from a PCI resource record's
// payload.
EFI_STATUS RestorePciResources(const UINT8* pciPayload);
// Identifies the device into the context, reads stolen memory's base and
// size, and in state mode 1 maps stolen memory into the translation table.
EFI_STATUS InitGraphicsMemory(DriverContext* context);
// Where the aperture is and how far it reaches, as its base address
// register says now; size 0 when no aperture is in place (memory decoding
// off, no base, or a base above 4 GB).
struct ApertureWindow {
  UINT64 Base;
  UINT64 Size;
};
ApertureWindow CurrentAperture();

// Copies the blocks of an aperture restore record (its first byte given)
// into the graphics aperture: only those that lie wholly inside the
// aperture the BAR now describes; the others are counted in the context's
// ApertureBlocksSkipped.
EFI_STATUS RestoreApertureBlocks(DriverContext* context, const UINT8* record);

#endif
