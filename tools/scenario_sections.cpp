// The scenario sections that parts of the program other than the loader
// read. To add one, give it a parser and list it here:
//
//   constexpr ScenarioSection kSections[] = {
//       {"vbt", ParseVbtSection},
//   };
//   std::span<const ScenarioSection> ScenarioSections() { return kSections; }
#include "tools/scenario.h"
#include "tools/scenario_vbt.h"
#include "tools/scenario_panel.h"
#include "tools/scenario_plugs.h"
#include "tools/scenario_clocks.h"
#include "tools/scenario_analog.h"
#include "tools/scenario_monitors.h"

namespace tools {

namespace {
constexpr ScenarioSection kSections[] = {
    {"vbt", ParseVbtSection},
    {"dp_sink", ParseDpSinkSection},
    {"ddc", ParseDdcSection},
    {"gmbus", ParseGmbusSection},
    {"edp_panel", ParseEdpPanelSection},
    {"ports", ParsePortsSection},
    {"panel_power", ParsePanelPowerSection},
    {"sideband", ParseSidebandSection},
    {"pll", ParsePllSection},
    {"analog_monitor", ParseAnalogMonitorSection},
    {"fdi", ParseFdiSection},
    {"pch_transcoder", ParsePchTranscoderSection},
    {"dp_monitor", ParseDpMonitorSection},
    {"hdmi_monitor", ParseHdmiMonitorSection},
};
}  // namespace

std::span<const ScenarioSection> ScenarioSections() { return kSections; }

}  // namespace tools
