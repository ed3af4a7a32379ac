// The video BIOS table: its block index, and bounded reads of the fields of
// an indexed block.
#ifndef FIRSTLIGHT_VBT_H
#define FIRSTLIGHT_VBT_H

#include "../include/driver_context.h"

// Image layout
inline constexpr UINT32 VBT_IMAGE_SIZE_OFFSET = 0x18;  // 16-bit size of the whole image
inline constexpr UINT32 VBT_BDB_VERSION_OFFSET = 0x40; // 16-bit version word of the data-block header
inline constexpr UINT32 VBT_FIRST_BLOCK_OFFSET = 0x46; // after the 0x30-byte and 0x16-byte headers
inline constexpr UINT32 VBT_VERSION_BASE_OFFSET = 0x420;
inline constexpr UINT32 VBT_BLOCK_HEADER_SIZE = 3;     // ID byte, 16-bit data size

// Block IDs the module reads
inline constexpr UINT8 VBT_BLOCK_GENERAL_FEATURES = 1;
inline constexpr UINT8 VBT_BLOCK_GENERAL_DEFINITIONS = 2;
inline constexpr UINT8 VBT_BLOCK_DRIVER_FEATURES = 12;
inline constexpr UINT8 VBT_BLOCK_EDP = 27;
inline constexpr UINT8 VBT_BLOCK_PANEL_OPTIONS = 40;
inline constexpr UINT8 VBT_BLOCK_PANEL_DATA = 42;
inline constexpr UINT8 VBT_BLOCK_BACKLIGHT = 43;
inline constexpr UINT8 VBT_BLOCK_COMBINATIONS = 253;

// General features (block 1), data offsets and bits
inline constexpr UINT32 VBT_GF_BYTE_1 = 1;
inline constexpr UINT8 VBT_GF1_HOT_PLUG = 1u << 7;
inline constexpr UINT32 VBT_GF_BYTE_2 = 2;
inline constexpr UINT8 VBT_GF2_FDI_RX_POLARITY_INVERTED = 1u << 3;
inline constexpr UINT32 VBT_GF_BYTE_4 = 4;
inline constexpr UINT8 VBT_GF4_ANALOG_PRESENT = 1u << 0;
inline constexpr UINT8 VBT_GF4_DP_SPREAD = 1u << 3;
inline constexpr UINT8 VBT_GF4_DP_SPREAD_DONGLE = 1u << 5;

// General definitions (block 2): the CRT DDC pin pair and eight child slots
inline constexpr UINT32 VBT_GD_CRT_DDC_PIN = 0;
inline constexpr UINT32 VBT_GD_CHILD_FIRST = 5;
inline constexpr UINT32 VBT_CHILD_ENTRY_SIZE = 33;
inline constexpr UINT32 VBT_CHILD_SLOTS = 8;
inline constexpr UINT32 VBT_CHILD_HANDLE = 0x00;         // 16 bits
inline constexpr UINT32 VBT_CHILD_DEVICE_TYPE = 0x02;    // 16 bits
inline constexpr UINT32 VBT_CHILD_ON_BOARD_REDRIVER = 0x05;
inline constexpr UINT32 VBT_CHILD_ON_DOCK_REDRIVER = 0x06;
inline constexpr UINT32 VBT_CHILD_PORT = 0x10;
inline constexpr UINT32 VBT_CHILD_DDC_PIN = 0x13;
inline constexpr UINT32 VBT_CHILD_DOCK_ROUTING = 0x17;
inline constexpr UINT8 VBT_REDRIVER_PRESENT = 1u << 6;
inline constexpr UINT8 VBT_REDRIVER_SETTING_MASK = 0x3F;

// Child device types
inline constexpr UINT16 VBT_DEVICE_HDMI_DVI = 0x60D2;
inline constexpr UINT16 VBT_DEVICE_DP_HDMI_DVI = 0x60D6;
inline constexpr UINT16 VBT_DEVICE_DP = 0x68C6;
inline constexpr UINT16 VBT_DEVICE_DVI = 0x68D2;
inline constexpr UINT16 VBT_DEVICE_DP_DVI = 0x68D6;

