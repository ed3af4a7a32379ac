#include "probe.h"

// No output probe exists yet: every output reads as not connected.
EFI_STATUS ProbeDisplayDevice(DriverContext* /*context*/, DisplayDevice* record) {
  record->Connected = 0;
  return EFI_NOT_FOUND;
}
