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

// The pixel clocks the WRPLL divider search is defined for, in kHz.
inline constexpr UINT32 WRPLL_SEARCH_MIN_KHZ = 1;
inline constexpr UINT32 WRPLL_SEARCH_MAX_KHZ = 600000;

UINT32 ChooseClockSource(const DisplayDevice* record);

// Programs and enables the PLL of the record's clock source and waits for
// it to lock. Link rate 0 for HDMI/DVI, 270000 for the analog output's FDI
// link. Returns:
//  - 0 once the PLL reports its lock (the LCPLL included, which needs no
//    enabling);
//  - 0x80000007 (device error) when it has not locked within the bound:
//    1000 us, then PLL_LOCK_POLLS reads of its lock bit;
//  - 0x80000003 (unsupported) for a DP, eDP or analog output on a WRPLL at
//    a link rate without defined dividers, and 0x80000002 (invalid
//    parameter) for a WRPLL pixel clock outside 1 to 600000 kHz: nothing
//    is programmed;
//  - 0x80000009 (out of resources) for clock source 0 (no PLL was free),
//    0x80000002 for any other source without a PLL: nothing is
//    programmed, the 1000 us wait is kept; 0x80000002 at once for a
//    record without a configuration;
//  - a failure of the PCH reference clock, passed up before the PLL is
//    enabled.
EFI_STATUS EnablePortPll(DriverContext* context, const DisplayDevice* record, UINT32 linkRateKhz,
                         UINT32 pixelClockKhz);
void DisablePortPll(const DisplayDevice* record);
void SelectPortClock(const DriverContext* context, const DisplayDevice* record,
                     UINT32 linkRateKhz);
void PortClockOff(const DisplayDevice* record);
// Act on the context's current transcoder (A to C; the eDP transcoder has
// no clock select).
void SelectTranscoderClock(const DriverContext* context, const DisplayDevice* record);
void TranscoderClockOff(const DriverContext* context);

// Steps of the operations above.
// True when the PLL of a clock source (SPLL, WRPLL 1 or 2) is not enabled;
// false for the LCPLL and for anything else.
bool IsPllFree(UINT32 clockSource);
// The SPLL's rate in kHz when it runs; 0 when it is off or its rate field
// holds no rate.
UINT32 ReadSpllLinkRate();
// The reference of the record's PLL, and the PCH reference clock when that
// PLL takes it; returns the status of the PCH reference clock (0 when it is
// not needed).
EFI_STATUS SelectPllReference(DriverContext* context, const DisplayDevice* record,
                              UINT32 linkRateKhz);
// Dividers, then the enable, of WRPLL 1 (clock source 3) or 2 (4).
void ProgramWrpll(UINT32 clockSource, const WrpllDividers* dividers);
// Waits for the lock of the PLL of a clock source (1 to 4) within the
// bound above: 0, or 0x80000007 when it has not locked.
EFI_STATUS WaitForPllLock(const DriverContext* context, UINT32 clockSource);
// The fixed WRPLL dividers of a link rate (DP and eDP, and the analog
// output's FDI link at 270000 kHz); false at a rate without any (nothing
// is then programmed).
bool DpLinkWrpllDividers(UINT32 linkRateKhz, WrpllDividers* dividers);

// The WRPLL dividers for a pixel clock in kHz, 1 to 600000: 0, with the
// candidates the search compared in *evaluations when it is not null.
// Outside that range: 0x80000002, the dividers all 0. The search looks at
// a few candidates around the best P for each R2 (a few thousand in all)
// and returns exactly the triple the exhaustive search over every (R2, N2,
// P) would return: the nearest frequency, exact matches first with the
// largest N2 / R2^2, and the first triple in the order R2, N2, P among
// equals.
EFI_STATUS ComputeWrpllDividers(UINT32 pixelClockKhz, WrpllDividers* dividers,
                                UINT32* evaluations);

#endif
