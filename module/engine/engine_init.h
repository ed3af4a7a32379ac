// Display engine initialisation: device and PCH variant, CD clock, PCH raw
// clock, and the display power well with its fixed settings.
#ifndef FIRSTLIGHT_ENGINE_INIT_H
#define FIRSTLIGHT_ENGINE_INIT_H

#include "../include/driver_context.h"

// Graphics device IDs of the reduced-clock devices (generation 1).
inline constexpr UINT16 REDUCED_CLOCK_DEVICE_IDS[] = {0x0A0E, 0x0A1E};

// PCH variants and their raw clocks
inline constexpr UINT32 PCH_VARIANT_NONE = 0;
inline constexpr UINT32 PCH_VARIANT_1 = 1;
inline constexpr UINT32 PCH_VARIANT_2 = 2;
inline constexpr UINT32 PCH_VARIANT_3 = 3;
inline constexpr UINT32 PCH_RAW_CLOCK_24_MHZ = 24;
inline constexpr UINT32 PCH_RAW_CLOCK_125_MHZ = 125;

// CD clock values as the context keeps them (338 stands for 337.5 MHz)
inline constexpr UINT32 CD_CLOCK_338 = 338;
inline constexpr UINT32 CD_CLOCK_450 = 450;
inline constexpr UINT32 CD_CLOCK_540 = 540;
inline constexpr UINT32 CD_CLOCK_675 = 675;

// Reads of the power well's state bit before the wait gives up; every read
// takes at least four port accesses, so this is well over 10 ms.
inline constexpr UINT32 POWER_WELL_MAX_POLLS = 5000;

EFI_STATUS InitDisplayEngine(DriverContext* context);
EFI_STATUS IdentifyVariantAndCdClock(DriverContext* context);
void PickCdClockGen1(UINT32 selection, DriverContext* context);
void PickCdClockGen2(UINT32 selection, DriverContext* context);
EFI_STATUS IdentifyPch(DriverContext* context);
// Device error when the power well does not come up; the settings after
// the wait are then not made.
EFI_STATUS PowerUpDisplayEngine(DriverContext* context);
void ProgramCdClockFrequency(DriverContext* context);

#endif
