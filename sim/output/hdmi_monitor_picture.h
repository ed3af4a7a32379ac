// The picture of an HDMI or DVI monitor on port B, C or D (behind a
// dual-mode adaptor or not). The chain is the monitor's own view of the
// hardware (HdmiMonitor::View, hdmi_monitor.h: hot-plug, buffer,
// transcoder in a TMDS mode the monitor takes, 24 bits per pixel, the TMDS
// clock within the monitor's and adaptor's limits, the AVI infoframe in
// HDMI mode, the timing taken by the EDID), then the scanout of the pipe
// it names (picture_parts.h).
#pragma once

#include "sim/output/output_picture.h"

namespace sim {

class HdmiMonitor;

OutputPicture ComposeHdmiMonitor(Machine& machine, HdmiMonitor& monitor, Compose what);

}  // namespace sim
