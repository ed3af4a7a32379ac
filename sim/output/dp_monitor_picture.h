// The picture of an external DisplayPort sink on port B, C or D: a DP
// monitor, or a branch device and the monitor behind it (a DP-to-VGA
// branch shows through its analog monitor, a DP-to-DVI or DP-to-HDMI
// branch through its DVI or HDMI monitor). The chain is the monitor's own
// view of the hardware (DpMonitor::View, dp_monitor.h: hot-plug, buffer,
// transcoder in DP mode, transport, the trained link at the port's rate
// and lanes, M/N and MSA, the timing taken by the EDID), then the scanout
// of the pipe it names (picture_parts.h). When dark after a failed
// training the module switched the output off, so the reason is what is
// left (a buffer off) and the cause names the training that failed.
#pragma once

#include "sim/output/output_picture.h"

namespace sim {

class DpMonitor;

OutputPicture ComposeDpMonitor(Machine& machine, DpMonitor& monitor, Compose what);

}  // namespace sim
