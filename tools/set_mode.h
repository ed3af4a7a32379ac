// `run --set-mode COMBINATION[:MODE]`: after the boot, what a graphics
// driver would do through the module's own operations (host build only):
// install the graphics output on an output combination (the function
// table copied into its instance, as the bring-up does for the panel),
// build its mode list and apply one of its modes. Which outputs light and
// what happens to the others (a lit panel is switched off by the disable
// pass when the combination does not hold it) is the module's to decide;
// the machine's composition says what each display shows afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/include/driver_context.h"
#include "tools/device_report.h"

namespace tools {

struct SetModeRequest {
  // An index into the output combination list (from 0, as the device
  // report numbers them) or a display name ("EDP1", "DP1", "CRT1 + HDMI2").
  std::string combination;
  uint32_t mode = 0;
};

// "DP1", "DP1:2", "1:0"; the mode after the last ':' (decimal or 0x hex).
// std::invalid_argument for an empty combination or a mode that is no
// number.
SetModeRequest ParseSetModeRequest(const std::string& text);

struct ModeEntry {
  uint32_t width = 0, height = 0, bitsPerPixel = 0;
};

struct SetModeReport {
  SetModeRequest request;
  // Why nothing was applied: an unknown combination, a mode out of range,
  // no context; empty when the mode was applied.
  std::string problem;
  int combination = -1;  // its index in the list
  std::string name;
  std::vector<ModeEntry> modes;  // the combination's mode array
  uint32_t status = 0;           // ApplyMode's
  uint64_t virtualNs = 0;        // the virtual time the operations took
  // The DDI ports of the combination's displays, 0 to 4 = A to E (E: the
  // analog output, whose FDI link leaves through port E).
  std::vector<uint32_t> ports;
  // The instance the mode was applied on (a host pointer), for the test card.
  GraphicsOutputInstance* instance = nullptr;

  bool Applied() const { return problem.empty(); }
};

// Runs the request on the host build's context, whose records the device
// report (read from the same context) names.
SetModeReport SetModeOnCombination(DriverContext* context, const DeviceReport& devices,
                                   const SetModeRequest& request);

std::string FormatSetMode(const SetModeReport& report);
nlohmann::json SetModeJson(const SetModeReport& report);

}  // namespace tools
