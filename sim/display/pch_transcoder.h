// The PCH transcoder, which times the analog output from the pixels the
// FDI link brings, and the PCH pixel clock that drives it: the analog
// divisor behind the sideband (clock block register 0x0600) turned into a
// frequency, running while the pixel clock gate (0xC6020 bit 0) is open
// and the clock path (register 0x060C bit 0 clear) enabled. The state bit
// of the configuration (bit 30) reads 1 while the transcoder is enabled
// and its pixel clock runs; after a disable it clears a frame time later
// (from its timings and the pixel clock), or never, on request.
// Track "transcoder/PCH": level 1 from the enable (label: "enabled", or
// why no clock arrives), 0 when it has stopped.
#pragma once

#include <cstdint>
#include <string>

#include "sim/display/transcoders.h"

namespace sim {

class Machine;
class Sideband;

struct PchPixelClock {
  bool running = false;
  double khz = 0;      // the divisor's frequency (also while gated)
  std::string reason;  // why it does not run
};

class PchTranscoder {
 public:
  PchTranscoder(Machine& machine, Sideband& sideband);
  PchTranscoder(const PchTranscoder&) = delete;
  PchTranscoder& operator=(const PchTranscoder&) = delete;

  // After a disable the state bit stays set for good.
  void SetNeverStops(bool never) { neverStops_ = never; }

  bool Enabled() const { return enabled_; }
  // The state bit as a read sees it now.
  bool Running();
  // The timings as the transcoder reads them (progressive: it has no
  // interlace field).
  TranscoderTiming Timing() const;
  PchPixelClock PixelClock() const;
  uint64_t FrameTimeNs() const;

 private:
  void ConfigurationWritten(uint32_t value, uint32_t& stored);

  Machine& machine_;
  Sideband& sideband_;
  bool neverStops_ = false;
  bool enabled_ = false;
  bool stopping_ = false;  // disabled, the state bit not yet clear
  uint64_t stopAtNs_ = 0;
  uint32_t epoch_ = 0;
};

}  // namespace sim
