#include "graphics_memory.h"

#include "../include/save_state.h"
#include "hw_access.h"
#include "pci.h"
#include "le_bytes.h"
#include "seam.h"

namespace {

constexpr UINT32 kGen1DeviceCount = 19;
constexpr UINT32 kGen2DeviceCount = 30;

constexpr UINT16 kGen1DeviceIds[kGen1DeviceCount] = {
    0x0402, 0x0406, 0x040A, 0x0412, 0x0416, 0x041A, 0x041B, 0x041E, 0x0A06, 0x0A0E,
    0x0A16, 0x0A1E, 0x0A26, 0x0A2E, 0x0D06, 0x0D12, 0x0D16, 0x0D22, 0x0D26,
};

constexpr UINT16 kGen2DeviceIds[kGen2DeviceCount] = {
    0x0090, 0x0BD0, 0x0BD1, 0x0BD2, 0x0BD3, 0x0BD4, 0x1606, 0x1616, 0x1626, 0x1602,
    0x160B, 0x160A, 0x160D, 0x160E, 0x1612, 0x161B, 0x161A, 0x161D, 0x161E, 0x1622,
    0x162B, 0x162A, 0x162D, 0x162E, 0x1632, 0x1636, 0x163B, 0x163A, 0x163D, 0x163E,
};

// Generation 1: index = bits 7..3 of graphics control.
constexpr UINT32 kGen1SizeCount = 20;
constexpr UINT16 kGen1SizeMb[kGen1SizeCount] = {
    1,   32,  64,  96,  128, 160, 192, 224, 256,  288,
    320, 352, 384, 416, 448, 480, 512, 1024, 0, 0,
};

// Generation 2: index = bits 15..8 of graphics control; 32 MB steps up to
// index 16, then three larger sizes.
constexpr UINT32 kGen2SizeCount = 64;
constexpr UINT32 Gen2SizeAt(UINT32 index) {
  if (index <= 16) return 32 * index;
  if (index == 32) return 1024;
  if (index == 48) return 1536;
  if (index == 63) return 2016;
  return 0;
}
struct Gen2SizeTable {
  UINT16 mb[kGen2SizeCount];
};
constexpr Gen2SizeTable MakeGen2SizeTable() {
  Gen2SizeTable t{};
  for (UINT32 i = 0; i < kGen2SizeCount; ++i) t.mb[i] = (UINT16)Gen2SizeAt(i);
  return t;
}
constexpr Gen2SizeTable kGen2Size = MakeGen2SizeTable();

}  // namespace

UINT32 GenerationOfDeviceId(UINT16 deviceId) {
  for (UINT32 i = 0; i < kGen2DeviceCount; ++i) {
    if (i < kGen1DeviceCount && deviceId == kGen1DeviceIds[i]) return GFX_GENERATION_1;
    if (deviceId == kGen2DeviceIds[i]) return GFX_GENERATION_2;
  }
  return GFX_GENERATION_NONE;
}

UINT32 StolenMemorySizeMb(UINT32 generation, UINT16 graphicsControl) {
  if (generation == GFX_GENERATION_1) {
    const UINT32 index = (graphicsControl >> GFX_CONTROL_GEN1_SIZE_SHIFT) & GFX_CONTROL_GEN1_SIZE_MASK;
    return index < kGen1SizeCount ? kGen1SizeMb[index] : 0;
  }
  if (generation == GFX_GENERATION_2) {
    const UINT32 index = (graphicsControl >> GFX_CONTROL_GEN2_SIZE_SHIFT) & GFX_CONTROL_GEN2_SIZE_MASK;
    return index < kGen2SizeCount ? kGen2Size.mb[index] : 0;
  }
  return 0;
}

UINT32 ProbeGeneration() {
  return GenerationOfDeviceId(PciConfigRead16(PCI_GFX | PCI_REG_DEVICE_ID));
}

EFI_STATUS RestorePciResources(const UINT8* pciPayload) {
  const UINT64 mmio = ReadLe64(pciPayload + SS_PCI_MMIO_BASE);
  const UINT64 aperture = ReadLe64(pciPayload + SS_PCI_APERTURE_BASE);
  const UINT32 io = ReadLe32(pciPayload + SS_PCI_IO_BASE);
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0, (UINT32)mmio | BAR0_MEMORY_64);
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR0_HIGH, (UINT32)(mmio >> 32));
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR2, (UINT32)aperture | BAR2_MEMORY_64_PREFETCH);
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR2_HIGH, (UINT32)(aperture >> 32));
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR4, io | BAR4_IO);
  PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, GFX_COMMAND_ENABLE);
  return EFI_SUCCESS;
}

