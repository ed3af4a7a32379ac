// The HDMI and DVI outputs of ports B to D: the probe, the DDC checks,
// the AVI infoframe, enable and disable.
#ifndef FIRSTLIGHT_HDMI_H
#define FIRSTLIGHT_HDMI_H

#include "../include/driver_context.h"

// The waits of the disable around the port clock's switch-off.
inline constexpr UINT32 HDMI_DISABLE_SETTLE_US = 100;

// 0x80000003 for port D on a restricted package; 0x80000007 for a record
// on a port other than B to D (nothing is touched); otherwise the port's
// hot-plug live status (0 live, 0x80000007 not). The HDMI translation
// entry is loaded when the port is strapped present.
EFI_STATUS ProbeHdmiPort(DisplayDevice* record, DriverContext* context);
// 1 when an EDID header answers on the connector's DDC pin pair.
UINT8 DdcEdidHeaderPresent(DisplayDevice* record);
// 0 when the monitor's EDID has a revision-3 CEA-861 extension with an
// audio data block (an HDMI sink), 0x8000000E otherwise: no EDID, no
// extension, or a DDC read that failed. The walk of the data blocks stays
// inside the extension block.
EFI_STATUS HdmiSinkCheck(DisplayDevice* record);
// True when a DP dual-mode adaptor on the connector's DDC pins answers
// "DP-HDMI ADAPTOR" and 0x04.
bool DualModeAdaptorPresent(const DisplayDevice* record);
// Loads and enables the AVI infoframe on the current transcoder (A to C;
// nothing for any other), and switches it off again.
void WriteAviInfoframe(DriverContext* context);
void StopAviInfoframe(DriverContext* context);
// Lights the output on the context's current pipe and transcoder in TMDS
// mode (HDMI or DVI by the record's type), the AVI infoframe sent for an
// HDMI record and behind a recognised dual-mode adaptor. A port PLL that
// does not lock ends the enable with the PLL off and nothing else lit.
void EnableHdmiOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                      const DeviceTiming* timing);
// The AVI infoframe stopped (for a record that may have sent one), then
// the plane, transcoder, DDI function, fitter, clocks, buffer and PLL off.
void DisableHdmiOutput(DriverContext* context, DisplayDevice* record);

#endif
