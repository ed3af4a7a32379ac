// The built-in timings: eight detailed timings the module knows by size and
// refresh, for displays without an EDID and for the EDID's standard timings;
// and the built-in modes every mode list may offer.
#ifndef FIRSTLIGHT_DETAILED_TIMING_TABLE_H
#define FIRSTLIGHT_DETAILED_TIMING_TABLE_H

#include "../include/display_records.h"

struct BuiltInTiming {
  UINT32 Width;
  UINT32 Height;
  UINT32 Refresh;  // Hz; only its low 8 bits take part in a comparison
  UINT8 Dtd[EDID_DETAILED_TIMING_SIZE];
};

inline constexpr UINT32 BUILT_IN_TIMING_COUNT = 8;
extern const BuiltInTiming BUILT_IN_TIMINGS[BUILT_IN_TIMING_COUNT];

struct BuiltInMode {
  UINT32 Width;
  UINT32 Height;
};
inline constexpr UINT32 BUILT_IN_MODE_COUNT = 6;
inline constexpr UINT32 BUILT_IN_MODE_BITS_PER_PIXEL = 32;
extern const BuiltInMode BUILT_IN_MODES[BUILT_IN_MODE_COUNT];

// The first entry of the timing table with this key: its descriptor and 0,
// or 0x8000000E (not found).
EFI_STATUS FindBuiltInTiming(UINT32 width, UINT32 height, UINT32 refresh, const UINT8** dtd);

// The 60 Hz built-in timing of the largest size that the EDID's
// established and standard timings offer, a standard timing counting only
// when it has a built-in entry whose pixel clock field (10 kHz units) is
// below maxPixelClock. The EDID is a whole 128-byte base block.
EFI_STATUS PickStandardTiming(const UINT8* edid, const UINT8** dtd, UINT32 maxPixelClock);

#endif
