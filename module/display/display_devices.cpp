/*
 * Finds the displays and the ways to combine them, in three steps that each read the list the step
 * before built. BuildDisplayDevices turns the video BIOS table into device records,
 * DetectDisplayDevices probes copies of them and keeps those that succeed, and
 * BuildOutputCombinations pairs the detected devices by their handles. EnumerateDisplayDevices
 * runs them in that order. A failed allocation shortens or empties a list and is not reported as
 * an error.
 */
#include "display_devices.h"

#include "../engine/probe.h"
#include "../platform/le_bytes.h"
#include "../platform/lists.h"
#include "../platform/pool.h"
#include "output_config.h"
#include "vbt.h"

namespace {

// The output types one child device entry yields, in order; 0 ends a row.
struct ChildDeviceKind {
  UINT16 DeviceType;
  UINT8 OutputTypes[3];
};

constexpr ChildDeviceKind CHILD_DEVICE_KINDS[] = {
    {VBT_DEVICE_HDMI_DVI, {OUTPUT_TYPE_HDMI, OUTPUT_TYPE_DVI, 0}},
    {VBT_DEVICE_DP_HDMI_DVI, {OUTPUT_TYPE_DP, OUTPUT_TYPE_HDMI, OUTPUT_TYPE_DVI}},
    {VBT_DEVICE_DP, {OUTPUT_TYPE_DP, 0, 0}},
    {VBT_DEVICE_DVI, {OUTPUT_TYPE_DVI, 0, 0}},
    {VBT_DEVICE_DP_DVI, {OUTPUT_TYPE_DP, OUTPUT_TYPE_DVI, 0}},
};

// Matches the whole 16-bit type; null tells the caller to skip the slot.
const ChildDeviceKind* KindOf(UINT16 deviceType) {
  for (const ChildDeviceKind& kind : CHILD_DEVICE_KINDS) {
    if (kind.DeviceType == deviceType) return &kind;
  }
  return nullptr;
}

// Zeroed memory matters here: CopyDisplayDevice and DetectDisplayDevices test the EDID and
// configuration pointers for null.
DisplayDevice* NewDisplayDevice(DriverContext* context) {
  DisplayDevice* record =
      (DisplayDevice*)ContextAllocateZeroed(context, sizeof(DisplayDevice));
  if (record != nullptr) record->Signature = DISPLAY_DEVICE_SIGNATURE;
  return record;
}

// Links a new combination at the tail of the context's list. The combination points at the device
// records without copying them, so they must outlive it; a null second device makes it a single
// output.
OutputCombination* NewCombination(DriverContext* context, DisplayDevice* first,
                                  DisplayDevice* second) {
  OutputCombination* record =
      (OutputCombination*)ContextAllocateZeroed(context, sizeof(OutputCombination));
  if (record == nullptr) return nullptr;
  record->Signature = OUTPUT_COMBINATION_SIGNATURE;
  record->Dual = second != nullptr ? 1 : 0;
  record->First = first;
  record->Second = second;
  InsertTailList(&context->OutputCombinationList, &record->Link);
  return record;
}

// Subtracting 1 and masking clears the lowest set bit: 0x40 leaves 0, while 0x60 leaves 0x40 and
// is refused.
bool SingleBit(UINT8 value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

UINT32 PortFromVbtPort(UINT8 vbtPort) {
  constexpr UINT8 PORTS[] = {PORT_A, PORT_B, PORT_C, PORT_D, PORT_LVDS, PORT_A,
                             PORT_E, PORT_B, PORT_C, PORT_D, PORT_A};
  // The elements are one byte wide, so sizeof gives their count, 11. Port 7 gives PORT_B, and 11
  // or above falls back to PORT_A.
  return vbtPort < sizeof(PORTS) ? PORTS[vbtPort] : PORT_A;
}

void InitChildDeviceRecord(DisplayDevice* record, const UINT8* childEntry) {
  record->Signature = DISPLAY_DEVICE_SIGNATURE;
  record->OutputConfig = nullptr;
  record->DeviceClass = DEVICE_CLASS_EXTERNAL;
  // An unknown handle leaves the connector index as it was, which is 0 in a record from
  // NewDisplayDevice.
  switch (ReadLe16(childEntry + VBT_CHILD_HANDLE)) {
    case DEVICE_HANDLE_EXTERNAL_0: record->ExternalConnectorIndex = 0; break;
    case DEVICE_HANDLE_EXTERNAL_2: record->ExternalConnectorIndex = 2; break;
    case DEVICE_HANDLE_EXTERNAL_1: record->ExternalConnectorIndex = 1; break;
    default: break;
  }
}

// Reverses the handle mapping of InitChildDeviceRecord for external devices. Each handle is a
// single bit, which lets BuildOutputCombinations gather them in one mask.
UINT8 DeviceHandleOf(const DisplayDevice* record) {
  switch (record->DeviceClass) {
    case DEVICE_CLASS_ANALOG: return DEVICE_HANDLE_ANALOG;
    case DEVICE_CLASS_INTERNAL_PANEL: return DEVICE_HANDLE_INTERNAL_PANEL;
    case DEVICE_CLASS_EXTERNAL:
      switch (record->ExternalConnectorIndex) {
        case 0: return DEVICE_HANDLE_EXTERNAL_0;
        case 1: return DEVICE_HANDLE_EXTERNAL_1;
        case 2: return DEVICE_HANDLE_EXTERNAL_2;
        default: return 0;
      }
    default: return 0;
  }
}

// Records are listed in a fixed order: analog, internal panel, then the child slots.
// FindDetectedDevice returns the first match, so this order decides between devices that share a
// handle.
void BuildDisplayDevices(DriverContext* context) {
  InitializeListHead(&context->DisplayDeviceList);
  const VbtBlockView features = GetVbtBlock(context, VBT_SLOT_BLOCK_1);
  const VbtBlockView definitions = GetVbtBlock(context, VBT_SLOT_BLOCK_2);
  const VbtBlockView driver = GetVbtBlock(context, VBT_SLOT_BLOCK_12);

  if ((VbtRead8(features, VBT_GF_BYTE_4) & VBT_GF4_ANALOG_PRESENT) != 0) {
    DisplayDevice* crt = NewDisplayDevice(context);
    // Returning here or at a later failed allocation skips BuildOutputConfigurations. The records
    // listed so far keep a null configuration, and DetectDisplayDevices passes over them.
    if (crt == nullptr) return;
    crt->DeviceClass = DEVICE_CLASS_ANALOG;
    crt->OutputType = OUTPUT_TYPE_CRT;
    crt->PortIndex = PORT_E;
    InsertTailList(&context->DisplayDeviceList, &crt->Link);
  }

  if ((VbtRead16(driver, VBT_DF_PANEL_WORD) & VBT_DF_PANEL_KIND_MASK) != 0) {
    DisplayDevice* panel = NewDisplayDevice(context);
    if (panel == nullptr) return;
    panel->DeviceClass = DEVICE_CLASS_INTERNAL_PANEL;
    // The panel's port comes from the first child entry, which is why the loop below starts at
    // slot 1.
    panel->PortIndex = PortFromVbtPort(VbtRead8(definitions, VBT_GD_CHILD_FIRST + VBT_CHILD_PORT));
    if (panel->PortIndex == PORT_A || panel->PortIndex == PORT_D) {
      panel->OutputType = OUTPUT_TYPE_EDP;
    } else if (panel->PortIndex == PORT_LVDS) {
      panel->OutputType = OUTPUT_TYPE_LVDS;
    }
    InsertTailList(&context->DisplayDeviceList, &panel->Link);
  }

  for (UINT32 slot = 1; slot < VBT_CHILD_SLOTS; ++slot) {
    const UINT32 at = VBT_GD_CHILD_FIRST + VBT_CHILD_ENTRY_SIZE * slot;
    // A slot that the block does not hold whole is an empty slot.
    if (!VbtHas(definitions, at, VBT_CHILD_ENTRY_SIZE)) break;
    const UINT8* entry = definitions.Data + at;
    const ChildDeviceKind* kind = KindOf(ReadLe16(entry + VBT_CHILD_DEVICE_TYPE));
    if (kind == nullptr) continue;
    // One entry can yield up to three records with the same port and connector, and so the same
    // handle. A row of three has no closing 0 and ends with the array.
    for (UINT8 outputType : kind->OutputTypes) {
      if (outputType == 0) break;
      DisplayDevice* record = NewDisplayDevice(context);
      if (record == nullptr) return;
      InitChildDeviceRecord(record, entry);
      record->OutputType = outputType;
      record->PortIndex = PortFromVbtPort(entry[VBT_CHILD_PORT]);
      InsertTailList(&context->DisplayDeviceList, &record->Link);
    }
  }

  // Runs once the list is complete, since it takes the whole list, and must precede detection,
  // which needs the configurations.
  BuildOutputConfigurations(context, &context->DisplayDeviceList);
}

// Makes a deep copy: the plain copy brings over the source's pointers, and the EDID and
// configuration are then given buffers of their own. The copied Link still holds the source's
// neighbours and means nothing until the copy is inserted in a list. Returns null when an
// allocation fails.
DisplayDevice* CopyDisplayDevice(DriverContext* context, const DisplayDevice* record) {
  if (record == nullptr) return nullptr;
  DisplayDevice* copy = (DisplayDevice*)ContextAllocate(context, sizeof(DisplayDevice));
  if (copy == nullptr) return nullptr;
  ContextCopyMem(context, copy, record, sizeof(DisplayDevice));
  if (record->Edid != nullptr) {
    UINT8* edid = (UINT8*)ContextAllocate(context, record->EdidSize);
    if (edid == nullptr) return nullptr;
    ContextCopyMem(context, edid, record->Edid, record->EdidSize);
    copy->Edid = edid;
  }
  if (record->OutputConfig != nullptr) {
    VOID* config = ContextAllocate(context, record->OutputConfigSize);
    if (config == nullptr) return nullptr;
    ContextCopyMem(context, config, record->OutputConfig, record->OutputConfigSize);
    copy->OutputConfig = config;
  }
  return copy;
}

void DetectDisplayDevices(DriverContext* context) {
  // Done before any return, so that BuildOutputCombinations finds a valid list even when there is
  // nothing to probe.
  InitializeListHead(&context->DetectedDeviceList);
  ListEntry* head = &context->DisplayDeviceList;
  if (IsListEmpty(head)) return;
  for (ListEntry* link = GetFirstNode(head); link != head; link = GetNextNode(head, link)) {
    DisplayDevice* record = DisplayDeviceFromLink(link);
    // Every probe reads the record's configuration; a record left without
    // one by a refused allocation is not probed.
    if (record->OutputConfig == nullptr) continue;
    // The probe works on a copy, so the record built from the table stays as it was. A failed copy
    // or probe skips only this device.
    DisplayDevice* copy = CopyDisplayDevice(context, record);
    if (copy == nullptr) continue;
    if (!EfiError(ProbeDisplayDevice(context, copy))) {
      InsertTailList(&context->DetectedDeviceList, &copy->Link);
    }
  }
}

// Callers must go by the status: on a miss *found holds the last record looked at, and is null
// only for an empty list. Handle 0 matches nothing, as it marks records that no handle names.
EFI_STATUS FindDetectedDevice(DriverContext* context, UINT8 handle, DisplayDevice** found) {
  ListEntry* head = &context->DetectedDeviceList;
  *found = nullptr;
  if (IsListEmpty(head)) return EFI_NOT_FOUND;
  for (ListEntry* link = GetFirstNode(head); link != head; link = GetNextNode(head, link)) {
    DisplayDevice* record = DisplayDeviceFromLink(link);
    *found = record;
    if (DeviceHandleOf(record) == handle && handle != 0) return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

void BuildOutputCombinations(DriverContext* context) {
  InitializeListHead(&context->OutputCombinationList);
  ListEntry* detected = &context->DetectedDeviceList;
  if (IsListEmpty(detected)) return;
  // Collects the handles of the detected devices in one mask: 0x08 and 0x04 give 0x0C.
  UINT8 present = 0;
  for (ListEntry* link = GetFirstNode(detected); link != detected;
       link = GetNextNode(detected, link)) {
    present |= DeviceHandleOf(DisplayDeviceFromLink(link));
  }
  // Without a named device no combination is made, not even the single ones at the end.
  if (present == 0) return;

  // The count is cut to the entries the block holds before its count field.
  const VbtBlockView table = GetVbtBlock(context, VBT_SLOT_BLOCK_253);
  UINT32 count = VbtRead16(table, VBT_COMB_COUNT);
  if (count > VBT_COMB_MAX_ENTRIES) count = VBT_COMB_MAX_ENTRIES;
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 at = VBT_COMB_FIRST + VBT_COMB_ENTRY_SIZE * i;
    if (!VbtHas(table, at, 2)) break;
    const UINT8 first = table.Data[at];
    const UINT8 second = table.Data[at + 1];
    // An entry of two zeros is unused. One with only its first handle 0 is dropped by the next
    // test.
    if (first == 0 && second == 0) continue;
    // A handle names one device: an entry with several bits set in a
    // handle names none and is passed over.
    if (!SingleBit(first) || (second != 0 && !SingleBit(second))) continue;
    // Both handles must belong to detected devices. This is also why the lookups below can ignore
    // their status: they are certain to find a record.
    if ((first & present) == 0) continue;
    if (second != 0 && (second & present) == 0) continue;
    DisplayDevice* a = nullptr;
    DisplayDevice* b = nullptr;
    (void)FindDetectedDevice(context, first, &a);
    if (second != 0) (void)FindDetectedDevice(context, second, &b);
    if (NewCombination(context, a, b) == nullptr) return;
  }

  // When the table yields no combination, each detected device becomes a single output of its own.
  if (!IsListEmpty(&context->OutputCombinationList)) return;
  for (ListEntry* link = GetFirstNode(detected); link != detected;
       link = GetNextNode(detected, link)) {
    if (NewCombination(context, DisplayDeviceFromLink(link), nullptr) == nullptr) return;
  }
}

EFI_STATUS EnumerateDisplayDevices(DriverContext* context) {
  ListEntry* heads[] = {&context->DisplayDeviceList, &context->DetectedDeviceList,
                        &context->OutputCombinationList};
  // Each step initialises its own list head; until then the links stay null.
  for (ListEntry* head : heads) {
    head->Forward = nullptr;
    head->Back = nullptr;
  }
  BuildDisplayDevices(context);
  DetectDisplayDevices(context);
  BuildOutputCombinations(context);
  return EFI_SUCCESS;
}
