// PEI pool memory: through the services pointer below the descriptor table
// (for code that runs before a driver context exists), or through the
// context's services pointer (every record of a bring-up).
#ifndef FIRSTLIGHT_POOL_H
#define FIRSTLIGHT_POOL_H

#include "../include/driver_context.h"

// size bytes of pool memory, or null when the pool refuses them.
VOID* PoolAllocate(UINTN size);
// The same, filled with a copy of `size` bytes at `source`.
VOID* PoolAllocateCopy(UINTN size, const VOID* source);

// size bytes of pool memory through the context, or null when refused.
VOID* ContextAllocate(const DriverContext* context, UINTN size);
// The same, zero-filled with SetMem.
VOID* ContextAllocateZeroed(const DriverContext* context, UINTN size);
void ContextCopyMem(const DriverContext* context, VOID* destination, const VOID* source,
                    UINTN length);
void ContextSetMem(const DriverContext* context, VOID* buffer, UINTN size, UINT8 value);

#endif
