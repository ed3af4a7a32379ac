// What the machine's displays show after a run, from the composition of
// the hardware state (sim/output/output_picture.h), and when each first
// lit (sim/output/first_light.h), set beside the module's own display-lit
// flag so that a flag set over a dark panel stands out.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/output/first_light.h"
#include "sim/output/output_picture.h"

namespace sim {
class Machine;
}

namespace tools {

struct OutputReport {
  uint32_t port = 0;
  std::string display;
  bool lit = false;
  std::string reason;
  std::string cause;
  uint32_t width = 0, height = 0;  // the picture (the display's native size)
  double refreshHz = 0;            // of the scanout, when lit
  bool fitted = false;             // the panel fitter scales the source
  uint32_t sourceWidth = 0, sourceHeight = 0;
  uint32_t linkRateKhz = 0, lanes = 0;
  uint32_t brightnessPerMille = 0;
  std::string signal;  // what a driven monitor receives
  std::optional<sim::FirstLightBreakdown> firstLight;
};

// Every display plugged into the machine.
std::vector<OutputReport> ReadOutputs(sim::Machine& machine);
OutputReport ToReport(const sim::OutputPicture& picture);

// Empty when the machine has no display.
std::string FormatOutputs(const std::vector<OutputReport>& outputs, bool displayLitFlag);
// What a lit display shows: "1920x1080 at 60.00 Hz, link 270000 kHz x 2
// lanes, backlight 78.3%".
std::string DescribeLit(const OutputReport& output);
std::string FormatFirstLight(const sim::FirstLightBreakdown& light);
nlohmann::json OutputsJson(const std::vector<OutputReport>& outputs);

}  // namespace tools
