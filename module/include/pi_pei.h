// PEI services, PPI descriptors and the two PPIs the module consumes, laid out
// as the Platform Initialization specification (volume 1) publishes them.
#ifndef FIRSTLIGHT_PI_PEI_H
#define FIRSTLIGHT_PI_PEI_H

#include "uefi_types.h"

// Declares the binary interface through which the module calls its PEI environment. A caller holds
// a pointer to the services pointer, dereferences it and calls a slot, as in
// (*context->PeiServices)->CopyMem; other interfaces are looked up by GUID through LocatePpi and
// called through their own structs. The platform fills in these tables, so member order and width
// are the contract and must not be rearranged. The structs are declared ahead of their definitions
// because the function pointer types name them first.
struct EFI_PEI_SERVICES;
struct EFI_PEI_PPI_DESCRIPTOR;
struct EFI_PEI_NOTIFY_DESCRIPTOR;
struct EFI_PEI_STALL_PPI;
struct EFI_PEI_READ_ONLY_VARIABLE2_PPI;

// Plain integers fix the width of these values whatever size a compiler gives an enumeration: file
// and section types take one byte, the others four.
typedef UINT32 EFI_BOOT_MODE;
typedef UINT32 EFI_MEMORY_TYPE;
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_SECTION_TYPE;
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;
typedef UINT32 EFI_RESET_TYPE;
// Handles are opaque: they are obtained from one service and passed to another, never dereferenced
// by the caller.
typedef VOID* EFI_PEI_FV_HANDLE;
typedef VOID* EFI_PEI_FILE_HANDLE;
// These four stay incomplete here, so they can be passed by pointer but not sized, allocated or
// dereferenced until a definition is supplied.
struct EFI_FV_FILE_INFO;
struct EFI_FV_FILE_INFO2;
struct EFI_FV_INFO;
struct EFI_STATUS_CODE_DATA;

// One 8-byte and four 4-byte fields give 24 bytes without padding, so the first service slot
// starts at offset 24 in the firmware image.
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};

// The const applies to the table, not to the pointers leading to it. Fetching the inner pointer at
// each call, rather than caching it, follows a table that the foundation has moved.
typedef const EFI_PEI_SERVICES** PeiServicesPtr;

typedef EFI_STATUS(EFIAPI* EFI_PEI_INSTALL_PPI)(const EFI_PEI_SERVICES** PeiServices,
                                                const EFI_PEI_PPI_DESCRIPTOR* PpiList);
typedef EFI_STATUS(EFIAPI* EFI_PEI_REINSTALL_PPI)(const EFI_PEI_SERVICES** PeiServices,
                                                  const EFI_PEI_PPI_DESCRIPTOR* OldPpi,
                                                  const EFI_PEI_PPI_DESCRIPTOR* NewPpi);
// Instance counts from 0 among the PPIs that share a GUID. The interface comes back through Ppi
// and must be cast to the struct that belongs to that GUID.
typedef EFI_STATUS(EFIAPI* EFI_PEI_LOCATE_PPI)(const EFI_PEI_SERVICES** PeiServices,
                                               const EFI_GUID* Guid, UINTN Instance,
                                               EFI_PEI_PPI_DESCRIPTOR** PpiDescriptor,
                                               VOID** Ppi);
typedef EFI_STATUS(EFIAPI* EFI_PEI_NOTIFY_PPI)(const EFI_PEI_SERVICES** PeiServices,
                                               const EFI_PEI_NOTIFY_DESCRIPTOR* NotifyList);
typedef EFI_STATUS(EFIAPI* EFI_PEI_GET_BOOT_MODE)(const EFI_PEI_SERVICES** PeiServices,
                                                  EFI_BOOT_MODE* BootMode);
typedef EFI_STATUS(EFIAPI* EFI_PEI_SET_BOOT_MODE)(const EFI_PEI_SERVICES** PeiServices,
                                                  EFI_BOOT_MODE BootMode);
typedef EFI_STATUS(EFIAPI* EFI_PEI_GET_HOB_LIST)(const EFI_PEI_SERVICES** PeiServices,
                                                 VOID** HobList);
// Length includes the HOB's own header, and its 16 bits keep a single HOB below 64 KB.
typedef EFI_STATUS(EFIAPI* EFI_PEI_CREATE_HOB)(const EFI_PEI_SERVICES** PeiServices, UINT16 Type,
                                               UINT16 Length, VOID** Hob);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_FIND_NEXT_VOLUME2)(const EFI_PEI_SERVICES** PeiServices,
                                                          UINTN Instance,
                                                          EFI_PEI_FV_HANDLE* VolumeHandle);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_FIND_NEXT_FILE2)(const EFI_PEI_SERVICES** PeiServices,
                                                        EFI_FV_FILETYPE SearchType,
                                                        const EFI_PEI_FV_HANDLE FvHandle,
                                                        EFI_PEI_FILE_HANDLE* FileHandle);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_FIND_SECTION_DATA2)(const EFI_PEI_SERVICES** PeiServices,
                                                           EFI_SECTION_TYPE SectionType,
                                                           EFI_PEI_FILE_HANDLE FileHandle,
                                                           VOID** SectionData);
