/*
 * Programs the DDI ports' electrical drive settings and reads or enables the hot-plug state of the
 * external ports. A translation table is first copied into a port's registers; SetSourceDriveLevel
 * later writes only the number of one of those entries into the buffer control register, so the
 * table must already be loaded. During training, the value ReadAdjustRequest returns has the
 * layout that SetSourceDriveLevel and SetSinkLaneDrive take as their request. The strap and
 * hot-plug functions share one lookup from port to register bits, which knows ports B, C and D.
 * Apart from the constant tables, no state is kept here.
 */
#include "ddi_buffers.h"

#include "../engine/port_registers.h"
#include "../platform/hw_access.h"
#include "aux_channel.h"
#include "ddi_regs.h"
#include "dpcd.h"

namespace {
struct TranslationEntry {
  UINT32 First;
  UINT32 Second;
};
}  // namespace

// Position matters: DDI_DRIVE_LEVEL_MAP refers to these rows by index, so reordering them changes
// the drive a request gets. The eDP probe loads this table too when the generation is not 2.
static constexpr TranslationEntry kDpTable[DDI_TRANSLATION_ENTRIES] = {
    {0x00FFFFFFu, 0x0006000Eu}, {0x00D75FFFu, 0x0005000Au}, {0x00C30FFFu, 0x00040006u},
    {0x80AAAFFFu, 0x000B0000u}, {0x00FFFFFFu, 0x0005000Au}, {0x00D75FFFu, 0x000C0004u},
    {0x80C30FFFu, 0x000B0000u}, {0x00FFFFFFu, 0x00040006u}, {0x80D75FFFu, 0x000B0000u},
};
static constexpr TranslationEntry kEdpTable[DDI_TRANSLATION_ENTRIES] = {
    {0x00FFFFFFu, 0x00000012u}, {0x00EBAFFFu, 0x00020011u}, {0x00C71FFFu, 0x0006000Fu},
    {0x00FFFFFFu, 0x00020011u}, {0x00DB6FFFu, 0x0005000Fu}, {0x00BEEFFFu, 0x000A000Cu},
    {0x00FFFFFFu, 0x0005000Fu}, {0x00DB6FFFu, 0x000A000Cu}, {0x00FFFFFFu, 0x000A000Cu},
};
static constexpr TranslationEntry kFdiTable[DDI_TRANSLATION_ENTRIES] = {
    {0x00FFFFFFu, 0x0007000Eu}, {0x00D75FFFu, 0x000F000Au}, {0x00C30FFFu, 0x00060006u},
    {0x00AAAFFFu, 0x001E0000u}, {0x00FFFFFFu, 0x000F000Au}, {0x00D75FFFu, 0x00160004u},
    {0x00C30FFFu, 0x001E0000u}, {0x00FFFFFFu, 0x00060006u}, {0x00D75FFFu, 0x001E0000u},
};
// Kept apart from the nine-row tables because it goes into slot 9, just behind their slots 0 to 8.
static constexpr TranslationEntry kHdmiEntry = {0x00FFFFFFu, 0x00040006u};

static constexpr UINT32 kPchDpBlock[PCH_DP_BLOCK_COUNT] = {
    0x0100030Cu, 0x00B8230Cu, 0x06F8930Cu, 0x09F8E38Eu, 0x00B8030Cu,
    0x0B78830Cu, 0x0FF8D3CFu, 0x01E8030Cu, 0x0FF863CFu, 0x0FF803CFu,
};

// Entry(5) gives 0x05000000. The low 24 bits stay zero, so no entry can be mistaken for
// DDI_DRIVE_NO_CHANGE (0xFF).
static constexpr UINT32 Entry(UINT32 e) { return e << DDI_BUFFER_TRANSLATION_SHIFT; }
const UINT32 DDI_DRIVE_LEVEL_MAP[16] = {
    Entry(0), Entry(1), Entry(2), Entry(3),                                  // swing 0
    Entry(4), Entry(5), Entry(6), DDI_DRIVE_NO_CHANGE,                       // swing 1
    Entry(7), Entry(4), DDI_DRIVE_NO_CHANGE, DDI_DRIVE_NO_CHANGE,            // swing 2
    DDI_DRIVE_NO_CHANGE, DDI_DRIVE_NO_CHANGE, DDI_DRIVE_NO_CHANGE, DDI_DRIVE_NO_CHANGE,  // swing 3
};

