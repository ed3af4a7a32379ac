// Registers of the display engine's initialisation, as offsets into the
// graphics MMIO window.
#ifndef FIRSTLIGHT_ENGINE_REGS_H
#define FIRSTLIGHT_ENGINE_REGS_H

#include "../include/uefi_types.h"

// Display strap
inline constexpr UINT32 DISPLAY_STRAP = 0x42020;
inline constexpr UINT32 DISPLAY_STRAP_RESTRICTED_PACKAGE = 1u << 4;

// LCPLL control: the CD clock selection
inline constexpr UINT32 LCPLL_CONTROL = 0x130040;
inline constexpr UINT32 LCPLL_CD_CLOCK_SHIFT = 26;
inline constexpr UINT32 LCPLL_CD_CLOCK_MASK = 3u << LCPLL_CD_CLOCK_SHIFT;
inline constexpr UINT32 LCPLL_CD_CLOCK_450 = 0;
inline constexpr UINT32 LCPLL_CD_CLOCK_540 = 1;
inline constexpr UINT32 LCPLL_CD_CLOCK_337_5 = 2;
inline constexpr UINT32 LCPLL_CD_CLOCK_675 = 3;

// CD clock frequency: the CD clock in MHz minus one
inline constexpr UINT32 CD_CLOCK_FREQUENCY = 0x46200;

// Power well control
inline constexpr UINT32 POWER_WELL_CONTROL = 0x45400;
inline constexpr UINT32 POWER_WELL_REQUEST = 1u << 31;
inline constexpr UINT32 POWER_WELL_STATE = 1u << 30;

// GT option, display option, display chicken
inline constexpr UINT32 GT_OPTION = 0x9840;
inline constexpr UINT32 GT_OPTION_BIT7 = 1u << 7;
inline constexpr UINT32 DISPLAY_OPTION = 0x46408;
inline constexpr UINT32 DISPLAY_OPTION_BIT4 = 1u << 4;
inline constexpr UINT32 DISPLAY_CHICKEN = 0x42080;
inline constexpr UINT32 DISPLAY_CHICKEN_BIT14 = 1u << 14;

// Value written to the VGA miscellaneous output register
inline constexpr UINT8 VGA_MISC_OUTPUT_VALUE = 0x67;

#endif
