// What a bring-up left in the driver context: the display device list, the
// detected devices and the output combinations with their names and device
// paths, read back from pool memory after InitializeGraphics through the
// program's own reading of the records (tools/records/record_reader.h), in
// the layout of the build that ran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/records/record_reader.h"

namespace tools {

struct DeviceInfo {
  uint32_t deviceClass = 0;
  uint32_t outputType = 0;
  uint32_t portIndex = 0;
  uint32_t connectorIndex = 0;
  bool connected = false;
  bool edidValid = false;
  uint32_t edidSize = 0;
  std::string configuration;  // readable summary of its output configuration
  nlohmann::json configurationJson;
};

struct ModeInfo {
  uint32_t width = 0, height = 0, bitsPerPixel = 0;
};

// The graphics output's Mode record and its Info, as the mode set left them.
struct AppliedMode {
  uint32_t maxMode = 0;
  uint32_t mode = 0;
  std::optional<uint32_t> width, height, pixelFormat, pixelsPerScanLine;  // from Info, when it is in pool memory
  uint64_t frameBufferBase = 0;
  uint64_t frameBufferSize = 0;
};

struct CombinationInfo {
  bool dual = false;
  std::vector<int> devices;  // indexes into the detected list; -1 when not on it
  std::string name;          // the "en-US" name, UTF-8
  std::vector<uint8_t> devicePath;
  std::string devicePathText;
  uint32_t edidSize = 0;
  uint32_t modeCount = 0;
  std::vector<ModeInfo> modes;        // the mode array, as far as it lies in pool memory
  std::optional<AppliedMode> applied; // when the graphics output has a Mode record
};

struct DeviceReport {
  std::vector<DeviceInfo> devices;
  std::vector<DeviceInfo> detected;
  std::vector<CombinationInfo> combinations;
  std::vector<std::string> problems;  // list links that lead outside the pool
};

using DriverContextView = records::Record<records::DriverContextRecord>;

// The context InitializeGraphics allocated: its first pool allocation after
// `allocationsBefore`, when that has the size the build allocates it.
std::optional<DriverContextView> FindDriverContext(const records::ModuleMemory& memory,
                                                   size_t allocationsBefore);
std::optional<DriverContextView> FindDriverContext(const records::ModuleMemory&& memory,
                                                   size_t allocationsBefore) = delete;

DeviceReport ReadDeviceReport(const DriverContextView& context);

// The address (as the module sees it) of the graphics-output instance a
// mode was set on: the first output combination whose instance has a Blt
// entry and a Mode record with its Info record in pool memory; none when
// no combination has.
std::optional<uint64_t> ModeSetInstance(const DriverContextView& context);

std::string DevicePathText(const std::vector<uint8_t>& path);
std::string OutputTypeName(uint32_t outputType);
std::string DeviceClassName(uint32_t deviceClass);
std::string PortName(uint32_t portIndex);

std::string FormatDeviceReport(const DeviceReport& report);
nlohmann::json DeviceReportJson(const DeviceReport& report);

}  // namespace tools
