/*
 * Gives an output combination its identity. DescribeOutput joins a fixed ACPI node with the _ADR
 * node from BuildAdrNode, then lets BuildDisplayName compose a name that AddNameToTable stores
 * under "en-US". Both BuildAdrNode and BuildDisplayName read the same First, Second and Dual
 * fields, and Second counts only when Dual is 1. A name that cannot be stored does not fail
 * DescribeOutput, which drops that status.
 */
#include "output_identity.h"

#include "../platform/le_bytes.h"
#include "../platform/pool.h"
#include "../platform/strings.h"
#include "device_path.h"

namespace {

constexpr UINT32 ACPI_NODE_SIZE = 12;

const CHAR16* OutputTypeWord(UINT32 outputType) {
  switch (outputType) {
    case OUTPUT_TYPE_CRT: return u"CRT";
    case OUTPUT_TYPE_LVDS: return u"LVDS";
    case OUTPUT_TYPE_EDP: return u"EDP";
    case OUTPUT_TYPE_HDMI: return u"HDMI";
    case OUTPUT_TYPE_DP: return u"DP";
    case OUTPUT_TYPE_DVI: return u"DVI";
    default: return u"UNKNOWN MONITOR";
  }
}

// Names count connectors from 1 while the index counts from 0, so index 2 gives "3". An index
// above 2 gives "0".
const CHAR16* ConnectorDigit(UINT32 index) {
  switch (index) {
    case 0: return u"1";
    case 1: return u"2";
    case 2: return u"3";
    default: return u"0";
  }
}

// Appends a word to a name of at most DISPLAY_NAME_CHARS characters with
// its terminator.
void AppendWord(CHAR16* name, UINT32* length, const CHAR16* word) {
  // One element stays free for the terminator: with 36 elements copying stops at length 35, and
  // name[35] can still take the 0. A word that does not fit is cut.
  for (UINT32 i = 0; word[i] != 0 && *length + 1 < DISPLAY_NAME_CHARS; ++i) {
    name[(*length)++] = word[i];
  }
  name[*length] = 0;
}

bool LanguageInTags(const CHAR8* language, const CHAR8* tags) {
  // The tags of an entry are separated by ';'.
  UINTN start = 0;
  const UINTN total = AsciiLength(tags);
  // The loop includes the terminator, because no ';' closes the last tag. In "en;fr" the tags are
  // closed at i = 2 and i = 5. Empty tags are skipped by the length test.
  for (UINTN i = 0; i <= total; ++i) {
    if (tags[i] != ';' && tags[i] != 0) continue;
    const UINTN length = i - start;
    if (length > 0 && AsciiCompareN(language, tags + start, length) == 0) return true;
    start = i + 1;
  }
  return false;
}

}  // namespace

UINT32 DisplayAdrValue(const DisplayDevice* device) {
  if (device == nullptr) return 0;
  // Each field is masked to four bits so that it cannot spill into its neighbour. Type 3, class 4,
  // port 2 and connector 1 give 0x80013421.
  return ADR_DISPLAY_ID_SCHEME | ADR_DETECTABLE | ((device->OutputType & 0xF) << 12) |
         ((device->DeviceClass & 0xF) << 8) | ((device->PortIndex & 0xF) << 4) |
         (device->ExternalConnectorIndex & 0xF);
}

EFI_STATUS BuildAdrNode(DriverContext* context, OutputCombination* output,
                        UINT8 node[ADR_NODE_SIZE]) {
  ContextSetMem(context, node, ADR_NODE_SIZE, 0);
  node[0] = DEVICE_PATH_TYPE_ACPI;
  node[1] = DEVICE_PATH_SUBTYPE_ADR;
  WriteLe32(node + 4, DisplayAdrValue(output->First));
  if (output->Dual == 1) {
    WriteLe32(node + 8, DisplayAdrValue(output->Second));
    // The node length counts 4 bytes of header and 4 for each _ADR value, so two displays give 12
    // and one gives 8.
    WriteLe16(node + 2, 12);
  } else {
    WriteLe16(node + 2, 8);
  }
  return EFI_SUCCESS;
}

