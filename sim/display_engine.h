// The display engine's device models, one small model per block, each
// hooking the registers it owns in the graphics MMIO register file. A
// register that no model hooks reads back what was written.
#pragma once

#include <memory>

#include "sim/devices/analog_monitor.h"
#include "sim/devices/edp_panel.h"
#include "sim/display/analog_dac.h"
#include "sim/devices/external_monitors.h"
#include "sim/display/aux_controllers.h"
#include "sim/display/backlight.h"
#include "sim/display/clock_selects.h"
#include "sim/display/ddi_ports.h"
#include "sim/display/engine_init_models.h"
#include "sim/display/fdi_link.h"
#include "sim/display/gmbus_controller.h"
#include "sim/display/panel_fitter.h"
#include "sim/display/panel_power_sequencer.h"
#include "sim/display/pch_transcoder.h"
#include "sim/display/pipes.h"
#include "sim/display/planes.h"
#include "sim/display/plls.h"
#include "sim/display/sideband.h"
#include "sim/display/transcoders.h"
#include "sim/display/video_dip.h"

namespace sim {

class Machine;

class DisplayEngine {
 public:
  explicit DisplayEngine(Machine& machine);
  DisplayEngine(const DisplayEngine&) = delete;
  DisplayEngine& operator=(const DisplayEngine&) = delete;

  EngineInitModels& EngineInit() { return engineInit_; }
  AuxControllers& Aux() { return aux_; }
  GmbusController& Gmbus() { return gmbus_; }
  PanelPowerSequencer& PanelPower() { return panelPower_; }
  Backlight& BacklightPwm() { return backlight_; }
  Sideband& PchSideband() { return sideband_; }
  DdiPorts& Ports() { return ports_; }
  EdpPanel& Panel() { return panel_; }
  PllModels& Plls() { return plls_; }
  ClockSelects& Clocks() { return clocks_; }
  sim::Pipes& Pipes() { return pipes_; }
  sim::Transcoders& Transcoders() { return transcoders_; }
  sim::Planes& Planes() { return planes_; }
  PanelFitters& Fitters() { return fitters_; }
  // The analog output: the PCH DAC, the FDI link, the PCH transcoder and
  // the monitor on the analog connector.
  AnalogDac& Dac() { return dac_; }
  FdiLink& Fdi() { return fdi_; }
  sim::PchTranscoder& PchTranscoder() { return pchTranscoder_; }
  sim::AnalogMonitor& AnalogMonitor() { return analogMonitor_; }
  VideoDips& Infoframes() { return videoDips_; }
  ExternalMonitors& Monitors() { return monitors_; }

 private:
  Machine& machine_;
  EngineInitModels engineInit_;
  AuxControllers aux_;
  GmbusController gmbus_;
  PanelPowerSequencer panelPower_;
  Backlight backlight_;
  Sideband sideband_;
  DdiPorts ports_;
  EdpPanel panel_;
  PllModels plls_;
  ClockSelects clocks_;
  sim::Pipes pipes_;
  sim::Transcoders transcoders_;
  sim::Planes planes_;
  PanelFitters fitters_;
  AnalogDac dac_;
  FdiLink fdi_;
  sim::PchTranscoder pchTranscoder_;
  sim::AnalogMonitor analogMonitor_;
  VideoDips videoDips_;
  ExternalMonitors monitors_;
};

}  // namespace sim
