// Registers of the pipes, transcoders and primary planes, as offsets into
// the graphics MMIO window. Tables hold one instance per pipe (A, B, C) or
// per transcoder (A, B, C, eDP).
#ifndef FIRSTLIGHT_PIPE_REGS_H
#define FIRSTLIGHT_PIPE_REGS_H

#include "../include/uefi_types.h"

inline constexpr UINT32 PIPE_COUNT = 3;
inline constexpr UINT32 TRANSCODER_COUNT = 4;
inline constexpr UINT32 TRANSCODER_EDP = 3;
inline constexpr UINT32 PIPE_A = 0;
inline constexpr UINT32 PIPE_B = 1;
inline constexpr UINT32 PIPE_C = 2;

// Primary plane, per pipe
inline constexpr UINT32 PLANE_CONTROL[PIPE_COUNT] = {0x70180, 0x71180, 0x72180};
inline constexpr UINT32 PLANE_LINEAR_OFFSET[PIPE_COUNT] = {0x70184, 0x71184, 0x72184};
inline constexpr UINT32 PLANE_STRIDE[PIPE_COUNT] = {0x70188, 0x71188, 0x72188};
inline constexpr UINT32 PLANE_SURFACE[PIPE_COUNT] = {0x7019C, 0x7119C, 0x7219C};
inline constexpr UINT32 PLANE_TILED_OFFSET[PIPE_COUNT] = {0x701A4, 0x711A4, 0x721A4};
inline constexpr UINT32 PLANE_ENABLE = 1u << 31;
inline constexpr UINT32 PLANE_GAMMA = 1u << 30;
inline constexpr UINT32 PLANE_FORMAT_SHIFT = 26;
inline constexpr UINT32 PLANE_FORMAT_MASK = 0xFu << PLANE_FORMAT_SHIFT;

// Pipe source size ((width - 1) << 16 | (height - 1)), pipe misc, palette
inline constexpr UINT32 PIPE_SOURCE_SIZE[PIPE_COUNT] = {0x6001C, 0x6101C, 0x6201C};
inline constexpr UINT32 PIPE_SOURCE_WIDTH_SHIFT = 16;
inline constexpr UINT32 PIPE_MISC[PIPE_COUNT] = {0x70030, 0x71030, 0x72030};
inline constexpr UINT32 PIPE_MISC_BPC_MASK = 0xE0;
inline constexpr UINT32 LEGACY_PALETTE[PIPE_COUNT] = {0x4A000, 0x4A800, 0x4B000};
inline constexpr UINT32 LEGACY_PALETTE_ENTRIES = 256;
inline constexpr UINT32 LEGACY_PALETTE_FIRST_VALUE = 0x8000;

// Dither fields, of the transcoder configuration (generation 1) and of pipe
// misc (generation 2)
inline constexpr UINT32 DITHER_TYPE_MASK = 0xC;
inline constexpr UINT32 DITHER_ENABLE = 0x10;

// Transcoder timings: HTOTAL, HBLANK, HSYNC, VTOTAL, VBLANK, VSYNC at +0 to
// +0x14 of the base, the vertical sync shift at +0x28.
inline constexpr UINT32 TRANSCODER_TIMINGS[TRANSCODER_COUNT] = {0x60000, 0x61000, 0x62000,
                                                                0x6F000};
inline constexpr UINT32 TIMING_HTOTAL = 0x00;
inline constexpr UINT32 TIMING_HBLANK = 0x04;
inline constexpr UINT32 TIMING_HSYNC = 0x08;
inline constexpr UINT32 TIMING_VTOTAL = 0x0C;
inline constexpr UINT32 TIMING_VBLANK = 0x10;
inline constexpr UINT32 TIMING_VSYNC = 0x14;
inline constexpr UINT32 TIMING_VSYNC_SHIFT = 0x28;
inline constexpr UINT32 TIMING_REGISTERS = 6;
inline constexpr UINT32 TIMING_END_SHIFT = 16;

