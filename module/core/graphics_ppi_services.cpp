#include "graphics_ppi_services.h"

// Placeholder services until the save-state walk lands.
EFI_STATUS EFIAPI InitializeGraphics(const EFI_PEI_SERVICES**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetSaveStateLocator(const EFI_PEI_SERVICES**, VOID**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetGttMemoryRange(const EFI_PEI_SERVICES**, VOID**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetFramebufferPageRanges(const EFI_PEI_SERVICES**, VOID**) {
  return EFI_UNSUPPORTED;
}
