// Little-endian fields of outside data, read and written byte by byte so
// that unaligned positions are safe.
#ifndef FIRSTLIGHT_LE_BYTES_H
#define FIRSTLIGHT_LE_BYTES_H

#include "../include/uefi_types.h"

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

#endif
