// Registers of the panel fitters (one per pipe) and the link and data M/N
// values of a transcoder, as offsets into the graphics MMIO window.
#ifndef FIRSTLIGHT_FITTER_REGS_H
#define FIRSTLIGHT_FITTER_REGS_H

#include "../include/uefi_types.h"

// Panel fitter, per pipe A, B, C. Position and size: horizontal value in
// bits 31:16, vertical in 15:0.
inline constexpr UINT32 FITTER_PIPES = 3;
inline constexpr UINT32 FITTER_WINDOW_POSITION[FITTER_PIPES] = {0x68070, 0x68870, 0x69070};
inline constexpr UINT32 FITTER_WINDOW_SIZE[FITTER_PIPES] = {0x68074, 0x68874, 0x69074};
inline constexpr UINT32 FITTER_CONTROL[FITTER_PIPES] = {0x68080, 0x68880, 0x69080};
inline constexpr UINT32 FITTER_HORIZONTAL_SHIFT = 16;
inline constexpr UINT32 FITTER_VALUE_MASK = 0xFFFF;
inline constexpr UINT32 FITTER_ENABLE = 0x80800000;  // bit 31, and bit 23 with it
inline constexpr UINT32 FITTER_PIPE_SELECT_MASK = 0x60000000;
inline constexpr UINT32 FITTER_PIPE_SELECT_SHIFT = 29;

// Scaling modes of the saved display state (low byte)
inline constexpr UINT32 SCALING_FULL = 1;
inline constexpr UINT32 SCALING_CENTRED = 2;
inline constexpr UINT32 SCALING_FULL_ALT = 4;
inline constexpr UINT32 SCALING_ASPECT = 8;

// M/N, from the transcoder's timing base (0x60000, 0x61000, 0x62000, 0x6F000)
inline constexpr UINT32 MN_DATA_M = 0x30;
inline constexpr UINT32 MN_DATA_N = 0x34;
inline constexpr UINT32 MN_LINK_M = 0x40;
inline constexpr UINT32 MN_LINK_N = 0x44;
inline constexpr UINT32 MN_TRANSFER_UNIT = 63u << 25;
inline constexpr UINT32 MN_DATA_N_VALUE = 0x800000;
inline constexpr UINT32 MN_LINK_N_VALUE = 0x80000;

// The FDI link: 270000 kHz, 24 bits per pixel.
inline constexpr UINT32 FDI_LINK_RATE_KHZ = 270000;
inline constexpr UINT32 FDI_BITS_PER_PIXEL = 24;

#endif
