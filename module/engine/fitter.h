// The panel fitter, the link and data M/N values of a DP or FDI
// transcoder, and the colour depth that fits a DP link.
#ifndef FIRSTLIGHT_FITTER_H
#define FIRSTLIGHT_FITTER_H

#include "../include/driver_context.h"

void PanelFitterOn(const DriverContext* context, const ModeDescriptor* mode,
                   const DeviceTiming* timing);
void PanelFitterOff(const DriverContext* context);
void ResetPanelFitterPosition(const DriverContext* context);
void SetDpLinkMN(const DriverContext* context, UINT32 pixelClockKhz, UINT32 linkRateKhz,
                 UINT32 lanes, UINT32 bitsPerPixel);
void SetFdiLinkMN(const DriverContext* context, UINT32 pixelClockKhz, UINT32 lanes);
// Lowers *bitsPerPixel (30, 24, 18) until the pixel clock fits the link.
EFI_STATUS FitColourDepth(UINT32* bitsPerPixel, UINT32 pixelClockKhz, UINT32 lanes,
                          UINT32 linkRateKhz);

#endif
