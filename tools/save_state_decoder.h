// Reading a save-state blob back: its header and records, field by field,
// and the problems a module walking it would meet (named by field).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tools {

struct DecodedField {
  std::string name;
  std::string text;      // readable value
  nlohmann::json value;  // the same for --json
};

struct DecodedRecord {
  uint32_t offset = 0;  // from the header
  uint8_t type = 0;
  uint32_t length = 0;
  std::string kind;  // "video BIOS table", ...
  std::vector<DecodedField> fields;
};

struct DecodedSaveState {
  size_t size = 0;
  std::vector<DecodedField> header;
  std::vector<DecodedRecord> records;
  std::string walkEnd;  // how the walk ends
  std::vector<std::string> problems;
};

DecodedSaveState DecodeSaveState(const std::vector<uint8_t>& blob);
std::string FormatSaveState(const DecodedSaveState& decoded);
nlohmann::json SaveStateJson(const DecodedSaveState& decoded);

}  // namespace tools