typedef EFI_STATUS(EFIAPI* EFI_PEI_INSTALL_PEI_MEMORY)(const EFI_PEI_SERVICES** PeiServices,
                                                       EFI_PHYSICAL_ADDRESS MemoryBegin,
                                                       UINT64 MemoryLength);
// Pages counts 4 KB units, not bytes. The result is a 64-bit physical address even in the 32-bit
// image, so it has to be converted before use as a pointer.
typedef EFI_STATUS(EFIAPI* EFI_PEI_ALLOCATE_PAGES)(const EFI_PEI_SERVICES** PeiServices,
                                                   EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                   EFI_PHYSICAL_ADDRESS* Memory);
// The table has no service that frees pool; FreePages takes back page allocations only.
typedef EFI_STATUS(EFIAPI* EFI_PEI_ALLOCATE_POOL)(const EFI_PEI_SERVICES** PeiServices,
                                                  UINTN Size, VOID** Buffer);
// Takes no services pointer and returns nothing, so a caller must check its ranges beforehand.
// Source is not const, which is why RestoreApertureBlocks casts the record's constness away.
typedef VOID(EFIAPI* EFI_PEI_COPY_MEM)(VOID* Destination, VOID* Source, UINTN Length);
// The size comes before the value, the reverse of the C library's memset.
typedef VOID(EFIAPI* EFI_PEI_SET_MEM)(VOID* Buffer, UINTN Size, UINT8 Value);
typedef EFI_STATUS(EFIAPI* EFI_PEI_REPORT_STATUS_CODE)(const EFI_PEI_SERVICES** PeiServices,
                                                       EFI_STATUS_CODE_TYPE Type,
                                                       EFI_STATUS_CODE_VALUE Value,
                                                       UINT32 Instance, const EFI_GUID* CallerId,
                                                       const EFI_STATUS_CODE_DATA* Data);
typedef EFI_STATUS(EFIAPI* EFI_PEI_RESET_SYSTEM)(const EFI_PEI_SERVICES** PeiServices);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_FIND_BY_NAME)(const EFI_GUID* FileName,
                                                     const EFI_PEI_FV_HANDLE VolumeHandle,
                                                     EFI_PEI_FILE_HANDLE* FileHandle);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_GET_FILE_INFO)(const EFI_PEI_FILE_HANDLE FileHandle,
                                                      EFI_FV_FILE_INFO* FileInfo);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_GET_VOLUME_INFO)(EFI_PEI_FV_HANDLE VolumeHandle,
                                                        EFI_FV_INFO* VolumeInfo);
typedef EFI_STATUS(EFIAPI* EFI_PEI_REGISTER_FOR_SHADOW)(EFI_PEI_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FIND_SECTION_DATA3)(const EFI_PEI_SERVICES** PeiServices,
                                                       EFI_SECTION_TYPE SectionType,
                                                       UINTN SectionInstance,
                                                       EFI_PEI_FILE_HANDLE FileHandle,
                                                       VOID** SectionData,
                                                       UINT32* AuthenticationStatus);
typedef EFI_STATUS(EFIAPI* EFI_PEI_FFS_GET_FILE_INFO2)(const EFI_PEI_FILE_HANDLE FileHandle,
                                                       EFI_FV_FILE_INFO2* FileInfo);
typedef VOID(EFIAPI* EFI_PEI_RESET2_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                           UINTN DataSize, VOID* ResetData);
// The address is passed by value and comes before the page count, while AllocatePages takes the
// count first and a pointer to the address.
typedef EFI_STATUS(EFIAPI* EFI_PEI_FREE_PAGES)(const EFI_PEI_SERVICES** PeiServices,
                                               EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);