// Transcoder configuration
inline constexpr UINT32 TRANSCODER_CONFIGURATION[TRANSCODER_COUNT] = {0x70008, 0x71008, 0x72008,
                                                                      0x7F008};
inline constexpr UINT32 TRANSCODER_ENABLE = 1u << 31;
inline constexpr UINT32 TRANSCODER_STATE = 1u << 30;
inline constexpr UINT32 TRANSCODER_INTERLACE_MASK = 0x600000;
inline constexpr UINT32 TRANSCODER_INTERLACED = 0x200000;
inline constexpr UINT32 TRANSCODER_PROGRESSIVE = 0;
// The stop wait: up to 42 reads of the state bit, 500 us apart.
inline constexpr UINT32 TRANSCODER_STOP_POLLS = 42;
inline constexpr UINT32 TRANSCODER_STOP_POLL_US = 500;

// Transcoder DDI function control
inline constexpr UINT32 DDI_FUNCTION_CONTROL[TRANSCODER_COUNT] = {0x60400, 0x61400, 0x62400,
                                                                  0x6F400};
inline constexpr UINT32 EDP_DDI_FUNCTION_CONTROL = 0x6F400;
inline constexpr UINT32 DDI_FUNCTION_ENABLE = 1u << 31;
inline constexpr UINT32 DDI_FUNCTION_PORT_SHIFT = 28;
inline constexpr UINT32 DDI_FUNCTION_PORT_MASK = 0x70000000;
inline constexpr UINT32 DDI_FUNCTION_ENABLE_AND_PORT = 0xF0000000;
inline constexpr UINT32 DDI_FUNCTION_MODE_MASK = 0x7000000;
inline constexpr UINT32 DDI_MODE_HDMI = 0x0000000;
inline constexpr UINT32 DDI_MODE_DVI = 0x1000000;
inline constexpr UINT32 DDI_MODE_DP = 0x2000000;
inline constexpr UINT32 DDI_MODE_EDP = 0x2000000;
inline constexpr UINT32 DDI_MODE_FDI = 0x4000000;
inline constexpr UINT32 DDI_FUNCTION_BPC_MASK = 0x700000;
inline constexpr UINT32 DDI_FUNCTION_VSYNC_HIGH = 1u << 17;
inline constexpr UINT32 DDI_FUNCTION_HSYNC_HIGH = 1u << 16;
inline constexpr UINT32 DDI_FUNCTION_EDP_INPUT_MASK = 0x7000;
inline constexpr UINT32 EDP_INPUT_ALWAYS_ON = 0x0000;
inline constexpr UINT32 EDP_INPUT_PIPE_A = 0x4000;
inline constexpr UINT32 EDP_INPUT_PIPE_B = 0x5000;
inline constexpr UINT32 EDP_INPUT_PIPE_C = 0x6000;
inline constexpr UINT32 DDI_FUNCTION_WIDTH_MASK = 0xE;
inline constexpr UINT32 DDI_FUNCTION_WIDTH_1 = 0x0;
inline constexpr UINT32 DDI_FUNCTION_WIDTH_2 = 0x2;
inline constexpr UINT32 DDI_FUNCTION_WIDTH_4 = 0x6;

// Transcoder MSA misc
inline constexpr UINT32 MSA_MISC[TRANSCODER_COUNT] = {0x60410, 0x61410, 0x62410, 0x6F410};
inline constexpr UINT32 MSA_MISC_DEPTH_MASK = 0xE0;
inline constexpr UINT32 MSA_MISC_SYNC_CLOCK = 0x1;

// VGA control: bit 31 set disables the VGA display.
inline constexpr UINT32 VGA_CONTROL = 0x41000;
inline constexpr UINT32 VGA_DISPLAY_DISABLE = 1u << 31;
// VGA sequencer: the clocking mode register and its screen-off bit.
inline constexpr UINT8 VGA_SEQ_CLOCKING_MODE = 1;
inline constexpr UINT8 VGA_SEQ_SCREEN_OFF = 1u << 5;
inline constexpr UINT32 VGA_SCREEN_OFF_SETTLE_US = 100;

#endif
