// EDID detailed timing descriptors: decoding into a device timing, and the
// picture size they describe.
#ifndef FIRSTLIGHT_DETAILED_TIMING_H
#define FIRSTLIGHT_DETAILED_TIMING_H

#include "../include/display_records.h"

// Bytes of an 18-byte detailed timing descriptor
inline constexpr UINT32 DTD_FLAGS = 17;
inline constexpr UINT8 DTD_FLAG_INTERLACED = 0x80;
inline constexpr UINT8 DTD_FLAG_DIGITAL_SEPARATE_SYNC = 0x18;
inline constexpr UINT8 DTD_FLAG_VSYNC_POSITIVE = 0x04;
inline constexpr UINT8 DTD_FLAG_HSYNC_POSITIVE = 0x02;

// The 16-bit pixel clock field, in 10 kHz units.
constexpr UINT32 DtdPixelClockField(const UINT8* dtd) { return dtd[0] | ((UINT32)dtd[1] << 8); }
constexpr UINT32 DtdHorizontalActive(const UINT8* dtd) { return dtd[2] | ((dtd[4] & 0xF0u) << 4); }
constexpr UINT32 DtdHorizontalBlank(const UINT8* dtd) { return dtd[3] | ((dtd[4] & 0x0Fu) << 8); }
constexpr UINT32 DtdVerticalActive(const UINT8* dtd) { return dtd[5] | ((dtd[7] & 0xF0u) << 4); }
constexpr UINT32 DtdVerticalBlank(const UINT8* dtd) { return dtd[6] | ((dtd[7] & 0x0Fu) << 8); }

void DecodeDetailedTiming(const UINT8* dtd, DeviceTiming* timing);
void DetailedTimingSize(const UINT8* dtd, UINT32* width, UINT32* height);

#endif
