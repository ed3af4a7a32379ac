// The per-output configuration records: the VBT's facts about each output,
// gathered once onto its display device record.
#ifndef FIRSTLIGHT_OUTPUT_CONFIG_H
#define FIRSTLIGHT_OUTPUT_CONFIG_H

#include "../include/driver_context.h"

void BuildOutputConfigurations(DriverContext* context, ListEntry* displayDevices);

// Colour depth, in bits per pixel, of a 2-bit colour-depth code; 0 for code 3.
UINT32 ColourDepthFromCode(UINT32 code);

#endif
