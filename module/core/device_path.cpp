/*
 * Measures, copies and joins device paths held as packed bytes. Sizes come from one bounded walk,
 * where 0 means no usable path, and both append functions rely on it. A joined path is a new
 * buffer; the inputs stay unmodified.
 */
#include "device_path.h"

#include "../platform/le_bytes.h"
#include "../platform/pool.h"

UINT32 DevicePathNodeLength(const UINT8* node) { return ReadLe16(node + 2); }

UINTN DevicePathSize(const VOID* path) {
  if (path == nullptr) return 0;
  const UINT8* start = (const UINT8*)path;
  const UINT8* node = start;
  for (UINT32 n = 0; n < DEVICE_PATH_MAX_NODES; ++n) {
    const UINT32 length = DevicePathNodeLength(node);
    if (node[0] == DEVICE_PATH_TYPE_END && node[1] == DEVICE_PATH_SUBTYPE_END_ENTIRE) {
      // The end node's own length counts, so a 12-byte node and its end node give 16.
      return (UINTN)(node - start) + length;
    }
    // A node shorter than its own header would never advance the walk.
    if (length < DEVICE_PATH_END_SIZE) return 0;
    node += length;
  }
  return 0;
}

VOID* DuplicateDevicePath(const VOID* path) {
  const UINTN size = DevicePathSize(path);
  if (size == 0) return nullptr;
  return PoolAllocateCopy(size, path);
}

VOID* AppendDevicePath(DriverContext* context, const VOID* first, const VOID* second) {
  if (first == nullptr) {
    return DuplicateDevicePath(second != nullptr ? second : (const VOID*)DEVICE_PATH_END);
  }
  if (second == nullptr) return DuplicateDevicePath(first);
  const UINTN firstSize = DevicePathSize(first);
  const UINTN secondSize = DevicePathSize(second);
  // Also keeps the subtraction below from wrapping when a walk returned 0.
  if (firstSize < DEVICE_PATH_END_SIZE || secondSize < DEVICE_PATH_END_SIZE) return nullptr;
  UINT8* path = (UINT8*)ContextAllocate(context, firstSize + secondSize - DEVICE_PATH_END_SIZE);
  if (path == nullptr) return nullptr;
  ContextCopyMem(context, path, first, firstSize);
  // The second path overwrites the first one's end node, leaving a single terminator: sizes 16 and
  // 10 give 22 bytes, with the second copied to offset 12.
  ContextCopyMem(context, path + firstSize - DEVICE_PATH_END_SIZE, second, secondSize);
  return path;
}

VOID* AppendDevicePathNode(DriverContext* context, const VOID* path, const VOID* node) {
  if (node == nullptr) {
    return DuplicateDevicePath(path != nullptr ? path : (const VOID*)DEVICE_PATH_END);
  }
  const UINT32 length = DevicePathNodeLength((const UINT8*)node);
  UINT8* copy = (UINT8*)ContextAllocate(context, length + DEVICE_PATH_END_SIZE);
  if (copy == nullptr) return nullptr;
  ContextCopyMem(context, copy, node, length);
  // The lone node needs its own end node, or the size walk in AppendDevicePath would run past it.
  ContextCopyMem(context, copy + length, DEVICE_PATH_END, DEVICE_PATH_END_SIZE);
  return AppendDevicePath(context, path, copy);
}
