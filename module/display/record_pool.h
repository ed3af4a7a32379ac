// Pool memory for the records of a bring-up, through the context's PEI
// services pointer.
#ifndef FIRSTLIGHT_RECORD_POOL_H
#define FIRSTLIGHT_RECORD_POOL_H

#include "../include/driver_context.h"

// size bytes of pool memory, or null when the pool refuses them.
VOID* ContextAllocate(const DriverContext* context, UINTN size);
// The same, zero-filled with SetMem.
VOID* ContextAllocateZeroed(const DriverContext* context, UINTN size);
void ContextCopyMem(const DriverContext* context, VOID* destination, const VOID* source,
                    UINTN length);
void ContextSetMem(const DriverContext* context, VOID* buffer, UINTN size, UINT8 value);

#endif
