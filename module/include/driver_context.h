// The driver context: the one record that every operation of a bring-up
// receives. Only the order and widths of the fields are fixed; the firmware
// build pins the whole to the 224 bytes that InitializeGraphics allocates.
#ifndef FIRSTLIGHT_DRIVER_CONTEXT_H
#define FIRSTLIGHT_DRIVER_CONTEXT_H

#include "display_records.h"
#include "list.h"
#include "pi_pei.h"

// Slots of the VBT block index.
enum VbtSlot : UINT32 {
  VBT_SLOT_IMAGE = 0,
  VBT_SLOT_VERSION_BASE,
  VBT_SLOT_BLOCK_1,
  VBT_SLOT_BLOCK_253,
  VBT_SLOT_BLOCK_2,
  VBT_SLOT_BLOCK_12,
  VBT_SLOT_BLOCK_27,
  VBT_SLOT_BLOCK_40,
  VBT_SLOT_BLOCK_42,
  VBT_SLOT_BLOCK_43,
  VBT_SLOT_COUNT
};

struct DriverContext {
  const EFI_PEI_SERVICES** PeiServices;
  const EFI_PEI_STALL_PPI* StallPpi;
  UINT64 VbtAddress;
  const UINT8* VbtBlock[VBT_SLOT_COUNT];
  UINT32 StolenMemoryBase;
  UINT32 StolenMemorySizeMb;
  UINT32 CurrentPipe;
  UINT32 CurrentTranscoder;
  UINT32 EdpMaxLinkRate;
  UINT32 EdpMaxLaneCount;
  DisplayDevice* CurrentSlot[2];
  DisplayDevice* RequestedSlot[2];
  UINT32 PanelPresent;
  UINT8 InternalPanelPresentDefault;
  UINT32 DpSwingOverride;
  UINT8 CrtPresent;
  UINT32 CrtDdcPinPair;
  UINT32 Generation;
  UINT16 GfxDeviceId;
  UINT8 GfxRevisionId;
  UINT8 RestrictedPackage;
  UINT32 CdClockMhz;
  UINT32 PchVariant;
  UINT16 PchDeviceId;
  UINT8 PchRevisionId;
  UINT32 PchRawClockMhz;
  GraphicsOutputModeRecord* GraphicsOutputMode;
  ListEntry ModeList;
  ListEntry DisplayDeviceList;
  ListEntry DetectedDeviceList;
  ListEntry OutputCombinationList;
  UINT8* SaveStateHeader;
  UINT8* DisplayState;
  // Module-wide flag of the engine initialisation. The image runs in place
  // from flash and has no writable storage of its own, so it lives here.
  UINT8 ReducedClockDevice;
  // Bytes of the video BIOS table record's payload, noted with the VBT
  // address so that no read of the table goes past its record; 0 when the
  // VBT was placed by other means and only its own size word bounds it.
  UINT32 VbtRecordSize;
  // Aperture restore blocks not copied because they do not lie wholly inside
  // the aperture (or no aperture was in place yet), over the whole call.
  UINT32 ApertureBlocksSkipped;
  // The row buffer of Blt's video fills, kept and reused while it is wide
  // enough (a fill per allocation would drain the pool over a few screens),
  // and its width in pixels; null and 0 until the first fill.
  GraphicsOutputBltPixel* BltRowBuffer;
  UINT32 BltRowPixels;
};

// The image allocates 224 bytes. On the host, where pointers are 64 bits
// wide, the same fields take more room and the allocation follows them.
#if defined(FIRSTLIGHT_FIRMWARE)
inline constexpr UINT32 DRIVER_CONTEXT_ALLOCATION = 224;
static_assert(sizeof(DriverContext) <= DRIVER_CONTEXT_ALLOCATION,
              "the driver context fits its 224-byte allocation");
#else
inline constexpr UINT32 DRIVER_CONTEXT_ALLOCATION = sizeof(DriverContext);
#endif

#endif
