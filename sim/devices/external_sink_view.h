// What a monitor or sink on an external port (DDI B to D) sees of the
// hardware: whether it is being driven, what it receives, or the first
// unmet condition in words. Each external monitor model (dp_monitor.h,
// hdmi_monitor.h) answers it from the hardware state alone; the picture
// it shows is the scanout of `pipe` (sim/display/scanout.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct ExternalSinkView {
  bool driven = false;
  std::string reason;  // the first unmet condition, when not driven
  std::string sink;    // "DP monitor", "DP-to-VGA branch", "HDMI monitor", ...
  uint32_t port = 0;   // 1 to 3 = DDI B to D
  std::optional<uint32_t> transcoder;  // 0 to 2 = A to C, the one driving the port
  std::optional<uint32_t> pipe;        // the pipe that transcoder scans out
  // What arrives: the frame's active size and totals, the pixel clock.
  uint32_t width = 0, height = 0, hTotal = 0, vTotal = 0;
  bool interlaced = false;
  double pixelClockKhz = 0;
  double refreshHz = 0;
  uint32_t bitsPerPixel = 0;
  // A DP link: its rate (kHz) and lanes; 0 for TMDS.
  uint32_t linkRateKhz = 0;
  uint32_t lanes = 0;
  // A TMDS signal: "HDMI" or "DVI", and the AVI infoframe it carries.
  std::string tmdsMode;
  std::string infoframe;
  // The signal in one line: "DP 270000 kHz x4, 24 bpp, 1920x1080 at 60.0 Hz".
  std::string Describe() const;
};

}  // namespace sim
