// The monitors plugged into the external connectors (DDI ports B to D):
// at most one per port, a DP monitor or branch (dp_monitor.h) or an HDMI
// or DVI monitor (hdmi_monitor.h). View(port) is the per-port answer the
// composition of an output's picture asks: is the sink on the port driven,
// what does it receive, or why not.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/devices/dp_monitor.h"
#include "sim/devices/external_sink_view.h"
#include "sim/devices/hdmi_monitor.h"

namespace sim {

class Machine;

class ExternalMonitors {
 public:
  explicit ExternalMonitors(Machine& machine);
  ~ExternalMonitors();
  ExternalMonitors(const ExternalMonitors&) = delete;
  ExternalMonitors& operator=(const ExternalMonitors&) = delete;

  // Port 1 to 3 (B to D). std::invalid_argument for another port, for a
  // port that has a monitor already, and (DP) for a port whose AUX channel
  // has a sink already.
  DpMonitor& PlugDp(uint32_t port, const DpMonitorConfig& config);
  HdmiMonitor& PlugHdmi(uint32_t port, const HdmiMonitorConfig& config);

  bool Plugged(uint32_t port) const;
  DpMonitor* Dp(uint32_t port) const;
  HdmiMonitor* Hdmi(uint32_t port) const;
  // Nothing plugged: not driven, "nothing is plugged into port B".
  ExternalSinkView View(uint32_t port);

 private:
  void CheckFree(uint32_t port) const;

  Machine& machine_;
  std::array<std::unique_ptr<DpMonitor>, 4> dp_;
  std::array<std::unique_ptr<HdmiMonitor>, 4> hdmi_;
};

}  // namespace sim
