/*
 * Composes the picture of an HDMI or DVI monitor: the monitor's view decides whether it is driven,
 * and only then is the scanout of the named pipe checked, so the reason comes from the earliest
 * stage that fails.
 */
#include "sim/output/hdmi_monitor_picture.h"

#include "sim/devices/hdmi_monitor.h"
#include "sim/output/picture_parts.h"

namespace sim {

OutputPicture ComposeHdmiMonitor(Machine& machine, HdmiMonitor& monitor, Compose what) {
  OutputPicture p;
  p.port = monitor.Port();
  p.display = monitor.Config().kind == TmdsMonitorKind::Hdmi ? "HDMI monitor" : "DVI monitor";
  p.native = PreferredTiming(monitor.Config().edid);
  const ExternalSinkView view = monitor.View();
  p.reason = view.driven ? JoinScanout(machine, view.pipe, view.transcoder, view.width, view.height, p)
                         : view.reason;
  if (view.driven) p.signal = view.Describe();
  FinishPicture(machine, p, what, 1000, true);
  return p;
}

}  // namespace sim
