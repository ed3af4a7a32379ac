/*
 * Gives each display device a configuration record that fits its class and fills it from the Video
 * BIOS Table. BuildOutputConfigurations walks the device list, and for each known class attaches a
 * zeroed record and passes it to the matching fill routine. Anything the table does not supply
 * stays at zero. The EDID code later casts OutputConfig by device class to get the DDC pins or
 * panel data, so class and record type must stay in step.
 */
#include "output_config.h"

#include "../platform/le_bytes.h"
#include "../platform/lists.h"
#include "../platform/pool.h"
#include "display_devices.h"
#include "vbt.h"

namespace {

// 0 stands for no handle; FillExternal then matches no child entry at all.
UINT16 HandleOfConnector(UINT32 index) {
  switch (index) {
    case 0: return DEVICE_HANDLE_EXTERNAL_0;
    case 1: return DEVICE_HANDLE_EXTERNAL_1;
    case 2: return DEVICE_HANDLE_EXTERNAL_2;
    default: return 0;
  }
}

// Reduces a masked test to 0 or 1; with a mask of several bits, one set bit is enough.
inline UINT8 Bit(UINT32 value, UINT32 mask) { return (value & mask) != 0 ? 1 : 0; }

void FillAnalog(const DriverContext* context, AnalogConfig* config) {
  const VbtBlockView features = GetVbtBlock(context, VBT_SLOT_BLOCK_1);
  const VbtBlockView definitions = GetVbtBlock(context, VBT_SLOT_BLOCK_2);
  // ReadEdid passes this pin pair to GmbusRead when it fetches an analog display's EDID.
  config->DdcPinPair = VbtRead8(definitions, VBT_GD_CRT_DDC_PIN);
  config->HotPlugDetection = Bit(VbtRead8(features, VBT_GF_BYTE_1), VBT_GF1_HOT_PLUG);
  config->FdiRxPolarityInverted =
      Bit(VbtRead8(features, VBT_GF_BYTE_2), VBT_GF2_FDI_RX_POLARITY_INVERTED);
}

void FillExternal(const DriverContext* context, const DisplayDevice* record,
                  ExternalConfig* config) {
  const VbtBlockView features = GetVbtBlock(context, VBT_SLOT_BLOCK_1);
  const VbtBlockView definitions = GetVbtBlock(context, VBT_SLOT_BLOCK_2);
  const UINT16 handle = HandleOfConnector(record->ExternalConnectorIndex);
  const UINT8 byte1 = VbtRead8(features, VBT_GF_BYTE_1);
  const UINT8 byte4 = VbtRead8(features, VBT_GF_BYTE_4);
  // The walk does not stop at a match. If several entries carry the same handle, each rewrites all
  // the fields and the last one decides. With no match the configuration stays zero-filled.
  for (UINT32 slot = 0; slot < VBT_CHILD_SLOTS; ++slot) {
    const UINT32 at = VBT_GD_CHILD_FIRST + VBT_CHILD_ENTRY_SIZE * slot;
    // Offsets only grow, so the first entry that is not wholly inside the block ends the walk, and
    // the direct reads below stay in bounds.
    if (!VbtHas(definitions, at, VBT_CHILD_ENTRY_SIZE)) break;
    const UINT8* entry = definitions.Data + at;
    // The test for 0 keeps an unknown connector from matching a slot whose handle field is 0.
    if (handle == 0 || ReadLe16(entry + VBT_CHILD_HANDLE) != handle) continue;
    const UINT8 onBoard = entry[VBT_CHILD_ON_BOARD_REDRIVER];
    const UINT8 onDock = entry[VBT_CHILD_ON_DOCK_REDRIVER];
    config->DdcPinPair = entry[VBT_CHILD_DDC_PIN];
    config->DpSpreadAllowed = Bit(byte4, VBT_GF4_DP_SPREAD);
    config->DpSpreadAllowedDongle = Bit(byte4, VBT_GF4_DP_SPREAD_DONGLE);
    config->HotPlugInterruptEnable = Bit(byte1, VBT_GF1_HOT_PLUG);
    config->DockRouting = entry[VBT_CHILD_DOCK_ROUTING] & 1;
    config->OnDockRedriverPresent = Bit(onDock, VBT_REDRIVER_PRESENT);
    config->OnBoardRedriverPresent = Bit(onBoard, VBT_REDRIVER_PRESENT);
    config->OnDockRedriverSetting = onDock & VBT_REDRIVER_SETTING_MASK;
    config->OnBoardRedriverSetting = onBoard & VBT_REDRIVER_SETTING_MASK;
    // Reset on each match, since an earlier entry with the same handle may have set it.
    config->DualModeHdmi = 0;
    if (record->OutputType == OUTPUT_TYPE_HDMI &&
        ReadLe16(entry + VBT_CHILD_DEVICE_TYPE) == VBT_DEVICE_DP_HDMI_DVI) {
      config->DualModeHdmi = 1;
    }
  }
}

// Copies length bytes of a block into a field when the block holds them
// whole; the field keeps its zero-fill otherwise.
void CopyField(const DriverContext* context, VbtBlockView block, UINT32 offset, UINT8* field,
               UINT32 length) {
  if (VbtHas(block, offset, length)) ContextCopyMem(context, field, block.Data + offset, length);
}

void FillPanel(const DriverContext* context, const DisplayDevice* record, PanelConfig* config) {
  const VbtBlockView features = GetVbtBlock(context, VBT_SLOT_BLOCK_1);
  const VbtBlockView edp = GetVbtBlock(context, VBT_SLOT_BLOCK_27);
  const VbtBlockView options = GetVbtBlock(context, VBT_SLOT_BLOCK_40);
  const VbtBlockView panels = GetVbtBlock(context, VBT_SLOT_BLOCK_42);
  const VbtBlockView backlight = GetVbtBlock(context, VBT_SLOT_BLOCK_43);
  const UINT32 p = VbtRead8(options, VBT_PO_PANEL_INDEX);
  // Ports A and D take their depth, hot-plug wait and power delays from the table's eDP block;
  // other ports get a fixed depth and none of the rest.
  const bool edpPort = record->PortIndex == PORT_A || record->PortIndex == PORT_D;

  config->MaxLaneCount =
      (VbtRead8(features, VBT_GF_BYTE_4) & VBT_GF4_ANALOG_PRESENT) != 0 ? 2 : 4;
  config->PanelEdidAvailable = Bit(VbtRead8(options, VBT_PO_FLAGS), VBT_PO_PANEL_EDID);
  // Set ahead of the index check, so these ports have 18 bits per pixel even with an unusable
  // panel index. On an eDP port such an index leaves the depth at 0.
  if (!edpPort) config->ColourDepth = ColourDepthFromCode(0);

  // A panel index past the tables' 16 entries selects no entry: the
  // per-panel fields keep their zero-fill.
  if (p >= VBT_PANEL_ENTRIES) return;

  const UINT8 flags = VbtRead8(backlight, VBT_BL_FLAGS + VBT_BL_ENTRY_SIZE * p);
  config->BacklightControlType = flags & VBT_BL_TYPE_MASK;
  config->BacklightPolarity = flags & VBT_BL_POLARITY_MASK;
  config->PwmFrequencyHz = VbtRead16(backlight, VBT_BL_PWM_FREQUENCY + VBT_BL_ENTRY_SIZE * p);
  config->InitialBacklightLevel = VbtRead8(backlight, VBT_BL_INITIAL_LEVEL + p);
  // Each panel owns one bit of this word: panel 3 tests mask 8. The index check above keeps p
  // below 16, inside the 16-bit value.
  config->ClockSpreadAllowed = Bit(VbtRead16(options, VBT_PO_CLOCK_SPREAD), 1u << p);
  if (edpPort) {
    // Two bits per panel are packed into 32 bits, which is just enough for 16 panels. For panel 3
    // and a value of 0x40, the shift by 6 gives code 1, hence 24 bits per pixel.
    config->ColourDepth = ColourDepthFromCode((VbtRead32(edp, VBT_EDP_COLOUR_DEPTH) >> (2 * p)) & 3);
  }
  CopyField(context, panels, VBT_PD_ENTRY_SIZE * p + VBT_PD_TIMING, config->PanelTiming,
            EDID_DETAILED_TIMING_SIZE);
  CopyField(context, panels, VBT_PD_ENTRY_SIZE * p + VBT_PD_IDENTIFICATION,
            config->PanelIdentification, PANEL_IDENTIFICATION_SIZE);
  if (!edpPort) return;

  config->WaitHotPlugAtPowerUp = 0;
  // The hot-plug bits are read only from tables new enough to define them; for older ones the
  // answer stays 0.
  if (VbtBdbVersion(context) >= VBT_WAIT_HOT_PLUG_MIN_VERSION) {
    config->WaitHotPlugAtPowerUp = Bit(VbtRead32(edp, VBT_EDP_WAIT_HOT_PLUG), 1u << p);
  }
  // The delays form an array with one entry per panel, so this is the byte offset of the selected
  // panel's entry, to which each field offset is added.
  const UINT32 delays = VBT_EDP_DELAY_ENTRY_SIZE * p;
  // These four delays are copied in the table's own units; only the power-cycle delay is
  // converted. There 5000 becomes 6 and 0 becomes 1, so the stored value is at least 1.
  config->PowerUpDelay = VbtRead16(edp, delays + VBT_EDP_POWER_UP);
  config->PowerOnToBacklightDelay = VbtRead16(edp, delays + VBT_EDP_POWER_ON_TO_BACKLIGHT);
  config->PowerDownDelay = VbtRead16(edp, delays + VBT_EDP_POWER_DOWN);
  config->BacklightOffToPowerDownDelay =
      VbtRead16(edp, delays + VBT_EDP_BACKLIGHT_OFF_TO_POWER_DOWN);
  // The power-cycle entry is in 100 us units; the record keeps 100 ms
  // units, rounded up by one.
  config->PowerCycleDelay = VbtRead16(edp, delays + VBT_EDP_POWER_CYCLE) / 1000u + 1u;
}

// The record is linked while still zeroed, and the caller fills it afterwards. If the allocation
// fails, the device keeps its old OutputConfig and size. Config has to be the type that belongs to
// the device's class.
template <typename Config>
Config* Attach(DriverContext* context, DisplayDevice* record) {
  Config* config = (Config*)ContextAllocateZeroed(context, sizeof(Config));
  if (config == nullptr) return nullptr;
  record->OutputConfig = config;
  record->OutputConfigSize = sizeof(Config);
  return config;
}

}  // namespace

