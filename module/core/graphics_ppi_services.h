// The four services of the Graphics PPI and the module entry point.
#ifndef FIRSTLIGHT_GRAPHICS_PPI_SERVICES_H
#define FIRSTLIGHT_GRAPHICS_PPI_SERVICES_H

#include "../include/graphics_ppi.h"

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(VOID* FileHandle,
                                               const EFI_PEI_SERVICES** PeiServices);

EFI_STATUS EFIAPI InitializeGraphics(const EFI_PEI_SERVICES** PeiServices);
EFI_STATUS EFIAPI GetSaveStateLocator(const EFI_PEI_SERVICES** PeiServices, VOID** Locator);
// *RangeList points into the save state's own PCI resource record, not at a copy, and stays unset
// without such a record.
EFI_STATUS EFIAPI GetGttMemoryRange(const EFI_PEI_SERVICES** PeiServices, VOID** RangeList);
// *RangeList is a pool list, set before the walk, so it can be set although the call fails.
EFI_STATUS EFIAPI GetFramebufferPageRanges(const EFI_PEI_SERVICES** PeiServices,
                                           VOID** RangeList);

#endif
