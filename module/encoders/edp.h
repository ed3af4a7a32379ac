// The eDP output of the internal panel on port A or D: its probe, enable
// and disable.
#ifndef FIRSTLIGHT_EDP_H
#define FIRSTLIGHT_EDP_H

#include "../include/driver_context.h"

// The panel configuration's delays count in 100 us units.
inline constexpr UINT32 EDP_DELAY_UNIT_US = 100;
// After VDD force the supply settles this long before the panel is waited for.
inline constexpr UINT32 EDP_VDD_SETTLE_US = 10000;
// The hot-plug poll: a read of the live state every 10 ms, as many as fit
// in the power-up delay (T1 + T3, in 100 us units)...
inline constexpr UINT32 EDP_HOTPLUG_POLL_US = 10000;
inline constexpr UINT32 EDP_HOTPLUG_POLL_UNITS = EDP_HOTPLUG_POLL_US / EDP_DELAY_UNIT_US;
// ...and, for a delay shorter than one poll (which would count none), 21:
// 210 ms, the longest the eDP standard lets a panel take from its supply to
// its hot-plug (T1 at most 10 ms, T3 at most 200 ms).
inline constexpr UINT32 EDP_HOTPLUG_DEFAULT_POLLS = 21;
// With the hot-plug line up the panel must answer AUX. A DPCD read that
// fails (each with the AUX channel's own 30 starts behind it) is tried
// again twice more, then the panel is given up as unresponsive.
inline constexpr UINT32 EDP_DPCD_READS_AFTER_HOTPLUG = 3;
// From the panel power-on to the link training.
inline constexpr UINT32 EDP_POWER_ON_SETTLE_US = 518;
// The disable's two pauses.
inline constexpr UINT32 EDP_DISABLE_SETTLE_US = 100;

// 0 when the panel is there and answers on AUX; 0x80000003 for port D on a
// restricted package; 0x80000007 when the port is not strapped present, the
// panel's hot-plug never comes, or an AUX read fails. On success the panel
// supply stays forced on, the context holds the panel's link-rate code and
// lane byte (DPCD 0x001 and 0x002), and the sequencer and backlight PWM are
// programmed; on failure VDD force is released. The port's translation
// table is loaded either way.
EFI_STATUS ProbeEdpPanel(DriverContext* context, DisplayDevice* record);
// Lights the panel on the context's current pipe and transcoder; the
// status of the last link training or of the bits-per-pixel fit. A failed
// training disables the output and tries the next lower link rate, down to
// 162000 kHz.
EFI_STATUS EnableEdpOutput(DriverContext* context, DisplayDevice* record,
                           const ModeDescriptor* mode, const DeviceTiming* timing);
void DisableEdpOutput(DriverContext* context, DisplayDevice* record);

#endif
