// firstlight run --report DIR: one page, DIR/index.html, that shows a boot
// the way a logic analyser and a protocol decoder would: the summary, the
// picture of every output, the timing diagram, the side channels decoded,
// the register writes by block, and the display devices and modes. Every
// style, script and picture is inside DIR (the script and style are built
// into the program); the page's data is a JSON blob inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/output/output_picture.h"
#include "tools/boot.h"
#include "tools/report_collector.h"

namespace tools {

// The way to an output's first light (the machine's, sim/output/
// first_light.h) as the timeline shows it: every track's first change up
// to that moment, in time order, and the time the side channels were busy
// on the way (AUX messages on the wire, GMBUS cycles; these overlap the
// stalls and accesses of the machine's breakdown, which they do not split
// further).
struct WayToFirstLight {
  struct Step {
    uint64_t timeNs = 0;
    std::string what;
  };
  std::vector<Step> steps;
  uint64_t auxNs = 0, gmbusNs = 0;
};
WayToFirstLight TheWayTo(const ReportCollector& collected, uint64_t firstLightNs);

struct ReportInput {
  const BootReport* boot = nullptr;
  const ReportCollector* collected = nullptr;
  // Every output the machine composed at the end of the boot, with its
  // picture (sim::ComposeOutputs).
  std::vector<sim::OutputPicture> pictures;
  // The machine's clock when the boot's stream stopped (after the services
  // and the machine's run on): the diagram ends with the services or the
  // last signal before this; 0: no bound.
  uint64_t endNs = 0;
};

// The page's data (also embedded in it).
nlohmann::json ReportData(const ReportInput& input);
std::string ReportHtml(const ReportInput& input);

// Writes DIR/index.html and the pictures beside it (output-0.png, ... in
// the order of the pictures; creating DIR); throws
// std::runtime_error naming what could not be written.
void WriteReport(const std::filesystem::path& dir, const ReportInput& input);

// The page's script and style, built into the program.
std::string_view ReportScript();
std::string_view ReportStyle();

}  // namespace tools
