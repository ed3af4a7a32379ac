// Reading a firmware file (FFS, as a firmware volume holds it) back: its
// header, its sections and both checksums, and the problems a PEI core
// would meet loading it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FfsSection {
  uint32_t offset = 0;  // from the start of the file
  uint32_t size = 0;    // with its header
  uint8_t type = 0;
  std::string kind;     // "PE32", "PEI dependency", ...
  std::string summary;  // what it holds, readably
};

struct DecodedFfs {
  std::string name;  // the file's GUID
  uint8_t type = 0;
  std::string typeName;
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint8_t state = 0;
  uint8_t headerChecksum = 0;
  bool headerChecksumValid = false;
  uint8_t dataChecksum = 0;
  bool dataChecksummed = false;  // the checksum attribute is set
  bool dataChecksumValid = false;
  uint32_t dataAlignment = 1;
  std::vector<FfsSection> sections;
  std::vector<std::string> problems;
};

DecodedFfs DecodeFfs(const std::vector<uint8_t>& file);
std::string FormatFfs(const DecodedFfs& decoded);

}  // namespace tools
