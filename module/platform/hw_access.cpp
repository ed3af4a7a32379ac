#include "hw_access.h"

#include "seam.h"

UINT32 GfxMmioBase() {
  // The high half is read for the sequence's sake; the module addresses
  // memory through 32-bit pointers, so only the low half takes effect.
  (void)PciConfigRead32(PCI_GFX | PCI_REG_BAR0_HIGH);
  return PciConfigRead32(PCI_GFX | PCI_REG_BAR0) & 0xFFFFFFF0u;
}

UINT32 GfxMmioRead32(UINT32 offset) { return SeamPhysRead32(GfxMmioBase() + offset); }

EFI_STATUS GfxMmioWrite32(UINT32 offset, UINT32 value) {
  SeamPhysWrite32(GfxMmioBase() + offset, value);
  return EFI_SUCCESS;
}

EFI_STATUS GfxMmioModify32(UINT32 offset, UINT32 value, UINT32 mask) {
  const UINT32 address = GfxMmioBase() + offset;
  const UINT32 old = SeamPhysRead32(address);
  SeamPhysWrite32(address, (old & ~mask) | (value & mask));
  return EFI_SUCCESS;
}

void Stall(const DriverContext* context, UINT32 microseconds) {
  context->StallPpi->Stall(context->PeiServices, context->StallPpi, microseconds);
}

UINT8 VgaPortRead8(UINT16 port) { return SeamIoRead8(port); }

void VgaPortWrite8(UINT16 port, UINT8 value) { SeamIoWrite8(port, value); }
