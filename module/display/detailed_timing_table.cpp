/*
 * Holds the built-in timings as ready-made descriptors and chooses among them. MakeDtd packs the
 * numbers and Entry files them under size and refresh. PickStandardTiming takes a start size from
 * the EDID's established timings, lets larger standard timings replace it, and has
 * FindBuiltInTiming fetch the result. Callers receive pointers into the table, not copies.
 */
#include "detailed_timing_table.h"

#include "detailed_timing.h"

namespace {

// An 18-byte detailed timing descriptor in the EDID layout, image size and
// borders 0.
struct DtdBytes {
  UINT8 b[EDID_DETAILED_TIMING_SIZE];
};

// Packs the fields the way the Dtd accessors and DecodeDetailedTiming unpack them, so the two
// sides must change together. The clock is in 10 kHz units, and bytes not set here stay 0.
constexpr DtdBytes MakeDtd(UINT32 clock, UINT32 ha, UINT32 hb, UINT32 hso, UINT32 hsw, UINT32 va,
                           UINT32 vb, UINT32 vso, UINT32 vsw, UINT8 flags) {
  DtdBytes d{};
  d.b[0] = (UINT8)clock;
  d.b[1] = (UINT8)(clock >> 8);
  d.b[2] = (UINT8)ha;
  d.b[3] = (UINT8)hb;
  // Holds the high four bits of both values: 1024 active and 320 blank give 0x41, with low bytes
  // 0x00 and 0x40.
  d.b[4] = (UINT8)(((ha >> 8) << 4) | (hb >> 8));
  d.b[5] = (UINT8)va;
  d.b[6] = (UINT8)vb;
  d.b[7] = (UINT8)(((va >> 8) << 4) | (vb >> 8));
  d.b[8] = (UINT8)hso;
  d.b[9] = (UINT8)hsw;
  d.b[10] = (UINT8)(((vso & 0xF) << 4) | (vsw & 0xF));
  // Collects the high bits of the four sync fields. Horizontal values must fit 10 bits and
  // vertical ones 6, or they run into each other; the entries below are small enough to leave this
  // byte 0.
  d.b[11] = (UINT8)(((hso >> 8) << 6) | ((hsw >> 8) << 4) | ((vso >> 4) << 2) | (vsw >> 4));
  d.b[17] = flags;
  return d;
}

constexpr BuiltInTiming Entry(UINT32 width, UINT32 height, UINT32 refresh, const DtdBytes& d) {
  BuiltInTiming t{width, height, refresh, {}};
  for (UINT32 i = 0; i < EDID_DETAILED_TIMING_SIZE; ++i) t.Dtd[i] = d.b[i];
  return t;
}

// Flags: digital separate sync; 0x1E both polarities positive, 0x18 both
// negative, 0x1C vertical positive and horizontal negative.
constexpr UINT8 SYNC_BOTH_POSITIVE = 0x1E;
constexpr UINT8 SYNC_BOTH_NEGATIVE = 0x18;
constexpr UINT8 SYNC_VERTICAL_POSITIVE = 0x1C;

// Established timings that give a start size, in order of preference.
struct EstablishedSize {
  UINT32 Byte;
  UINT8 Bit;
  UINT32 Width;
  UINT32 Height;
};
// Sizes run from largest to smallest because the first set bit wins. Two bits lead to 1024 x 768,
// since the refresh rate is not kept here.
constexpr EstablishedSize ESTABLISHED_SIZES[] = {
    {0x24, 1u << 0, 1280, 1024}, {0x24, 1u << 1, 1024, 768}, {0x24, 1u << 3, 1024, 768},
    {0x23, 1u << 0, 800, 600},   {0x23, 1u << 5, 640, 480},
};

// Standard timings: eight byte pairs; the aspect code in bits 7:6 of the
// second byte picks (width part, height part).
constexpr UINT32 EDID_STANDARD_TIMINGS = 0x26;
constexpr UINT32 EDID_STANDARD_TIMING_COUNT = 8;
constexpr UINT32 STANDARD_ASPECT[4][2] = {{16, 10}, {4, 3}, {5, 4}, {16, 9}};
constexpr UINT32 STANDARD_REFRESH_BASE = 60;

}  // namespace

