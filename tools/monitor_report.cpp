/*
 * Asks the monitor models for their view of each external port and renders the answers as text or
 * JSON. ReadMonitors folds the two possible explanations into one string, and the driven flag
 * tells both formatters how to label it.
 */
#include "tools/monitor_report.h"

#include <fmt/format.h>

#include "sim/machine.h"

namespace tools {

std::vector<MonitorReport> ReadMonitors(sim::Machine& machine) {
  std::vector<MonitorReport> out;
  sim::ExternalMonitors& monitors = machine.Display().Monitors();
  // Ports count from 0 for A, so 1 to 3 are B to D, and port A is left out here.
  for (uint32_t port = 1; port <= 3; ++port) {
    if (!monitors.Plugged(port)) continue;
    const sim::ExternalSinkView view = monitors.View(port);
    out.push_back({std::string(1, char('A' + port)), view.sink, view.driven,
                   view.driven ? view.Describe() : view.reason});
  }
  return out;
}

std::string FormatMonitors(const std::vector<MonitorReport>& monitors) {
  if (monitors.empty()) return {};
  std::string out = "external monitors:\n";
  for (const MonitorReport& m : monitors) {
    out += fmt::format("  port {}: {}, {}: {}\n", m.port, m.sink, m.driven ? "driven" : "dark", m.seen);
  }
  return out;
}

nlohmann::json MonitorsJson(const std::vector<MonitorReport>& monitors) {
  nlohmann::json out = nlohmann::json::array();
  for (const MonitorReport& m : monitors) {
    // The key of the last entry depends on the state: "receives" for a driven monitor, "dark" for
    // one that is not. A reader should test "driven" before looking for either.
    out.push_back({{"port", m.port}, {"sink", m.sink}, {"driven", m.driven}, {m.driven ? "receives" : "dark", m.seen}});
  }
  return out;
}

}  // namespace tools
