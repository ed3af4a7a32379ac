// Pipes, transcoders and planes: the blocks a lit display is assembled
// from. Each acts on the current pipe or current transcoder of the driver
// context; an index outside the block's instances leaves it untouched.
#ifndef FIRSTLIGHT_PIPES_H
#define FIRSTLIGHT_PIPES_H

#include "../include/driver_context.h"

void FlushPlaneSurface(const DriverContext* context);
void EnablePrimaryPlane(const DriverContext* context);
void DisablePrimaryPlane(const DriverContext* context);
void SetupPrimaryPlane(const DriverContext* context, UINT32 strideBytes);
void SetPlanePixelFormat(const DriverContext* context);
void SetPipeSourceSize(const DriverContext* context, UINT32 width, UINT32 height);
void EnableTranscoder(const DriverContext* context);
// Clears the enable and waits for the state bit to clear: up to 42 reads,
// 500 us apart. 0 once it has stopped (or for a transcoder index without
// registers), 0x80000007 (device error) when it still runs after the last
// read; the transcoder is then left as it is.
EFI_STATUS DisableTranscoder(const DriverContext* context);
// Timings, palette (state mode 2 with the saved palette bit), DDI bits per
// colour and, for the internal panel, dithering.
void ProgramTimingGroup(const DriverContext* context, const DisplayDevice* record,
                        const DeviceTiming* timing, UINT32 bitsPerPixel);
// Port, mode (analog 4, eDP 2; HDMI 0, DVI 1, DP 2), port width (1, 2 or 4
// lanes; any other count leaves the field) and enable.
void EnableDdiFunction(const DriverContext* context, const DisplayDevice* record, UINT32 lanes,
                       const ModeDescriptor* mode, const DeviceTiming* timing);
void SetSyncPolarity(const DriverContext* context, const DeviceTiming* timing);
void DisableDdiFunction(const DriverContext* context);
void SetMsaMisc(const DriverContext* context, const DisplayDevice* record);
// The MSA colour depth alone (18, 24 or 30 bits per pixel), for an output
// that sends fewer bits than SetMsaMisc announces.
void SetMsaColourDepth(const DriverContext* context, UINT32 bitsPerPixel);
void SelectEdpInput(const DriverContext* context, UINT8 alwaysOn);

#endif
