#include "mode_list.h"

// The mode list is not built yet: no combination has a mode to apply.
EFI_STATUS BuildModeList(DriverContext* /*context*/, GraphicsOutputInstance* /*instance*/) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS ApplyMode(DriverContext* /*context*/, GraphicsOutputInstance* /*instance*/,
                     UINT32 /*modeNumber*/) {
  return EFI_UNSUPPORTED;
}
