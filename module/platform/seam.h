// The seam: the only primitives through which the module touches the
// machine. module/platform/x86 defines them for the firmware image; the
// simulated platform defines them for the host. The backend is chosen at
// link time.
#ifndef FIRSTLIGHT_SEAM_H
#define FIRSTLIGHT_SEAM_H

#include "../include/uefi_types.h"

extern "C" {

UINT8 SeamIoRead8(UINT16 port);
UINT16 SeamIoRead16(UINT16 port);
UINT32 SeamIoRead32(UINT16 port);
void SeamIoWrite8(UINT16 port, UINT8 value);
void SeamIoWrite16(UINT16 port, UINT16 value);
void SeamIoWrite32(UINT16 port, UINT32 value);

// Saves the processor flags and disables interrupts; returns the saved flags.
UINTN SeamSaveFlagsAndDisableInterrupts();
// Enables interrupts again if the saved flags had the interrupt flag set.
void SeamRestoreInterruptFlag(UINTN savedFlags);

// Linear address of the interrupt descriptor table.
UINTN SeamReadIdtBase();

// 32-bit accesses of physical device memory.
UINT32 SeamPhysRead32(UINT32 address);
void SeamPhysWrite32(UINT32 address, UINT32 value);

// A physical address as a pointer, for memory read or copied in place.
VOID* SeamPhysToPointer(UINT32 address);
}

inline constexpr UINTN CPU_FLAGS_INTERRUPT_ENABLE = 1u << 9;

#endif
