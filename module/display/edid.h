// EDID acquisition (over GMBUS or I2C-over-AUX) and the EDID synthesised
// for an internal panel from its VBT timing and identification.
#ifndef FIRSTLIGHT_EDID_H
#define FIRSTLIGHT_EDID_H

#include "../include/driver_context.h"

inline constexpr UINT32 EDID_BLOCK_SIZE = 128;

// Base block offsets
inline constexpr UINT32 EDID_ID_MANUFACTURER = 0x08;
inline constexpr UINT32 EDID_VERSION = 0x12;
inline constexpr UINT32 EDID_REVISION = 0x13;
inline constexpr UINT32 EDID_VIDEO_INPUT = 0x14;
inline constexpr UINT32 EDID_DESCRIPTOR_1 = 0x36;
inline constexpr UINT32 EDID_EXTENSION_COUNT = 0x7E;
inline constexpr UINT32 EDID_CHECKSUM = 0x7F;
inline constexpr UINT8 EDID_VIDEO_INPUT_DIGITAL = 0x80;
inline constexpr UINT32 EDID_COLOUR_DEPTH_SHIFT = 4;
inline constexpr UINT8 EDID_COLOUR_DEPTH_FIELD = 0x70;

// Reads the device's EDID over its transport and takes it as AcceptEdidBlock
// does; a failed read is reported as it came.
EFI_STATUS ReadEdid(DriverContext* context, DisplayDevice* device);
// Takes the 128 bytes a transport read as the device's EDID: a pool copy
// the record points at, kept when its header and checksum hold (valid
// flag set), dropped with device error when they do not. A refused
// allocation is reported and the record keeps what it had.
EFI_STATUS AcceptEdidBlock(DriverContext* context, DisplayDevice* device, const UINT8* block);
void UsePanelEdid(DriverContext* context, DisplayDevice* device);
EFI_STATUS UseSynthesizedPanelEdid(DriverContext* context, DisplayDevice* device);
EFI_STATUS SynthesizePanelEdid(DriverContext* context, DisplayDevice* device,
                               const UINT8* panelTiming, const UINT8* panelIdentification,
                               INT32 colourDepth);

#endif
