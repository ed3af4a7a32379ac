// Lengths and comparisons of NUL-terminated strings.
#ifndef FIRSTLIGHT_STRINGS_H
#define FIRSTLIGHT_STRINGS_H

#include "../include/uefi_types.h"

UINTN Utf16Length(const CHAR16* string);
UINTN AsciiLength(const CHAR8* string);
INTN AsciiCompareN(const CHAR8* first, const CHAR8* second, UINTN length);

#endif
