#include "analog.h"

// The analog output is not built yet: it reads as absent, and its enable
// and disable touch nothing.
EFI_STATUS ProbeAnalogPort(DisplayDevice* /*record*/, DriverContext* /*context*/) {
  return EFI_DEVICE_ERROR;
}

UINT8 AnalogMonitorPresent() { return 0; }

void EnableAnalogOutput(DriverContext* /*context*/, DisplayDevice* /*record*/,
                        const ModeDescriptor* /*mode*/, const DeviceTiming* /*timing*/) {}

void DisableAnalogOutput(DriverContext* /*context*/, DisplayDevice* /*record*/) {}
