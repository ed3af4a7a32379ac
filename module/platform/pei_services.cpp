/*
 * Looks the services pointer up in memory on each call, caching nothing.
 */
#include "pei_services.h"

#include "seam.h"

const EFI_PEI_SERVICES** GetPeiServicesPointer() {
  const UINTN idtBase = SeamReadIdtBase();
  const EFI_PEI_SERVICES** const* slot =
      (const EFI_PEI_SERVICES** const*)(idtBase - sizeof(UINTN));
  return *slot;
}
