// Registers of the DDI ports (buffer control, DP transport control and the
// buffer translation entries), the PCH DP register block, and the south
// display block's port strap and hot-plug registers, as offsets into the
// graphics MMIO window. The buffer and transport control registers of a
// port come from the port table (engine/port_registers.h).
#ifndef FIRSTLIGHT_DDI_REGS_H
#define FIRSTLIGHT_DDI_REGS_H

#include "../include/uefi_types.h"

// DDI buffer control
inline constexpr UINT32 DDI_BUFFER_ENABLE = 1u << 31;
inline constexpr UINT32 DDI_BUFFER_TRANSLATION_SHIFT = 24;
inline constexpr UINT32 DDI_BUFFER_TRANSLATION_MASK = 0xFu << DDI_BUFFER_TRANSLATION_SHIFT;
inline constexpr UINT32 DDI_BUFFER_PORT_WIDTH_SHIFT = 1;  // lane count - 1
inline constexpr UINT32 DDI_BUFFER_PORT_WIDTH_MASK = 7u << DDI_BUFFER_PORT_WIDTH_SHIFT;
// Bits 11:10, which the HDMI/DVI probe sets to 10b for a TMDS port
inline constexpr UINT32 DDI_BUFFER_TMDS_FIELD_MASK = 0xC00;
inline constexpr UINT32 DDI_BUFFER_TMDS_FIELD = 0x800;

// DP transport control: enable, enhanced framing, the link pattern
inline constexpr UINT32 DP_TRANSPORT_ENABLE = 1u << 31;
inline constexpr UINT32 DP_TRANSPORT_ENHANCED_FRAMING = 1u << 18;
// What the DP enable sets before training: enhanced framing, bits 10:7
// (the link pattern and bit 7) to 0 for training pattern 1
inline constexpr UINT32 DP_TRANSPORT_LINK_SETUP_MASK = 0x40780;
// The two pattern bits the transport is idled through before it goes off
inline constexpr UINT32 DP_TRANSPORT_PATTERN_BIT_8 = 1u << 8;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_BIT_9 = 1u << 9;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_MASK = 0x700;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_1 = 0x000;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_2 = 0x100;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_IDLE = 0x200;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_NORMAL = 0x300;
inline constexpr UINT32 DP_TRANSPORT_PATTERN_3 = 0x400;

// Buffer translation entries: two words each, a block per port
inline constexpr UINT32 DDI_TRANSLATION_BASE = 0x64E00;
inline constexpr UINT32 DDI_TRANSLATION_PORT_STRIDE = 0x60;
inline constexpr UINT32 DDI_TRANSLATION_ENTRY_SIZE = 8;
inline constexpr UINT32 DDI_TRANSLATION_ENTRIES = 9;
inline constexpr UINT32 DDI_HDMI_TRANSLATION_ENTRY = 9;

// PCH DP register block: ten consecutive registers
inline constexpr UINT32 PCH_DP_BLOCK = 0xE4F00;
inline constexpr UINT32 PCH_DP_BLOCK_COUNT = 10;

// South fuse strap: the external ports strapped present
inline constexpr UINT32 SOUTH_FUSE_STRAP = 0xC2014;
inline constexpr UINT32 SOUTH_FUSE_STRAP_PORT_B = 1u << 2;
inline constexpr UINT32 SOUTH_FUSE_STRAP_PORT_C = 1u << 1;
inline constexpr UINT32 SOUTH_FUSE_STRAP_PORT_D = 1u << 0;

// South display interrupts: hot-plug of ports B to D (live state in the
// status register, same bit positions in mask and enable)
inline constexpr UINT32 SOUTH_DISPLAY_INTERRUPT_STATUS = 0xC4000;
inline constexpr UINT32 SOUTH_DISPLAY_INTERRUPT_MASK = 0xC4004;
inline constexpr UINT32 SOUTH_DISPLAY_INTERRUPT_ENABLE = 0xC400C;
inline constexpr UINT32 SOUTH_HOTPLUG_PORT_B = 1u << 21;
inline constexpr UINT32 SOUTH_HOTPLUG_PORT_C = 1u << 22;
inline constexpr UINT32 SOUTH_HOTPLUG_PORT_D = 1u << 23;

// South hot-plug control: detection enable of ports B to D
inline constexpr UINT32 SOUTH_HOTPLUG_CONTROL = 0xC4030;
inline constexpr UINT32 SOUTH_HOTPLUG_ENABLE_PORT_B = 1u << 4;
inline constexpr UINT32 SOUTH_HOTPLUG_ENABLE_PORT_C = 1u << 12;
inline constexpr UINT32 SOUTH_HOTPLUG_ENABLE_PORT_D = 1u << 20;

#endif
