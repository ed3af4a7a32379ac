// An HDMI or DVI monitor on an external connector (DDI port B, C or D):
// its TMDS lanes on the port, its hot-plug line (raised when plugged), its
// EDID on the connector's DDC pin pair (the GMBUS bus of that pin pair,
// with the E-DDC segment pointer), and, for a DP dual-mode connector, the
// passive adaptor between the two:
//  - type 1: does not answer on I2C (address 0x40) and carries at most
//    165000 kHz;
//  - type 2: answers "DP-HDMI ADAPTOR", 0x04, the adaptor ID 0xA0 and its
//    maximum TMDS clock (300000 kHz);
//  - type 2 DVI: the adaptor ID 0xA0 without the HDMI identifier.
//
// View() says whether the monitor is driven, from the hardware alone: the
// hot-plug line, the port's buffer, the one transcoder whose DDI function
// drives the port in a TMDS mode the monitor takes (HDMI or DVI for an
// HDMI monitor, DVI for a DVI monitor, which cannot take the data islands
// of HDMI mode) at 24 bits per pixel and runs, the port clock (the TMDS
// clock, which is the pixel clock) within what the monitor (a DVI link
// 165000 kHz; HDMI its stated maximum TMDS clock, else 340000 kHz) and the
// adaptor carry, in HDMI mode a valid AVI infoframe enabled on that
// transcoder that announces RGB, and the monitor taking the timing at
// that clock (monitor_timing.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/external_sink_view.h"

namespace sim {

class Machine;

enum class TmdsMonitorKind { Hdmi, Dvi };
enum class DualModeAdaptorType { None, Type1, Type2, Type2Dvi };

// HDMI when a CEA-861 extension of the EDID holds the HDMI vendor-specific
// data block (IEEE OUI 00-0C-03), DVI otherwise.
TmdsMonitorKind TmdsKindFromEdid(const std::vector<uint8_t>& edid);
// The HDMI vendor-specific data block's maximum TMDS clock in kHz, 0 when
// the EDID gives none.
uint32_t HdmiMaxTmdsClockKhz(const std::vector<uint8_t>& edid);

struct HdmiMonitorConfig {
  TmdsMonitorKind kind = TmdsMonitorKind::Hdmi;
  std::vector<uint8_t> edid;
  uint32_t pinPair = 0;  // the connector's DDC pins, 1 to 7
  DualModeAdaptorType adaptor = DualModeAdaptorType::None;
  bool hotPlug = true;
};

class HdmiMonitor {
 public:
  HdmiMonitor(Machine& machine, uint32_t port, const HdmiMonitorConfig& config);
  HdmiMonitor(const HdmiMonitor&) = delete;
  HdmiMonitor& operator=(const HdmiMonitor&) = delete;

  const HdmiMonitorConfig& Config() const { return config_; }
  uint32_t Port() const { return port_; }
  // The fastest TMDS clock the monitor (and its adaptor) takes, in kHz.
  uint32_t MaxTmdsClockKhz() const;
  ExternalSinkView View();

 private:
  Machine& machine_;
  uint32_t port_;
  HdmiMonitorConfig config_;
};

}  // namespace sim
