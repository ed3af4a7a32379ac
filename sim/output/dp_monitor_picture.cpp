/*
 * Composes the picture of a DisplayPort sink, or of the monitor behind a branch device, from one
 * View of the hardware. A view that is not driven ends the chain with its own reason; a driven one
 * passes its link figures, pipe and timing on to the scanout stage.
 */
#include "sim/output/dp_monitor_picture.h"

#include "sim/devices/dp_monitor.h"
#include "sim/devices/dp_sink.h"
#include "sim/output/picture_parts.h"

namespace sim {

namespace {

const char* DisplayName(DpMonitorKind kind) {
  switch (kind) {
    case DpMonitorKind::Monitor: return "DP monitor";
    case DpMonitorKind::DpToVga: return "analog monitor behind a DP-to-VGA branch";
    case DpMonitorKind::DpToDvi: return "DVI monitor behind a DP-to-DVI branch";
    case DpMonitorKind::DpToHdmi: return "HDMI monitor behind a DP-to-HDMI branch";
  }
  return "?";
}

}  // namespace

OutputPicture ComposeDpMonitor(Machine& machine, DpMonitor& monitor, Compose what) {
  OutputPicture p;
  p.port = monitor.Port();
  p.display = DisplayName(monitor.Config().kind);
  if (monitor.Config().edid) p.native = PreferredTiming(*monitor.Config().edid);
  const ExternalSinkView view = monitor.View();
  if (!view.driven) {
    p.reason = view.reason;
    // Training is consulted only on this path, so a fault found by JoinScanout carries no cause
    // from here.
    p.cause = LastTrainingCause(monitor.Sink(), p.reason);
  } else {
    p.linkRateKhz = view.linkRateKhz;
    p.lanes = view.lanes;
    p.reason = JoinScanout(machine, view.pipe, view.transcoder, view.width, view.height, p);
  }
  if (view.driven) p.signal = view.Describe();
  FinishPicture(machine, p, what, 1000, true);
  return p;
}

}  // namespace sim
