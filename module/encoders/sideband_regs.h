// Registers of the PCH sideband interface, as offsets into the graphics
// MMIO window, the control words of its transactions, and the registers
// behind it (the PCH clock block and the FDI mPHY).
#ifndef FIRSTLIGHT_SIDEBAND_REGS_H
#define FIRSTLIGHT_SIDEBAND_REGS_H

#include "../include/uefi_types.h"

// The three MMIO registers of the interface
inline constexpr UINT32 SIDEBAND_ADDRESS = 0xC6000;  // register offset in bits 31:16
inline constexpr UINT32 SIDEBAND_ADDRESS_SHIFT = 16;
inline constexpr UINT32 SIDEBAND_DATA = 0xC6004;
inline constexpr UINT32 SIDEBAND_CONTROL = 0xC6008;
inline constexpr UINT32 SIDEBAND_CONTROL_BUSY = 1u << 0;

// Control words that start a transaction: opcode in bits 15:8, the
// destination in bit 16 (0 the clock block, 1 the FDI mPHY), busy set.
inline constexpr UINT32 SIDEBAND_CLOCK_READ = 0x00000601u;
inline constexpr UINT32 SIDEBAND_CLOCK_WRITE = 0x00000701u;
inline constexpr UINT32 SIDEBAND_MPHY_READ = 0x00010201u;
inline constexpr UINT32 SIDEBAND_MPHY_WRITE = 0x00010301u;

// PCH pixel clock gate: bit 0 set = the analog pixel clock runs
inline constexpr UINT32 PCH_PIXEL_CLOCK_GATE = 0xC6020;
inline constexpr UINT32 PCH_PIXEL_CLOCK_RUNNING = 1u << 0;

// South chicken register: the FDI mPHY reset handshake
inline constexpr UINT32 SOUTH_CHICKEN = 0xC2004;
inline constexpr UINT32 SOUTH_CHICKEN_MPHY_RESET = 1u << 12;
inline constexpr UINT32 SOUTH_CHICKEN_MPHY_RESET_ACK = 1u << 13;

// Sideband registers of the PCH clock block
inline constexpr UINT32 SBI_REFERENCE_BUFFER = 0x020C;  // bit 0 = buffer disabled
inline constexpr UINT32 SBI_REFERENCE_BUFFER_DISABLED = 1u << 0;
inline constexpr UINT32 SBI_ANALOG_DIVISOR = 0x0600;
inline constexpr UINT32 SBI_ANALOG_CONTROL = 0x060C;  // bit 0 = clock path disabled
inline constexpr UINT32 SBI_ANALOG_PATH_DISABLED = 1u << 0;
inline constexpr UINT32 SBI_ANALOG_20MHZ = 0x0610;
inline constexpr UINT32 SBI_ANALOG_20MHZ_BIT = 1u << 4;
inline constexpr UINT32 SBI_REFERENCE_OUTPUT_RESTRICTED = 0x1F00;
inline constexpr UINT32 SBI_REFERENCE_OUTPUT = 0x2A00;
inline constexpr UINT32 SBI_REFERENCE_OUTPUT_ON = 1u << 0;
// The values written to the reference output control to switch it on.
inline constexpr UINT32 SBI_REFERENCE_OUTPUT_ON_RESTRICTED_VALUE = 0xB01;
inline constexpr UINT32 SBI_REFERENCE_OUTPUT_ON_VALUE = 0xF01;

// The analog pixel clock divisor word: phase in bits 14:8, divisor select
// (integer part - 2) in bits 7:1, bit 0 set.
inline constexpr UINT32 ANALOG_DIVISOR_PHASE_SHIFT = 8;
inline constexpr UINT32 ANALOG_DIVISOR_SELECT_SHIFT = 1;
inline constexpr UINT32 ANALOG_DIVISOR_FIELD = 0x7F;
inline constexpr UINT32 ANALOG_DIVISOR_VALID = 1u << 0;
inline constexpr UINT32 ANALOG_DIVISOR_NUMERATOR = 172800000u;  // kHz x 64 of the 2.7 GHz reference
inline constexpr UINT32 ANALOG_FIXED_DIVISOR_MAX_KHZ = 20000;
inline constexpr UINT32 ANALOG_FIXED_INTEGER = 0x41;
inline constexpr UINT32 ANALOG_FIXED_PHASE = 0x20;
inline constexpr UINT32 ANALOG_PHASE_BITS = 6;
inline constexpr UINT32 ANALOG_PHASE_MASK = 0x3F;

#endif
