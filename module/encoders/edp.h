// The eDP output of the internal panel on port A or D: its probe, enable
// and disable.
#ifndef FIRSTLIGHT_EDP_H
#define FIRSTLIGHT_EDP_H

#include "../include/driver_context.h"

// 0 when the panel is there and answers on AUX; 0x80000003 for port D on a
// restricted package; 0x80000007 when the port is not strapped present, the
// panel's hot-plug never comes, or an AUX read fails.
EFI_STATUS ProbeEdpPanel(DriverContext* context, DisplayDevice* record);
// Lights the panel on the context's current pipe and transcoder; the
// status of the last link training or of the bits-per-pixel fit.
EFI_STATUS EnableEdpOutput(DriverContext* context, DisplayDevice* record,
                           const ModeDescriptor* mode, const DeviceTiming* timing);
void DisableEdpOutput(DriverContext* context, DisplayDevice* record);

#endif
