// GetFramebufferPageRanges: the physical page ranges behind the framebuffer
// that the save state's display state record describes, read from the
// translation table through the window base the save state records.
#include "../platform/graphics_memory.h"
#include "../platform/pci.h"
#include "../platform/le_bytes.h"
#include "../platform/seam.h"
#include "graphics_ppi_services.h"
#include "save_state_walk.h"
#include "service_steps.h"

namespace {

constexpr UINT32 kMaxRanges = 250;
constexpr UINT32 kRangeListSize = RANGE_LIST_ENTRIES_OFFSET + kMaxRanges * RANGE_LIST_ENTRY_SIZE;
constexpr UINT32 kStrideAlign = 64;

struct TableView {
  UINT32 firstEntry;  // physical address of the framebuffer's first entry
  UINT32 entrySize;
  UINT32 entriesLeft;  // entries of the table from the first one to its end
};

UINT32 EntryOf(const TableView& table, UINT32 k) {
  return SeamPhysRead32(table.firstEntry + k * table.entrySize);
}

UINT32 PageOfEntry(const TableView& table, UINT32 k) { return EntryOf(table, k) & GTT_PAGE_MASK; }

// An entry without its valid bit maps no page: a framebuffer page behind
// it has no memory to report (the table was never filled, say, because a
// bring-up failed before it).
bool Maps(UINT32 entry) { return (entry & GTT_ENTRY_VALID) != 0; }

// Entry k when the table holds it; `otherwise` for an entry past the
// table's end, which is not read.
UINT32 PageOfEntryIfAny(const TableView& table, UINT32 k, UINT32 otherwise) {
  return k < table.entriesLeft ? PageOfEntry(table, k) : otherwise;
}

void WriteRange(UINT8* list, UINT32 index, UINT64 base, UINT64 length) {
  UINT8* entry = list + RANGE_LIST_ENTRIES_OFFSET + index * RANGE_LIST_ENTRY_SIZE;
  WriteLe64(entry, base);
  WriteLe64(entry + 8, length);
}

// The list for one display state record: EFI_SUCCESS and *done when the
// single-block answer ends the service, EFI_SUCCESS to go on with the walk,
// EFI_UNSUPPORTED when the runs do not fit the list or no table position is
// known, EFI_NOT_FOUND when an entry of the framebuffer maps no page.
EFI_STATUS ListFramebufferPages(const UINT8* header, const UINT8* pciPayload,
                                const UINT8* display, UINT32 generation, UINT8* list,
                                bool* done) {
  TableView table;
  UINT32 tableOffset;
  UINT32 tableEntries;
  if (generation == GFX_GENERATION_1) {
    tableOffset = GTT_GEN1_OFFSET;
    table.entrySize = GTT_GEN1_ENTRY_SIZE;
    tableEntries = GTT_GEN1_TABLE_SIZE / GTT_GEN1_ENTRY_SIZE;
  } else if (generation == GFX_GENERATION_2) {
    tableOffset = GTT_GEN2_OFFSET;
    table.entrySize = GTT_GEN2_ENTRY_SIZE;
    tableEntries = GTT_GEN2_TABLE_SIZE / GTT_GEN2_ENTRY_SIZE;
  } else {
    WriteLe16(list + RANGE_LIST_COUNT_OFFSET, 0);
    return EFI_UNSUPPORTED;
  }
  const UINT32 windowBase = ReadLe32(pciPayload + SS_PCI_MMIO_BASE) & BAR_MEMORY_MASK;
  const UINT32 firstPage = ReadLe32(display + SS_DS_SURFACE_ADDRESS) >> 12;
  table.firstEntry = windowBase + tableOffset + firstPage * table.entrySize;

  const UINT64 width = ReadLe32(display + SS_DS_WIDTH);
  const UINT64 height = ReadLe32(display + SS_DS_HEIGHT);
  const UINT64 bytesPerPixel = ReadLe32(display + SS_DS_BPP) / 8;
  const UINT64 stride = (bytesPerPixel * width + (kStrideAlign - 1)) & ~(UINT64)(kStrideAlign - 1);
  WriteLe16(list + RANGE_LIST_COUNT_OFFSET, 0);
  // A framebuffer whose first page or any later one lies past the
  // generation's table has no entries to read there: generation 1's table
  // maps 2 GB of graphics addresses, generation 2's all 4 GB.
  if (stride > (1ull << 32) || firstPage >= tableEntries) return EFI_UNSUPPORTED;
  const UINT64 pages = (stride * height) / GTT_PAGE_SIZE;
  table.entriesLeft = tableEntries - firstPage;
  if (pages > table.entriesLeft) return EFI_UNSUPPORTED;

  if ((ReadLe32(header + SS_HDR_OPTIONS) & SS_OPT_SINGLE_BLOCK) != 0 &&
      ReadLe64(header + SS_HDR_SINGLE_BLOCK_MARKER) != 0) {
    // A first page at the table's last entry has no second one to compare
    // with: the framebuffer then has at most that one page.
    const UINT32 e0 = EntryOf(table, 0);
    const UINT32 e1 = table.entriesLeft > 1 ? EntryOf(table, 1) : e0;
    if (pages > 0 && (!Maps(e0) || (pages > 1 && !Maps(e1)))) return EFI_NOT_FOUND;
    const UINT32 p0 = e0 & GTT_PAGE_MASK;
    const UINT32 p1 = e1 & GTT_PAGE_MASK;
    // Also for a framebuffer of less than a page: one range of length 0.
    const UINT32 base = p0 <= p1 ? p0 : p0 - (UINT32)(pages - 1) * GTT_PAGE_SIZE;
    WriteRange(list, 0, base, pages * GTT_PAGE_SIZE);
    WriteLe16(list + RANGE_LIST_COUNT_OFFSET, 1);
    *done = true;
    return EFI_SUCCESS;
  }

  // Pages whose addresses descend by exactly one page merge into one range,
  // reported at its lowest page; anything else ends the range.
  UINT32 runs = 0;
  UINT64 runLength = 0;
  for (UINT32 k = 0; k < (UINT32)pages; ++k) {
    const UINT32 entry = EntryOf(table, k);
    if (!Maps(entry)) return EFI_NOT_FOUND;
    const UINT32 cur = entry & GTT_PAGE_MASK;
    runLength += GTT_PAGE_SIZE;
    // The look at the entry after the last page stays inside the table.
    const UINT32 next = PageOfEntryIfAny(table, k + 1, cur);
    const bool last = k + 1 == (UINT32)pages;
    if (next == cur - GTT_PAGE_SIZE && !last) continue;
    // A run past the list's room fails the service; the list keeps the
    // first kMaxRanges, so there is nothing more to read.
    if (runs == kMaxRanges) return EFI_UNSUPPORTED;
    WriteRange(list, runs, cur, runLength);
    WriteLe16(list + RANGE_LIST_COUNT_OFFSET, (UINT16)(runs + 1));
    runLength = 0;
    ++runs;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI GetFramebufferPageRanges(const EFI_PEI_SERVICES** PeiServices,
                                           VOID** RangeList) {
  const UINT32 generation = ProbeGeneration();
  const EFI_PEI_STALL_PPI* stall = nullptr;
  UINT8* header = nullptr;
  EFI_STATUS status = LocateValidSaveState(PeiServices, &stall, &header);
  if (EfiError(status)) return status;

  VOID* buffer = nullptr;
  status = (*PeiServices)->AllocatePool(PeiServices, kRangeListSize, &buffer);
  if (EfiError(status)) return status;
  UINT8* list = (UINT8*)buffer;
  WriteLe16(list + RANGE_LIST_COUNT_OFFSET, 0);
  *RangeList = list;

  const UINT8* pciPayload = nullptr;
  SaveStateWalk walk;
  SaveStateRecord record;
  BeginSaveStateWalk(&walk, header);
  while (NextSaveStateRecord(&walk, &record)) {
    if (!SaveStateRecordUsable(record)) continue;
    if (record.Type == SS_RECORD_PCI_RESOURCES) {
      pciPayload = record.Payload;
      const UINT32 command = PciConfigRead32(PCI_GFX | PCI_REG_COMMAND);
      if ((command & GFX_COMMAND_ENABLE) != GFX_COMMAND_ENABLE) RestorePciResources(pciPayload);
    } else if (record.Type == SS_RECORD_DISPLAY_STATE) {
      // Without a PCI resource record before it there is no window base to
      // read the table through.
      if (pciPayload == nullptr) continue;
      bool done = false;
      status = ListFramebufferPages(header, pciPayload, record.Payload, generation, list, &done);
      if (EfiError(status) || done) return status;
    }
  }
  return EFI_SUCCESS;
}
