// The PCH display clock that every lit display shares, shut through the
// sideband interface when nothing remains lit.
#ifndef FIRSTLIGHT_PCH_DISPLAY_CLOCK_H
#define FIRSTLIGHT_PCH_DISPLAY_CLOCK_H

#include "../include/driver_context.h"

// Sideband clock registers of the shutdown: the reference clock output
// control (bit 0 on), of a restricted package and otherwise, and the
// reference clock buffer control (bit 0 buffer disabled).
inline constexpr UINT16 SBI_REFERENCE_OUTPUT = 0x2A00;
inline constexpr UINT16 SBI_REFERENCE_OUTPUT_RESTRICTED = 0x1F00;
inline constexpr UINT32 SBI_REFERENCE_OUTPUT_ON = 1u << 0;
inline constexpr UINT16 SBI_REFERENCE_BUFFER = 0x020C;
inline constexpr UINT32 SBI_REFERENCE_BUFFER_DISABLED = 1u << 0;
inline constexpr UINT32 PCH_DISPLAY_CLOCK_SETTLE_US = 100;

void ShutPchDisplayClock(DriverContext* context);

#endif
