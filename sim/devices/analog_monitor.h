// An analog (VGA) monitor on the analog connector: a load on the DAC's
// outputs (its 75-ohm termination, which the DAC's load detection senses)
// and, optionally, its EDID on the CRT's DDC pin pair.
//
// `Receive()` says, from the hardware state alone, whether the monitor is
// being driven and what it receives, or names the first condition that
// fails, in words. The chain, in order: a monitor with its load; the
// analog output not fused off; the DAC enabled; the PCH transcoder running
// with a timing that makes sense; a CPU transcoder (A to C) feeding port E
// in FDI mode and running; the FDI link trained, its receiver out of idle,
// with enough lanes for the pixels and the transcoder's lane count and
// data M/N matching the receiver's lanes; the PCH pixel clock within 0.5%
// of the pixel clock the pixels arrive at (port E's clock x link M / link
// N); the PCH transcoder's active size that of the pixels; and, where the
// monitor's EDID says, the sync polarities of its matching detailed timing
// and its range limits. The picture itself is the pipe's: the pipe fed
// by that transcoder (`pipe`), whose scanout DeriveScanout derives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/display/transcoders.h"

namespace sim {

class AnalogDac;
class ClockSelects;
class FdiLink;
class GmbusController;
class Machine;
class PchTranscoder;

struct AnalogReception {
  bool driven = false;
  std::string reason;  // the first unmet condition, when not driven

  std::optional<uint32_t> transcoder;  // the CPU transcoder feeding port E, 0 to 2
  std::optional<uint32_t> pipe;        // the pipe it scans out
  TranscoderTiming timing;             // as the PCH transcoder sends it
  bool interlaced = false;             // the CPU transcoder's interlace field
  double pixelClockKhz = 0;            // the PCH pixel clock
  double refreshHz = 0;                // frames per second
  bool hsyncHigh = false, vsyncHigh = false;
  uint32_t fdiLanes = 0;
};

class AnalogMonitor {
 public:
  // How far apart two pixel clocks may be and still be one.
  static constexpr double kClockTolerance = 0.005;

  AnalogMonitor(Machine& machine, AnalogDac& dac, FdiLink& fdi, PchTranscoder& pch,
                Transcoders& transcoders, ClockSelects& clocks, GmbusController& gmbus);
  AnalogMonitor(const AnalogMonitor&) = delete;
  AnalogMonitor& operator=(const AnalogMonitor&) = delete;

  // Plugs the monitor in: its load on the DAC and, when given, its EDID at
  // address byte 0xA0 (behind the E-DDC segment pointer) on the pin pair
  // (1 to 7).
  void Plug(std::optional<std::vector<uint8_t>> edid = std::nullopt, uint32_t pinPair = 0);
  // A monitor whose outputs present no load (the DAC finds nothing).
  void SetLoad(bool attached);
  bool Plugged() const { return plugged_; }
  bool Load() const { return load_; }
  const std::vector<uint8_t>& Edid() const { return edid_; }

  AnalogReception Receive();

 private:
  // "" when the EDID's matching timing and range limits accept what the
  // monitor receives, else why not.
  std::string EdidObjection(const AnalogReception& r) const;

  Machine& machine_;
  AnalogDac& dac_;
  FdiLink& fdi_;
  PchTranscoder& pch_;
  Transcoders& transcoders_;
  ClockSelects& clocks_;
  GmbusController& gmbus_;
  bool plugged_ = false;
  bool load_ = true;
  std::vector<uint8_t> edid_;
};

}  // namespace sim
