// The mode list of an output combination and the application of a mode.
#ifndef FIRSTLIGHT_MODE_LIST_H
#define FIRSTLIGHT_MODE_LIST_H

#include "../include/driver_context.h"

// Mode number that switches the displays of a combination off.
inline constexpr UINT32 MODE_NUMBER_OFF = 0xDEAD;
// Every mode set asks for this refresh rate.
inline constexpr UINT8 MODE_REFRESH_HZ = 60;

// The output combination that holds a graphics-output instance.
inline OutputCombination* CombinationOfInstance(GraphicsOutputInstance* instance) {
  return (OutputCombination*)((UINT8*)instance - offsetof(OutputCombination, GraphicsOutput));
}

// Builds the combination's mode array and mode count (once), and settles
// the timing each of its displays is driven with: the saved timing, the
// best timing of the display's EDID, or nothing for a built-in timing later.
void BuildModeList(DriverContext* context, GraphicsOutputInstance* instance);
// Turns the context's mode list into the combination's mode array.
void FillModeArray(DriverContext* context, OutputCombination* combination);

// Applies mode N of the combination's mode array, or, with MODE_NUMBER_OFF,
// switches its displays off. 0 when the configuration was set;
// 0x8000000E when the combination has no such mode (no mode array after a
// failed allocation); 0x80000002 when the display state refuses every mode
// (no pipe A to C, no whole byte per pixel); the pool's status when the
// Mode record cannot be made. Nothing is changed on a failure.
EFI_STATUS ApplyMode(DriverContext* context, GraphicsOutputInstance* instance, UINT32 modeNumber);

#endif
