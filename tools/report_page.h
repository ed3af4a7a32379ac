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

#include "tools/boot.h"
#include "tools/report_collector.h"

namespace tools {

// What one output shows, as the machine composed it.
struct OutputPicture {
  std::string output;            // the output's name
  bool lit = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> png;      // the picture, when there is one
  std::string reason;            // why it is dark, or why there is no picture
};

// When the panel first showed a picture, and the way there.
struct FirstLight {
  std::optional<uint64_t> timeNs;  // none: it never did
  std::string reason;              // why not, when it never did
  struct Step {
    uint64_t timeNs = 0;
    std::string what;
  };
  std::vector<Step> steps;         // the first change of each track, in time order, to first light
  uint64_t stalledNs = 0;          // inside [0, first light]
  uint32_t stalls = 0;
  uint64_t auxNs = 0, gmbusNs = 0, trainingNs = 0;
  uint64_t accessNs = 0, accesses = 0;  // the register and port accesses' own time
};

// First light from the timeline: the first moment the panel's backlight
// duty is above zero; the way there is every track's first change before it.
FirstLight FindFirstLight(const ReportCollector& collected);

struct ReportInput {
  const BootReport* boot = nullptr;
  const ReportCollector* collected = nullptr;
  std::vector<OutputPicture> pictures;
  // Said in the summary when there are no pictures at all.
  std::string noPictureReason = "the machine composes no picture of its outputs yet";
};

// The page's data (also embedded in it).
nlohmann::json ReportData(const ReportInput& input);
std::string ReportHtml(const ReportInput& input);

// Writes DIR/index.html and the pictures beside it (creating DIR); throws
// std::runtime_error naming what could not be written.
void WriteReport(const std::filesystem::path& dir, const ReportInput& input);

// The page's script and style, built into the program.
std::string_view ReportScript();
std::string_view ReportStyle();

}  // namespace tools
