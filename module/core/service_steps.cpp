/*
 * Leads from the PEI services to a checked save-state header. ReadSaveStateLocator fetches the
 * locator bytes, ValidSaveStateHeader follows the address in them, and LocateValidSaveState chains
 * the two for callers that need the header itself.
 */
#include "service_steps.h"

#include "../platform/le_bytes.h"
#include "../platform/seam.h"

EFI_STATUS ReadSaveStateLocator(const EFI_PEI_SERVICES** PeiServices,
                                const EFI_PEI_STALL_PPI** stallPpi,
                                UINT8 locator[SAVE_STATE_LOCATOR_SIZE]) {
  VOID* ppi = nullptr;
  // The stall PPI is handed out as soon as it is found, so the caller may hold it even when a
  // later step fails.
  EFI_STATUS status =
      (*PeiServices)->LocatePpi(PeiServices, &EFI_PEI_STALL_PPI_GUID, 0, nullptr, &ppi);
  if (EfiError(status)) return status;
  *stallPpi = (const EFI_PEI_STALL_PPI*)ppi;

  ppi = nullptr;
  status = (*PeiServices)->LocatePpi(PeiServices, &EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID, 0,
                                     nullptr, &ppi);
  if (EfiError(status)) return status;
  const EFI_PEI_READ_ONLY_VARIABLE2_PPI* variables = (const EFI_PEI_READ_ONLY_VARIABLE2_PPI*)ppi;

  // A variable shorter than the buffer leaves zeros behind it rather than stack contents.
  for (UINT32 i = 0; i < SAVE_STATE_LOCATOR_SIZE; ++i) locator[i] = 0;
  UINTN size = SAVE_STATE_LOCATOR_SIZE;
  return variables->GetVariable(variables, DISPLAY_SAVE_STATE_VARIABLE_NAME,
                                &DISPLAY_SAVE_STATE_VARIABLE_GUID, nullptr, &size, locator);
}

UINT8* ValidSaveStateHeader(const UINT8 locator[SAVE_STATE_LOCATOR_SIZE]) {
  const UINT32 address = ReadLe32(locator + SAVE_STATE_LOCATOR_ADDRESS_OFFSET);
  if (address == 0) return nullptr;
  UINT8* header = (UINT8*)SeamPhysToPointer(address);
  if (header == nullptr) return nullptr;
  // Reads through the address, so both null checks must come first.
  if (ReadLe32(header + SS_HDR_SIGNATURE) != SAVE_STATE_SIGNATURE) return nullptr;
  if ((ReadLe32(header + SS_HDR_STATUS) & SS_STATUS_VALID) == 0) return nullptr;
  return header;
}

EFI_STATUS LocateValidSaveState(const EFI_PEI_SERVICES** PeiServices,
                                const EFI_PEI_STALL_PPI** stallPpi, UINT8** header) {
  // When the common steps fail *header is left untouched; a rejected header sets it to null.
  UINT8 locator[SAVE_STATE_LOCATOR_SIZE];
  const EFI_STATUS status = ReadSaveStateLocator(PeiServices, stallPpi, locator);
  if (EfiError(status)) return status;
  *header = ValidSaveStateHeader(locator);
  return *header == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}
