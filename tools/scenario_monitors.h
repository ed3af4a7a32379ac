// The scenario's sections for monitors on the external connectors (DDI
// ports B to D): what a user plugs into a desktop's DP, HDMI and DVI
// sockets. Each raises its port's hot-plug line; the port's strap stays
// the platform's ([ports] present).
//
//   [[dp_monitor]]            a DP monitor or branch device on a port
//   port = "B"                B to D (required, one monitor per port)
//   kind = "monitor"          monitor, dp_to_vga, dp_to_dvi or dp_to_hdmi
//   edid = "monitor.bin"      the monitor's EDID (a file relative to the
//                             scenario); for a branch the EDID of the
//                             monitor behind it, which the branch forwards
//                             (none: a VGA monitor without DDC, or nothing)
//   revision = 0x12           DPCD revision, 0x10 to 0x14
//   max_link_rate = 270000    kHz: 162000, 270000 or 540000
//   lanes = 4                 1, 2 or 4
//   enhanced_framing = true
//   downspread = true         MAX_DOWNSPREAD bit 0
//   hot_plug = true           false: plugged but its hot-plug line low
//   [dp_monitor.dpcd]         further DPCD bytes, as for [[dp_sink]]
//   [dp_monitor.training]     as [dp_sink.training]
//   [[dp_monitor.fault]]      as [[dp_sink.fault]]
//
//   [[hdmi_monitor]]          an HDMI or DVI monitor on a port
//   port = "D"                B to D (required): its TMDS lanes, hot-plug
//   pin_pair = 6              1 to 7 (required): the connector's DDC pins
//   edid = "tv.bin"           its EDID (required), a file relative to the
//                             scenario, served behind the E-DDC segment
//                             pointer
//   kind = "hdmi"             hdmi or dvi (default: hdmi when the EDID has
//                             the HDMI vendor-specific data block)
//   dual_mode_adaptor = "none"  the passive adaptor between a DP++ socket
//                             and the monitor: none, type1 (silent on I2C,
//                             165 MHz), type2 ("DP-HDMI ADAPTOR", 300 MHz),
//                             type2_dvi (a DVI adaptor: ID 0xA0 only)
//   hot_plug = true
#pragma once

#include <toml++/toml.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "sim/devices/dp_monitor.h"
#include "sim/devices/dp_sink.h"
#include "sim/devices/hdmi_monitor.h"
#include "sim/machine.h"

namespace tools {

struct Scenario;

struct DpMonitorPlug {
  uint32_t port = 0;
  sim::DpMonitorConfig config;
  std::vector<std::pair<uint32_t, uint8_t>> dpcd;
  std::vector<sim::AuxFault> faults;
  std::optional<sim::TrainingProfile> training;
};

struct HdmiMonitorPlug {
  uint32_t port = 0;
  sim::HdmiMonitorConfig config;
};

// The sections as their nodes; errors are ScenarioError naming the field.
std::vector<DpMonitorPlug> ParseDpMonitors(const toml::node& section,
                                           const std::filesystem::path& directory);
std::vector<HdmiMonitorPlug> ParseHdmiMonitors(const toml::node& section,
                                               const std::filesystem::path& directory);
// Plug them in; a port or pin pair that something else holds already is
// a ScenarioError.
void AttachDpMonitors(const std::vector<DpMonitorPlug>& plugs, sim::Machine& machine);
void AttachHdmiMonitors(const std::vector<HdmiMonitorPlug>& plugs, sim::Machine& machine);

void ParseDpMonitorSection(const toml::node& section, Scenario& scenario);
void ParseHdmiMonitorSection(const toml::node& section, Scenario& scenario);

}  // namespace tools
