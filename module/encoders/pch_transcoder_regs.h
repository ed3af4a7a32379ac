// Registers of the PCH transcoder that times the analog output, as offsets
// into the graphics MMIO window.
#ifndef FIRSTLIGHT_PCH_TRANSCODER_REGS_H
#define FIRSTLIGHT_PCH_TRANSCODER_REGS_H

#include "../include/uefi_types.h"

inline constexpr UINT32 PCH_TRANSCODER_CONFIGURATION = 0xF0008;
inline constexpr UINT32 PCH_TRANSCODER_ENABLE = 1u << 31;
inline constexpr UINT32 PCH_TRANSCODER_STATE = 1u << 30;  // 1 while running
inline constexpr UINT32 PCH_TRANSCODER_CHICKEN = 0xF0064;
inline constexpr UINT32 PCH_TRANSCODER_CHICKEN_BIT = 1u << 31;

// Timings: (end - 1) << 16 | (start - 1) each.
inline constexpr UINT32 PCH_TRANSCODER_HTOTAL = 0xE0000;
inline constexpr UINT32 PCH_TRANSCODER_HBLANK = 0xE0004;
inline constexpr UINT32 PCH_TRANSCODER_HSYNC = 0xE0008;
inline constexpr UINT32 PCH_TRANSCODER_VTOTAL = 0xE000C;
inline constexpr UINT32 PCH_TRANSCODER_VBLANK = 0xE0010;
inline constexpr UINT32 PCH_TRANSCODER_VSYNC = 0xE0014;
inline constexpr UINT32 PCH_TIMING_END_SHIFT = 16;

// The stop wait of a disable: up to 42 reads of the state bit, 500 us apart.
inline constexpr UINT32 PCH_TRANSCODER_STOP_POLLS = 42;
inline constexpr UINT32 PCH_TRANSCODER_STOP_POLL_US = 500;

// Settle times of the disable.
inline constexpr UINT32 ANALOG_DISABLE_SETTLE_US = 100;

#endif
