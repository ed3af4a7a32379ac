// What feeds a DDI port, as a monitor on it can tell from the hardware:
// the transcoder (A to C) whose DDI function drives the port and the
// fields of that function, the timing the transcoder sends, and the
// common first conditions of every external monitor (hot-plug line,
// buffer, transcoder, running clock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/external_sink_view.h"
#include "sim/devices/monitor_timing.h"

namespace sim {

class Machine;

struct PortFeed {
  uint32_t transcoder = 0;
  uint32_t mode = 0;          // DDI function bits 26:24: 0 HDMI, 1 DVI, 2 DP
  uint32_t bitsPerPixel = 0;  // by bits 22:20 (8, 10, 6, 12 bits per colour)
  uint32_t lanes = 0;         // bits 3:1 plus one
  double portClockKhz = 0;
  std::string portClock;      // the PLL behind it, "WRPLL 1", "LCPLL 270"
};

const char* DdiModeName(uint32_t mode);

// Fills the view's port, transcoder and pipe; the feed, or none with
// view.reason set: the port's hot-plug line low, its DDI buffer off, no
// transcoder (or two) driving it, the transcoder stopped or unclocked.
std::optional<PortFeed> FeedOfPort(Machine& machine, uint32_t port, ExternalSinkView& view);

// The transcoder's timing as a frame, at the given pixel clock.
ReceivedTiming TranscoderTimingAt(Machine& machine, uint32_t transcoder, double pixelClockKhz);

// Fills the view's timing fields from a received timing.
void NoteTiming(ExternalSinkView& view, const ReceivedTiming& timing);

// The last condition of every monitor: it takes the timing by its EDID
// (monitor_timing.h). Sets the view driven, or its reason.
void JudgeTiming(ExternalSinkView& view, const std::vector<uint8_t>& edid, const ReceivedTiming& timing);

}  // namespace sim
