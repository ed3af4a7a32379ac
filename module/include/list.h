// Doubly linked list links: a head and every node hold a forward link then a
// backward link; an empty list's head links to itself.
#ifndef FIRSTLIGHT_LIST_H
#define FIRSTLIGHT_LIST_H

#include "uefi_types.h"

struct ListEntry {
  ListEntry* Forward;
  ListEntry* Back;
};

#if defined(FIRSTLIGHT_FIRMWARE)
static_assert(sizeof(ListEntry) == 8, "list links are two 32-bit pointers");
#endif

#endif
