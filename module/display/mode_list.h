// The mode list of an output combination and the application of a mode.
#ifndef FIRSTLIGHT_MODE_LIST_H
#define FIRSTLIGHT_MODE_LIST_H

#include "../include/driver_context.h"

// Mode number that switches the displays of a combination off.
inline constexpr UINT32 MODE_NUMBER_OFF = 0xDEAD;

// Builds the combination's mode array and mode count.
EFI_STATUS BuildModeList(DriverContext* context, GraphicsOutputInstance* instance);
// Applies a mode of the combination's mode array (or, with MODE_NUMBER_OFF,
// switches its displays off).
EFI_STATUS ApplyMode(DriverContext* context, GraphicsOutputInstance* instance, UINT32 modeNumber);

#endif
