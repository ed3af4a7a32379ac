// Output probing: whether the output of a display device record is
// present, with its EDID, and how fast a display may be driven.
#ifndef FIRSTLIGHT_PROBE_H
#define FIRSTLIGHT_PROBE_H

#include "../include/driver_context.h"

// The status of the output's own probe when it is connected, 0x8000000E
// (not found) otherwise. Leaves the record's connected flag and EDID, and
// the context's CRT and panel markers, behind.
EFI_STATUS ProbeDisplayDevice(DriverContext* context, DisplayDevice* record);

// Pixel clock limits, in 10 kHz units.
inline constexpr UINT32 MAX_PIXEL_CLOCK_CRT = 18000;
inline constexpr UINT32 MAX_PIXEL_CLOCK_EDP = 53350;
inline constexpr UINT32 MAX_PIXEL_CLOCK_EDP_RESTRICTED = 40500;
inline constexpr UINT32 MAX_PIXEL_CLOCK_EDP_RESTRICTED_REDUCED = 30300;
inline constexpr UINT32 MAX_PIXEL_CLOCK_HDMI = 22500;
inline constexpr UINT32 MAX_PIXEL_CLOCK_DP = 36000;
inline constexpr UINT32 MAX_PIXEL_CLOCK_DVI = 16500;

// The fastest pixel clock the record's output type carries on this
// package, in 10 kHz units; 0 for a type without an output here.
UINT32 MaxPixelClock(const DisplayDevice* record, const DriverContext* context);

#endif
