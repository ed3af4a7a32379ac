// Registers of the PCH panel power sequencer and of the CPU and PCH
// backlight PWM generators, as offsets into the graphics MMIO window.
#ifndef FIRSTLIGHT_PANEL_POWER_REGS_H
#define FIRSTLIGHT_PANEL_POWER_REGS_H

#include "../include/uefi_types.h"

// Panel power status
inline constexpr UINT32 PANEL_POWER_STATUS = 0xC7200;
inline constexpr UINT32 PANEL_POWER_STATUS_ON = 1u << 31;
inline constexpr UINT32 PANEL_POWER_STATUS_SEQUENCE = 3u << 28;  // sequence in progress
inline constexpr UINT32 PANEL_POWER_STATUS_CYCLE_DELAY = 1u << 27;
// What the power-on waits for to clear once the panel is on, and what the
// power-off waits for (the power-cycle delay may still be running).
inline constexpr UINT32 PANEL_POWER_STATUS_BUSY =
    PANEL_POWER_STATUS_SEQUENCE | PANEL_POWER_STATUS_CYCLE_DELAY;
inline constexpr UINT32 PANEL_POWER_STATUS_OFF_WAIT =
    PANEL_POWER_STATUS_ON | PANEL_POWER_STATUS_SEQUENCE;

// Panel power control
inline constexpr UINT32 PANEL_POWER_CONTROL = 0xC7204;
inline constexpr UINT32 PANEL_POWER_CONTROL_ON = 1u << 0;
inline constexpr UINT32 PANEL_POWER_CONTROL_RESET_DOWN = 1u << 1;
inline constexpr UINT32 PANEL_POWER_CONTROL_BACKLIGHT = 1u << 2;
inline constexpr UINT32 PANEL_POWER_CONTROL_VDD_FORCE = 1u << 3;

// Power-on and power-off delays: two 13-bit fields in 100 us units
inline constexpr UINT32 PANEL_POWER_ON_DELAYS = 0xC7208;
inline constexpr UINT32 PANEL_POWER_OFF_DELAYS = 0xC720C;
inline constexpr UINT32 PANEL_POWER_DELAYS_MASK = 0x1FFF1FFFu;
inline constexpr UINT32 PANEL_POWER_DELAY_HIGH_SHIFT = 16;
// The power-on delays with the power-up delay made 1 unit (the supply is
// already up under VDD force): keep the rest, set the field to 1.
inline constexpr UINT32 PANEL_POWER_ON_DELAYS_KEEP = 0xE001FFFFu;
inline constexpr UINT32 PANEL_POWER_UP_ONE_UNIT = 1u << PANEL_POWER_DELAY_HIGH_SHIFT;

// Divisor: reference divider in bits 31:8, power-cycle delay in bits 4:0
inline constexpr UINT32 PANEL_POWER_DIVISOR = 0xC7210;
inline constexpr UINT32 PANEL_POWER_DIVIDER_SHIFT = 8;
inline constexpr UINT32 PANEL_POWER_CYCLE_BYTE = 0xFF;

// CPU backlight PWM
inline constexpr UINT32 BACKLIGHT_CPU_CONTROL = 0x48250;
inline constexpr UINT32 BACKLIGHT_CPU_ENABLE = 1u << 31;
inline constexpr UINT32 BACKLIGHT_CPU_PIPE_SHIFT = 29;
inline constexpr UINT32 BACKLIGHT_CPU_PIPE_MASK = 3u << BACKLIGHT_CPU_PIPE_SHIFT;
inline constexpr UINT32 BACKLIGHT_CPU_DUTY = 0x48254;

// PCH backlight PWM
inline constexpr UINT32 BACKLIGHT_PCH_CONTROL = 0xC8250;
inline constexpr UINT32 BACKLIGHT_PCH_ENABLE = 1u << 31;
inline constexpr UINT32 BACKLIGHT_PCH_ENABLE_GEN2 = 1u << 30;
inline constexpr UINT32 BACKLIGHT_PCH_POLARITY_INVERTED = 1u << 29;
inline constexpr UINT32 BACKLIGHT_PCH_PERIOD_DUTY = 0xC8254;

// Period in bits 31:16, duty in bits 15:0 of both duty registers
inline constexpr UINT32 BACKLIGHT_PERIOD_SHIFT = 16;
inline constexpr UINT32 BACKLIGHT_DUTY_MASK = 0xFFFF;

#endif
