// Registers of the display clocks, as offsets into the graphics MMIO
// window: the PLL control registers and the port and transcoder clock
// selects.
#ifndef FIRSTLIGHT_CLOCK_REGS_H
#define FIRSTLIGHT_CLOCK_REGS_H

#include "../include/uefi_types.h"
#include "engine_regs.h"

// Every PLL control register: bit 31 enables the PLL, bit 30 reads 1 once
// it has locked (a status bit; writes do not change it).
inline constexpr UINT32 PLL_ENABLE = 1u << 31;
inline constexpr UINT32 PLL_LOCKED = 1u << 30;

// LCPLL control (LCPLL_CONTROL in engine_regs.h): the fields an output that
// takes the LCPLL clears, bits 29:28 and 25:23.
inline constexpr UINT32 LCPLL_OUTPUT_FIELDS = 0x33800000;

// SPLL control: bits 29:26 written together, bits 27:26 the rate.
inline constexpr UINT32 SPLL_CONTROL = 0x46020;
inline constexpr UINT32 SPLL_FREQUENCY_FIELDS = 0x3C000000;
inline constexpr UINT32 SPLL_FREQUENCY_162000 = 0x10000000;
inline constexpr UINT32 SPLL_FREQUENCY_270000 = 0x14000000;
inline constexpr UINT32 SPLL_FREQUENCY_540000 = 0x18000000;
inline constexpr UINT32 SPLL_RATE_SHIFT = 26;
inline constexpr UINT32 SPLL_RATE_MASK = 3u << SPLL_RATE_SHIFT;

// WRPLL 1 and 2 control
inline constexpr UINT32 WRPLL1_CONTROL = 0x46040;
inline constexpr UINT32 WRPLL2_CONTROL = 0x46060;
inline constexpr UINT32 WRPLL_REFERENCE_MASK = 0x30000000;
inline constexpr UINT32 WRPLL_REFERENCE_PCH = 0x10000000;       // needs the PCH clock
inline constexpr UINT32 WRPLL_REFERENCE_EXTERNAL = 0x30000000;  // needs no PCH clock
inline constexpr UINT32 WRPLL_REFERENCE_PANEL = 0;              // needs no PCH clock
inline constexpr UINT32 WRPLL_N2_SHIFT = 16;
inline constexpr UINT32 WRPLL_N2_MASK = 0xFFu << WRPLL_N2_SHIFT;
inline constexpr UINT32 WRPLL_P_SHIFT = 8;
inline constexpr UINT32 WRPLL_P_MASK = 0x3Fu << WRPLL_P_SHIFT;
inline constexpr UINT32 WRPLL_R2_MASK = 0xFF;

// Port clock select: one register per DDI port, bits 31:29.
inline constexpr UINT32 PORT_CLOCK_SELECT_BASE = 0x46100;
inline constexpr UINT32 PORT_CLOCK_SELECT_STRIDE = 4;
inline constexpr UINT32 PORT_CLOCK_MASK = 0xE0000000;
inline constexpr UINT32 PORT_CLOCK_LCPLL_540000 = 0x00000000;
inline constexpr UINT32 PORT_CLOCK_LCPLL_270000 = 0x20000000;
inline constexpr UINT32 PORT_CLOCK_LCPLL_162000 = 0x40000000;
inline constexpr UINT32 PORT_CLOCK_SPLL = 0x60000000;
inline constexpr UINT32 PORT_CLOCK_WRPLL1 = 0x80000000;
inline constexpr UINT32 PORT_CLOCK_WRPLL2 = 0xA0000000;
inline constexpr UINT32 PORT_CLOCK_NONE = 0xE0000000;
inline constexpr UINT32 PORT_CLOCK_PORTS = 5;  // DDI A to E

// Transcoder clock select: transcoders A, B, C (the eDP transcoder has
// none); bits 31:29 = port index + 1, 0 = none.
inline constexpr UINT32 TRANSCODER_CLOCK_SELECT[3] = {0x46140, 0x46144, 0x46148};
inline constexpr UINT32 TRANSCODER_CLOCK_MASK = 0xE0000000;
inline constexpr UINT32 TRANSCODER_CLOCK_PORT_SHIFT = 29;
inline constexpr UINT32 TRANSCODER_CLOCK_NONE = 0;

// After an enable the PLL is given 1000 us, then its lock bit is read up to
// PLL_LOCK_POLLS times, PLL_LOCK_POLL_US apart.
inline constexpr UINT32 PLL_ENABLE_SETTLE_US = 1000;
inline constexpr UINT32 PLL_LOCK_POLLS = 10;
inline constexpr UINT32 PLL_LOCK_POLL_US = 100;

#endif
