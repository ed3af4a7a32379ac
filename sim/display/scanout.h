// What a pipe scans out, derived from the registers alone, as a display
// device would: the plane (enable, format, stride, surface through the
// translation table), the pipe source, the panel fitter's window, the
// transcoder's active area and timing, and the frequency of the clock
// that drives it. When something does not add up the result names the
// first condition that fails, in words ("WRPLL 1 not locked", "plane A
// surface 0x00800000 not mapped by the translation table ...").
//
// The image itself is the `height` rows of `width` pixels at
// `surfaceAddress`, `stride` bytes apart, in graphics memory
// (Machine::ReadGraphicsMemory reads it through the table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class Machine;

struct Scanout {
  bool lit = false;
  std::string reason;  // the first failing condition, when not lit

  uint32_t pipe = 0;
  std::optional<uint32_t> transcoder;  // 0 to 3 = A, B, C, eDP
  std::optional<uint32_t> port;        // 0 to 4 = DDI A to E
  std::string clock;                   // the PLL that drives it ("WRPLL 1", ...)
  uint32_t ddiMode = 0;                // 0 HDMI, 1 DVI, 2 DP, 4 FDI

  // The source image: the pipe source, scanned by the plane.
  uint32_t width = 0, height = 0;
  uint32_t pixelFormat = 0;  // plane control bits 29:26
  uint32_t bytesPerPixel = 0;
  uint32_t stride = 0;
  uint32_t surfaceAddress = 0;  // graphics address of the first pixel
  bool gamma = false;

  // Where it lands: the panel fitter's window on the active area, or the
  // whole area when no fitter scales the pipe.
  bool fitted = false;
  uint32_t windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
  uint32_t activeWidth = 0, activeHeight = 0;
  uint32_t hTotal = 0, vTotal = 0;
  bool interlaced = false;
  double pixelClockKhz = 0;
  double refreshHz = 0;  // frames per second (an interlaced frame is two fields)
};

// Pipe 0 to 2 = A to C.
Scanout DeriveScanout(Machine& machine, uint32_t pipe);

}  // namespace sim
