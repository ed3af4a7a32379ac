#include "edp.h"

// The eDP output is not built yet: the panel reads as absent, and its
// enable and disable touch nothing.
EFI_STATUS ProbeEdpPanel(DriverContext* /*context*/, DisplayDevice* /*record*/) {
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EnableEdpOutput(DriverContext* /*context*/, DisplayDevice* /*record*/,
                           const ModeDescriptor* /*mode*/, const DeviceTiming* /*timing*/) {
  return EFI_DEVICE_ERROR;
}

void DisableEdpOutput(DriverContext* /*context*/, DisplayDevice* /*record*/) {}
