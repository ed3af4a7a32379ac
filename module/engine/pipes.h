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
void DisableTranscoder(const DriverContext* context);
void ProgramTimingGroup(const DriverContext* context, const DisplayDevice* record,
                        const DeviceTiming* timing, UINT32 bitsPerPixel);
void EnableDdiFunction(const DriverContext* context, const DisplayDevice* record, UINT32 lanes,
                       const ModeDescriptor* mode, const DeviceTiming* timing);
void SetSyncPolarity(const DriverContext* context, const DeviceTiming* timing);
void DisableDdiFunction(const DriverContext* context);
void SetMsaMisc(const DriverContext* context, const DisplayDevice* record);
void SelectEdpInput(const DriverContext* context, UINT8 alwaysOn);

#endif
