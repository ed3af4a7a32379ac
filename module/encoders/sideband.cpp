#include "sideband.h"

// The sideband transactions and the PCH clock programming come with the
// panel-power and link-training work; until then the reference clock is
// taken as running.
EFI_STATUS EnablePchReferenceClock(DriverContext* /*context*/, const DisplayDevice* /*record*/) {
  return EFI_SUCCESS;
}