namespace {
// The south display block's bits of one external port.
struct SouthPortBits {
  UINT32 Strap;
  UINT32 HotPlug;
  UINT32 DetectEnable;
};
}  // namespace

// Returns false for a port outside B to D and leaves bits unset, so callers must test the result
// before using them.
static bool SouthPortBitsOf(UINT32 port, SouthPortBits* bits) {
  switch (port) {
    case PORT_B:
      *bits = {SOUTH_FUSE_STRAP_PORT_B, SOUTH_HOTPLUG_PORT_B, SOUTH_HOTPLUG_ENABLE_PORT_B};
      return true;
    case PORT_C:
      *bits = {SOUTH_FUSE_STRAP_PORT_C, SOUTH_HOTPLUG_PORT_C, SOUTH_HOTPLUG_ENABLE_PORT_C};
      return true;
    case PORT_D:
      *bits = {SOUTH_FUSE_STRAP_PORT_D, SOUTH_HOTPLUG_PORT_D, SOUTH_HOTPLUG_ENABLE_PORT_D};
      return true;
    default:
      return false;
  }
}

// Checks class and size before the cast, because OutputConfig of an eDP record holds a PanelConfig
// instead. The result points into the record's own configuration and is not a copy.
static const ExternalConfig* ExternalConfigOf(const DisplayDevice* record) {
  if (record->DeviceClass != DEVICE_CLASS_EXTERNAL || record->OutputConfig == nullptr ||
      record->OutputConfigSize < sizeof(ExternalConfig)) {
    return nullptr;
  }
  return (const ExternalConfig*)record->OutputConfig;
}

