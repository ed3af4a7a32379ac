// Registers of the video data island packets (infoframes) of transcoders A
// to C, as offsets into the graphics MMIO window: the control register and
// the AVI infoframe's eight data registers.
#ifndef FIRSTLIGHT_VIDEO_DIP_REGS_H
#define FIRSTLIGHT_VIDEO_DIP_REGS_H

#include "../include/uefi_types.h"

inline constexpr UINT32 VIDEO_DIP_TRANSCODERS = 3;
inline constexpr UINT32 VIDEO_DIP_CONTROL[VIDEO_DIP_TRANSCODERS] = {0x60200, 0x61200, 0x62200};
inline constexpr UINT32 VIDEO_DIP_AVI_ENABLE = 1u << 12;
inline constexpr UINT32 VIDEO_DIP_AVI_DATA[VIDEO_DIP_TRANSCODERS] = {0x60220, 0x61220, 0x62220};
inline constexpr UINT32 VIDEO_DIP_AVI_WORDS = 8;

#endif
