#include "save_state_walk.h"

#include "../platform/pei_utils.h"
#include "../platform/seam.h"

void BeginSaveStateWalk(SaveStateWalk* walk, UINT8* header) {
  walk->Header = header;
  walk->Offset = SS_HDR_RECORDS;
  walk->Count = 0;
  walk->Ended = false;
}

bool NextSaveStateRecord(SaveStateWalk* walk, SaveStateRecord* record) {
  if (walk->Ended || walk->Count >= SAVE_STATE_MAX_RECORDS ||
      walk->Offset > SAVE_STATE_MAX_SIZE - SS_REC_PAYLOAD) {
    walk->Ended = true;
    return false;
  }
  UINT8* start = walk->Header + walk->Offset;
  const UINT8 type = start[SS_REC_TYPE];
  const UINT32 length = ReadLe32(start + SS_REC_LENGTH);
  if (type == SS_RECORD_END || type > SS_RECORD_DISPLAY_STATE || length < SS_REC_PAYLOAD ||
      length > SAVE_STATE_MAX_SIZE - walk->Offset) {
    walk->Ended = true;
    return false;
  }
  record->Type = type;
  record->Length = length;
  record->Start = start;
  record->Payload = start + SS_REC_PAYLOAD;
  walk->Offset += length;
  ++walk->Count;
  return true;
}

bool SaveStateRecordUsable(const SaveStateRecord& record) {
  const UINT32 payload = record.Length - SS_REC_PAYLOAD;
  switch (record.Type) {
    case SS_RECORD_PCI_RESOURCES: return payload >= SS_PCI_PAYLOAD_SIZE;
    case SS_RECORD_DISPLAY_STATE: return payload >= SS_DS_PAYLOAD_SIZE;
    default: return true;
  }
}

EFI_STATUS ReadSaveStateLocator(const EFI_PEI_SERVICES** PeiServices,
                                const EFI_PEI_STALL_PPI** stallPpi,
                                UINT8 locator[SAVE_STATE_LOCATOR_SIZE]) {
  VOID* ppi = nullptr;
  EFI_STATUS status =
      (*PeiServices)->LocatePpi(PeiServices, &EFI_PEI_STALL_PPI_GUID, 0, nullptr, &ppi);
  if (EfiError(status)) return status;
  *stallPpi = (const EFI_PEI_STALL_PPI*)ppi;

  ppi = nullptr;
  status = (*PeiServices)->LocatePpi(PeiServices, &EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID, 0,
                                     nullptr, &ppi);
  if (EfiError(status)) return status;
  const EFI_PEI_READ_ONLY_VARIABLE2_PPI* variables = (const EFI_PEI_READ_ONLY_VARIABLE2_PPI*)ppi;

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
  if (ReadLe32(header + SS_HDR_SIGNATURE) != SAVE_STATE_SIGNATURE) return nullptr;
  if ((ReadLe32(header + SS_HDR_STATUS) & SS_STATUS_VALID) == 0) return nullptr;
  return header;
}

EFI_STATUS LocateValidSaveState(const EFI_PEI_SERVICES** PeiServices,
                                const EFI_PEI_STALL_PPI** stallPpi, UINT8** header) {
  UINT8 locator[SAVE_STATE_LOCATOR_SIZE];
  const EFI_STATUS status = ReadSaveStateLocator(PeiServices, stallPpi, locator);
  if (EfiError(status)) return status;
  *header = ValidSaveStateHeader(locator);
  return *header == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}
