// Placeholders for the clock, plane, pipe and fitter blocks and the
// sideband shutdown while they are built on their own branches: each does
// nothing. This file goes when those blocks arrive.
#include "clocks.h"
#include "fitter.h"
#include "pch_display_clock.h"
#include "pipes.h"

UINT32 ChooseClockSource(const DisplayDevice* /*record*/) { return CLOCK_SOURCE_NONE_AVAILABLE; }
void EnablePrimaryPlane(const DriverContext* /*context*/) {}
void DisablePrimaryPlane(const DriverContext* /*context*/) {}
void SetupPrimaryPlane(const DriverContext* /*context*/, UINT32 /*strideBytes*/) {}
void SetPlanePixelFormat(const DriverContext* /*context*/) {}
void SetPipeSourceSize(const DriverContext* /*context*/, UINT32 /*width*/, UINT32 /*height*/) {}
void SelectEdpInput(const DriverContext* /*context*/, UINT8 /*alwaysOn*/) {}
void PanelFitterOn(const DriverContext* /*context*/, const ModeDescriptor* /*mode*/,
                   const DeviceTiming* /*timing*/) {}
void PanelFitterOff(const DriverContext* /*context*/) {}
void ResetPanelFitterPosition(const DriverContext* /*context*/) {}
void ShutPchDisplayClock(DriverContext* /*context*/) {}