EFI_STATUS InitGraphicsMemory(DriverContext* context) {
  const UINT16 deviceId = PciConfigRead16(PCI_GFX | PCI_REG_DEVICE_ID);
  context->GfxDeviceId = deviceId;
  context->GfxRevisionId = PciConfigRead8(PCI_GFX | PCI_REG_REVISION_ID);
  const UINT32 generation = GenerationOfDeviceId(deviceId);
  if (generation != GFX_GENERATION_NONE) context->Generation = generation;

  const UINT32 stolenBase = PciConfigRead32(PCI_GFX | PCI_REG_STOLEN_BASE) & STOLEN_BASE_MASK;
  context->StolenMemoryBase = stolenBase;
  const UINT16 graphicsControl = PciConfigRead16(PCI_GFX | PCI_REG_GFX_CONTROL);
  if (context->Generation != GFX_GENERATION_1 && context->Generation != GFX_GENERATION_2) {
    return EFI_SUCCESS;
  }
  const UINT32 sizeMb = StolenMemorySizeMb(context->Generation, graphicsControl);
  context->StolenMemorySizeMb = sizeMb;

  if (SaveStateMode(context->SaveStateHeader) != STATE_MODE_MAP_STOLEN) return EFI_SUCCESS;
  // Map the first sizeMb of graphics address space one to one, in order,
  // onto stolen memory.
  const UINT32 pages = sizeMb * (1024 * 1024 / GTT_PAGE_SIZE);
  if (context->Generation == GFX_GENERATION_1) {
    for (UINT32 k = 0; k < pages; ++k) {
      GfxMmioWrite32(GTT_GEN1_OFFSET + GTT_GEN1_ENTRY_SIZE * k,
                     (stolenBase + GTT_PAGE_SIZE * k) | GTT_ENTRY_VALID);
    }
  } else {
    for (UINT32 k = 0; k < pages; ++k) {
      const UINT32 entry = GTT_GEN2_OFFSET + GTT_GEN2_ENTRY_SIZE * k;
      GfxMmioWrite32(entry, (stolenBase + GTT_PAGE_SIZE * k) | GTT_ENTRY_VALID);
      GfxMmioWrite32(entry + 4, 0);
    }
  }
  return EFI_SUCCESS;
}

// The aperture is in place when the device decodes memory and its BAR holds
// a base below 4 GB (the module addresses memory through 32-bit pointers).
// Its size is the BAR's own: all ones written with memory decoding off read
// back with the address bits below the size clear. The register and the
// command are put back; the status half of the command word is written as
// 0, so that none of its write-one-to-clear bits is cleared.
ApertureWindow CurrentAperture() {
  const UINT32 command = PciConfigRead32(PCI_GFX | PCI_REG_COMMAND) & PCI_COMMAND_WORD_MASK;
  const UINT32 bar = PciConfigRead32(PCI_GFX | PCI_REG_BAR2);
  const UINT32 base = bar & BAR_MEMORY_MASK;
  if ((command & PCI_COMMAND_MEMORY) == 0 || base == 0) return {0, 0};
  if ((bar & BAR_MEMORY_TYPE_MASK) == BAR_MEMORY_TYPE_64 &&
      PciConfigRead32(PCI_GFX | PCI_REG_BAR2_HIGH) != 0) {
    return {0, 0};
  }
  PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, command & ~PCI_COMMAND_MEMORY);
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR2, BAR_SIZING_PATTERN);
  const UINT32 sizeMask = PciConfigRead32(PCI_GFX | PCI_REG_BAR2) & BAR_MEMORY_MASK;
  PciConfigWrite32(PCI_GFX | PCI_REG_BAR2, bar);
  PciConfigWrite32(PCI_GFX | PCI_REG_COMMAND, command);
  // A mask of 0 is a register that holds no address: no aperture.
  const UINT64 size = sizeMask == 0 ? 0 : (UINT64)(~sizeMask) + 1;
  return {base, size};
}

EFI_STATUS RestoreApertureBlocks(DriverContext* context, const UINT8* record) {
  const ApertureWindow aperture = CurrentAperture();
  const UINT32 recordLength = ReadLe32(record + SS_REC_LENGTH);
  UINT32 consumed = SS_REC_PAYLOAD;
  const UINT8* block = record + SS_REC_PAYLOAD;
  // Every block consumes at least its 8-byte header, so the loop ends
  // within recordLength / 8 rounds.
  while (consumed < recordLength) {
    // A block whose header or data would run past the record is not read.
    if (recordLength - consumed < SS_APERTURE_BLOCK_HEADER) break;
    const UINT32 destination = ReadLe32(block);
    if (destination == SS_APERTURE_BLOCK_END) break;
    const UINT32 length = ReadLe32(block + 4);
    if (length > recordLength - consumed - SS_APERTURE_BLOCK_HEADER) break;
    // Only a block that lies wholly inside the aperture is copied; the rest
    // are counted and passed over. The base is a multiple of the size (the
    // BAR's address bits below its size are fixed at 0), so the aperture,
    // and every block inside it, ends at or below 4 GB.
    const UINT64 end = (UINT64)destination + length;
    if (destination < aperture.Size && end <= aperture.Size) {
      (*context->PeiServices)
          ->CopyMem(SeamPhysToPointer((UINT32)(aperture.Base + destination)),
                    (VOID*)(block + SS_APERTURE_BLOCK_HEADER), length);
    } else {
      ++context->ApertureBlocksSkipped;
    }
    consumed += length + SS_APERTURE_BLOCK_HEADER;
    block += length + SS_APERTURE_BLOCK_HEADER;
  }
  return EFI_SUCCESS;
}