// Driver features (block 12)
inline constexpr UINT32 VBT_DF_PANEL_WORD = 7;
inline constexpr UINT16 VBT_DF_PANEL_KIND_MASK = 0x1800;

// eDP (block 27)
inline constexpr UINT32 VBT_EDP_DELAY_ENTRY_SIZE = 10;
inline constexpr UINT32 VBT_EDP_POWER_UP = 0;
inline constexpr UINT32 VBT_EDP_POWER_ON_TO_BACKLIGHT = 2;
inline constexpr UINT32 VBT_EDP_BACKLIGHT_OFF_TO_POWER_DOWN = 4;
inline constexpr UINT32 VBT_EDP_POWER_DOWN = 6;
inline constexpr UINT32 VBT_EDP_POWER_CYCLE = 8;
inline constexpr UINT32 VBT_EDP_COLOUR_DEPTH = 0xA0;  // 2 bits per panel
inline constexpr UINT32 VBT_EDP_WAIT_HOT_PLUG = 0xCC; // 1 bit per panel
inline constexpr UINT16 VBT_WAIT_HOT_PLUG_MIN_VERSION = 165;

// Panel options (block 40)
inline constexpr UINT32 VBT_PO_PANEL_INDEX = 0;
inline constexpr UINT32 VBT_PO_FLAGS = 2;
inline constexpr UINT8 VBT_PO_PANEL_EDID = 1u << 6;
inline constexpr UINT32 VBT_PO_CLOCK_SPREAD = 8;      // 16 bits, 1 bit per panel

// Panel data (block 42)
inline constexpr UINT32 VBT_PD_ENTRY_SIZE = 66;
inline constexpr UINT32 VBT_PD_TIMING = 38;
inline constexpr UINT32 VBT_PD_IDENTIFICATION = 56;

// Backlight (block 43)
inline constexpr UINT32 VBT_BL_ENTRY_SIZE = 6;
inline constexpr UINT32 VBT_BL_FLAGS = 1;
inline constexpr UINT8 VBT_BL_TYPE_MASK = 0x03;
inline constexpr UINT8 VBT_BL_POLARITY_MASK = 0x04;
inline constexpr UINT32 VBT_BL_PWM_FREQUENCY = 2;
inline constexpr UINT32 VBT_BL_INITIAL_LEVEL = 97;

// Combination table (block 253)
inline constexpr UINT32 VBT_COMB_FIRST = 1;
inline constexpr UINT32 VBT_COMB_ENTRY_SIZE = 3;
inline constexpr UINT32 VBT_COMB_COUNT = 0x30;
inline constexpr UINT32 VBT_COMB_MAX_ENTRIES = 15;  // the entries before the count field

// Every per-panel table holds this many entries.
inline constexpr UINT32 VBT_PANEL_ENTRIES = 16;

EFI_STATUS IndexVbtBlocks(DriverContext* context);

// The data of an indexed block: Data null and Size 0 when the image has no
// such block. Data and Size never reach past the image's end.
struct VbtBlockView {
  const UINT8* Data;
  UINT32 Size;
};
VbtBlockView GetVbtBlock(const DriverContext* context, VbtSlot slot);

// Fields of a block, read only when the block holds them whole; a field
// outside the block (or of an absent block) reads 0.
bool VbtHas(VbtBlockView block, UINT32 offset, UINT32 width);
UINT8 VbtRead8(VbtBlockView block, UINT32 offset);
UINT16 VbtRead16(VbtBlockView block, UINT32 offset);
UINT32 VbtRead32(VbtBlockView block, UINT32 offset);

// The data-block header's version, 0 when the image is too short to hold it.
UINT16 VbtBdbVersion(const DriverContext* context);

#endif
