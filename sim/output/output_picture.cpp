/*
 * Finds the display on a port and hands the composition to the function for its kind.
 * ComposeOutputs repeats this for ports 0 to 4 and keeps those where a display was found.
 */
#include "sim/output/output_picture.h"

#include <fmt/format.h>

#include "sim/machine.h"
#include "sim/output/analog_monitor_picture.h"
#include "sim/output/dp_monitor_picture.h"
#include "sim/output/hdmi_monitor_picture.h"
#include "sim/output/panel_picture.h"

namespace sim {

std::string OutputPicture::Describe() const {
  if (lit) return "lit";
  return "dark: " + reason + (cause.empty() ? "" : " (" + cause + ")");
}

OutputPicture ComposeOutput(Machine& machine, uint32_t port, Compose what) {
  EdpPanel& panel = machine.Display().Panel();
  // The order decides when several could answer: the panel comes before any monitor on the same
  // port.
  if (panel.Plugged() && panel.Port() == port) return ComposePanel(machine, what);
  ExternalMonitors& monitors = machine.Display().Monitors();
  if (DpMonitor* dp = monitors.Dp(port)) return ComposeDpMonitor(machine, *dp, what);
  if (HdmiMonitor* hdmi = monitors.Hdmi(port)) return ComposeHdmiMonitor(machine, *hdmi, what);
  if (port == kAnalogPort && machine.Display().AnalogMonitor().Plugged()) return ComposeAnalogMonitor(machine, what);
  OutputPicture p;
  p.port = port;
  p.reason = fmt::format("no display on port {}", char('A' + port));
  return p;
}

std::vector<OutputPicture> ComposeOutputs(Machine& machine, Compose what) {
  std::vector<OutputPicture> out;
  for (uint32_t port = 0; port < 5; ++port) {
    OutputPicture p = ComposeOutput(machine, port, what);
    // An empty name marks the port with nothing plugged in; a dark display has a name and stays in
    // the list.
    if (!p.display.empty()) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace sim
