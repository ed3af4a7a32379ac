// The timing a display shows a picture at: its preferred timing, the first
// detailed timing descriptor of its EDID's base block, read here at the
// layout's byte offsets (VESA E-EDID 1.3 and 1.4).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct NativeTiming {
  uint32_t pixelClockKhz = 0;
  uint32_t hActive = 0, hBlank = 0;
  uint32_t vActive = 0, vBlank = 0;
  bool interlaced = false;
};

// None for a block without the EDID header, shorter than 128 bytes, or
// whose first descriptor is not a timing (pixel clock 0) or has no active
// area.
std::optional<NativeTiming> PreferredTiming(const std::vector<uint8_t>& edid);

}  // namespace sim
