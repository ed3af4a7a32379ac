// The scenario's sections for the panel and the links: the eDP panel, the
// DDI ports' straps and hot-plug lines, the panel power sequencer, the PCH
// sideband, and how a DP sink's receiver trains.
//
//   [edp_panel]                the notebook's eDP panel (a DP sink on its port)
//   port = "A"                 A or D
//   edid = "panel.bin"         its EDID at I2C address 0x50, a file relative
//                              to the scenario (a real panel's EDID will do)
//   hot_plug_delay_us = 80000  from the panel supply coming up to hot-plug
//   [edp_panel.dpcd]           DPCD bytes, as for [[dp_sink]]; the default
//   "0x000" = [0x12, 0x0A, 0x82, 0x01]   is eDP at 2.7 Gbps on two lanes
//   [edp_panel.training]       as [dp_sink.training]
//   [[edp_panel.fault]]        AUX faults, as [[dp_sink.fault]]
//
//   [dp_sink.training]         how the sink's receiver trains (also under
//                              [edp_panel]); the defaults train at once
//   swing = [0, 0, 0, 0]       voltage swing each lane needs to recover the
//                              clock, 0 to 3 (lane 0 first; fewer values:
//                              the rest need 0)
//   pre_emphasis = [0, 0, 0, 0]  pre-emphasis each lane needs to equalise
//   fail = "none"              none, clock_recovery or equalisation: the
//                              phase that never succeeds
//   restless = false           the failing phase's requests change at every
//                              status read (clock recovery when fail is none)
//   lock_us = 100              how long a lane needs the right signal to lock
//   [[dp_sink.training.rate]]  what differs at one link rate
//   link_rate = 540000         kHz: 162000, 270000 or 540000
//   swing, pre_emphasis, fail, restless as above (unset: those of the sink)
//
//   [ports]                    the DDI ports' platform facts
//   present = ["B", "C"]       strapped present (B to D; A: a display was
//                              detected on port A at reset)
//   hot_plug = ["B"]           hot-plug line high from the start (A to D)
//
//   [panel_power]              the PCH panel power sequencer
//   raw_clock_mhz = 24         what its reference divider divides (default:
//                              125 for a 0x8Cxx PCH, 24 otherwise)
//   stuck = false              true: a sequence once started never ends
//
//   [sideband]                 the PCH sideband interface
//   busy_us = 10               how long a transaction keeps busy set
//   stuck = false              true: transactions never end
//   clock = { "0x020C" = 1 }   PCH clock block registers at reset (32 bits)
//   mphy = { "0x8008" = 0 }    FDI mPHY registers at reset
#pragma once

#include <toml++/toml.h>

#include <string>

#include "sim/devices/dp_link_training.h"

namespace tools {

struct Scenario;

// [dp_sink.training] and [edp_panel.training]; errors name the field.
sim::TrainingProfile ParseTrainingProfile(const toml::table& table, const std::string& path);

void ParseEdpPanelSection(const toml::node& section, Scenario& scenario);
void ParsePortsSection(const toml::node& section, Scenario& scenario);
void ParsePanelPowerSection(const toml::node& section, Scenario& scenario);
void ParseSidebandSection(const toml::node& section, Scenario& scenario);

}  // namespace tools
