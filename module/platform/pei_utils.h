// PEI services lookup, pool and memory helpers, strings and list primitives.
#ifndef FIRSTLIGHT_PEI_UTILS_H
#define FIRSTLIGHT_PEI_UTILS_H

#include "../include/list.h"
#include "../include/pi_pei.h"

const EFI_PEI_SERVICES** GetPeiServicesPointer();
VOID* PoolAllocate(UINTN size);
VOID* PoolAllocateCopy(UINTN size, const VOID* source);
VOID* MemoryCopy(VOID* destination, const VOID* source, UINTN length);
UINT64 ShiftLeft64(UINT64 value, UINT32 count);
UINTN Utf16Length(const CHAR16* string);
UINTN AsciiLength(const CHAR8* string);
INTN AsciiCompareN(const CHAR8* first, const CHAR8* second, UINTN length);

void InitializeListHead(ListEntry* head);
void InsertTailList(ListEntry* head, ListEntry* node);
bool IsListEmpty(const ListEntry* head);
bool IsLastNode(const ListEntry* head, const ListEntry* node);
ListEntry* GetFirstNode(const ListEntry* head);
ListEntry* GetNextNode(const ListEntry* head, const ListEntry* node);

// Little-endian fields of outside data, read and written byte by byte so
// that unaligned positions are safe.
constexpr UINT16 ReadLe16(const UINT8* p) { return (UINT16)(p[0] | (p[1] << 8)); }
constexpr UINT32 ReadLe32(const UINT8* p) {
  return (UINT32)p[0] | ((UINT32)p[1] << 8) | ((UINT32)p[2] << 16) | ((UINT32)p[3] << 24);
}
constexpr UINT64 ReadLe64(const UINT8* p) {
  return (UINT64)ReadLe32(p) | ((UINT64)ReadLe32(p + 4) << 32);
}
inline void WriteLe16(UINT8* p, UINT16 v) {
  p[0] = (UINT8)v;
  p[1] = (UINT8)(v >> 8);
}
inline void WriteLe32(UINT8* p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = (UINT8)(v >> (8 * i));
}
inline void WriteLe64(UINT8* p, UINT64 v) {
  WriteLe32(p, (UINT32)v);
  WriteLe32(p + 4, (UINT32)(v >> 32));
}

// The record that holds a list link, from the link's address.
#define RECORD_FROM_LINK(link, Type, Member) \
  ((Type*)((UINT8*)(link) - offsetof(Type, Member)))

#endif
