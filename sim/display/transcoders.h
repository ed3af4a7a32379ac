// The transcoders A, B, C and eDP: timings, configuration, DDI function
// control, MSA misc and M/N. The state bit of the configuration (bit 30)
// reads 1 only while the transcoder is enabled and a locked PLL clocks it
// (through its transcoder clock select, or port A for the eDP transcoder,
// and that port's clock select); after a disable it clears a frame time
// later, the frame time following from the timings and the pixel clock.
// A transcoder enabled before its DDI function, and a DDI function switched
// off while its transcoder still runs (the stop not waited for), are rule
// violations: an event and an instant on the transcoder's track.
// Tracks "transcoder/A" ... "transcoder/eDP" (level 1 enabled, 0 stopped)
// and "pipe/A" ... "pipe/C" (1 while a transcoder scans the pipe out).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/display/clock_selects.h"

namespace sim {

class Machine;

// The timing registers as the transcoder reads them: positions counted
// from 0, each end exclusive.
struct TranscoderTiming {
  uint32_t hActive = 0, hTotal = 0, hBlankStart = 0, hBlankEnd = 0, hSyncStart = 0, hSyncEnd = 0;
  uint32_t vActive = 0, vTotal = 0, vBlankStart = 0, vBlankEnd = 0, vSyncStart = 0, vSyncEnd = 0;
  uint32_t interlace = 0;  // configuration bits 22:21: 0 progressive, 1 interlaced
};

struct DdiFunction {
  bool enabled = false;
  uint32_t port = 0;  // 0 to 4 = DDI A to E (the eDP transcoder: always A)
  uint32_t mode = 0;  // 0 HDMI, 1 DVI, 2 DP, 4 FDI
  uint32_t edpInput = 0;
};

// The pixel clock a transcoder runs at: the port clock for HDMI and DVI,
// the port clock x link M / link N for DP and FDI.
struct PixelClock {
  double khz = 0;
  std::string reason;  // why there is none
};

class Transcoders {
 public:
  static constexpr uint64_t kFallbackFrameNs = 16666667;  // a 60 Hz frame

  Transcoders(Machine& machine, ClockSelects& clocks);

  bool Enabled(uint32_t transcoder) const;
  // The state bit as a read sees it now.
  bool Running(uint32_t transcoder);
  TranscoderTiming Timing(uint32_t transcoder) const;
  DdiFunction Ddi(uint32_t transcoder) const;
  // The pipe a transcoder scans out: its own for A to C, the eDP input
  // select's for the eDP transcoder; none for an input select naming none.
  std::optional<uint32_t> InputPipe(uint32_t transcoder) const;
  PixelClock PixelClockOf(uint32_t transcoder);
  // A frame at the timings and pixel clock, or the fallback when they give
  // none.
  uint64_t FrameTimeNs(uint32_t transcoder);
  // The violations logged so far, in words.
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  struct State {
    bool enabled = false;
    uint64_t stopAtNs = 0;  // the running state lasts until then after a disable
    std::optional<uint32_t> pipe;
    uint32_t epoch = 0;     // counts enables, so a stop noted for an earlier one does nothing
  };

  uint32_t Reg(uint32_t transcoder, uint32_t offset) const;
  void OnConfigurationWrite(uint32_t transcoder, uint32_t value, uint32_t& stored);
  void OnDdiFunctionWrite(uint32_t transcoder, uint32_t value, uint32_t& stored);
  void Violation(uint32_t transcoder, const std::string& what);

  Machine& machine_;
  ClockSelects& clocks_;
  std::array<State, 4> states_;
  std::vector<std::string> violations_;
};

}  // namespace sim
