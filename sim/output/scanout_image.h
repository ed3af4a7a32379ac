// The picture a scanout puts on a display: the plane's pixels read from
// graphics memory in the plane's format, through the pipe's palette when
// the plane's gamma bit asks for it, scaled into the panel fitter's window
// (nearest pixel) on the active area, dimmed by the backlight. Shared by
// every output type's composition.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/display/scanout.h"

namespace sim {

class Machine;

// RGB of one pixel of a plane format (plane control bits 29:26), from its
// bytes (little-endian, as many as the format has); none for a format the
// machine does not read. Indexed pixels (format 2) take the palette entry
// (bits 23:16 red, 15:8 green, 7:0 blue). The machine's reading:
//   5  16 bits 5:6:5, red in bits 15:11, blue in 4:0
//   6  32 bits x:8:8:8 with blue in the low byte (the byte order blue,
//      green, red, reserved of the graphics output's pixels)
//   14 32 bits x:8:8:8 with red in the low byte
//   10 32 bits 2:10:10:10 with blue in the low bits; 8 and 9 with red there
//   12 64 bits of four half floats, red first (0.0 to 1.0 shown)
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
std::optional<Rgb> DecodePixel(uint32_t format, const uint8_t* bytes, const uint32_t* palette);

// The image of a lit scanout at its active size, RGBA row after row, the
// pixels outside the fitter's window black, every channel scaled by
// brightnessPerMille / 1000 (rounded). The scanout must be lit.
std::vector<uint8_t> RenderScanout(Machine& machine, const Scanout& scanout,
                                   uint32_t brightnessPerMille);

}  // namespace sim
