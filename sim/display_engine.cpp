/*
 * Builds the display models, handing the machine to each and earlier models to those that work
 * with them.
 */
#include "sim/display_engine.h"

#include "sim/machine.h"

namespace sim {

// Members are constructed in the header's declaration order, whatever this list says, so a model
// passed to another, as panelPower_ is to backlight_, must be declared before it.
DisplayEngine::DisplayEngine(Machine& machine)
    : machine_(machine),
      engineInit_(machine),
      aux_(machine),
      gmbus_(machine),
      panelPower_(machine),
      backlight_(machine, panelPower_),
      sideband_(machine),
      ports_(machine, aux_),
      panel_(machine, panelPower_, ports_, aux_),
      plls_(machine),
      clocks_(machine, plls_),
      pipes_(machine),
      transcoders_(machine, clocks_),
      planes_(machine),
      fitters_(machine),
      dac_(machine),
      fdi_(machine, ports_, clocks_),
      pchTranscoder_(machine, sideband_),
      analogMonitor_(machine, dac_, fdi_, pchTranscoder_, transcoders_, clocks_, gmbus_),
      videoDips_(machine),
      monitors_(machine) {
  (void)machine_;
}

}  // namespace sim
