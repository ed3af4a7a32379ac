// The display bring-up sequence run for each display state record.
#ifndef FIRSTLIGHT_BRINGUP_H
#define FIRSTLIGHT_BRINGUP_H

#include "../include/driver_context.h"

EFI_STATUS RunDisplayBringUp(DriverContext* context);

#endif
