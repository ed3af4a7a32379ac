#include "sim/display_engine.h"

#include "sim/machine.h"

namespace sim {

DisplayEngine::DisplayEngine(Machine& machine)
    : machine_(machine),
      engineInit_(machine),
      aux_(machine),
      gmbus_(machine),
      plls_(machine),
      clocks_(machine, plls_),
      pipes_(machine),
      transcoders_(machine, clocks_),
      planes_(machine),
      fitters_(machine) {
  (void)machine_;
}

}  // namespace sim
