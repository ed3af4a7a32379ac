/*
 * Unpacks an EDID detailed timing descriptor by joining the low bits of each field with the high
 * bits packed into shared bytes.
 */
#include "detailed_timing.h"

void DecodeDetailedTiming(const UINT8* dtd, DeviceTiming* timing) {
  // The field counts 10 kHz units: 6500 becomes 65000 kHz.
  timing->PixelClockKhz = DtdPixelClockField(dtd) * 10;
  timing->HActive = DtdHorizontalActive(dtd);
  timing->HBlank = DtdHorizontalBlank(dtd);
  // Bits 7:6 of byte 11 become bits 9:8: 0x30 in byte 8 and 0x40 in byte 11 give 304.
  timing->HSyncOffset = dtd[8] | ((dtd[11] & 0xC0u) << 2);
  timing->HSyncWidth = dtd[9] | ((dtd[11] & 0x30u) << 4);
  timing->VActive = DtdVerticalActive(dtd);
  timing->VBlank = DtdVerticalBlank(dtd);
  timing->VSyncOffset = (dtd[10] >> 4) | ((dtd[11] & 0x0Cu) << 2);
  timing->VSyncWidth = (dtd[10] & 0x0Fu) | ((dtd[11] & 0x03u) << 4);
  const UINT8 flags = dtd[DTD_FLAGS];
  timing->Interlace = flags & DTD_FLAG_INTERLACED;
  // The polarity bits are read only when both digital separate sync bits are set; otherwise these
  // values stand.
  timing->HPolarity = SYNC_POLARITY_NOT_GIVEN;
  timing->VPolarity = SYNC_POLARITY_NOT_GIVEN;
  if ((flags & DTD_FLAG_DIGITAL_SEPARATE_SYNC) == DTD_FLAG_DIGITAL_SEPARATE_SYNC) {
    timing->HPolarity = (flags & DTD_FLAG_HSYNC_POSITIVE) ? SYNC_POLARITY_POSITIVE
                                                          : SYNC_POLARITY_NEGATIVE;
    timing->VPolarity = (flags & DTD_FLAG_VSYNC_POSITIVE) ? SYNC_POLARITY_POSITIVE
                                                          : SYNC_POLARITY_NEGATIVE;
  }
}

void DetailedTimingSize(const UINT8* dtd, UINT32* width, UINT32* height) {
  *width = DtdHorizontalActive(dtd);
  *height = DtdVerticalActive(dtd);
  // An interlaced descriptor counts the lines of one field, so 540 active lines mean a picture
  // 1080 high.
  if ((dtd[DTD_FLAGS] & DTD_FLAG_INTERLACED) != 0) *height *= 2;
}
