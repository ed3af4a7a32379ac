// The DisplayPort output of ports B to D: the probe, sink presence, enable
// and disable.
#ifndef FIRSTLIGHT_DP_OUTPUT_H
#define FIRSTLIGHT_DP_OUTPUT_H

#include "../include/driver_context.h"

// The colour depth the enable starts its fit from, in bits per pixel.
inline constexpr UINT32 DP_DEFAULT_BITS_PER_PIXEL = 24;
// From the buffer's enable to the training, and the waits of the disable.
inline constexpr UINT32 DP_BUFFER_SETTLE_US = 518;
inline constexpr UINT32 DP_DISABLE_SETTLE_US = 100;

// 0 or the status of the probe's last AUX transaction; 0x80000003 for port
// D on a restricted package; 0x80000007 when the port is not strapped
// present or no sink is live.
EFI_STATUS ProbeDpPort(DisplayDevice* record, DriverContext* context);
// 1 when a sink answers with an EDID header, or is a branch to an analog
// monitor (which may have no EDID of its own).
UINT8 DpSinkPresent(DisplayDevice* record);
// Lights the output on the context's current pipe and transcoder: the
// sink's link read afresh (maximum rate 0x06 starts at 162000 kHz, 0x0A
// and 0x14 at 270000 kHz; 1, 2 or 4 lanes), the colour depth fitted to it
// (24, else 18 bits per pixel), trained, and retrained once at 162000 kHz.
// When no rate trains, the output is switched off again; a mode that fits
// no link, or a sink that gives none, gets nothing programmed.
void EnableDpOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                    const DeviceTiming* timing);
void DisableDpOutput(DriverContext* context, DisplayDevice* record);

#endif
