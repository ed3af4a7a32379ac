#include "hdmi.h"

// The HDMI/DVI output is not built yet: every port reads as absent, and
// its enable and disable touch nothing.
EFI_STATUS ProbeHdmiPort(DisplayDevice* /*record*/, DriverContext* /*context*/) {
  return EFI_DEVICE_ERROR;
}

UINT8 DdcEdidHeaderPresent(DisplayDevice* /*record*/) { return 0; }

EFI_STATUS HdmiSinkCheck(DisplayDevice* /*record*/) { return EFI_NOT_FOUND; }

void EnableHdmiOutput(DriverContext* /*context*/, DisplayDevice* /*record*/,
                      const ModeDescriptor* /*mode*/, const DeviceTiming* /*timing*/) {}

void DisableHdmiOutput(DriverContext* /*context*/, DisplayDevice* /*record*/) {}
