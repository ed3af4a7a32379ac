#include "port_registers.h"

const DdiPortRegisters DDI_PORT_REGISTERS[DDI_PORT_COUNT] = {
    {0, 0x64000, 0x64040, 0x46100},
    {1, 0x64100, 0x64140, 0x46104},
    {2, 0x64200, 0x64240, 0x46108},
    {3, 0x64300, 0x64340, 0x4610C},
    {4, 0x64400, 0x64440, 0x46110},
};

// Every row of the table is looked at; the last row of the port wins.
UINT32 DdiBufferControlRegister(UINT32 portIndex) {
  UINT32 result = 0;
  for (UINT32 i = 0; i < DDI_PORT_COUNT; ++i) {
    if (DDI_PORT_REGISTERS[i].Port == portIndex) result = DDI_PORT_REGISTERS[i].BufferControl;
  }
  return result;
}

UINT32 DpTransportControlRegister(UINT32 portIndex) {
  UINT32 result = 0;
  for (UINT32 i = 0; i < DDI_PORT_COUNT; ++i) {
    if (DDI_PORT_REGISTERS[i].Port == portIndex) result = DDI_PORT_REGISTERS[i].TransportControl;
  }
  return result;
}
