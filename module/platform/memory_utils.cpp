/*
 * Copies bytes in whichever direction overlap allows, and shifts with the count taken modulo 64.
 */
#include "memory_utils.h"

VOID* MemoryCopy(VOID* destination, const VOID* source, UINTN length) {
  if (length == 0 || destination == source) return destination;
  UINT8* d = (UINT8*)destination;
  const UINT8* s = (const UINT8*)source;
  // Only a destination inside the source needs the backward loop, as with s = 100, d = 102, length
  // = 4.
  if (d < s || d >= s + length) {
    for (UINTN i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (UINTN i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return destination;
}

UINT64 ShiftLeft64(UINT64 value, UINT32 count) { return value << (count & 63); }