// The services table, every slot in its published order.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  EFI_PEI_SET_BOOT_MODE SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_CREATE_HOB CreateHob;
  EFI_PEI_FFS_FIND_NEXT_VOLUME2 FfsFindNextVolume;
  EFI_PEI_FFS_FIND_NEXT_FILE2 FfsFindNextFile;
  EFI_PEI_FFS_FIND_SECTION_DATA2 FfsFindSectionData;
  EFI_PEI_INSTALL_PEI_MEMORY InstallPeiMemory;
  EFI_PEI_ALLOCATE_PAGES AllocatePages;
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  EFI_PEI_COPY_MEM CopyMem;
  EFI_PEI_SET_MEM SetMem;
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  EFI_PEI_RESET_SYSTEM ResetSystem;
  // This slot and the next are left untyped: they hold their place so that the later slots keep
  // their offsets, and need a cast before any use.
  VOID* CpuIo;
  VOID* PciCfg;
  EFI_PEI_FFS_FIND_BY_NAME FfsFindFileByName;
  EFI_PEI_FFS_GET_FILE_INFO FfsGetFileInfo;
  EFI_PEI_FFS_GET_VOLUME_INFO FfsGetVolumeInfo;
  EFI_PEI_REGISTER_FOR_SHADOW RegisterForShadow;
  EFI_PEI_FIND_SECTION_DATA3 FindSectionData3;
  EFI_PEI_FFS_GET_FILE_INFO2 FfsGetFileInfo2;
  EFI_PEI_RESET2_SYSTEM ResetSystem2;
  // The 28th slot, at offset 24 + 27 * 4 = 132 in the firmware image, which ends the table at 136
  // bytes.
  EFI_PEI_FREE_PAGES FreePages;
};

// The low byte 0x50 is 'P', so the value stored in little-endian order spells the text from left
// to right in memory.
inline constexpr UINT64 PEI_SERVICES_SIGNATURE = 0x5652455320494550ull;  // "PEI SERV"

inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010u;
// Set on the last real entry of a descriptor list, not on an extra entry after it. A list of one
// PPI therefore carries both flags, 0x80000010; without this bit a walk would run on into whatever
// follows.
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000u;

// Guid points to non-const data, so the constexpr GUIDs need a cast to be stored here.
struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  EFI_GUID* Guid;
  VOID* Ppi;
};

// Needs the services pointer as well as the PPI itself; the Stall wrapper in hw_access.cpp passes
// both from the driver context.
typedef EFI_STATUS(EFIAPI* EFI_PEI_STALL)(const EFI_PEI_SERVICES** PeiServices,
                                          const EFI_PEI_STALL_PPI* This, UINTN Microseconds);

struct EFI_PEI_STALL_PPI {
  // Granularity of the delay in microseconds. Even if unread, it must stay, since it puts the
  // Stall pointer at offset 4.
  UINTN Resolution;
  EFI_PEI_STALL Stall;
};

// DataSize works both ways: the caller sets it to the buffer's capacity and gets back the
// variable's size. If the buffer is too small, the call returns EFI_BUFFER_TOO_SMALL and the size
// needed.
typedef EFI_STATUS(EFIAPI* EFI_PEI_GET_VARIABLE2)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* This,
                                                  const CHAR16* VariableName,
                                                  const EFI_GUID* VariableGuid,
                                                  UINT32* Attributes, UINTN* DataSize,
                                                  VOID* Data);
// An enumeration step: name and GUID go in as the previous result and come out as the next one,
// starting from an empty name. The name size is in bytes, not characters.
typedef EFI_STATUS(EFIAPI* EFI_PEI_GET_NEXT_VARIABLE_NAME2)(
    const EFI_PEI_READ_ONLY_VARIABLE2_PPI* This, UINTN* VariableNameSize, CHAR16* VariableName,
    EFI_GUID* VariableGuid);

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI {
  EFI_PEI_GET_VARIABLE2 GetVariable;
  EFI_PEI_GET_NEXT_VARIABLE_NAME2 NextVariableName;
};

// Key to pass to LocatePpi; the pointer returned for it is an EFI_PEI_STALL_PPI.
inline constexpr EFI_GUID EFI_PEI_STALL_PPI_GUID = {
    0x1F4C6F90, 0xB06B, 0x48D8, {0xA2, 0x01, 0xBA, 0xE5, 0xF1, 0xCD, 0x7D, 0x56}};
inline constexpr EFI_GUID EFI_PEI_READ_ONLY_VARIABLE2_PPI_GUID = {
    0x2AB86EF5, 0xECB5, 0x4134, {0xB5, 0x56, 0x38, 0x54, 0xCA, 0x1F, 0xE1, 0xB4}};

#if defined(FIRSTLIGHT_FIRMWARE)
// These checks hold only where pointers are 4 bytes, so the host build, with native pointers,
// leaves them out.
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "table header layout");
static_assert(sizeof(EFI_PEI_SERVICES) == 24 + 28 * 4, "PEI services table layout");
// 24 + 13 * 4 = 76. This catches a slot missing before AllocatePool that an extra one after it
// would hide from the total size check.
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePool) == 24 + 13 * 4, "AllocatePool slot");
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12, "PPI descriptor layout");
static_assert(sizeof(EFI_PEI_STALL_PPI) == 8, "Stall PPI layout");
static_assert(sizeof(EFI_PEI_READ_ONLY_VARIABLE2_PPI) == 8, "variable PPI layout");
#endif

#endif
