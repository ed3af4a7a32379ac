// A driver context for calling the side-channel operations (AUX, GMBUS,
// EDID) directly on a machine: the PEI services and Stall PPI of the
// machine, a generation-2 device at a CD clock of 450 MHz and a PCH raw
// clock of 125 MHz. Free of the test framework, so the fuzz targets use it
// too.
#pragma once

#include "module/include/driver_context.h"
#include "sim/machine.h"

namespace testing_side {

inline DriverContext SideChannelDriverContext(sim::Machine& machine) {
  DriverContext context{};
  context.PeiServices = machine.Pei().Services();
  VOID* stall = nullptr;
  machine.Pei().Locate(EFI_PEI_STALL_PPI_GUID, 0, nullptr, &stall);
  context.StallPpi = static_cast<const EFI_PEI_STALL_PPI*>(stall);
  context.Generation = 2;
  context.CdClockMhz = 450;
  context.PchRawClockMhz = 125;
  return context;
}

}  // namespace testing_side
