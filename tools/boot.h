// Booting the module on a machine: load it (the entry point installs the
// Graphics PPI) and call its services, collecting what happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine.h"

namespace tools {

struct ServiceResult {
  std::string name;
  uint32_t status = 0;
};

struct BootReport {
  uint32_t entryStatus = 0;
  bool graphicsPpiFound = false;
  std::vector<ServiceResult> services;
  uint64_t virtualTimeNs = 0;
  uint64_t poolBytes = 0;
  uint32_t poolAllocations = 0;
  std::vector<std::pair<std::string, uint64_t>> accessCounts;
  std::vector<std::string> events;

  bool Succeeded() const;
};

// Loads the module into the machine and runs every service once.
BootReport Boot(sim::Machine& machine);

std::string StatusName(uint32_t status);
std::string FormatText(const BootReport& report);
nlohmann::json ToJson(const BootReport& report);

}  // namespace tools
