/*
 * Walks strings up to their NUL, which the lengths leave out.
 */
#include "strings.h"

UINTN Utf16Length(const CHAR16* string) {
  UINTN n = 0;
  while (string[n] != 0) ++n;
  return n;
}

UINTN AsciiLength(const CHAR8* string) {
  UINTN n = 0;
  while (string[n] != 0) ++n;
  return n;
}

INTN AsciiCompareN(const CHAR8* first, const CHAR8* second, UINTN length) {
  if (length == 0) return 0;
  while (*first != 0 && *first == *second && length > 1) {
    ++first;
    ++second;
    --length;
  }
  // Characters compare as signed bytes, so 0x80 counts as -128 and sorts below "A".
  return (INTN)(INT8)*first - (INTN)(INT8)*second;
}
