// The seam on the host: every primitive goes to the machine bound to this
// thread.
#include <cstdio>
#include <cstdlib>

#include "module/platform/seam.h"
#include "sim/machine.h"

namespace {

// The seam functions below look up their machine here on each call, so a machine has to be bound
// to the calling thread before module code runs. They return plain values or nothing and have no
// way to report an error, so a call without a machine prints a message and aborts rather than
// carry on with made-up data.
sim::Machine& Bound() {
  sim::Machine* m = sim::Machine::Current();
  if (m == nullptr) {
    std::fputs("firstlight: module code ran with no machine bound to this thread\n", stderr);
    std::abort();
  }
  return *m;
}

}  // namespace

extern "C" {

// The second argument of the port calls is the access width in bytes; the narrower reads cut the
// result to their return type.
UINT8 SeamIoRead8(UINT16 port) { return UINT8(Bound().IoRead(port, 1)); }
UINT16 SeamIoRead16(UINT16 port) { return UINT16(Bound().IoRead(port, 2)); }
UINT32 SeamIoRead32(UINT16 port) { return Bound().IoRead(port, 4); }
void SeamIoWrite8(UINT16 port, UINT8 value) { Bound().IoWrite(port, 1, value); }
void SeamIoWrite16(UINT16 port, UINT16 value) { Bound().IoWrite(port, 2, value); }
void SeamIoWrite32(UINT16 port, UINT32 value) { Bound().IoWrite(port, 4, value); }
UINTN SeamSaveFlagsAndDisableInterrupts() { return Bound().SaveFlagsAndDisableInterrupts(); }
void SeamRestoreInterruptFlag(UINTN savedFlags) { Bound().RestoreInterruptFlag(savedFlags); }
UINTN SeamReadIdtBase() { return Bound().IdtBase(); }
UINT32 SeamPhysRead32(UINT32 address) { return Bound().PhysRead32(address); }
void SeamPhysWrite32(UINT32 address, UINT32 value) { Bound().PhysWrite32(address, value); }
VOID* SeamPhysToPointer(UINT32 address) { return Bound().PhysToPointer(address); }
}
