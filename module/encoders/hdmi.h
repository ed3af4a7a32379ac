// The HDMI and DVI outputs of ports B to D: the probe, the DDC checks,
// enable and disable.
#ifndef FIRSTLIGHT_HDMI_H
#define FIRSTLIGHT_HDMI_H

#include "../include/driver_context.h"

// 0x80000003 for port D on a restricted package; otherwise the port's
// hot-plug live status (0 live, 0x80000007 not).
EFI_STATUS ProbeHdmiPort(DisplayDevice* record, DriverContext* context);
// 1 when an EDID header answers on the connector's DDC pin pair.
UINT8 DdcEdidHeaderPresent(DisplayDevice* record);
// 0 when the monitor's EDID extension identifies an HDMI sink, 0x8000000E
// otherwise.
EFI_STATUS HdmiSinkCheck(DisplayDevice* record);
// Lights the output on the context's current pipe and transcoder.
void EnableHdmiOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                      const DeviceTiming* timing);
void DisableHdmiOutput(DriverContext* context, DisplayDevice* record);

#endif
