// Decoding an EDID blob for people: the base block (header and checksum
// verdicts, identification, version, video input, established and standard
// timings, the four 18-byte descriptors) and its extension blocks, with the
// CEA-861 extension's data blocks and detailed timings. Detailed timings
// are decoded by the module's own decoder, so what is printed is what the
// module would program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/include/display_records.h"

namespace tools {

struct EdidDetailedTiming {
  int block = 0;         // 0 = base block
  uint32_t offset = 0;   // in the whole blob
  DeviceTiming timing{};
  uint32_t width = 0, height = 0;  // picture size of the module's size rule
  bool digitalSeparateSync = false;
};

struct EdidDescriptor {
  uint32_t offset = 0;
  std::string kind;  // "detailed timing", "monitor name", ...
  std::string text;  // decoded content
  std::optional<size_t> timing;  // index into detailedTimings
};

struct StandardTiming {
  uint32_t width = 0, height = 0, refresh = 0;
  std::string aspect;
};

struct CeaDataBlock {
  std::string kind;
  uint32_t length = 0;
  std::string text;
};

struct EdidExtension {
  int block = 0;
  uint8_t tag = 0;
  std::string kind;
  bool checksumOk = false;
  // CEA-861
  uint8_t revision = 0;
  std::vector<CeaDataBlock> dataBlocks;
  std::vector<std::string> problems;
};

struct EdidReport {
  size_t size = 0;
  bool isEdid = false;   // large enough and the header is right
  std::string verdict;   // why it is not an EDID, when it is not
  bool headerOk = false;
  bool checksumOk = false;
  std::string manufacturer;
  uint16_t product = 0;
  uint32_t serial = 0;
  uint8_t week = 0;
  uint32_t year = 0;
  uint8_t version = 0, revision = 0;
  uint8_t videoInput = 0;
  std::string videoInputText;
  std::vector<std::string> established;
  std::vector<StandardTiming> standard;
  std::vector<EdidDescriptor> descriptors;
  std::vector<EdidDetailedTiming> detailedTimings;  // base block first, then extensions
  uint8_t extensionCount = 0;
  std::vector<EdidExtension> extensions;
  std::vector<std::string> problems;

  // Not an EDID, or one with a problem anywhere (a wrong checksum, missing
  // or stray blocks, a damaged extension).
  bool Damaged() const;
};

EdidReport DecodeEdid(const std::vector<uint8_t>& bytes);
std::string FormatEdidText(const EdidReport& report);
nlohmann::json EdidToJson(const EdidReport& report);

}  // namespace tools
