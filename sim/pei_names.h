// The names by which the platform and the module find each other through
// the PEI core, as the machine reads them from the module's interface:
// the Graphics PPI's GUID and the read-only variable that locates the save
// state. The machine keeps its own copy so that a wrong GUID or name on the
// module's side fails a boot instead of agreeing with itself.
#pragma once

#include "module/include/uefi_types.h"

namespace sim {

inline constexpr EFI_GUID kGraphicsPpiGuid = {
    0xC4D6994A, 0xAA3D, 0x47C0, {0xAE, 0x0A, 0xB0, 0xBF, 0xAD, 0xBA, 0xA6, 0x13}};
inline constexpr EFI_GUID kSaveStateVariableGuid = {
    0xBE3E3F80, 0x7ACA, 0x4101, {0x85, 0x2D, 0x76, 0x16, 0x92, 0x90, 0x94, 0xD9}};
inline constexpr CHAR16 kSaveStateVariableName[] = u"DisplaySaveStateVar";

}  // namespace sim
