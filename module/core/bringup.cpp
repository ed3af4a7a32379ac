#include "bringup.h"

// Placeholder until the bring-up steps land: nothing to light yet.
EFI_STATUS RunDisplayBringUp(DriverContext* /*context*/) { return EFI_SUCCESS; }