// The 640 x 480 entry has totals of 784 x 509, as the table always had.
const BuiltInTiming BUILT_IN_TIMINGS[BUILT_IN_TIMING_COUNT] = {
    Entry(640, 480, 60, MakeDtd(2518, 640, 144, 8, 96, 480, 29, 2, 2, SYNC_BOTH_POSITIVE)),
    Entry(800, 600, 60, MakeDtd(4000, 800, 256, 40, 128, 600, 28, 1, 4, SYNC_BOTH_POSITIVE)),
    Entry(1024, 768, 60, MakeDtd(6500, 1024, 320, 24, 136, 768, 38, 3, 6, SYNC_BOTH_NEGATIVE)),
    Entry(1024, 768, 75, MakeDtd(7875, 1024, 288, 16, 96, 768, 32, 1, 3, SYNC_BOTH_POSITIVE)),
    Entry(1280, 1024, 60,
          MakeDtd(10800, 1280, 408, 48, 112, 1024, 42, 1, 3, SYNC_BOTH_POSITIVE)),
    Entry(1280, 1024, 75,
          MakeDtd(13500, 1280, 408, 16, 144, 1024, 42, 1, 3, SYNC_BOTH_POSITIVE)),
    Entry(1600, 1200, 60,
          MakeDtd(16200, 1600, 560, 64, 192, 1200, 50, 1, 3, SYNC_BOTH_POSITIVE)),
    Entry(1920, 1440, 60,
          MakeDtd(23400, 1920, 680, 128, 208, 1440, 60, 1, 3, SYNC_VERTICAL_POSITIVE)),
};

const BuiltInMode BUILT_IN_MODES[BUILT_IN_MODE_COUNT] = {
    {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440},
};

EFI_STATUS FindBuiltInTiming(UINT32 width, UINT32 height, UINT32 refresh, const UINT8** dtd) {
  for (const BuiltInTiming& t : BUILT_IN_TIMINGS) {
    // Size alone is not a key, as 1024 x 768 and 1280 x 1024 appear at both 60 and 75 Hz. On a
    // miss *dtd is left untouched.
    if (t.Width == width && t.Height == height && (UINT8)t.Refresh == (UINT8)refresh) {
      *dtd = t.Dtd;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS PickStandardTiming(const UINT8* edid, const UINT8** dtd, UINT32 maxPixelClock) {
  UINT32 width = 0;
  UINT32 height = 0;
  for (const EstablishedSize& e : ESTABLISHED_SIZES) {
    if ((edid[e.Byte] & e.Bit) != 0) {
      width = e.Width;
      height = e.Height;
      break;
    }
  }
  for (UINT32 i = 0; i < EDID_STANDARD_TIMING_COUNT; ++i) {
    const UINT8 x = edid[EDID_STANDARD_TIMINGS + 2 * i];
    const UINT8 info = edid[EDID_STANDARD_TIMINGS + 2 * i + 1];
    if (x == 0) continue;
    // The pair 0x81, 0x80 gives 8 * 129 + 248 = 1280 wide, aspect code 2 (5:4) and so 1024 high,
    // at 60 Hz. The filler pair 0x01, 0x01 gives 256 x 160 at 61 Hz, which has no built-in entry
    // and drops out.
    const UINT32 w = 8u * x + 248u;
    const UINT32* aspect = STANDARD_ASPECT[info >> 6];
    const UINT32 h = w * aspect[1] / aspect[0];
    const UINT32 refresh = (info & 0x3Fu) + STANDARD_REFRESH_BASE;
    // A size is passed over only when neither dimension exceeds the best so far.
    if (w <= width && h <= height) continue;
    const UINT8* candidate = nullptr;
    // The limit is exclusive: 1280 x 1024 at 60 Hz has a clock field of 10800 and needs a limit of
    // at least 10801.
    if (!EfiError(FindBuiltInTiming(w, h, refresh, &candidate)) &&
        DtdPixelClockField(candidate) < maxPixelClock) {
      width = w;
      height = h;
    }
  }
  // A size accepted at 75 Hz is still returned at 60 Hz. Each size that can be chosen above has a
  // 60 Hz entry, so this fails only when no size was found and both dimensions are 0. Keep that
  // true when changing the tables.
  return FindBuiltInTiming(width, height, STANDARD_REFRESH_BASE, dtd);
}
