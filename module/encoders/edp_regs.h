// Registers of the eDP panel's presence and hot-plug detection on port A
// (CPU display block) and through the PCH, as offsets into the graphics
// MMIO window. Port D's hot-plug and strap are the south display block's
// (ddi_regs.h).
#ifndef FIRSTLIGHT_EDP_REGS_H
#define FIRSTLIGHT_EDP_REGS_H

#include "../include/uefi_types.h"

// Display hot-plug control: detection enable of port A; written back with
// its own value to clear its status bits.
inline constexpr UINT32 CPU_HOTPLUG_CONTROL = 0x44030;
inline constexpr UINT32 CPU_HOTPLUG_ENABLE_PORT_A = 1u << 4;

// Port A's hot-plug live state: the display interrupt status register on
// generation 1, the display port interrupt status register on generation 2.
inline constexpr UINT32 DISPLAY_INTERRUPT_STATUS = 0x44000;
inline constexpr UINT32 DISPLAY_INTERRUPT_PORT_A_LIVE = 1u << 27;
inline constexpr UINT32 DISPLAY_PORT_INTERRUPT_STATUS = 0x44440;
inline constexpr UINT32 DISPLAY_PORT_INTERRUPT_PORT_A_LIVE = 1u << 3;

// DDI buffer control of port A, bit 0: a display was detected on port A at
// reset (the presence strap, read only).
inline constexpr UINT32 DDI_BUFFER_PORT_A_PRESENT = 1u << 0;

// South hot-plug control (0xC4030, ddi_regs.h): port A's detection through
// the PCH, used on the restricted package.
inline constexpr UINT32 SOUTH_HOTPLUG_ENABLE_PORT_A = 1u << 28;

// South chicken register (0xC2004, sideband_regs.h): set at the end of
// every eDP probe.
inline constexpr UINT32 SOUTH_CHICKEN_EDP_PROBED = 1u << 5;

// The disable writes the DDI buffer control with bit 8 cleared and bit 9
// set before it clears the enable (the transport's own bits are
// DP_TRANSPORT_* of ddi_regs.h).
inline constexpr UINT32 DDI_BUFFER_DISABLE_BIT_8 = 1u << 8;
inline constexpr UINT32 DDI_BUFFER_DISABLE_BIT_9 = 1u << 9;

// DDI buffer control fields of the eDP enable (the port width is
// DDI_BUFFER_PORT_WIDTH_* of ddi_regs.h).
inline constexpr UINT32 DDI_BUFFER_FOUR_LANES = 1u << 4;
inline constexpr UINT32 DDI_BUFFER_EDP_MASK = 0x8000000Eu;
inline constexpr UINT32 DDI_BUFFER_EDP_MASK_FOUR_LANES = 0x8000001Eu;

#endif
