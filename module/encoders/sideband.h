// The PCH sideband interface: read, write and update transactions to the
// PCH clock block and the FDI mPHY, and the clock programming built on them.
#ifndef FIRSTLIGHT_SIDEBAND_H
#define FIRSTLIGHT_SIDEBAND_H

#include "../include/driver_context.h"

// Reads of the control register in each busy wait of a transaction. Every
// read looks the window base up through the configuration ports (four port
// accesses), so this is over 4 ms: far beyond a transaction, which takes
// microseconds.
inline constexpr UINT32 SIDEBAND_MAX_POLLS = 1000;
// Reads of the mPHY reset acknowledge in each half of the handshake, one
// microsecond apart.
inline constexpr UINT32 MPHY_RESET_MAX_POLLS = 99;
inline constexpr UINT32 SIDEBAND_SETTLE_US = 500;
inline constexpr UINT32 PCH_DISPLAY_CLOCK_SHUT_US = 100;

// Every transaction waits for the interface to be free before it starts
// and for its end; device error when either wait passes its bound (the
// transaction may then not have happened).
EFI_STATUS SidebandClockRead(UINT32 offset, UINT32* value);
EFI_STATUS SidebandClockWrite(UINT32 offset, UINT32 value);
// Read, then write (old & ~mask) | value; the value is not masked.
EFI_STATUS SidebandClockUpdate(UINT32 offset, UINT32 mask, UINT32 value);
EFI_STATUS SidebandMphyUpdate(UINT32 offset, UINT32 mask, UINT32 value);

// The word for the analog pixel clock divisor register at a pixel clock.
UINT32 AnalogPixelClockDivisor(UINT32 pixelClockKhz);
// Gates the analog pixel clock, programs its divisor and ungates it. A
// sideband failure stops the sequence with the clock still gated.
EFI_STATUS ProgramAnalogPixelClock(const DriverContext* context, UINT32 pixelClockKhz);

// Switches the PCH reference clock output on for a PLL that takes its
// reference from the PCH, with the mPHY reset handshake (and the FDI mPHY
// settings for the analog output). A sideband failure stops it and is
// returned.
EFI_STATUS EnablePchReferenceClock(DriverContext* context, const DisplayDevice* record);
// The mPHY reset handshake; a handshake that never completes ends silently.
void ResetFdiMphy(const DriverContext* context);
EFI_STATUS ProgramFdiMphy(const DriverContext* context);
// Shuts the PCH display clock when nothing is lit: reference output off,
// then the reference buffer disabled.
EFI_STATUS ShutPchDisplayClock(const DriverContext* context);

#endif
