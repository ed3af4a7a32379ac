/*
 * Owns the external monitors in two arrays indexed by port number, one for DP and one for HDMI or
 * DVI. Both plug calls go through CheckFree(), which keeps a port from being filled in both
 * arrays, and View() asks whichever monitor it finds. No method empties a slot, so a returned
 * reference holds as long as this object.
 */
#include "sim/devices/external_monitors.h"

#include <fmt/format.h>

#include <stdexcept>

#include "sim/machine.h"

namespace sim {

namespace {
bool External(uint32_t port) { return port >= 1 && port <= 3; }
char PortName(uint32_t port) { return char('A' + port); }
}  // namespace

ExternalMonitors::ExternalMonitors(Machine& machine) : machine_(machine) {}
ExternalMonitors::~ExternalMonitors() = default;

void ExternalMonitors::CheckFree(uint32_t port) const {
  if (!External(port)) {
    throw std::invalid_argument(fmt::format("port {} is not an external connector (B to D)", port));
  }
  if (Plugged(port)) {
    throw std::invalid_argument(fmt::format("port {} has a monitor already", PortName(port)));
  }
}

DpMonitor& ExternalMonitors::PlugDp(uint32_t port, const DpMonitorConfig& config) {
  CheckFree(port);
  AuxControllers& aux = machine_.Display().Aux();
  // The channel can be taken without an entry here, for example by an eDP panel on port D. Testing
  // before aux.Plug() leaves that sink untouched.
  if (aux.Sink(port) != nullptr) {
    throw std::invalid_argument(fmt::format("port {}'s AUX channel has a sink already", PortName(port)));
  }
  dp_[port] = std::make_unique<DpMonitor>(machine_, port, aux.Plug(port), config);
  return *dp_[port];
}

HdmiMonitor& ExternalMonitors::PlugHdmi(uint32_t port, const HdmiMonitorConfig& config) {
  CheckFree(port);
  hdmi_[port] = std::make_unique<HdmiMonitor>(machine_, port, config);
  return *hdmi_[port];
}

bool ExternalMonitors::Plugged(uint32_t port) const { return Dp(port) != nullptr || Hdmi(port) != nullptr; }

// Slot 0 stays empty because CheckFree() refuses port A; a port past the array gives null.
DpMonitor* ExternalMonitors::Dp(uint32_t port) const { return port < dp_.size() ? dp_[port].get() : nullptr; }

HdmiMonitor* ExternalMonitors::Hdmi(uint32_t port) const {
  return port < hdmi_.size() ? hdmi_[port].get() : nullptr;
}

ExternalSinkView ExternalMonitors::View(uint32_t port) {
  if (DpMonitor* dp = Dp(port)) return dp->View();
  if (HdmiMonitor* hdmi = Hdmi(port)) return hdmi->View();
  ExternalSinkView view;
  view.port = port;
  view.reason = fmt::format("nothing is plugged into port {}", PortName(port));
  return view;
}

}  // namespace sim
