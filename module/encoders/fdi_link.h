// The FDI link from DDI port E to the PCH, which carries the analog
// output's pixels: its lane count, its training, and the receiver's idle
// state.
#ifndef FIRSTLIGHT_FDI_LINK_H
#define FIRSTLIGHT_FDI_LINK_H

#include "../include/driver_context.h"

// The translation select of each training attempt: entry n at attempt n,
// already in place (n << 24).
extern const UINT32 FDI_DRIVE_STEPS[9];

// Lanes for a pixel clock in kHz, at 90000 kHz per lane (1 for a clock of 0).
UINT32 FdiLanesFor(UINT32 pixelClockKhz);

// Puts the receiver in its idle state (misc bits 27:24 = 0xA).
void SetFdiReceiverIdle();

// Trains the link with translation entries 0 to 8 in turn until the
// transmitter reports training done: 0, or 0x80000007 after the ninth
// attempt, whose programming is then left in place.
EFI_STATUS TrainFdiLink(DriverContext* context);

#endif
