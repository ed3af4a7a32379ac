// Layout of the save state: a "DSSD" header and a chain of typed records.
#ifndef FIRSTLIGHT_SAVE_STATE_H
#define FIRSTLIGHT_SAVE_STATE_H

#include "uefi_types.h"

// Gives the byte offsets and values for walking a serialized little-endian block without
// overlaying structs on it, since several fields are unaligned. The header is followed at
// SS_HDR_RECORDS by records, each with 8 bytes of framing and a payload whose layout depends on
// its type. Offsets in the payload groups count from the payload, not from the record.
inline constexpr UINT32 SAVE_STATE_SIGNATURE = 0x44535344;  // "DSSD"

// Header
inline constexpr UINT32 SS_HDR_SIGNATURE = 0x00;
inline constexpr UINT32 SS_HDR_OPTIONS = 0x08;
inline constexpr UINT32 SS_HDR_STATUS = 0x0C;
inline constexpr UINT32 SS_HDR_SINGLE_BLOCK_MARKER = 0x10;
inline constexpr UINT32 SS_HDR_RECORDS = 0x50;

inline constexpr UINT32 SS_OPT_STATE_MODE_MASK = 0x3;
inline constexpr UINT32 SS_OPT_SINGLE_BLOCK = 1u << 2;
inline constexpr UINT32 SS_STATUS_VALID = 1u << 0;
inline constexpr UINT32 SS_STATUS_DISPLAY_LIT = 1u << 1;

inline constexpr UINT32 STATE_MODE_MAP_STOLEN = 1;
inline constexpr UINT32 STATE_MODE_REUSE_SAVED = 2;

// The state mode of a header: bits 1..0 of its option word.
inline UINT32 SaveStateMode(const UINT8* header) {
  // The mask fits in the low byte, so one byte of the little-endian word is enough. An option byte
  // of 0x06 gives mode 2, with the single block bit also set.
  return (UINT32)header[SS_HDR_OPTIONS] & SS_OPT_STATE_MODE_MASK;
}

// Record framing
inline constexpr UINT32 SS_REC_TYPE = 0;
// The length includes the 8 framing bytes: RestoreApertureBlocks starts its count at 8 and stops
// at this value.
inline constexpr UINT32 SS_REC_LENGTH = 4;
inline constexpr UINT32 SS_REC_PAYLOAD = 8;

inline constexpr UINT8 SS_RECORD_END = 0;
inline constexpr UINT8 SS_RECORD_VBT = 1;
inline constexpr UINT8 SS_RECORD_PCI_RESOURCES = 2;
inline constexpr UINT8 SS_RECORD_APERTURE = 3;
inline constexpr UINT8 SS_RECORD_DISPLAY_STATE = 4;

// PCI resource record payload
inline constexpr UINT32 SS_PCI_MMIO_BASE = 0x00;
inline constexpr UINT32 SS_PCI_APERTURE_BASE = 0x08;
inline constexpr UINT32 SS_PCI_IO_BASE = 0x10;
inline constexpr UINT32 SS_PCI_GTT_RANGE_LIST = 0x78;
// The trailing 20 bytes hold a range list with one entry: 4 bytes up to the entries plus 16.
inline constexpr UINT32 SS_PCI_PAYLOAD_SIZE = 0x78 + 20;

// Aperture restore record blocks
inline constexpr UINT32 SS_APERTURE_BLOCK_END = 0xFFFFFFFFu;
// Destination and length, 4 bytes each. The length leaves this header out, so a block with 16 data
// bytes advances the walk by 24.
inline constexpr UINT32 SS_APERTURE_BLOCK_HEADER = 8;

// Display state record payload
inline constexpr UINT32 SS_DS_PIXEL_CLOCK = 0x10;
inline constexpr UINT32 SS_DS_H_ACTIVE = 0x14;
inline constexpr UINT32 SS_DS_H_BLANK = 0x18;
inline constexpr UINT32 SS_DS_H_SYNC_OFFSET = 0x1C;
inline constexpr UINT32 SS_DS_H_SYNC_WIDTH = 0x20;
inline constexpr UINT32 SS_DS_V_ACTIVE = 0x24;
inline constexpr UINT32 SS_DS_V_BLANK = 0x28;
inline constexpr UINT32 SS_DS_V_SYNC_OFFSET = 0x2C;
inline constexpr UINT32 SS_DS_V_SYNC_WIDTH = 0x30;
inline constexpr UINT32 SS_DS_INTERLACE = 0x3C;
inline constexpr UINT32 SS_DS_H_POLARITY = 0x3D;
inline constexpr UINT32 SS_DS_V_POLARITY = 0x3E;
inline constexpr UINT32 SS_DS_WIDTH = 0x4C;
inline constexpr UINT32 SS_DS_HEIGHT = 0x50;
inline constexpr UINT32 SS_DS_BPP = 0x54;
inline constexpr UINT32 SS_DS_PIXEL_FORMAT = 0x58;
inline constexpr UINT32 SS_DS_PALETTE_FLAG = 0x5C;
inline constexpr UINT32 SS_DS_SCALING_MODE = 0x60;
inline constexpr UINT32 SS_DS_PIPE = 0x62;
inline constexpr UINT32 SS_DS_PALETTE = 0x66;
// Not a multiple of 4, so it must be read bytewise.
inline constexpr UINT32 SS_DS_SURFACE_ADDRESS = 0x106A;
inline constexpr UINT32 SS_DS_TILED_OFFSET = 0x106E;
// The last field's offset plus its 4 bytes: 0x106E + 4.
inline constexpr UINT32 SS_DS_PAYLOAD_SIZE = 0x1072;

#endif