EFI_STATUS PortStrapPresent(const DisplayDevice* record) {
  SouthPortBits bits;
  if (!SouthPortBitsOf(record->PortIndex, &bits)) return EFI_DEVICE_ERROR;
  return (GfxMmioRead32(SOUTH_FUSE_STRAP) & bits.Strap) != 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS PortHotPlugLive(const DisplayDevice* record) {
  SouthPortBits bits;
  if (!SouthPortBitsOf(record->PortIndex, &bits)) return EFI_DEVICE_ERROR;
  return (GfxMmioRead32(SOUTH_DISPLAY_INTERRUPT_STATUS) & bits.HotPlug) != 0 ? EFI_SUCCESS
                                                                             : EFI_DEVICE_ERROR;
}

// A record without an external configuration, such as an eDP panel on port D, gets detection but
// no interrupt.
void EnablePortHotPlug(const DisplayDevice* record) {
  SouthPortBits bits;
  if (!SouthPortBitsOf(record->PortIndex, &bits)) return;
  GfxMmioModify32(SOUTH_HOTPLUG_CONTROL, bits.DetectEnable, bits.DetectEnable);
  const ExternalConfig* config = ExternalConfigOf(record);
  if (config != nullptr && config->HotPlugInterruptEnable != 0) {
    // Clearing the mask bit lets the event through, whereas the enable register needs its bit set.
    GfxMmioModify32(SOUTH_DISPLAY_INTERRUPT_MASK, 0, bits.HotPlug);
    GfxMmioModify32(SOUTH_DISPLAY_INTERRUPT_ENABLE, bits.HotPlug, bits.HotPlug);
  }
}

// For port 1, entry 9: 0x64E00 + 0x60 + 0x48 = 0x64EA8. Ten entries take 0x50 bytes, which fits
// the stride of 0x60.
static UINT32 TranslationEntryRegister(UINT32 port, UINT32 entry) {
  return DDI_TRANSLATION_BASE + DDI_TRANSLATION_PORT_STRIDE * port +
         DDI_TRANSLATION_ENTRY_SIZE * entry;
}

static void WriteTranslationEntry(UINT32 port, UINT32 entry, const TranslationEntry& words) {
  const UINT32 reg = TranslationEntryRegister(port, entry);
  GfxMmioWrite32(reg, words.First);
  GfxMmioWrite32(reg + 4, words.Second);
}

// Fills slots 0 to 8 and leaves the HDMI slot alone, so the two loaders do not overwrite each
// other.
void LoadTranslationTable(UINT32 port, DdiTranslationTable table) {
  if (port >= DDI_PORT_COUNT) return;
  const TranslationEntry* entries = table == DDI_TABLE_DP    ? kDpTable
                                    : table == DDI_TABLE_EDP ? kEdpTable
                                    : table == DDI_TABLE_FDI ? kFdiTable
                                                             : nullptr;
  if (entries == nullptr) return;
  for (UINT32 e = 0; e < DDI_TRANSLATION_ENTRIES; ++e) WriteTranslationEntry(port, e, entries[e]);
}

void LoadHdmiTranslationEntry(UINT32 port) {
  if (port >= DDI_PORT_COUNT) return;
  WriteTranslationEntry(port, DDI_HDMI_TRANSLATION_ENTRY, kHdmiEntry);
}

void LoadPchDpBlock() {
  for (UINT32 i = 0; i < PCH_DP_BLOCK_COUNT; ++i) GfxMmioWrite32(PCH_DP_BLOCK + 4 * i, kPchDpBlock[i]);
}

// An override pair's value lands with its bits 5:2 in the translation select.
inline constexpr UINT32 DRIVE_OVERRIDE_SHIFT = 22;

// Lane 0's request sets the whole buffer. Request 0x5 is swing 1, pre-emphasis 1: index 5, entry
// 5, value 0x05000000. A configured redriver setting replaces the map's result, even a no-change
// one; eDP outputs skip that step.
void SetSourceDriveLevel(const DriverContext* context, const DisplayDevice* record,
                         UINT32 bufferControl, UINT32 request) {
  const UINT32 swing = request & 0x3;
  const UINT32 preEmphasis = (request >> 2) & 0x3;
  UINT32 value = DDI_DRIVE_LEVEL_MAP[4 * swing + preEmphasis];
  if (record->OutputType != OUTPUT_TYPE_EDP) {
    if (const ExternalConfig* config = ExternalConfigOf(record)) {
      // A nonzero DpSwingOverride selects the on-board pair even when the port is routed to the
      // dock.
      const bool onDock = config->DockRouting != 0 && context->DpSwingOverride == 0;
      const UINT8 present = onDock ? config->OnDockRedriverPresent : config->OnBoardRedriverPresent;
      const UINT8 setting = onDock ? config->OnDockRedriverSetting : config->OnBoardRedriverSetting;
      // A setting of 0x14 becomes 0x05000000, which selects entry 5.
      if (present != 0) value = UINT32(setting) << DRIVE_OVERRIDE_SHIFT;
    }
  }
  if (value == DDI_DRIVE_NO_CHANGE) return;
  GfxMmioModify32(bufferControl, value, DDI_BUFFER_TRANSLATION_MASK);
}

// Each lane has a nibble in the request and a byte in the result, lane 0 lowest. Nibble 0x6 (swing
// 2, pre-emphasis 1) becomes 0x2 | 0x8 = 0x0A.
void SetSinkLaneDrive(UINT32 auxControl, UINT32 request) {
  UINT32 lanes = 0;
  for (UINT32 n = 0; n < 4; ++n) {
    const UINT32 q = (request >> (4 * n)) & 0xF;
    const UINT32 byte = (q & DPCD_LANE_SET_SWING) | ((q & 0xC) << DPCD_LANE_SET_PRE_EMPHASIS_SHIFT);
    lanes |= byte << (8 * n);
  }
  // The sink's own lane count sets the length of the write, so LANE_COUNT_SET must be written
  // before this is called. If the read brings nothing, the length is zero.
  UINT8 laneCountSet = 0;
  (void)AuxRead(auxControl, DPCD_LANE_COUNT_SET, AUX_NATIVE_WRITE, 1, &laneCountSet);
  (void)AuxWrite(auxControl, DPCD_TRAINING_LANE0_SET, AUX_NATIVE_WRITE,
                 laneCountSet & DPCD_LANE_COUNT_MASK, lanes);
}

UINT32 ReadAdjustRequest(UINT32 auxControl) {
  // Zeroed first because the read's status is dropped; a byte that never arrives then asks for
  // swing 0 and pre-emphasis 0.
  UINT8 request[2] = {0, 0};
  (void)AuxRead(auxControl, DPCD_ADJUST_REQUEST_LANE0_1, AUX_NATIVE_WRITE, 2, request);
  return UINT32(request[0]) | (UINT32(request[1]) << 8);
}
