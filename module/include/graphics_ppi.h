// The Graphics PPI the module installs, and the memory range list its
// services hand out.
#ifndef FIRSTLIGHT_GRAPHICS_PPI_H
#define FIRSTLIGHT_GRAPHICS_PPI_H

#include "pi_pei.h"

typedef EFI_STATUS(EFIAPI* GRAPHICS_INITIALIZE)(const EFI_PEI_SERVICES** PeiServices);
typedef EFI_STATUS(EFIAPI* GRAPHICS_GET_SAVE_STATE_LOCATOR)(const EFI_PEI_SERVICES** PeiServices,
                                                            VOID** Locator);
typedef EFI_STATUS(EFIAPI* GRAPHICS_GET_RANGE_LIST)(const EFI_PEI_SERVICES** PeiServices,
                                                    VOID** RangeList);

struct GraphicsPpi {
  GRAPHICS_INITIALIZE InitializeGraphics;
  GRAPHICS_GET_SAVE_STATE_LOCATOR GetSaveStateLocator;
  GRAPHICS_GET_RANGE_LIST GetGttMemoryRange;
  GRAPHICS_GET_RANGE_LIST GetFramebufferPageRanges;
};

inline constexpr EFI_GUID GRAPHICS_PPI_GUID = {
    0xC4D6994A, 0xAA3D, 0x47C0, {0xAE, 0x0A, 0xB0, 0xBF, 0xAD, 0xBA, 0xA6, 0x13}};
inline constexpr EFI_GUID DISPLAY_SAVE_STATE_VARIABLE_GUID = {
    0xBE3E3F80, 0x7ACA, 0x4101, {0x85, 0x2D, 0x76, 0x16, 0x92, 0x90, 0x94, 0xD9}};
inline constexpr CHAR16 DISPLAY_SAVE_STATE_VARIABLE_NAME[] = u"DisplaySaveStateVar";
inline constexpr UINT32 SAVE_STATE_LOCATOR_SIZE = 20;
inline constexpr UINT32 SAVE_STATE_LOCATOR_ADDRESS_OFFSET = 4;

// Memory range list: 16-bit count, two bytes the module never writes, then
// entries of a 64-bit base and a 64-bit length, packed without alignment.
inline constexpr UINT32 RANGE_LIST_COUNT_OFFSET = 0;
inline constexpr UINT32 RANGE_LIST_ENTRIES_OFFSET = 4;
inline constexpr UINT32 RANGE_LIST_ENTRY_SIZE = 16;

#if defined(FIRSTLIGHT_FIRMWARE)
static_assert(sizeof(GraphicsPpi) == 16, "four 32-bit service pointers");
#endif

#endif
