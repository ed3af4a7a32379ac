// The display configuration: two display slots, the disable and enable
// passes of a mode set, and the steps that light one display on a pipe and
// transcoder.
#ifndef FIRSTLIGHT_DISPLAY_CONFIG_H
#define FIRSTLIGHT_DISPLAY_CONFIG_H

#include "../include/driver_context.h"
#include "pipe_regs.h"

// Active-display bits: one byte per pipe (A bits 7:0, B 15:8, C 23:16),
// holding the device handles of the displays lit on it.
inline constexpr UINT32 ACTIVE_DISPLAY_BITS = 0x4F060;

// Bits 31:12 of a plane surface register: the surface's graphics address.
inline constexpr UINT32 PLANE_SURFACE_ADDRESS_MASK = 0xFFFFF000u;

// What the three leading words of an output configuration hold once its
// display is switched off.
inline constexpr UINT32 TRANSCODER_NONE = 4;
inline constexpr UINT32 PIPE_NONE = 3;

// The settle time of the panel fitter before the plane is enabled again.
inline constexpr UINT32 PANEL_FITTER_SETTLE_US = 15000;

// The pipe the display state record names for every display of a mode set;
// false when the record is missing or names none of pipes A to C.
bool SavedDisplayPipe(const DriverContext* context, UINT32* pipe);

// Lights the combination's two displays with the mode, or, with no mode,
// switches every lit display off. 0; 0x80000002 when a mode is asked for
// and the display state names no pipe A to C: nothing is then changed.
EFI_STATUS SetDisplayConfiguration(DriverContext* context, OutputCombination* combination,
                                   const ModeDescriptor* mode);

// The processor's address of the surface that the current pipe's primary
// plane scans out: the aperture base plus the surface's graphics address.
// 0 when the current pipe is none of A to C, when no aperture is in place
// (memory decoding off, no base, a base above 4 GB), or when the frame of
// frameBytes would reach past the aperture or the 32-bit address space.
UINT64 ScanoutProcessorAddress(const DriverContext* context, UINT64 frameBytes);

void DisableDisplay(DriverContext* context, DisplayDevice* display);
void EnableDisplay(DriverContext* context, DisplayDevice* display, const ModeDescriptor* mode,
                   UINT8 changed, UINT32 pipe);
void ReprogramPipeOnly(DriverContext* context, DisplayDevice* display,
                       const DeviceTiming* timing, const ModeDescriptor* mode);
void AssignPipeAndClock(DisplayDevice* display, UINT32 pipe);
void MarkActiveDisplay(const DisplayDevice* display);

#endif
