// Display clocks: which PLL an output takes, the PLLs' references and
// dividers, and the routing of a PLL to a DDI port and of a port to a
// transcoder.
#ifndef FIRSTLIGHT_CLOCKS_H
#define FIRSTLIGHT_CLOCKS_H

#include "../include/driver_context.h"

// Clock sources of an output configuration.
inline constexpr UINT32 CLOCK_SOURCE_NONE_AVAILABLE = 0;
inline constexpr UINT32 CLOCK_SOURCE_LCPLL = 1;
inline constexpr UINT32 CLOCK_SOURCE_SPLL = 2;
inline constexpr UINT32 CLOCK_SOURCE_WRPLL1 = 3;
inline constexpr UINT32 CLOCK_SOURCE_WRPLL2 = 4;
inline constexpr UINT32 CLOCK_SOURCE_DISABLED = 5;

// Link rates, in kHz of link symbol clock.
inline constexpr UINT32 LINK_RATE_162000 = 162000;
inline constexpr UINT32 LINK_RATE_270000 = 270000;
inline constexpr UINT32 LINK_RATE_540000 = 540000;

struct WrpllDividers {
  UINT32 P;
  UINT32 N2;
  UINT32 R2;
};

UINT32 ChooseClockSource(const DisplayDevice* record);
// Link rate 0 for HDMI/DVI, 270000 for the analog output's FDI link.
void EnablePortPll(DriverContext* context, const DisplayDevice* record, UINT32 linkRateKhz,
                   UINT32 pixelClockKhz);
void DisablePortPll(const DisplayDevice* record);
void SelectPortClock(const DriverContext* context, const DisplayDevice* record,
                     UINT32 linkRateKhz);
void PortClockOff(const DisplayDevice* record);
// Act on the context's current transcoder (A to C; the eDP transcoder has
// no clock select).
void SelectTranscoderClock(const DriverContext* context, const DisplayDevice* record);
void TranscoderClockOff(const DriverContext* context);

WrpllDividers ComputeWrpllDividers(UINT32 pixelClockKhz);

#endif
