// InitializeGraphics, GetSaveStateLocator and GetGttMemoryRange; the fourth
// service, GetFramebufferPageRanges, has a file of its own.
#include "graphics_ppi_services.h"

#include "../platform/graphics_memory.h"
#include "../platform/pci.h"
#include "../platform/le_bytes.h"
#include "../platform/seam.h"
#include "bringup.h"
#include "save_state_walk.h"
#include "service_steps.h"

namespace {

// The chipset register whose bit 0 the bring-up sets before anything else.
constexpr UINT32 CHIPSET_DISPLAY_ENABLE_REGISTER = 0xFED1F428u;
constexpr UINT32 CHIPSET_DISPLAY_ENABLE = 1u << 0;

void UpdateStatusWord(UINT8* header, UINT32 clear, UINT32 set) {
  UINT8* word = header + SS_HDR_STATUS;
  WriteLe32(word, (ReadLe32(word) & ~clear) | set);
}

// First walk: note the video BIOS table and the last display state record.
void NoteSaveStatePieces(DriverContext* context) {
  SaveStateWalk walk;
  SaveStateRecord record;
  BeginSaveStateWalk(&walk, context->SaveStateHeader);
  while (NextSaveStateRecord(&walk, &record)) {
    if (!SaveStateRecordUsable(record)) continue;
    if (record.Type == SS_RECORD_VBT) {
      // A record without payload holds no table. Its size of 0 would
      // otherwise read as "not known" and let the table's own size word,
      // read from the records behind it, bound the walk.
      const UINT32 payload = record.Length - SS_REC_PAYLOAD;
      context->VbtAddress = payload != 0 ? (UINT64)(UINTN)record.Payload : 0;
      context->VbtRecordSize = payload;
    } else if (record.Type == SS_RECORD_DISPLAY_STATE) {
      context->DisplayState = record.Payload;
    }
  }
}

// Second walk: act on each record in the order in which they stand.
EFI_STATUS ActOnSaveStateRecords(DriverContext* context) {
  EFI_STATUS status = EFI_SUCCESS;
  SaveStateWalk walk;
  SaveStateRecord record;
  BeginSaveStateWalk(&walk, context->SaveStateHeader);
  while (NextSaveStateRecord(&walk, &record)) {
    if (!SaveStateRecordUsable(record)) continue;
    switch (record.Type) {
      case SS_RECORD_PCI_RESOURCES:
        RestorePciResources(record.Payload);
        status = InitGraphicsMemory(context);
        if (status != EFI_SUCCESS) return status;
        break;
      case SS_RECORD_APERTURE:
        (void)RestoreApertureBlocks(context, record.Start);
        break;
      case SS_RECORD_DISPLAY_STATE:
        status = RunDisplayBringUp(context);
        if (!EfiError(status)) UpdateStatusWord(context->SaveStateHeader, 0, SS_STATUS_DISPLAY_LIT);
        break;
      default:
        break;
    }
  }
  return status;
}

}  // namespace

EFI_STATUS EFIAPI InitializeGraphics(const EFI_PEI_SERVICES** PeiServices) {
  const EFI_PEI_STALL_PPI* stall = nullptr;
  UINT8* header = nullptr;
  EFI_STATUS status = LocateValidSaveState(PeiServices, &stall, &header);
  if (EfiError(status)) return status;

  SeamPhysWrite32(CHIPSET_DISPLAY_ENABLE_REGISTER,
                  SeamPhysRead32(CHIPSET_DISPLAY_ENABLE_REGISTER) | CHIPSET_DISPLAY_ENABLE);

  VOID* buffer = nullptr;
  status = (*PeiServices)->AllocatePool(PeiServices, DRIVER_CONTEXT_ALLOCATION, &buffer);
  if (EfiError(status)) return status;
  (*PeiServices)->SetMem(buffer, DRIVER_CONTEXT_ALLOCATION, 0);
  DriverContext* context = (DriverContext*)buffer;
  context->PeiServices = PeiServices;
  context->StallPpi = stall;
  context->SaveStateHeader = header;

  UpdateStatusWord(header, SS_STATUS_DISPLAY_LIT, 0);
  NoteSaveStatePieces(context);
  return ActOnSaveStateRecords(context);
}

EFI_STATUS EFIAPI GetSaveStateLocator(const EFI_PEI_SERVICES** PeiServices, VOID** Locator) {
  const EFI_PEI_STALL_PPI* stall = nullptr;
  UINT8 locator[SAVE_STATE_LOCATOR_SIZE];
  EFI_STATUS status = ReadSaveStateLocator(PeiServices, &stall, locator);
  if (EfiError(status)) return status;
  // Each call hands out its own pool copy, which outlives the call.
  VOID* copy = nullptr;
  status = (*PeiServices)->AllocatePool(PeiServices, SAVE_STATE_LOCATOR_SIZE, &copy);
  if (EfiError(status)) return status;
  (*PeiServices)->CopyMem(copy, locator, SAVE_STATE_LOCATOR_SIZE);
  *Locator = copy;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetGttMemoryRange(const EFI_PEI_SERVICES** PeiServices, VOID** RangeList) {
  const UINT32 generation = ProbeGeneration();
  const EFI_PEI_STALL_PPI* stall = nullptr;
  UINT8* header = nullptr;
  const EFI_STATUS status = LocateValidSaveState(PeiServices, &stall, &header);
  if (EfiError(status)) return status;

  SaveStateWalk walk;
  SaveStateRecord record;
  BeginSaveStateWalk(&walk, header);
  while (NextSaveStateRecord(&walk, &record)) {
    if (record.Type != SS_RECORD_PCI_RESOURCES || !SaveStateRecordUsable(record)) continue;
    UINT8* list = record.Payload + SS_PCI_GTT_RANGE_LIST;
    *RangeList = list;
    if (SaveStateMode(header) != STATE_MODE_REUSE_SAVED) continue;
    // The table lives in the memory right below stolen memory.
    UINT64 base = PciConfigRead32(PCI_GFX | PCI_REG_STOLEN_BASE) & STOLEN_BASE_MASK;
    WriteLe16(list + RANGE_LIST_COUNT_OFFSET, 1);
    UINT8* entry = list + RANGE_LIST_ENTRIES_OFFSET;
    if (generation == GFX_GENERATION_1) {
      base -= GTT_GEN1_TABLE_SIZE;
      WriteLe64(entry + 8, GTT_GEN1_TABLE_SIZE);
    } else if (generation == GFX_GENERATION_2) {
      base -= GTT_GEN2_TABLE_SIZE;
      WriteLe64(entry + 8, GTT_GEN2_TABLE_SIZE);
    }
    WriteLe64(entry, base);
  }
  return EFI_SUCCESS;
}
