// The DisplayPort output of ports B to D: the probe, sink presence, enable
// and disable.
#ifndef FIRSTLIGHT_DP_OUTPUT_H
#define FIRSTLIGHT_DP_OUTPUT_H

#include "../include/driver_context.h"

// 0 or the status of the probe's last AUX transaction; 0x80000003 for port
// D on a restricted package; 0x80000007 when the port is not strapped
// present or no sink is live.
EFI_STATUS ProbeDpPort(DisplayDevice* record, DriverContext* context);
// 1 when a sink answers.
UINT8 DpSinkPresent(DisplayDevice* record);
// Lights the output on the context's current pipe and transcoder.
void EnableDpOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                    const DeviceTiming* timing);
void DisableDpOutput(DriverContext* context, DisplayDevice* record);

#endif
