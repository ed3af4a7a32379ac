// Output probing: whether the output of a display device record is present.
#ifndef FIRSTLIGHT_PROBE_H
#define FIRSTLIGHT_PROBE_H

#include "../include/driver_context.h"

// The status of the output's own probe when it is connected, 0x8000000E
// (not found) otherwise.
EFI_STATUS ProbeDisplayDevice(DriverContext* context, DisplayDevice* record);

#endif
