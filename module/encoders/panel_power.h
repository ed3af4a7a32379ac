// Panel power sequencing and backlight: the sequencer's delays, powering
// the eDP panel on and off through it, and the backlight PWM.
#ifndef FIRSTLIGHT_PANEL_POWER_H
#define FIRSTLIGHT_PANEL_POWER_H

#include "../include/driver_context.h"

// Backlight configuration codes of the panel configuration
inline constexpr UINT8 BACKLIGHT_TYPE_PWM = 2;
inline constexpr UINT8 BACKLIGHT_POLARITY_INVERTED = 4;
inline constexpr UINT32 BACKLIGHT_LEVEL_MAX = 255;
// The period register counts in units of 128 raw-clock cycles.
inline constexpr UINT32 BACKLIGHT_PERIOD_UNIT_SHIFT = 7;

// The sequencer's waits read its status every PANEL_POWER_POLL_US and give
// up after PANEL_POWER_MAX_POLLS reads: 5 s, more than the longest sequence
// its registers can describe (a power-cycle delay of 31 x 100 ms, then a
// power-up delay of 8191 x 100 us: 3.92 s; a power-off of two 8191 x 100 us
// delays: 1.64 s).
inline constexpr UINT32 PANEL_POWER_POLL_US = 100;
inline constexpr UINT32 PANEL_POWER_MAX_POLLS = 50000;

// Delays and divisor from the panel configuration; the power-down-on-reset
// bit. A record without a panel configuration programs nothing.
void ProgramPanelPowerDelays(const DisplayDevice* record, const DriverContext* context);
// Current backlight level = initial level; for a PWM-driven backlight the
// period, duty and polarity. A PWM frequency of 0 programs no period or
// duty.
void SetupBacklightPwm(DisplayDevice* record, const DriverContext* context);
// Runs the power-on sequence and waits for the panel to be on and the
// sequence to end. Device error when the sequencer does not get there
// within the bound; the power-on delays are restored and VDD force is
// released either way.
EFI_STATUS PanelPowerOn(const DriverContext* context, const DisplayDevice* record);
// Enables both PWM generators for the transcoder (0 to 3).
void BacklightOn(const DriverContext* context, UINT32 transcoder);
// Backlight off, PWM generators off, power-on request cleared; waits for
// the power-off sequence (not the power-cycle delay that follows it).
// Device error when it does not end within the bound.
EFI_STATUS BacklightOffAndPanelPowerOff(const DriverContext* context, const DisplayDevice* record);

#endif
