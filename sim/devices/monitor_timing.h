// Whether a monitor shows a timing it receives, judged from its EDID as a
// monitor's scaler does: a detailed timing of the EDID (base block or a
// CEA-861 extension) with the same active size, totals and scan is taken
// at its own pixel clock, within 0.5 %; any other timing only within the
// range limits the EDID gives (vertical and horizontal rates, maximum
// pixel clock), or, without them (or without an EDID), at 50 to 76 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ReceivedTiming {
  uint32_t hActive = 0, vActive = 0;  // the frame, for an interlaced timing too
  uint32_t hTotal = 0, vTotal = 0;
  bool interlaced = false;
  double pixelClockKhz = 0;
  double RefreshHz() const;  // frames per second
};

// The tolerance on the pixel clock of a detailed timing.
inline constexpr double kTimingClockTolerance = 0.005;

// "" when the monitor shows it, else why not, in words.
std::string MonitorTakesTiming(const std::vector<uint8_t>& edid, const ReceivedTiming& timing);

}  // namespace sim
