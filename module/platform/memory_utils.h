// Memory copies and 64-bit shifts that need no PEI service.
#ifndef FIRSTLIGHT_MEMORY_UTILS_H
#define FIRSTLIGHT_MEMORY_UTILS_H

#include "../include/uefi_types.h"

// Copies length bytes; overlapping ranges are copied as if through a buffer.
VOID* MemoryCopy(VOID* destination, const VOID* source, UINTN length);
UINT64 ShiftLeft64(UINT64 value, UINT32 count);

#endif
