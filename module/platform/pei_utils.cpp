/*
 * Serves code that holds no context: the pool helpers look up the services pointer on each call,
 * while the copy, shift, string and list routines work only on memory the caller passes in.
 */
#include "pei_utils.h"

#include "seam.h"

const EFI_PEI_SERVICES** GetPeiServicesPointer() {
  // The PEI core keeps the services pointer in the pointer-sized slot right
  // below the interrupt descriptor table.
  const UINTN idtBase = SeamReadIdtBase();
  const EFI_PEI_SERVICES** const* slot =
      (const EFI_PEI_SERVICES** const*)(idtBase - sizeof(UINTN));
  return *slot;
}

VOID* PoolAllocate(UINTN size) {
  const EFI_PEI_SERVICES** services = GetPeiServicesPointer();
  VOID* buffer = nullptr;
  // A failed status yields null, whatever the service left in buffer.
  if (EfiError((*services)->AllocatePool(services, size, &buffer))) return nullptr;
  return buffer;
}

VOID* PoolAllocateCopy(UINTN size, const VOID* source) {
  VOID* buffer = PoolAllocate(size);
  if (buffer != nullptr) MemoryCopy(buffer, source, size);
  return buffer;
}

VOID* MemoryCopy(VOID* destination, const VOID* source, UINTN length) {
  if (length == 0 || destination == source) return destination;
  UINT8* d = (UINT8*)destination;
  const UINT8* s = (const UINT8*)source;
  // A backward copy is needed only when d lies inside the source; going forward would overwrite
  // bytes not yet read.
  if (d < s || d >= s + length) {
    for (UINTN i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (UINTN i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return destination;
}

// The mask keeps the shift defined: a count of 64 shifts by 0, and 65 by 1.
UINT64 ShiftLeft64(UINT64 value, UINT32 count) { return value << (count & 63); }

// Counts 16-bit units, not bytes, without the terminator.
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
  // Stops with one character left, so the pointers rest on the last pair to compare: "abX" and
  // "abY" with length 2 end on b and give 0.
  while (*first != 0 && *first == *second && length > 1) {
    ++first;
    ++second;
    --length;
  }
  return (INTN)(INT8)*first - (INTN)(INT8)*second;
}

void InitializeListHead(ListEntry* head) {
  head->Forward = head;
  head->Back = head;
}

void InsertTailList(ListEntry* head, ListEntry* node) {
  node->Forward = head;
  node->Back = head->Back;
  head->Back->Forward = node;
  head->Back = node;
}

bool IsListEmpty(const ListEntry* head) { return head->Forward == head; }

// The head is ruled out because an empty list's head is its own Back.
bool IsLastNode(const ListEntry* head, const ListEntry* node) {
  return node != head && head->Back == node;
}

ListEntry* GetFirstNode(const ListEntry* head) { return head->Forward; }

// After the last node this returns the head, not null, so a walk must stop there.
ListEntry* GetNextNode(const ListEntry* /*head*/, const ListEntry* node) {
  return node->Forward;
}
