#include "dp_output.h"

// The DP output is not built yet: every port reads as absent, and its
// enable and disable touch nothing.
EFI_STATUS ProbeDpPort(DisplayDevice* /*record*/, DriverContext* /*context*/) {
  return EFI_DEVICE_ERROR;
}

UINT8 DpSinkPresent(DisplayDevice* /*record*/) { return 0; }

void EnableDpOutput(DriverContext* /*context*/, DisplayDevice* /*record*/,
                    const ModeDescriptor* /*mode*/, const DeviceTiming* /*timing*/) {}

void DisableDpOutput(DriverContext* /*context*/, DisplayDevice* /*record*/) {}
