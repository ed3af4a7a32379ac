// Base types of the UEFI and PI specifications, as the module uses them.
//
// The module is built twice: as a 32-bit firmware image, where UINTN and
// pointers are 32 bits, and on the host against the simulated platform, where
// they are native. Status values keep the firmware's 32-bit width in both
// builds so that results read the same everywhere.
#ifndef FIRSTLIGHT_UEFI_TYPES_H
#define FIRSTLIGHT_UEFI_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uintptr_t UINTN;
typedef intptr_t INTN;
typedef uint8_t BOOLEAN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

// Status values follow the UEFI encoding at 32 bits: bit 31 marks an error.
typedef UINT32 EFI_STATUS;

#if defined(FIRSTLIGHT_FIRMWARE)
#define EFIAPI __cdecl
#else
#define EFIAPI
#endif

struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};

inline constexpr EFI_STATUS EFI_SUCCESS = 0;
inline constexpr EFI_STATUS EFI_ERROR_BIT = 0x80000000u;
inline constexpr EFI_STATUS EFI_LOAD_ERROR = 0x80000001u;
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002u;
inline constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003u;
inline constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = 0x80000004u;
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005u;
inline constexpr EFI_STATUS EFI_NOT_READY = 0x80000006u;
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007u;
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009u;
inline constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000Eu;
inline constexpr EFI_STATUS EFI_TIMEOUT = 0x80000012u;
inline constexpr EFI_STATUS EFI_ALREADY_STARTED = 0x80000014u;

constexpr bool EfiError(EFI_STATUS status) { return (status & EFI_ERROR_BIT) != 0; }

constexpr bool GuidEqual(const EFI_GUID& a, const EFI_GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

#if defined(FIRSTLIGHT_FIRMWARE)
static_assert(sizeof(UINTN) == 4, "the image is 32-bit");
static_assert(sizeof(void*) == 4, "the image is 32-bit");
#endif
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");

#endif
