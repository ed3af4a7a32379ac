// Registers of the FDI link, as offsets into the graphics MMIO window: the
// transmitter side on DDI port E (its buffer and transport control come
// from the port table, engine/port_registers.h; their fields from
// ddi_regs.h) and the receiver in the PCH.
#ifndef FIRSTLIGHT_FDI_REGS_H
#define FIRSTLIGHT_FDI_REGS_H

#include "../include/uefi_types.h"

// DP transport control of port E: written whole to start FDI training.
inline constexpr UINT32 FDI_TRANSPORT_ENABLE = 1u << 31;
inline constexpr UINT32 FDI_TRANSPORT_TRAINING = 0x80048000;
// DP transport status of port E
inline constexpr UINT32 FDI_TRANSPORT_STATUS = 0x64444;
inline constexpr UINT32 FDI_TRAINING_DONE = 1u << 12;

// Port E's buffer: enable with a translation entry, two lanes wide.
inline constexpr UINT32 FDI_BUFFER_ENABLE_AND_SELECT = 0x8F000000;
inline constexpr UINT32 FDI_BUFFER_WIDTH_TWO_LANES = 2;  // bits 3:1 = 001

// FDI receiver control
inline constexpr UINT32 FDI_RX_CONTROL = 0xF000C;
inline constexpr UINT32 FDI_RX_ENABLE = 1u << 31;
inline constexpr UINT32 FDI_RX_LANES_MASK = 7u << 19;  // lane count - 1
inline constexpr UINT32 FDI_RX_LANES_2 = 1u << 19;
inline constexpr UINT32 FDI_RX_POLARITY_INVERTED = 1u << 16;
inline constexpr UINT32 FDI_RX_PLL_ENABLE = 1u << 13;
inline constexpr UINT32 FDI_RX_ENABLE_COMPANION = 1u << 10;  // set with the enable
inline constexpr UINT32 FDI_RX_PCD_CLOCK = 1u << 4;

// FDI receiver misc: bits 27:24 hold 0xA while idle, 0 while training;
// bits 21:20 and 8:0 are set once by the probe.
inline constexpr UINT32 FDI_RX_MISC = 0xF0010;
inline constexpr UINT32 FDI_RX_MISC_IDLE_MASK = 0x0F000000;
inline constexpr UINT32 FDI_RX_MISC_IDLE = 0x0A000000;
inline constexpr UINT32 FDI_RX_MISC_PROBE_MASK = 0x003001FF;
inline constexpr UINT32 FDI_RX_MISC_PROBE_VALUE = 0x00200090;

// FDI receiver register 0xF0018: bits 10:8 cleared by the enable.
inline constexpr UINT32 FDI_RX_F0018 = 0xF0018;
inline constexpr UINT32 FDI_RX_F0018_CLEARED = 0x700;

// FDI receiver status, read once after training.
inline constexpr UINT32 FDI_RX_STATUS_1 = 0xF0020;
inline constexpr UINT32 FDI_RX_STATUS_2 = 0xF0024;

// Training: nine attempts, translation entry n at attempt n, 1000 us after
// the transmitter and again after the receiver is enabled.
inline constexpr UINT32 FDI_TRAINING_ATTEMPTS = 9;
inline constexpr UINT32 FDI_TRAINING_SETTLE_US = 1000;

// Each lane carries 90000 kHz of 24-bit pixels at the 270000 kHz link rate.
inline constexpr UINT32 FDI_LINK_KHZ = 270000;
inline constexpr UINT32 FDI_KHZ_PER_LANE = 90000;
inline constexpr UINT32 FDI_RECEIVER_CLOCK_SETTLE_US = 1000;

#endif
