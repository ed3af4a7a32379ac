// The identity of an output combination: its device path ending in an ACPI
// _ADR node, its display name, and the EDID of a single display.
#ifndef FIRSTLIGHT_OUTPUT_IDENTITY_H
#define FIRSTLIGHT_OUTPUT_IDENTITY_H

#include "../include/driver_context.h"

inline constexpr UINT32 ACPI_DISPLAY_HID = 0x000041D0;  // the compressed EISA ID "PNP0000"
inline constexpr UINT32 ADR_NODE_SIZE = 12;
inline constexpr UINT32 ADR_DISPLAY_ID_SCHEME = 1u << 31;
inline constexpr UINT32 ADR_DETECTABLE = 1u << 16;
// Longest display name, in UTF-16 characters with the terminator.
inline constexpr UINT32 DISPLAY_NAME_CHARS = 36;

// The _ADR value of a display device.
UINT32 DisplayAdrValue(const DisplayDevice* device);

EFI_STATUS DescribeOutput(DriverContext* context, OutputCombination* output);
EFI_STATUS BuildAdrNode(DriverContext* context, OutputCombination* output,
                        UINT8 node[ADR_NODE_SIZE]);
EFI_STATUS BuildDisplayName(OutputCombination* output, DriverContext* context);
EFI_STATUS AddNameToTable(DriverContext* context, const CHAR8* language,
                          ControllerNameEntry** table, const CHAR16* name);

#endif
