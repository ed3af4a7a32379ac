// The DP links of a run as the machine's sinks saw them trained: for every
// training session of every sink (the eDP panel's too), the link rate and
// lane count the source set, the drive level of each lane, the iterations
// of clock recovery and equalisation and the outcome. Read from the sink
// models, not from anything the module keeps.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/dp_link_training.h"

namespace sim {
class Machine;
}

namespace tools {

struct LinkTrainingReport {
  std::string port;
  uint8_t rateCode = 0;   // LINK_BW_SET
  uint32_t rateKhz = 0;   // 0 for a code that is no DP rate
  uint32_t lanes = 0;
  bool enhancedFraming = false;
  std::vector<sim::DriveLevel> laneLevels;  // TRAINING_LANEx_SET of each lane, lane 0 first
  std::optional<sim::DriveLevel> transmitted;  // what the port drove on every lane
  uint32_t clockRecoveryIterations = 0;
  uint32_t equalisationIterations = 0;
  uint8_t equalisationPattern = 0;
  std::string outcome;
  uint64_t startNs = 0;
  uint64_t endNs = 0;
};

std::vector<LinkTrainingReport> ReadLinkTrainings(sim::Machine& machine);
// Empty when nothing was trained.
std::string FormatLinkTrainings(const std::vector<LinkTrainingReport>& links);
nlohmann::json LinkTrainingsJson(const std::vector<LinkTrainingReport>& links);

}  // namespace tools
