// UEFI device paths: nodes of a type, a subtype and a 16-bit length, ended by
// the end-of-path node.
#ifndef FIRSTLIGHT_DEVICE_PATH_H
#define FIRSTLIGHT_DEVICE_PATH_H

#include "../include/driver_context.h"

inline constexpr UINT8 DEVICE_PATH_TYPE_ACPI = 0x02;
inline constexpr UINT8 DEVICE_PATH_SUBTYPE_ACPI = 0x01;
inline constexpr UINT8 DEVICE_PATH_SUBTYPE_ADR = 0x03;
inline constexpr UINT8 DEVICE_PATH_TYPE_END = 0x7F;
inline constexpr UINT8 DEVICE_PATH_SUBTYPE_END_ENTIRE = 0xFF;
inline constexpr UINT8 DEVICE_PATH_SUBTYPE_END_INSTANCE = 0x01;
inline constexpr UINT32 DEVICE_PATH_END_SIZE = 4;
inline constexpr UINT8 DEVICE_PATH_END[DEVICE_PATH_END_SIZE] = {0x7F, 0xFF, 0x04, 0x00};

// Longest walk of a path: a path of more nodes than this, or whose node has
// a length below 4, is treated as having no end (size 0).
inline constexpr UINT32 DEVICE_PATH_MAX_NODES = 256;

UINT32 DevicePathNodeLength(const UINT8* node);
UINTN DevicePathSize(const VOID* path);
VOID* DuplicateDevicePath(const VOID* path);
VOID* AppendDevicePath(DriverContext* context, const VOID* first, const VOID* second);
VOID* AppendDevicePathNode(DriverContext* context, const VOID* path, const VOID* node);

#endif