// Totals are for three colour channels, so 18 means 6 bits each. These codes start at 0 for 18
// bits, unlike the EDID codes in UsePanelEdid, where 18 is code 1; the two must not be mixed. Code
// 3 gives 0, meaning no depth.
UINT32 ColourDepthFromCode(UINT32 code) {
  switch (code) {
    case 0: return 18;
    case 1: return 24;
    case 2: return 30;
    default: return 0;
  }
}

void BuildOutputConfigurations(DriverContext* context, ListEntry* displayDevices) {
  // Cleared before the empty-list check, so both fields are reset even when there are no devices.
  context->CrtDdcPinPair = 0;
  context->CrtPresent = 0;
  if (IsListEmpty(displayDevices)) return;
  for (ListEntry* link = GetFirstNode(displayDevices); link != displayDevices;
       link = GetNextNode(displayDevices, link)) {
    DisplayDevice* record = DisplayDeviceFromLink(link);
    switch (record->DeviceClass) {
      case DEVICE_CLASS_ANALOG: {
        AnalogConfig* config = Attach<AnalogConfig>(context, record);
        // One refused allocation ends the whole pass: devices further down the list get no
        // configuration from it, while those already handled keep theirs.
        if (config == nullptr) return;
        FillAnalog(context, config);
        break;
      }
      case DEVICE_CLASS_EXTERNAL: {
        ExternalConfig* config = Attach<ExternalConfig>(context, record);
        if (config == nullptr) return;
        FillExternal(context, record, config);
        break;
      }
      case DEVICE_CLASS_INTERNAL_PANEL: {
        PanelConfig* config = Attach<PanelConfig>(context, record);
        if (config == nullptr) return;
        // A panel on the LVDS port has no output of its own: its
        // configuration stays zero-filled, and the pass goes on.
        if (record->PortIndex != PORT_LVDS) FillPanel(context, record, config);
        break;
      }
      // A device of another class is passed over with its OutputConfig unchanged.
      default:
        break;
    }
  }
}
