// The picture of the analog (VGA) monitor on the analog connector. The
// connector is fed over the FDI link, which leaves the CPU through DDI
// port E, so the composition names it by that port (kAnalogPort, 4). The
// chain is the monitor's own answer (AnalogMonitor::Receive,
// analog_monitor.h: its load, the fuse, the DAC, the PCH transcoder, the
// CPU transcoder in FDI mode, the trained FDI link and its lanes and M/N,
// the PCH pixel clock, the EDID's polarities and range limits), then the
// scanout of the pipe it names (picture_parts.h).
#pragma once

#include "sim/output/output_picture.h"

namespace sim {

OutputPicture ComposeAnalogMonitor(Machine& machine, Compose what);

}  // namespace sim