EFI_STATUS BuildDisplayName(OutputCombination* output, DriverContext* context) {
  CHAR16 name[DISPLAY_NAME_CHARS];
  UINT32 length = 0;
  name[0] = 0;
  const DisplayDevice* devices[2] = {output->First, output->Second};
  const UINT32 count = output->Dual == 1 ? 2 : 1;
  // Connector 1 on HDMI and connector 0 on DP give "HDMI2 + DP1". The longest result, "UNKNOWN
  // MONITOR1 + UNKNOWN MONITOR1", has 35 characters and fills the buffer exactly with its
  // terminator.
  for (UINT32 i = 0; i < count; ++i) {
    if (i != 0) AppendWord(name, &length, u" + ");
    const DisplayDevice* device = devices[i];
    AppendWord(name, &length, OutputTypeWord(device != nullptr ? device->OutputType : 0));
    AppendWord(name, &length, ConnectorDigit(device != nullptr ? device->ExternalConnectorIndex : 0));
  }
  return AddNameToTable(context, "en-US", &output->NameTable, name);
}

// Builds a longer copy of the table and swaps it in as the last step, so a failure leaves *table
// as it was. A null *table starts a new one.
EFI_STATUS AddNameToTable(DriverContext* context, const CHAR8* language,
                          ControllerNameEntry** table, const CHAR16* name) {
  if (name == nullptr || table == nullptr || name[0] == 0) return EFI_INVALID_PARAMETER;
  // The table in hand ends at its null language; it is one the module built.
  UINT32 count = 0;
  if (*table != nullptr) {
    while ((*table)[count].Language != nullptr) {
      if (LanguageInTags(language, (*table)[count].Language)) return EFI_ALREADY_STARTED;
      ++count;
    }
  }
  // Two extra entries hold the new name and the null terminator: a table of two names gets four
  // entries, the new one at index 2.
  ControllerNameEntry* grown = (ControllerNameEntry*)ContextAllocate(
      context, (count + 2) * sizeof(ControllerNameEntry));
  if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
  if (count != 0) ContextCopyMem(context, grown, *table, count * sizeof(ControllerNameEntry));
  const UINTN languageSize = AsciiLength(language) + 1;
  const UINTN nameSize = 2 * (Utf16Length(name) + 1);
  CHAR8* languageCopy = (CHAR8*)ContextAllocate(context, languageSize);
  if (languageCopy == nullptr) return EFI_OUT_OF_RESOURCES;
  ContextCopyMem(context, languageCopy, language, languageSize);
  CHAR16* nameCopy = (CHAR16*)ContextAllocate(context, nameSize);
  if (nameCopy == nullptr) return EFI_OUT_OF_RESOURCES;
  ContextCopyMem(context, nameCopy, name, nameSize);
  grown[count].Language = languageCopy;
  grown[count].Name = nameCopy;
  grown[count + 1].Language = nullptr;
  grown[count + 1].Name = nullptr;
  *table = grown;
  return EFI_SUCCESS;
}

EFI_STATUS DescribeOutput(DriverContext* context, OutputCombination* output) {
  // The first 12 bytes are the ACPI node, whose ID is written below and whose last four bytes stay
  // 0; the final four are the end node that AppendDevicePathNode needs to find the end.
  UINT8 path[ACPI_NODE_SIZE + DEVICE_PATH_END_SIZE] = {
      DEVICE_PATH_TYPE_ACPI, DEVICE_PATH_SUBTYPE_ACPI, ACPI_NODE_SIZE, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};
  WriteLe32(path + 4, ACPI_DISPLAY_HID);
  UINT8 adr[ADR_NODE_SIZE];
  BuildAdrNode(context, output, adr);
  output->DevicePath = AppendDevicePathNode(context, path, adr);
  (void)BuildDisplayName(output, context);
  // Only a single display passes on its EDID. The pointer is shared with the device record, so
  // those bytes must outlive both.
  if (output->Dual != 1 && output->First != nullptr && output->First->EdidValid == 1) {
    output->EdidSize = output->First->EdidSize;
    output->Edid = output->First->Edid;
  }
  return EFI_SUCCESS;
}
