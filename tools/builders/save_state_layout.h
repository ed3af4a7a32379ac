// The save-state format as the program writes and reads it: a "DSSD"
// header, then a chain of typed records. Written from the format's tables,
// apart from the module's own header, so that an offset wrong on either
// side fails a test instead of agreeing with itself. The builder, the
// decoder and the run report use it; tests/tools/save_state_builder_test
// pins every offset to its number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tools::save_state {

// Header
inline constexpr uint32_t kSignature = 0x44535344;  // "DSSD"
inline constexpr size_t kSignatureAt = 0x00;
inline constexpr size_t kOptionsAt = 0x08;  // bits 1..0 state mode, bit 2 single-block flag
inline constexpr size_t kStatusAt = 0x0C;   // bit 0 state valid, bit 1 display lit
inline constexpr size_t kMarkerAt = 0x10;   // 64-bit single-block marker
inline constexpr size_t kRecordsAt = 0x50;  // the first record

inline constexpr uint32_t kStateModeMask = 0x3;
inline constexpr uint32_t kSingleBlockFlag = 1u << 2;
inline constexpr uint32_t kStatusValid = 1u << 0;
inline constexpr uint32_t kStatusDisplayLit = 1u << 1;

// Record framing: type byte, 3 bytes unread, 32-bit length of the whole
// record, payload.
inline constexpr size_t kRecordTypeAt = 0;
inline constexpr size_t kRecordLengthAt = 4;
inline constexpr size_t kRecordPayloadAt = 8;

inline constexpr uint8_t kRecordEnd = 0;
inline constexpr uint8_t kRecordVbt = 1;
inline constexpr uint8_t kRecordPci = 2;
inline constexpr uint8_t kRecordAperture = 3;
inline constexpr uint8_t kRecordDisplay = 4;  // types above it end the chain too

// PCI resource record payload
inline constexpr size_t kPciMmioBaseAt = 0x00;      // 64 bits
inline constexpr size_t kPciApertureBaseAt = 0x08;  // 64 bits
inline constexpr size_t kPciIoBaseAt = 0x10;        // 32 bits
inline constexpr size_t kPciGttRangeAt = 0x78;      // 20-byte range list
inline constexpr size_t kPciPayloadSize = 0x8C;
// The range list: 16-bit count, 2 bytes, then one entry of 64-bit base and
// 64-bit length.
inline constexpr size_t kRangeCountAt = 0;
inline constexpr size_t kRangeBaseAt = 4;
inline constexpr size_t kRangeLengthAt = 12;

// Aperture restore blocks: destination offset, length, data.
inline constexpr uint32_t kApertureEndMarker = 0xFFFFFFFFu;
inline constexpr size_t kApertureBlockHeader = 8;

// Display state record payload
inline constexpr size_t kDisplayPixelClockAt = 0x10;
inline constexpr size_t kDisplayHActiveAt = 0x14;
inline constexpr size_t kDisplayHBlankAt = 0x18;       // minus 1
inline constexpr size_t kDisplayHSyncOffsetAt = 0x1C;
inline constexpr size_t kDisplayHSyncWidthAt = 0x20;   // minus 1
inline constexpr size_t kDisplayVActiveAt = 0x24;
inline constexpr size_t kDisplayVBlankAt = 0x28;       // minus 1
inline constexpr size_t kDisplayVSyncOffsetAt = 0x2C;
inline constexpr size_t kDisplayVSyncWidthAt = 0x30;   // minus 1
inline constexpr size_t kDisplayInterlaceAt = 0x3C;    // 8 bits
inline constexpr size_t kDisplayHPolarityAt = 0x3D;    // 8 bits
inline constexpr size_t kDisplayVPolarityAt = 0x3E;    // 8 bits
inline constexpr size_t kDisplayWidthAt = 0x4C;
inline constexpr size_t kDisplayHeightAt = 0x50;
inline constexpr size_t kDisplayBppAt = 0x54;
inline constexpr size_t kDisplayPixelFormatAt = 0x58;
inline constexpr size_t kDisplayPaletteFlagAt = 0x5C;
inline constexpr size_t kDisplayScalingModeAt = 0x60;  // 16 bits
inline constexpr size_t kDisplayPipeAt = 0x62;         // 16 bits
inline constexpr size_t kDisplayPaletteAt = 0x66;      // 256 words
inline constexpr size_t kDisplayPaletteEntries = 256;
inline constexpr size_t kDisplaySurfaceAt = 0x106A;
inline constexpr size_t kDisplayTiledOffsetAt = 0x106E;
inline constexpr size_t kDisplayPayloadSize = 0x1072;

// How far the module's walks read, as the module documents them: records
// within 16 MB of the header, and at most 1024 of them.
inline constexpr uint32_t kWalkReach = 16u << 20;
inline constexpr uint32_t kWalkRecords = 1024;

// The variable "DisplaySaveStateVar": 20 bytes, the save state's address
// at bytes 4 to 7.
inline constexpr size_t kLocatorSize = 20;
inline constexpr size_t kLocatorAddressAt = 4;

}  // namespace tools::save_state
