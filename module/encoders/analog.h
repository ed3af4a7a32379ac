// The analog (CRT) output behind the FDI link: its probe, monitor presence,
// enable and disable.
#ifndef FIRSTLIGHT_ANALOG_H
#define FIRSTLIGHT_ANALOG_H

#include "../include/driver_context.h"

// 0; 0x80000003 on a restricted package; 0x80000007 when the analog output
// is fused off.
EFI_STATUS ProbeAnalogPort(DisplayDevice* record, DriverContext* context);
// 1 when a monitor is attached to the analog output.
UINT8 AnalogMonitorPresent();
// Lights the output on the context's current pipe and transcoder.
void EnableAnalogOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                        const DeviceTiming* timing);
void DisableAnalogOutput(DriverContext* context, DisplayDevice* record);

#endif
