// The display bring-up sequence run for each display state record.
#ifndef FIRSTLIGHT_BRINGUP_H
#define FIRSTLIGHT_BRINGUP_H

#include "../include/driver_context.h"

EFI_STATUS RunDisplayBringUp(DriverContext* context);
// Describes every output combination, and lights the internal panel when it
// is the one display detected.
EFI_STATUS StartGraphicsOutput(DriverContext* context);

#endif
