// The analog (CRT) output behind the FDI link: its probe, monitor presence,
// enable and disable.
#ifndef FIRSTLIGHT_ANALOG_H
#define FIRSTLIGHT_ANALOG_H

#include "../include/driver_context.h"

// 0; 0x80000003 on a restricted package; 0x80000007 when the analog output
// is fused off. Prepares the FDI receiver and loads port E's FDI
// translation table.
EFI_STATUS ProbeAnalogPort(DisplayDevice* record, DriverContext* context);
// 1 when the DAC's force detect finds a monitor's load. The detection is
// waited for at most 50 ms (DAC_FORCE_DETECT_POLLS reads, 100 us apart);
// one that has not finished by then answers 0, no monitor. The context
// gives the stall.
UINT8 AnalogMonitorPresent(const DriverContext* context);
// Lights the output on the context's current pipe and transcoder: the FDI
// link and its training, the pipe, the PCH pixel clock, the PCH transcoder
// and the DAC. Nothing is reported; a training that fails leaves the output
// as its last attempt programmed it.
void EnableAnalogOutput(DriverContext* context, DisplayDevice* record, const ModeDescriptor* mode,
                        const DeviceTiming* timing);
void DisableAnalogOutput(DriverContext* context, DisplayDevice* record);

#endif
