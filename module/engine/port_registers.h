// The DDI port register table: for each DDI port its buffer control, DP
// transport control and port clock select registers.
#ifndef FIRSTLIGHT_PORT_REGISTERS_H
#define FIRSTLIGHT_PORT_REGISTERS_H

#include "../include/uefi_types.h"

struct DdiPortRegisters {
  UINT32 Port;
  UINT32 BufferControl;
  UINT32 TransportControl;
  UINT32 PortClockSelect;
};

inline constexpr UINT32 DDI_PORT_COUNT = 5;
extern const DdiPortRegisters DDI_PORT_REGISTERS[DDI_PORT_COUNT];

// The register of a port index, or 0 for an index the table does not hold.
UINT32 DdiBufferControlRegister(UINT32 portIndex);
UINT32 DpTransportControlRegister(UINT32 portIndex);

#endif
