// Registers of the PCH DAC that drives the analog (VGA) connector, and of
// the south display block around it, as offsets into the graphics MMIO
// window.
#ifndef FIRSTLIGHT_DAC_REGS_H
#define FIRSTLIGHT_DAC_REGS_H

#include "../include/uefi_types.h"

// DAC control
inline constexpr UINT32 DAC_CONTROL = 0xE1100;
inline constexpr UINT32 DAC_ENABLE = 1u << 31;
inline constexpr UINT32 DAC_MONITOR_DETECTED_MASK = 3u << 24;  // read only
inline constexpr UINT32 DAC_HOTPLUG_DETECTION = 3u << 22;
inline constexpr UINT32 DAC_FORCE_DETECT = 1u << 16;  // clears itself when done
inline constexpr UINT32 DAC_VSYNC_ACTIVE_HIGH = 1u << 4;
inline constexpr UINT32 DAC_HSYNC_ACTIVE_HIGH = 1u << 3;
inline constexpr UINT32 DAC_SYNC_POLARITY_MASK = DAC_VSYNC_ACTIVE_HIGH | DAC_HSYNC_ACTIVE_HIGH;

// The force detect is read every DAC_FORCE_DETECT_POLL_US, at most
// DAC_FORCE_DETECT_POLLS times: 50 ms, three frames at 60 Hz, far beyond a
// load detection cycle, and short enough that a DAC that never finishes
// costs the boot little.
inline constexpr UINT32 DAC_FORCE_DETECT_POLLS = 500;
inline constexpr UINT32 DAC_FORCE_DETECT_POLL_US = 100;

// South fuse strap (the register of the ports' straps): the analog output
// fused off.
inline constexpr UINT32 SOUTH_FUSE_STRAP_ANALOG_FUSED_OFF = 1u << 6;

// South display interrupts: the analog hot-plug event, in the mask,
// identity and enable registers alike. Identity bits are cleared by
// writing 1.
inline constexpr UINT32 SOUTH_DISPLAY_INTERRUPT_IDENTITY = 0xC4008;
inline constexpr UINT32 SOUTH_INTERRUPT_ANALOG_HOTPLUG = 1u << 19;

// A register the analog probe writes whole.
inline constexpr UINT32 ANALOG_PROBE_SETTING = 0x6C01C;
inline constexpr UINT32 ANALOG_PROBE_SETTING_VALUE = 0x01A28000;

#endif
