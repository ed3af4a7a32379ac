#include "sim/output/analog_monitor_picture.h"

#include "sim/devices/analog_monitor.h"
#include "sim/machine.h"
#include "sim/output/picture_parts.h"

namespace sim {

OutputPicture ComposeAnalogMonitor(Machine& machine, Compose what) {
  AnalogMonitor& monitor = machine.Display().AnalogMonitor();
  OutputPicture p;
  p.port = kAnalogPort;
  p.display = "analog monitor";
  p.native = PreferredTiming(monitor.Edid());
  const AnalogReception r = monitor.Receive();
  p.reason = r.driven ? JoinScanout(machine, r.pipe, r.transcoder, r.timing.hActive, r.timing.vActive, p)
                      : r.reason;
  FinishPicture(machine, p, what, 1000, true);
  return p;
}

}  // namespace sim
