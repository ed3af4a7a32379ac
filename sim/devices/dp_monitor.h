// An external DisplayPort sink on port B, C or D: a DP monitor, or a
// branch device that converts the link to VGA, DVI or HDMI for the
// monitor behind it. It is a DP sink on the port's AUX channel (DPCD,
// I2C-over-AUX, link training as dp_sink.h and dp_link_training.h have
// them) that raises the port's hot-plug line when plugged, with the DPCD
// of its kind:
//  - revision, maximum link rate, lanes with enhanced framing, maximum
//    down-spread as configured, NORP 1;
//  - DOWNSTREAMPORT_PRESENT (0x005): 0 for a monitor; for a branch bit 0
//    and its port type in bits 2:1, 01 for VGA (0x03) and 10 for DVI or
//    HDMI (0x05); DOWN_STREAM_PORT_COUNT (0x007) 1 and, in a revision 1.2
//    branch, the downstream port's type at 0x080 (1 VGA, 2 DVI, 3 HDMI);
//    SINK_COUNT (0x200) 1.
// Its EDID at I2C address 0x50 is the monitor's own; a branch forwards
// the DDC of the monitor behind it, so it has an EDID only when that
// monitor gives one (a VGA monitor may have no DDC at all): without one,
// nothing answers at 0x50.
//
// View() says whether the sink is driven, from the hardware alone: the
// hot-plug line, the port's buffer, the one transcoder whose DDI function
// drives the port in DP mode and runs, the transport sending pixel data,
// the link trained (the last training session, every lane still locked)
// at the rate the port's clock delivers and on the lanes the port and the
// transcoder drive, the data M/N and the MSA colour depth matching the
// stream, and the monitor taking the timing (monitor_timing.h; a DVI
// branch also carries at most 165000 kHz).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/devices/external_sink_view.h"

namespace sim {

class DpSink;
class Machine;

enum class DpMonitorKind { Monitor, DpToVga, DpToDvi, DpToHdmi };
// "DP monitor", "DP-to-VGA branch", "DP-to-DVI branch", "DP-to-HDMI branch"
const char* DpMonitorKindName(DpMonitorKind kind);

struct DpMonitorConfig {
  DpMonitorKind kind = DpMonitorKind::Monitor;
  // The monitor's EDID; for a branch the one it forwards, if any.
  std::optional<std::vector<uint8_t>> edid;
  uint8_t revision = 0x12;     // DPCD 0x000
  uint8_t maxLinkRate = 0x0A;  // 0x06, 0x0A or 0x14
  uint8_t maxLanes = 4;
  bool enhancedFraming = true;
  bool downspread = true;
  bool hotPlug = true;
};

// The DOWNSTREAMPORT_PRESENT byte of a kind.
uint8_t DownstreamPortPresent(DpMonitorKind kind);
// The largest pixel clock a branch's output carries, 0 for no limit.
uint32_t BranchMaxPixelClockKhz(DpMonitorKind kind);

class DpMonitor {
 public:
  // `sink` is the sink the machine plugged into the port's AUX channel.
  DpMonitor(Machine& machine, uint32_t port, DpSink& sink, const DpMonitorConfig& config);
  DpMonitor(const DpMonitor&) = delete;
  DpMonitor& operator=(const DpMonitor&) = delete;

  const DpMonitorConfig& Config() const { return config_; }
  DpSink& Sink() { return sink_; }
  uint32_t Port() const { return port_; }
  ExternalSinkView View();

 private:
  Machine& machine_;
  uint32_t port_;
  DpSink& sink_;
  DpMonitorConfig config_;
};

}  // namespace sim
