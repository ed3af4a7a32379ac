// The monitors on the external connectors of a run as they see the
// hardware after the boot: for every port B to D with a monitor plugged
// in, what it is, and what it receives or why it is dark. Read from the
// monitor models (ExternalMonitors::View), not from anything the module
// keeps.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sim {
class Machine;
}

namespace tools {

struct MonitorReport {
  std::string port;  // "B" to "D"
  std::string sink;  // "DP monitor", "HDMI monitor", ...
  bool driven = false;
  std::string seen;  // what it receives, or why it is dark
};

std::vector<MonitorReport> ReadMonitors(sim::Machine& machine);
// Empty when no monitor is plugged in.
std::string FormatMonitors(const std::vector<MonitorReport>& monitors);
nlohmann::json MonitorsJson(const std::vector<MonitorReport>& monitors);

}  // namespace tools
