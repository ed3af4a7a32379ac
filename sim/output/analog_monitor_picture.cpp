/*
 * Turns the analog monitor's own account of its reception into an OutputPicture. Receive settles
 * the stages up to the monitor; only when it reports a driven signal does JoinScanout go on to the
 * pipe that it names.
 */
#include "sim/output/analog_monitor_picture.h"

#include <fmt/format.h>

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
  // Depends on reception alone, so a monitor kept dark by its scanout still reports its signal.
  if (r.driven) {
    p.signal = fmt::format("analog over FDI x{}, {:.0f} kHz, {}x{}{} at {:.2f} Hz, {}hsync {}vsync", r.fdiLanes,
                           r.pixelClockKhz, r.timing.hActive, r.timing.vActive, r.interlaced ? "i" : "", r.refreshHz,
                           r.hsyncHigh ? "+" : "-", r.vsyncHigh ? "+" : "-");
  }
  FinishPicture(machine, p, what, 1000, true);
  return p;
}

}  // namespace sim
