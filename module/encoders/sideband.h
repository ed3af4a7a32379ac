// The PCH sideband interface: read, write and update transactions to the
// PCH clock block and the FDI mPHY, and the clock programming built on them.
#ifndef FIRSTLIGHT_SIDEBAND_H
#define FIRSTLIGHT_SIDEBAND_H

#include "../include/driver_context.h"

// Switches the PCH reference clock output on for a PLL that takes its
// reference from the PCH, with the mPHY reset handshake (and the FDI mPHY
// settings for the analog output).
EFI_STATUS EnablePchReferenceClock(DriverContext* context, const DisplayDevice* record);

#endif
